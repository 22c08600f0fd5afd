// Recording device video: the parameter sets found in a key frame, a recording
// of the testbed's frames judged by ffprobe and ffmpeg (size, rate, count, the
// pictures in order), saving to the album, and every failure with its code and
// text: nothing recorded, the disk full, the file refused by the album.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "devices/MP4Writer.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Settings.h"
#include "platform/media/PhotoLibrary.h"
#include "testbed/FrameStamp.h"
#include "testbed/MediaClips.h"
#include "tests/devices/DeviceFixtures.h"
#include "tests/support/TempSandbox.h"

using devices::MP4Writer;
using platform::Value;

namespace {

std::span<const std::uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
platform::Bytes hex(std::initializer_list<int> v) {
    platform::Bytes b;
    for (int x : v) b.push_back(std::uint8_t(x));
    return b;
}

struct WriterEvents : devices::MP4WriterDelegate {
    std::vector<std::string> events;
    void beginWriteCallback(const std::string& text) override { events.push_back("begin " + text); }
    void endWriteCallback(const std::string& text) override { events.push_back("end " + text); }
    void saveVideoCallback(const std::string& text) override { events.push_back("saved " + text); }
    void errorCallback(std::int64_t code, const std::string& message) override {
        events.push_back("error " + std::to_string(code) + " " + message);
    }
};

TEST(MP4WriterParameterSets, FoundAnywhereBehindThreeOrFourByteStartCodes) {
    const std::vector<int> sei(300, 0x55);
    platform::Bytes late = hex({0, 0, 0, 1, 0x06});
    late.insert(late.end(), sei.begin(), sei.end());
    const platform::Bytes tail = hex({0, 0, 1, 0x67, 0x42, 0x11, 0, 0, 1, 0x68, 0xCE, 0, 0, 1, 0x65, 0x88});
    late.insert(late.end(), tail.begin(), tail.end());
    struct Case {
        const char* name;
        platform::Bytes frame;
        std::optional<platform::Bytes> sets;
    } cases[] = {
        {"4-byte codes first", hex({0, 0, 0, 1, 0x67, 0xAA, 0xBB, 0, 0, 0, 1, 0x68, 0xCC, 0, 0, 0, 1, 0x65, 0xDD}),
         hex({0, 0, 0, 1, 0x67, 0xAA, 0xBB, 0, 0, 0, 1, 0x68, 0xCC})},
        {"3-byte codes", hex({0, 0, 1, 0x67, 0xAA, 0, 0, 1, 0x68, 0xCC, 0, 0, 1, 0x65, 0xDD}),
         hex({0, 0, 0, 1, 0x67, 0xAA, 0, 0, 0, 1, 0x68, 0xCC})},
        {"behind an SEI, past byte 200", late, hex({0, 0, 0, 1, 0x67, 0x42, 0x11, 0, 0, 0, 1, 0x68, 0xCE})},
        {"trailing zeros belong to the next code",
         hex({0, 0, 0, 1, 0x67, 0xAA, 0, 0, 0, 0, 0, 1, 0x68, 0xCC, 0, 0, 1, 0x65}),
         hex({0, 0, 0, 1, 0x67, 0xAA, 0, 0, 0, 1, 0x68, 0xCC})},
        {"no picture parameter set", hex({0, 0, 0, 1, 0x67, 0xAA, 0, 0, 0, 1, 0x65, 0xDD}), std::nullopt},
        {"no sequence parameter set", hex({0, 0, 0, 1, 0x68, 0xAA, 0, 0, 0, 1, 0x65, 0xDD}), std::nullopt},
        {"no start code", hex({0x67, 0xAA, 0x68, 0xBB}), std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MP4Writer::findParameterSets(c.frame), c.sets);
    }
}

class MP4WriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        static testbed::media::ClipCache cache(TESTBED_MEDIA_CACHE);
        clip = cache.h264({640, 360, 25, 100, 25});
        ASSERT_TRUE(clip);
        events = std::make_shared<WriterEvents>();
        writer.setDelegate(events);
    }

    // Frames first..first+count of the clip; how many the writer took.
    int feed(std::size_t first, std::size_t count) {
        int written = 0;
        for (std::size_t i = first; i < first + count; ++i) {
            const auto& f = clip->frames[i % clip->frames.size()];
            written += writer.writeFrame(f.key ? 10 : 9, bytesOf(f.bytes)) ? 1 : 0;
        }
        return written;
    }
    std::size_t albumVideos() const {
        std::size_t n = 0;
        const std::string dir = platform::media::PhotoLibrary::defaultRoot() + "/Saved Photos";
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir, ec))
            n += e.path().extension() == ".mp4" || e.path().extension() == ".MP4";
        return n;
    }
    static bool exists() { return std::filesystem::exists(MP4Writer::filePath()); }

    TempSandbox sandbox;
    std::shared_ptr<const testbed::media::H264Clip> clip;
    std::shared_ptr<WriterEvents> events;
    MP4Writer writer;
};

