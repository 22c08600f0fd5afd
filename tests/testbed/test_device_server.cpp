// The testbed's camera servers (device, record and alarm), driven by a raw-socket
// client written here; the pictures and sound are judged by ffprobe, ffmpeg and sox.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "platform/foundation/Json.h"
#include "testbed/DeviceServer.h"
#include "testbed/FrameStamp.h"
#include "testbed/School.h"
#include "tests/testbed/DeviceWireClient.h"
#include "tests/testbed/TestbedProcess.h"

using testbed::DeviceServer;
using namespace devicetest;
using namespace std::chrono_literals;
using platform::Value;

namespace {

// mkdtemp replaces the XXXXXX in the string's own buffer; failure yields an empty string, which
// SetUp rejects.
std::string makeTempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "testbed-devices-XXXXXX").string();
    return mkdtemp(tmpl.data()) ? tmpl : std::string();
}

void writeFile(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// "yyyyMMddHHmmss" of a local time `daysBack` days ago at hh:mm:ss.
std::string localTimeText(int daysBack, int hh, int mm, int ss) {
    // A negative daysBack gives a future date. Only the calendar date comes from the clock; for
    // example (1, 10, 0, 0) gives yesterday's date followed by 100000.
    const std::time_t t = std::time(nullptr) - std::time_t(daysBack) * 86400;
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, hh, mm,
                  ss);
    return buf;
}

struct Probe {
    std::string codec;
    int width = 0, height = 0, frames = 0;
};

// -count_frames makes ffprobe decode the stream so nb_read_frames is filled in. JSON gives that
// value as a string, hence atoi.
Probe ffprobe(const std::string& path) {
    const std::string out =
        run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
            "stream=codec_name,width,height,nb_read_frames -of json '" +
            path + "'");
    const Value s = platform::json::parse(out).get("streams").at(0);
    return {s.get("codec_name").string(), int(s.get("width").int64Value()), int(s.get("height").int64Value()),
            std::atoi(s.get("nb_read_frames").string().c_str())};
}

// The frame numbers stamped into the pictures of an H.264 dump, decoded by ffmpeg.
std::vector<long> stampsOf(const std::string& path, int width, int height) {
    // ffmpeg writes one gray byte a pixel, so the output is cut into width × height slices, one
    // per picture.
    const std::string gray = run("ffmpeg -v error -f h264 -i '" + path + "' -f rawvideo -pix_fmt gray -");
    std::vector<long> out;
    const std::size_t picture = std::size_t(width) * std::size_t(height);
    // A trailing slice shorter than a picture is left unread.
    for (std::size_t at = 0; at + picture <= gray.size(); at += picture) {
        auto n = testbed::stamp::read(reinterpret_cast<const std::uint8_t*>(gray.data() + at), width, width, height);
        // −1 marks a picture whose stamp could not be read, so the comparison in the test shows
        // which picture failed.
        out.push_back(n ? long(*n) : -1);
    }
    return out;
}

class DeviceServerTest : public ::testing::Test {
protected:
    // The school database is opened before the server because the server's device lookup reads
    // cameras from it.
    void SetUp() override {
        dir_ = makeTempDir();
        ASSERT_FALSE(dir_.empty());
        school_ = std::make_unique<testbed::School>(dir_);
        std::string error;
        ASSERT_TRUE(school_->open(&error)) << error;
        DeviceServer::Options o;
        o.device = [this](std::int64_t id) { return school_->camera(id); };
        // Clips are shared by the test programs: made by the first that needs them.
        o.mediaDir = TESTBED_MEDIA_CACHE;
        server_ = std::make_unique<DeviceServer>(o);
        ASSERT_TRUE(server_->start());
        ports_ = server_->ports();
        // Copies of the three demo cameras give the helpers below their codes and access codes for
        // building requests.
        for (std::int64_t id : {301, 302, 303}) cameras_[id] = *school_->camera(id);
    }
    void TearDown() override {
        // The server goes first: its device callback captures this and reads school_, so the
        // school must outlive it.
        server_.reset();
        school_.reset();
        std::filesystem::remove_all(dir_);
    }

    std::string live(std::int64_t id, int port) const {
        const auto& c = cameras_.at(id);
        return liveLine(long(id), port, c.code, c.acode);
    }
    std::string talk(std::int64_t id) const {
        const auto& c = cameras_.at(id);
        return talkLine(long(id), c.code, c.acode);
    }
    std::string cloud(std::int64_t id, int port, const std::string& begin, const std::string& end) const {
        const auto& c = cameras_.at(id);
        return cloudRequest(std::int32_t(id), port, c.code, begin, end, c.acode);
    }
    // A live play of a camera, its reply read.
    std::unique_ptr<Wire> play(std::int64_t id, int port, std::optional<Reply>* reply) {
        auto w = std::make_unique<Wire>(ports_.device);
        EXPECT_TRUE(w->send(live(id, port)));
        *reply = readReply(*w);
        return w;
    }