// The width and height of the first "tkhd" box (16.16 fixed point) and of the
// "avc1" sample entry of an MP4 file.
std::pair<int, int> boxSize(const std::string& file, const char* box) {
    // The sample entry lies in "stsd"; "avc1" also names a brand in "ftyp".
    const auto at = file.find(box, std::string(box) == "avc1" ? file.find("stsd") : 0);
    if (at == std::string::npos) return {0, 0};
    auto u16 = [&](std::size_t p) { return (std::uint8_t(file[p]) << 8) | std::uint8_t(file[p + 1]); };
    if (std::string(box) == "tkhd") return {u16(at - 4 + 84), u16(at - 4 + 88)};  // version 0 layout
    return {u16(at - 4 + 32), u16(at - 4 + 34)};
}

TEST_F(MP4WriterTest, ARecordingHasTheRepliesSizeAndRateAndEveryFrameInOrder) {
    writer.setVideoFormat(640, 360, 15);
    ASSERT_TRUE(writer.beginWrite());
    EXPECT_EQ(events->events, std::vector<std::string>{"begin 开始保存录像到相册"});
    EXPECT_TRUE(exists());
    // P-frames before the first key frame are refused.
    const auto& p = clip->frames[1];
    EXPECT_FALSE(writer.writeFrame(9, bytesOf(p.bytes)));
    EXPECT_FALSE(writer.writeFrame(9, bytesOf(p.bytes)));
    EXPECT_FALSE(writer.isReadyToWrite());
    EXPECT_FALSE(writer.writeFrame(8, bytesOf(std::string(320, 'a'))));  // sound is not recorded
    // A key frame and 49 more.
    EXPECT_EQ(feed(0, 50), 50);
    EXPECT_TRUE(writer.isReadyToWrite());
    EXPECT_EQ(writer.pts(), 50);
    EXPECT_EQ(writer.videoStreamIndex(), 0);
    ASSERT_TRUE(writer.endWrite());
    EXPECT_TRUE(writer.isReadyToSave());
    EXPECT_FALSE(writer.writeFrame(10, bytesOf(clip->frames[0].bytes)));  // closed: refused

    const std::string path = MP4Writer::filePath();
    const Value probe = platform::json::parse(devfix::run(
        "ffprobe -v error -count_frames -select_streams v -show_entries "
        "stream=codec_name,width,height,r_frame_rate,avg_frame_rate,nb_read_frames:format=nb_streams -of json '" +
        path + "'"));
    const Value s = probe.get("streams").at(0);
    EXPECT_EQ(s.get("codec_name").string(), "h264");
    EXPECT_EQ(s.get("width").int64Value(), 640);
    EXPECT_EQ(s.get("height").int64Value(), 360);
    EXPECT_EQ(s.get("r_frame_rate").string(), "15/1");
    EXPECT_EQ(s.get("avg_frame_rate").string(), "15/1");
    EXPECT_EQ(s.get("nb_read_frames").string(), "50");
    EXPECT_EQ(probe.get("format").get("nb_streams").int64Value(), 1);  // no sound track
    // The container's own size fields, not only the stream's parameter sets.
    std::string file;
    ASSERT_TRUE(platform::sandbox::readFile(path, file));
    EXPECT_EQ(boxSize(file, "tkhd"), std::make_pair(640, 360));
    EXPECT_EQ(boxSize(file, "avc1"), std::make_pair(640, 360));
    // Frame n at n/15 s.
    const std::string times = devfix::run(
        "ffprobe -v error -select_streams v -show_entries packet=pts_time -of csv=p=0 '" + path + "' | head -3");
    EXPECT_EQ(times, "0.000000\n0.066667\n0.133333\n");
    // The pictures are the frames sent, in order.
    const std::string grey = devfix::run("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt gray -");
    ASSERT_EQ(grey.size(), 640u * 360 * 50);
    for (std::size_t i = 0; i < 50; ++i)
        ASSERT_EQ(
            testbed::stamp::read(reinterpret_cast<const std::uint8_t*>(grey.data()) + i * 640 * 360, 640, 640, 360),
            std::optional<std::uint32_t>(std::uint32_t(i)))
            << i;
}

TEST_F(MP4WriterTest, SavingPutsTheRecordingInTheAlbumEachTime) {
    ASSERT_TRUE(writer.beginWrite());
    feed(0, 30);
    ASSERT_TRUE(writer.endWrite());
    const auto name = writer.saveVideo();
    ASSERT_TRUE(name);
    EXPECT_EQ(name->size(), 18u);  // yyyyMMddHHmmss.mp4
    EXPECT_TRUE(name->ends_with(".mp4"));
    EXPECT_EQ(writer.saveVideo("mine.mp4"), std::optional<std::string>("mine.mp4"));
    ASSERT_TRUE(platform::dispatch::runUntil([&] { return events->events.size() >= 3; }, 10));
    EXPECT_EQ(events->events[1], "saved 已经成功将录像保存到相册.");
    EXPECT_EQ(events->events[2], "saved 已经成功将录像保存到相册.");
    EXPECT_EQ(albumVideos(), 2u);

    // The next recording starts from an empty file.
    ASSERT_TRUE(writer.beginWrite());
    EXPECT_EQ(std::filesystem::file_size(MP4Writer::filePath()), 0u);
    EXPECT_FALSE(writer.isReadyToSave());
}