    std::string dir_;
    std::unique_ptr<testbed::School> school_;
    std::unique_ptr<DeviceServer> server_;
    DeviceServer::Ports ports_;
    std::map<std::int64_t, testbed::CameraDevice> cameras_;
};

// Camera 301 channel 1 is the 1280 by 720, 25 fps camera with sound.
TEST_F(DeviceServerTest, LivePlayStreamsNumberedH264ThatDecodesAndAToneSoxHearsAt1kHz) {
    std::optional<Reply> reply;
    auto w = play(301, 1, &reply);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->magic, kMagic);
    EXPECT_EQ(reply->length, 25u);
    EXPECT_EQ(reply->command, kLiveReply);
    EXPECT_EQ(reply->result, 200);
    EXPECT_EQ(reply->width, 1280);
    EXPECT_EQ(reply->height, 720);
    EXPECT_EQ(reply->audio, 1);
    EXPECT_EQ(reply->fps, 25);

    std::string video, sound;
    std::vector<int> keyAt;
    int videos = 0;
    // Sound frames do not count toward the 30; each is 320 A-law bytes, 40 ms at 8000 samples a
    // second.
    while (videos < 30) {
        auto f = readFrame(*w, false);
        ASSERT_TRUE(f);
        if (f->type == 8) {
            ASSERT_EQ(f->length, 320);
            sound += f->payload;
            continue;
        }
        ASSERT_TRUE(f->video()) << "type " << f->type << " length " << f->length;
        // Type 10 frames are counted as key frames here; the other video type is 9.
        if (f->type == 10) {
            keyAt.push_back(videos);
            // Key frames lead with SPS and PPS behind 4-byte start codes.
            EXPECT_EQ(f->payload.substr(0, 5), std::string("\x00\x00\x00\x01\x67", 5));
            EXPECT_NE(f->payload.find(std::string("\x00\x00\x00\x01\x68", 5)), std::string::npos);
        }
        video += f->payload;
        ++videos;
    }
    // Key frames at pictures 0 and 25 mean one key frame a second at 25 fps.
    EXPECT_EQ(keyAt, (std::vector<int>{0, 25}));
    // 40 ms of sound per frame, in step with the pictures.
    EXPECT_GE(sound.size(), 320u * 25);

    const std::string h264 = dir_ + "/live.h264", alaw = dir_ + "/live.al";
    writeFile(h264, video);
    writeFile(alaw, sound);
    const Probe p = ffprobe(h264);
    EXPECT_EQ(p.codec, "h264");
    EXPECT_EQ(p.width, 1280);
    EXPECT_EQ(p.height, 720);
    EXPECT_EQ(p.frames, 30);
    std::vector<long> expected;
    for (long i = 0; i < 30; ++i) expected.push_back(i);
    EXPECT_EQ(stampsOf(h264, 1280, 720), expected);

    // The raw A-law is read as 8 kHz mono; sox prints its stat to stderr, hence 2>&1.
    const std::string stat = run("sox -t al -r 8000 -c 1 '" + alaw + "' -n stat 2>&1");
    // Reads the number after a label in sox's stat text, or −1 when the label is absent so the
    // check fails.
    const auto number = [&](const char* label) {
        const auto at = stat.find(label);
        return at == std::string::npos ? -1.0 : std::atof(stat.c_str() + at + std::strlen(label));
    };
    EXPECT_NEAR(number("Rough   frequency:"), 1000, 60) << stat;
    // A peak of 8000 out of the 32768 full scale is about 0.244.
    EXPECT_NEAR(number("Maximum amplitude:"), 8000.0 / 32768, 0.02) << stat;
}

TEST_F(DeviceServerTest, EachDemoCameraStreamsItsOwnSizeAndSound) {
    struct Case {
        std::int64_t device;
        int port;
        int width, height;
        bool audio;
    } cases[] = {
        {301, 2, 640, 360, true},
        {302, 1, 640, 360, false},
        {303, 1, 1280, 720, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.device) + "/" + std::to_string(c.port));
        std::optional<Reply> reply;
        auto w = play(c.device, c.port, &reply);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->result, 200);
        EXPECT_EQ(reply->width, c.width);
        EXPECT_EQ(reply->height, c.height);
        EXPECT_EQ(reply->audio, c.audio ? 1 : 0);
        int sounds = 0;
        std::string key;
        // Reads until five video frames have arrived; the first video frame is kept to be probed
        // alone.
        for (int videos = 0; videos < 5;) {
            auto f = readFrame(*w, false);
            ASSERT_TRUE(f);
            if (f->type == 8) ++sounds;
            if (f->video() && videos++ == 0) key = f->payload;
        }
        EXPECT_EQ(sounds > 0, c.audio);
        const std::string path = dir_ + "/key.h264";
        writeFile(path, key);
        // The first video frame decodes alone to the camera's size, so it carries everything a
        // decoder needs to start.
        const Probe p = ffprobe(path);
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
    }
}

// Camera 303 is set offline before the cases, so both its live and talk requests below get 400.
TEST_F(DeviceServerTest, PlayAndTalkRequestsAreCheckedAgainstTheDemoCameras) {
    const auto& c301 = cameras_.at(301);
    DeviceServer::CameraSettings offline;
    offline.online = false;
    server_->setCamera(303, 0, offline);
    struct Case {
        const char* name;
        std::string request;
        std::uint32_t command;
        int result;
    } cases[] = {
        {"live", live(301, 1), kLiveReply, 200},
        {"empty access code", live(302, 1), kLiveReply, 200},
        {"wrong code", liveLine(301, 1, "0" + c301.code.substr(1), c301.acode), kLiveReply, 401},
        {"wrong access code", liveLine(301, 1, c301.code, "000000"), kLiveReply, 401},
        {"access code left out", liveLine(301, 1, c301.code, ""), kLiveReply, 401},
        {"unknown device", liveLine(399, 1, c301.code, c301.acode), kLiveReply, 400},
        {"unknown channel", liveLine(301, 7, c301.code, c301.acode), kLiveReply, 400},
        {"device offline", live(303, 1), kLiveReply, 400},
        {"fixed values changed", "GET /PlayE/301/1/1/0/" + c301.code + "/" + c301.acode + "?t HTTP/1.1\r\n\r\n",
         kLiveReply, 405},
        {"no ?t", "GET /PlayE/301/1/0/1/" + c301.code + "/" + c301.acode + " HTTP/1.1\r\n\r\n", kLiveReply, 405},
        {"id not a number", liveLine(0, 1, c301.code, c301.acode).replace(11, 1, "x"), kLiveReply, 405},
        {"talk", talk(301), kTalkReply, 200},
        {"talk, wrong access code", talkLine(301, c301.code, "1"), kTalkReply, 401},
        {"talk, unknown device", talkLine(12345, c301.code, c301.acode), kTalkReply, 400},
        {"talk, device offline", talk(303), kTalkReply, 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Wire w(ports_.device);
        ASSERT_TRUE(w.send(c.request));
        auto reply = readReply(w);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->magic, kMagic);
        EXPECT_EQ(reply->length, 25u);
        EXPECT_EQ(reply->command, c.command);
        EXPECT_EQ(reply->result, c.result);
        // A refusal ends the connection after the reply.
        if (c.result != 200) {
            EXPECT_TRUE(w.closedByPeer());
        }
    }
    // Every request is logged in arrival order, refused ones included, so entry 11 is the talk
    // case.
    const auto logged = server_->requests();
    ASSERT_EQ(logged.size(), std::size(cases));
    EXPECT_EQ(logged[0].kind, DeviceServer::Kind::Live);
    EXPECT_EQ(logged[0].device, 301);
    EXPECT_EQ(logged[0].channel, 1);
    EXPECT_EQ(logged[0].bytes, cases[0].request);
    EXPECT_EQ(logged[11].kind, DeviceServer::Kind::Talk);
}