TEST_F(MP4WriterTest, ARecordingWithoutAKeyFrameIsTooShortAndLeavesNoFile) {
    ASSERT_TRUE(writer.beginWrite());
    feed(1, 10);  // P-frames only
    EXPECT_FALSE(writer.endWrite());
    EXPECT_FALSE(exists());
    EXPECT_FALSE(writer.saveVideo());
    platform::dispatch::runUntil([] { return false; }, 0.1);
    EXPECT_EQ(events->events.back(), "error 700 保存录像到相册失败,录制时间过短.");
    EXPECT_EQ(albumVideos(), 0u);
    // Never begun at all: the same.
    MP4Writer fresh;
    fresh.setDelegate(events);
    EXPECT_FALSE(fresh.endWrite());
    EXPECT_FALSE(fresh.saveVideo());
    EXPECT_EQ(events->events.back(), "error 700 保存录像到相册失败,录制时间过短.");
}

TEST_F(MP4WriterTest, AFullDiskIsReportedAndNothingIsAnnouncedAsSaved) {
    ASSERT_TRUE(writer.beginWrite());
    // The file now lies on a device where every write fails for lack of space.
    std::filesystem::remove(MP4Writer::filePath());
    std::filesystem::create_symlink("/dev/full", MP4Writer::filePath());
    const int written = feed(0, 100);
    EXPECT_LT(written, 100);
    EXPECT_FALSE(writer.endWrite());
    EXPECT_FALSE(writer.saveVideo());
    platform::dispatch::runUntil([] { return false; }, 0.1);
    ASSERT_GE(events->events.size(), 2u);
    EXPECT_EQ(events->events[1], "error 702 保存录像文件失败,请再试.");
    for (const auto& e : events->events) EXPECT_FALSE(e.starts_with("saved")) << e;
    EXPECT_EQ(albumVideos(), 0u);
}

TEST_F(MP4WriterTest, AFileThatCannotBeMadeIsReported) {
    // Where the temporary folder should be there is a file: nothing can be made in it.
    const std::string tmp = sandbox / "tmp";
    std::filesystem::remove_all(tmp);
    std::ofstream(tmp) << "not a folder";
    EXPECT_FALSE(writer.beginWrite());
    EXPECT_EQ(events->events, std::vector<std::string>{"error 401 创建录像文件失败,请再试."});
    EXPECT_FALSE(writer.writeFrame(10, bytesOf(clip->frames[0].bytes)));
}

// Folder permissions bind the superuser only without its capabilities to
// override them: this thread sets those aside while it lives (capabilities are
// per thread), and takes them back after. Nothing to do for another user.
class WithoutFileOverrides {
public:
    WithoutFileOverrides() {
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            lowered[cap / 32].effective &= ~(1u << (cap % 32));
        ok_ = ::syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~WithoutFileOverrides() {
        if (ok_) ::syscall(SYS_capset, &header_, saved_);
    }
    bool ok() const { return ok_; }

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2] = {};
    bool ok_ = false;
};

TEST_F(MP4WriterTest, AFileThatCannotBeRemovedIsReported) {
    ASSERT_TRUE(writer.beginWrite());
    ASSERT_TRUE(std::filesystem::exists(MP4Writer::filePath()));
    // The folder holding the file refuses changes, even to its owner.
    const std::string tmp = sandbox / "tmp";
    std::filesystem::permissions(tmp, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    bool refused = false;
    {
        WithoutFileOverrides bound;
        ASSERT_TRUE(bound.ok());
        refused = !writer.beginWrite();
    }
    std::filesystem::permissions(tmp, std::filesystem::perms::owner_all);
    EXPECT_TRUE(refused);
    EXPECT_EQ(events->events.back(), "error 400 创建录像文件失败,请再试.");
    EXPECT_TRUE(std::filesystem::exists(MP4Writer::filePath()));
}

TEST_F(MP4WriterTest, TheAlbumsRefusalsAreReported) {
    ASSERT_TRUE(writer.beginWrite());
    feed(0, 10);
    ASSERT_TRUE(writer.endWrite());
    // The album refuses what is not a readable video.
    const std::string good = sandbox / "good.mp4";
    std::filesystem::copy_file(MP4Writer::filePath(), good);
    std::ofstream(MP4Writer::filePath(), std::ios::trunc) << "not a movie";
    EXPECT_FALSE(writer.saveVideo());
    EXPECT_EQ(events->events.back(), "error 701 保存录像文件失败,请再试.");

    // Without access the save itself fails.
    std::filesystem::copy_file(good, MP4Writer::filePath(), std::filesystem::copy_options::overwrite_existing);
    platform::settings::set("PhotoLibraryAuthorization", Value("denied"));
    EXPECT_TRUE(writer.saveVideo());
    ASSERT_TRUE(platform::dispatch::runUntil([&] { return events->events.back().starts_with("error 800"); }, 5));
    EXPECT_EQ(events->events.back(), "error 800 保存录像文件失败,请再试.");
    EXPECT_EQ(albumVideos(), 0u);
}

}  // namespace