// Each case clears earlier scripts, scripts camera 301 channel 2, then plays it and checks the
// reply and frames.
TEST_F(DeviceServerTest, ScriptedFaultsShowOnTheWire) {
    using S = DeviceServer::Script;
    using F = DeviceServer::FrameFault;
    struct Case {
        const char* name;
        std::function<void(S&)> script;
        std::function<void(Wire&, const Reply&)> check;
    } cases[] = {
        {"result code", [](S& s) { s.resultCode = 404; },
         [](Wire& w, const Reply& r) {
             EXPECT_EQ(r.result, 404);
             EXPECT_TRUE(w.closedByPeer());
         }},
        {"reply fields", [](S& s) { s.width = -1, s.height = 2001, s.frameRate = 0, s.audioFlag = 2; },
         [](Wire& w, const Reply& r) {
             EXPECT_EQ(r.result, 200);
             EXPECT_EQ(r.width, -1);
             EXPECT_EQ(r.height, 2001);
             EXPECT_EQ(r.fps, 0);
             EXPECT_EQ(r.audio, 2);
             auto f = frameAfterVideo(w, 0);
             ASSERT_TRUE(f);
             EXPECT_EQ(f->type, 10);
         }},
        {"reply header", [](S& s) { s.magic = 0x12345678u, s.length = 24, s.command = kCloudReply; },
         [](Wire&, const Reply& r) {
             EXPECT_EQ(r.magic, 0x12345678u);
             EXPECT_EQ(r.length, 24u);
             EXPECT_EQ(r.command, kCloudReply);
         }},
        {"stop mid-stream", [](S& s) { s.stopAfterFrames = 3; },
         [](Wire& w, const Reply&) {
             auto f = frameAfterVideo(w, 3);
             EXPECT_FALSE(f) << "type " << f->type;
             EXPECT_FALSE(w.timedOut());
         }},
        {"end marker", [](S& s) { s.endAfterFrames = 2; },
         [](Wire& w, const Reply&) {
             auto f = frameAfterVideo(w, 2);
             ASSERT_TRUE(f);
             EXPECT_EQ(f->type, 0x63);
             EXPECT_EQ(f->length, 0);
             EXPECT_TRUE(w.closedByPeer());
         }},
        {"unknown frame type", [](S& s) { s.fault = F::UnknownType, s.faultAfterFrames = 1; },
         [](Wire& w, const Reply&) {
             auto f = frameAfterVideo(w, 1);
             ASSERT_TRUE(f);
             EXPECT_EQ(f->type, 7);
             EXPECT_EQ(f->length, 5);
         }},
        {"short sound", [](S& s) { s.fault = F::ShortAudio, s.faultAfterFrames = 2; },
         [](Wire& w, const Reply&) {
             auto f = frameAfterVideo(w, 2);
             ASSERT_TRUE(f);
             EXPECT_EQ(f->type, 8);
             EXPECT_EQ(f->length, 319);
         }},
        {"long sound", [](S& s) { s.fault = F::LongAudio; },
         [](Wire& w, const Reply&) {
             auto f = frameAfterVideo(w, 0);
             ASSERT_TRUE(f);
             EXPECT_EQ(f->type, 8);
             EXPECT_EQ(f->length, 321);
         }},
        {"short video", [](S& s) { s.fault = F::ShortVideo, s.faultAfterFrames = 1; },
         [](Wire& w, const Reply&) {
             auto f = frameAfterVideo(w, 1);
             ASSERT_TRUE(f);
             EXPECT_EQ(f->type, 9);
             EXPECT_EQ(f->length, 4);
         }},
        {"oversized frame", [](S& s) { s.fault = F::Oversized, s.faultAfterFrames = 1; },
         [](Wire& w, const Reply&) {
             auto f = frameAfterVideo(w, 1);
             ASSERT_TRUE(f);
             EXPECT_EQ(f->type, 9);
             EXPECT_EQ(f->length, 512001);
             EXPECT_EQ(f->payload.size(), 512001u);
         }},
        {"length with the top bit set", [](S& s) { s.fault = F::NegativeLength, s.faultAfterFrames = 1; },
         [](Wire& w, const Reply&) {
             auto f = frameAfterVideo(w, 1);
             ASSERT_TRUE(f);
             EXPECT_EQ(f->type, 10);
             EXPECT_EQ(f->length, -1);
         }},
        {"smallest video frame", [](S& s) { s.fault = F::MinimalVideo, s.faultAfterFrames = 1; },
         [](Wire& w, const Reply&) {
             // Five bytes, accepted, and the stream goes on with the due frame.
             auto f = frameAfterVideo(w, 1);
             ASSERT_TRUE(f);
             EXPECT_EQ(f->type, 9);
             EXPECT_EQ(f->length, 5);
             auto next = frameAfterVideo(w, 0);
             ASSERT_TRUE(next);
             EXPECT_TRUE(next->video());
             EXPECT_GT(next->length, 5);
         }},
        {"largest video frame", [](S& s) { s.fault = F::MaximalVideo; },
         [](Wire& w, const Reply&) {
             // The key frame padded: still the picture, still decodable.
             auto f = frameAfterVideo(w, 0);
             ASSERT_TRUE(f);
             EXPECT_EQ(f->type, 10);
             EXPECT_EQ(f->length, 512000);
             EXPECT_EQ(f->payload.substr(0, 5), std::string("\x00\x00\x00\x01\x67", 5));
         }},
        {"reply late", [](S& s) { s.delaySeconds = 1.5; }, [](Wire&, const Reply& r) { EXPECT_EQ(r.result, 200); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_->clearScripts();
        S s;
        s.device = 301;
        s.channel = 2;
        c.script(s);
        // The 1.5 s delay is longer than the 0.5 s time-out given to the wire for late cases, so
        // the first read must time out.
        const bool late = s.delaySeconds > 0;
        server_->script(s);
        Wire w(ports_.device, late ? 0.5 : 5);
        ASSERT_TRUE(w.send(live(301, 2)));
        std::optional<Reply> reply = readReply(w);
        if (late) {
            // Past the client's time-out, yet the reply still comes.
            EXPECT_FALSE(reply);
            EXPECT_TRUE(w.timedOut());
            // Raising the time-out to 5 s lets the second read wait long enough for the delayed
            // reply.
            w.setTimeout(5);
            reply = readReply(w);
        }
        ASSERT_TRUE(reply);
        c.check(w, *reply);
    }
}

// A device script with times 2 applies to the next two live plays of 301 channel 2 only. The cloud
// script names no device and applies only to record requests.
TEST_F(DeviceServerTest, ScriptsApplyToTheirCameraKindAndCount) {
    DeviceServer::Script s;
    s.device = 301;
    s.channel = 2;
    s.resultCode = 403;
    s.times = 2;
    server_->script(s);
    DeviceServer::Script cloudOnly;
    cloudOnly.kind = DeviceServer::Kind::Cloud;
    cloudOnly.resultCode = 1400;
    server_->script(cloudOnly);
    auto resultOf = [&](std::int64_t id, int port) {
        std::optional<Reply> reply;
        auto w = play(id, port, &reply);
        return reply ? reply->result : -1;
    };
    // Channel 1 of the same camera is untouched by the channel 2 script.
    EXPECT_EQ(resultOf(301, 1), 200);
    EXPECT_EQ(resultOf(301, 2), 403);
    EXPECT_EQ(resultOf(301, 2), 403);
    // The third play finds the script used up and gets 200.
    EXPECT_EQ(resultOf(301, 2), 200);
    Wire w(ports_.record);
    // A five-minute period from yesterday at 10:00, sent to the record server.
    w.send(cloud(301, 1, localTimeText(1, 10, 0, 0), localTimeText(1, 10, 5, 0)));
    auto reply = readReply(w);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->result, 1400);
}

// Each case sets camera 301 channel 1 and plays it; the offline case stops after checking the 400.
TEST_F(DeviceServerTest, CameraSettingsChangeWhatIsStreamed) {
    using Settings = DeviceServer::CameraSettings;
    struct Case {
        const char* name;
        std::function<void(Settings&)> settings;
        int result, width, height, fps, audio;
    } cases[] = {
        {"smaller picture", [](Settings& s) { s.width = 640, s.height = 360; }, 200, 640, 360, 25, 1},
        {"no sound", [](Settings& s) { s.audio = false; }, 200, 1280, 720, 25, 0},
        {"slower", [](Settings& s) { s.frameRate = 10; }, 200, 1280, 720, 10, 1},
        {"offline", [](Settings& s) { s.online = false; }, 400, 0, 0, 25, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_->clearScripts();
        Settings settings;
        c.settings(settings);
        server_->setCamera(301, 1, settings);
        std::optional<Reply> reply;
        const auto started = std::chrono::steady_clock::now();
        auto w = play(301, 1, &reply);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->result, c.result);
        if (c.result != 200) continue;
        EXPECT_EQ(reply->width, c.width);
        EXPECT_EQ(reply->height, c.height);
        EXPECT_EQ(reply->fps, c.fps);
        EXPECT_EQ(reply->audio, c.audio);
        int sounds = 0;
        std::string key;
        for (int videos = 0; videos < 6;) {
            auto f = readFrame(*w, false);
            ASSERT_TRUE(f);
            if (f->type == 8) ++sounds;
            if (f->video() && videos++ == 0) key = f->payload;
        }
        EXPECT_EQ(sounds > 0, c.audio == 1);
        // Paced to the frame rate: six pictures span five frame periods.
        EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(5 * 1000 / c.fps - 20));
        writeFile(dir_ + "/key.h264", key);
        EXPECT_EQ(ffprobe(dir_ + "/key.h264").width, c.width);
    }
}

TEST_F(DeviceServerTest, CloudRequestIsKeptByteForByteAndItsPeriodPlaysToTheEndMarker) {
    // The period covers one second of yesterday, 10:00:00 to 10:00:01.
    const std::string begin = localTimeText(1, 10, 0, 0), end = localTimeText(1, 10, 0, 1);
    const std::string request = cloud(301, 1, begin, end);
    Wire w(ports_.record);
    ASSERT_TRUE(w.send(request));
    auto reply = readReply(w);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->command, kCloudReply);
    EXPECT_EQ(reply->result, 200);
    EXPECT_EQ(reply->width, 1280);
    EXPECT_EQ(reply->height, 720);

    // One second at 25 frames a second, each behind a 23-byte header, then the end.
    std::string video;
    int videos = 0;
    std::optional<Frame> f;
    // The true argument makes readFrame read each frame's extra header. The loop stops on the end
    // marker type 0x63 or when a read fails.
    while ((f = readFrame(w, true)) && f->type != 0x63) {
        if (f->type == 8) {
            EXPECT_EQ(f->length, 320);
            continue;
        }
        ASSERT_TRUE(f->video());
        if (videos == 0) {
            // The first picture's extra header starts with the period's start time in the same
            // 14-digit form.
            EXPECT_EQ(f->extra.substr(0, 14), begin);
        }
        video += f->payload;
        ++videos;
    }
    // Set only if the loop ended on the end marker rather than a failed read.
    ASSERT_TRUE(f);
    EXPECT_EQ(f->length, 0);
    EXPECT_EQ(videos, 25);
    EXPECT_TRUE(w.closedByPeer());
    writeFile(dir_ + "/cloud.h264", video);
    EXPECT_EQ(ffprobe(dir_ + "/cloud.h264").frames, 25);

    // The record server logs the request under its own server name.
    const auto logged = server_->requests();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].server, "record");
    EXPECT_EQ(logged[0].kind, DeviceServer::Kind::Cloud);
    EXPECT_EQ(logged[0].device, 301);
    EXPECT_EQ(logged[0].channel, 1);
    EXPECT_EQ(logged[0].bytes, request);
}

// Binary requests are damaged in place: bytes 4 and 5 hold the length, and byte 8 is changed to
// give another command.
TEST_F(DeviceServerTest, CloudRequestsAreRefusedOrDroppedAsTheyDeserve) {
    const std::string yesterday = localTimeText(1, 9, 0, 0), later = localTimeText(1, 9, 5, 0);
    const std::string tomorrow = localTimeText(-1, 9, 0, 0), tomorrowLater = localTimeText(-1, 9, 5, 0);
    const auto& c301 = cameras_.at(301);
    std::string badLength = cloud(301, 1, yesterday, later);
    // A length of 0xffff goes past the server's bound.
    badLength[4] = char(0xff), badLength[5] = char(0xff);
    std::string tiny = cloud(301, 1, yesterday, later);
    // A length of 10 is smaller than the request's fixed part.
    tiny[4] = 10, tiny[5] = 0;
    std::string wrongCommand = cloud(301, 1, yesterday, later);
    wrongCommand[8] = 0x09;
    struct Case {
        const char* name;
        std::string request;
        int result;  // 0: no reply, the connection closes
    } cases[] = {
        // 302 keeps no recordings; its empty access code still parses (it ends in 0 0 0 0).
        {"no cloud store", cloud(302, 1, yesterday, later), 300},
        {"ends before it begins", cloud(301, 1, later, yesterday), 300},
        {"in the future", cloud(301, 1, tomorrow, tomorrowLater), 300},
        {"wrong code", cloudRequest(301, 1, "1" + c301.code.substr(1), yesterday, later, c301.acode), 401},
        {"wrong access code", cloudRequest(301, 1, c301.code, yesterday, later, "999999"), 401},
        {"unknown device", cloudRequest(398, 1, c301.code, yesterday, later, c301.acode), 400},
        {"unknown channel", cloud(301, 9, yesterday, later), 400},
        {"period not digits", cloud(301, 1, "2026-01-01 0900", later), 405},
        {"length past the bound", badLength, 0},
        {"length below the fixed part", tiny, 0},
        {"wrong command", wrongCommand, 0},
        {"not binary", live(301, 1), 0},
    };
    // Result 0 cases must be closed by the server at once, not left to time out.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Wire w(ports_.record);
        ASSERT_TRUE(w.send(c.request));
        auto reply = readReply(w);
        if (c.result == 0) {
            EXPECT_FALSE(reply);
            EXPECT_FALSE(w.timedOut());
            continue;
        }
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->command, kCloudReply);
        EXPECT_EQ(reply->result, c.result);
        EXPECT_TRUE(w.closedByPeer());
    }
    // Dropped requests are logged too, so the log holds one entry per case.
    ASSERT_EQ(server_->requests().size(), std::size(cases));
    EXPECT_EQ(server_->requests()[0].bytes, cases[0].request);
}

TEST_F(DeviceServerTest, TalkKeepsWhatTheClientSaysAndAnswersWithToneOrEcho) {
    // 800 bytes cycling through 97 values from seed, so each session's bytes can be told apart.
    auto said = [](char seed) {
        std::string s;
        for (int i = 0; i < 800; ++i) s.push_back(char(seed + i % 97));
        return s;
    };
    {
        Wire w(ports_.device);
        ASSERT_TRUE(w.send(talk(301)));
        auto reply = readReply(w);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->command, kTalkReply);
        EXPECT_EQ(reply->result, 200);
        std::string chunk;
        // The first 320-byte chunk arrives before the client says anything; the second is read
        // after 1600 bytes have been sent.
        ASSERT_TRUE(w.read(320, chunk));
        ASSERT_TRUE(w.send(said('a')));
        ASSERT_TRUE(w.send(said('b')));
        ASSERT_TRUE(w.read(320, chunk));
        // The tone, not silence: A-law silence is 0xD5 or 0x55 throughout.
        EXPECT_NE(chunk.find_first_not_of("\xd5\x55"), std::string::npos);
        w.close();
    }
    {
        DeviceServer::Script echo;
        // The echo script applies to talk sessions on any device, so the second session on 303
        // hears its own bytes.
        echo.kind = DeviceServer::Kind::Talk;
        echo.echo = true;
        server_->script(echo);
        Wire w(ports_.device);
        ASSERT_TRUE(w.send(talk(303)));
        auto reply = readReply(w);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->result, 200);
        ASSERT_TRUE(w.send(said('c')));
        std::string back;
        ASSERT_TRUE(w.read(640, back));
        // 640 of the 800 bytes sent come back, in order.
        EXPECT_EQ(back, said('c').substr(0, 640));
        w.close();
    }
    std::vector<DeviceServer::TalkSession> sessions;
    // Sessions close on the server's side after the client hangs up, so the list is polled up to
    // 200 times at 10 ms, about two seconds.
    for (int i = 0; i < 200; ++i) {
        sessions = server_->talkSessions();
        if (sessions.size() == 2 && !sessions[0].open && !sessions[1].open) break;
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].device, 301);
    EXPECT_EQ(sessions[0].received, said('a') + said('b'));
    // total counts every byte received: two 800-byte messages make 1600.
    EXPECT_EQ(sessions[0].total, 1600u);
    EXPECT_FALSE(sessions[0].open);
    EXPECT_EQ(sessions[1].device, 303);
    EXPECT_EQ(sessions[1].received, said('c'));
}

TEST_F(DeviceServerTest, ProbesAnswerJsonOnTheirOwnServers) {
    const auto& c = cameras_.at(301);
    const std::string tail = "/" + c.code + "/" + c.acode + "?t";
    DeviceServer::CameraSettings unreachable, alarmed;
    unreachable.checkResult = 500;
    alarmed.alarmStatus = true;
    alarmed.alarmType2 = true;
    // 303 channel 1 reports result 500 to Check, and 301 channel 2 reports an alarm with type 2
    // enabled.
    server_->setCamera(303, 1, unreachable);
    server_->setCamera(301, 2, alarmed);
    struct Case {
        const char* name;
        int port;
        std::string target;
        int status;
        const char* json;  // the reply, keys sorted
    } cases[] = {
        {"check", ports_.device, "/Check/301/1" + tail, 200,
         R"({"alarm":{"status":false},"list":[{"enable":false,"type":1},{"enable":false,"type":2}],"result":200})"},
        {"check with alarms on", ports_.device, "/Check/301/2" + tail, 200,
         R"({"alarm":{"status":true},"list":[{"enable":false,"type":1},{"enable":true,"type":2}],"result":200})"},
        {"check, wrong code", ports_.device, "/Check/301/1/x/" + c.acode + "?t", 200,
         R"({"alarm":{"status":false},"list":[{"enable":false,"type":1},{"enable":false,"type":2}],"result":401})"},
        {"check, unreachable channel", ports_.device,
         "/Check/303/1/" + cameras_.at(303).code + "/" + cameras_.at(303).acode + "?t", 200,
         R"({"alarm":{"status":false},"list":[{"enable":false,"type":1},{"enable":false,"type":2}],"result":500})"},
        {"pan left", ports_.device, "/PTZ/301/1/104" + tail, 200, R"({"result":200})"},
        {"zoom in", ports_.device, "/PTZ/301/1/111" + tail, 200, R"({"result":200})"},
        {"further command", ports_.device, "/PTZ/301/1/301" + tail, 200, R"({"result":200})"},
        {"no such command", ports_.device, "/PTZ/301/1/101" + tail, 200, R"({"result":405})"},
        {"count above the newest seen", ports_.alarm, "/Count/301/1/1" + tail, 200,
         R"({"AlarmCount":2,"ResultCode":200})"},
        {"count, all seen", ports_.alarm, "/Count/301/1/7" + tail, 200, R"({"AlarmCount":0,"ResultCode":200})"},
        {"count, wrong access code", ports_.alarm, "/Count/301/1/0/" + c.code + "/1?t", 200,
         R"({"AlarmCount":0,"ResultCode":401})"},
        {"count on the device server", ports_.device, "/Count/301/1/0" + tail, 404, nullptr},
        {"check on the alarm server", ports_.alarm, "/Check/301/1" + tail, 404, nullptr},
        {"unknown path", ports_.device, "/Nothing" + tail, 404, nullptr},
    };
    // Each body is parsed and serialized again before comparing, so spacing in the reply does not
    // matter.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        int status = 0;
        const std::string body = httpGet(k.port, k.target, &status);
        EXPECT_EQ(status, k.status);
        if (k.json) {
            EXPECT_EQ(platform::json::serialize(platform::json::parse(body)), k.json) << body;
        }
    }
    // PTZ requests are logged with their raw bytes, starting with the request line.
    bool sawPan = false;
    for (const auto& r : server_->requests())
        sawPan = sawPan || (r.kind == DeviceServer::Kind::Ptz && r.bytes.starts_with("GET /PTZ/301/1/104/"));
    EXPECT_TRUE(sawPan);
}

// A head with no blank line within the bound gets a hang-up; then stop must close an open play and
// an open talk within two seconds.
TEST_F(DeviceServerTest, HeadsAreBoundedAndStopEndsOpenStreams) {
    {
        // No blank line within the bound: the server hangs up.
        Wire w(ports_.device);
        ASSERT_TRUE(w.send("GET /PlayE/" + std::string(5000, '1')));
        EXPECT_TRUE(w.closedByPeer());
    }
    std::optional<Reply> reply;
    auto playing = play(301, 2, &reply);
    ASSERT_TRUE(reply);
    Wire talking(ports_.device);
    ASSERT_TRUE(talking.send(talk(301)));
    ASSERT_TRUE(readReply(talking));
    ASSERT_TRUE(readFrame(*playing, false));
    const auto started = std::chrono::steady_clock::now();
    server_->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_TRUE(playing->closedByPeer());
    EXPECT_TRUE(talking.closedByPeer());
}

// The program: device, record and alarm ports on its JSON line, the device list
// pointing at them, and the controls driving them.
TEST(DeviceServerProgram, PortsDeviceListAndControlsWorkTogether) {
    // The program prints its ports on a JSON line; a port missing from it shows as zero or less,
    // so the asserts fail and print the line.
    TestbedProcess program;
    const int app = program.port("app"), control = program.port("control"), device = program.port("device"),
              record = program.port("record"), alarm = program.port("alarm");
    ASSERT_GT(device, 0) << program.line();
    ASSERT_GT(record, 0) << program.line();
    ASSERT_GT(alarm, 0) << program.line();

    // The device list reports the device, record and alarm ports the program opened, plus the
    // first camera's codes.
    const Value list =
        platform::json::parse(httpGet(app, "/API/VuskDeviceList?ValidationUsername=parent&ValidationPassword=123456"));
    ASSERT_EQ(list.get("ResultCode").int64Value(), 200);
    const Value first = list.get("Devices").at(0);
    EXPECT_EQ(first.get("ServerPort").int64Value(), device);
    EXPECT_EQ(first.get("RSPort").int64Value(), record);
    EXPECT_EQ(first.get("ASPort").int64Value(), alarm);
    const std::string code = first.get("Code").string(), acode = first.get("ACode").string();
    const auto id = first.get("ID").int64Value();
    const auto port = first.get("Channels").at(0).get("ChannelPort").int64Value();

    // Sends a raw HTTP POST and returns the three-digit status; "HTTP/1.1 " is nine characters, so
    // the status is at 9 to 11.
    auto post = [&](std::string_view path, std::string_view json) {
        Wire w(control);
        w.send("POST " + std::string(path) +
               " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
               "Content-Length: " +
               std::to_string(json.size()) + "\r\nConnection: close\r\n\r\n" + std::string(json));
        std::string all;
        w.closedByPeer(&all);
        return all.substr(9, 3);
    };
    EXPECT_EQ(post("/control/device/script",
                   R"({"device": )" + std::to_string(id) + R"(, "kind": "live", "resultCode": 402, "times": 1})"),
              "200");
    // An unknown fault name is refused with 400, and so is an odd 641 width below.
    EXPECT_EQ(post("/control/device/script", R"({"kind": "live", "fault": "Sideways"})"), "400");
    EXPECT_EQ(post("/control/device/camera", R"({"resolution": "641x360"})"), "400");
    {
        Wire w(device);
        // The live script with times 1 answers this first play with 402.
        w.send(liveLine(long(id), long(port), code, acode));
        auto reply = readReply(w);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->result, 402);
    }
    // "360p" sets the camera to 640 wide, which the next play reports.
    EXPECT_EQ(post("/control/device/camera", R"({"device": )" + std::to_string(id) + R"(, "resolution": "360p"})"),
              "200");
    {
        Wire w(device);
        w.send(liveLine(long(id), long(port), code, acode));
        auto reply = readReply(w);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->result, 200);
        EXPECT_EQ(reply->width, 640);
    }
    // The 2020 period is in the past; here only the logged bytes of the request matter.
    const std::string request =
        cloudRequest(std::int32_t(id), int(port), code, "20200101080000", "20200101080500", acode);
    {
        Wire w(record);
        w.send(request);
        ASSERT_TRUE(readReply(w));
    }
    // kind=cloud filters the log to record-server requests; this one is the only one.
    const Value seen = platform::json::parse(httpGet(control, "/control/device/requests?kind=cloud"));
    ASSERT_EQ(seen.get("requests").count(), 1u);
    // Two lowercase hex digits a byte, high nibble first: byte 0xAB becomes "ab".
    std::string hex;
    for (unsigned char ch : request) {
        static const char digits[] = "0123456789abcdef";
        hex.push_back(digits[ch >> 4]);
        hex.push_back(digits[ch & 15]);
    }
    EXPECT_EQ(seen.get("requests").at(0).get("hex").string(), hex);
    const Value status = platform::json::parse(httpGet(control, "/control/status"));
    EXPECT_EQ(status.get("device").int64Value(), device);
    // A clean stop ends the program with exit status 0.
    EXPECT_EQ(program.stop(), 0);
}

}  // namespace
