/*
 * Tests the Speex file writer at two levels. The first is EncapsulatingOperation, run
 * synchronously by writeFile and checked page by page with the support parser. The second is
 * Encapsulator, which runs operations for a recording and reports to a delegate and through a
 * notification. Layout checks pin the header and comment packets byte for byte, along with page
 * flags, sequence numbers, granules and CRCs, and external tools must accept and decode the
 * result. Later tests cover how PCM blocks are cut into chunks, dropped remainders, write
 * failures, cancel and reset, and how new recordings are named.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "chat/VoiceFileFormat.h"
#include "chat/VoiceFileReader.h"
#include "chat/VoiceFileWriter.h"
#include "platform/foundation/Sandbox.h"
#include "tests/chat/test_voice_file_support.h"
#include "tests/support/TempSandbox.h"

using chat::EncapsulatingOperation;
using chat::Encapsulator;
using voicetest::Page;

namespace {

// The header packet byte for byte: "Speex   ", "speex-1.2beta3" padded to 20,
// then 1, 80, 8000, 0, 4, 1, -1, 160, 1, 1, 0, 0, 0 little-endian.
const std::vector<std::uint8_t> kHeaderPacket = {
    0x53, 0x70, 0x65, 0x65, 0x78, 0x20, 0x20, 0x20, 0x73, 0x70, 0x65, 0x65, 0x78, 0x2d, 0x31, 0x2e,
    0x32, 0x62, 0x65, 0x74, 0x61, 0x33, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
    0x50, 0x00, 0x00, 0x00, 0x40, 0x1f, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xa0, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

// Vendor length 27, "Encoded with:test by Zinth ", no user comments.
std::vector<std::uint8_t> commentFixture() {
    // The explicit length of 4 is needed because the literal holds NUL bytes, at which the plain
    // char pointer constructor would stop.
    std::string packet("\x1b\0\0\0", 4);
    packet.append("Encoded with:test by Zinth ");
    packet.append(4, '\0');
    return {packet.begin(), packet.end()};
}

// Writes PCM through one operation, synchronously, in blocks of the given size.
EncapsulatingOperation::Outcome writeFile(const std::string& path, const std::vector<std::int16_t>& pcm,
                                          std::size_t blockBytes, int serial = 77) {
    EncapsulatingOperation op(path, serial);
    op.writeHeaderWithComment(chat::voicefile::kVendorText);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(pcm.data());
    const std::size_t total = pcm.size() * 2;
    // Feeds blocks of blockBytes, the last one possibly shorter, encoding after each; stopping
    // without cancel and then finish writes what remains and returns the outcome.
    for (std::size_t at = 0; at < total; at += blockBytes) {
        op.inputPCMDataFromBuffer(bytes + at, std::min(blockBytes, total - at));
        op.encodeQueuedChunks();
    }
    op.stopEncapsulating(false);
    return op.finish();
}

struct Recorder : chat::EncapsulatingDelegate {
    // Atomic counters, so that counts stay whole if the Encapsulator reports from another thread;
    // failure keeps the last message.
    std::atomic<int> over{0}, failed{0};
    std::string failure;
    void encapsulatingOver() override { ++over; }
    void encapsulatingFailed(const std::string& m) override {
        failure = m;
        ++failed;
    }
};

class VoiceFileWriter : public ::testing::Test {
protected:
    TempSandbox sandbox;
    std::string path(const std::string& name) const { return sandbox / name; }
};

}  // namespace

TEST_F(VoiceFileWriter, TenSecondsGiveTheExpectedPages) {
    const auto file = path("ten.spx");
    // Ten seconds is 80000 samples, 500 chunks of 160; 1602 is the recorder's block size, and
    // serial 4321 is checked on every page.
    ASSERT_EQ(writeFile(file, voicetest::speechLikePcm(10), 1602, 4321), EncapsulatingOperation::Outcome::Complete);
    const auto bytes = voicetest::readBytes(file);
    std::size_t parsed = 0;
    const auto pages = voicetest::parsePages(bytes, &parsed);
    // A parsed length equal to the file size means no partial page is left at the end.
    ASSERT_EQ(parsed, bytes.size()) << "the file ends with a whole page";
    ASSERT_GE(pages.size(), 3u);
    const auto packets = voicetest::packetsByPage(pages);

    // Header page, then comment page, each alone; only the first begins the stream.
    EXPECT_EQ(pages[0].flags, 0x02);
    EXPECT_EQ(pages[0].granule, 0);
    ASSERT_EQ(packets[0].size(), 1u);
    EXPECT_EQ(packets[0][0], kHeaderPacket);
    EXPECT_EQ(pages[1].flags, 0x00);
    EXPECT_EQ(pages[1].granule, 0);
    ASSERT_EQ(packets[1].size(), 1u);
    EXPECT_EQ(packets[1][0], commentFixture());

    // audio counts packets so far; each audio page's granule must be 160 times that running count,
    // reaching 160 * 500 = 80000 on the last page.
    std::int64_t audio = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        EXPECT_TRUE(pages[i].crcOk) << "page " << i;
        EXPECT_EQ(pages[i].serial, 4321u);
        EXPECT_EQ(pages[i].sequence, i);
        EXPECT_EQ(pages[i].flags & 0x04, 0) << "no page ends the stream";
        if (i < 2) continue;
        EXPECT_EQ(pages[i].flags & 0x01, 0) << "packets never span pages";
        for (const auto& p : packets[i]) EXPECT_EQ(p.size(), 20u);
        audio += static_cast<std::int64_t>(packets[i].size());
        EXPECT_EQ(pages[i].granule, 160 * audio) << "page " << i;
    }
    EXPECT_EQ(audio, 500);
    EXPECT_EQ(pages.back().granule, 80000);
}

TEST_F(VoiceFileWriter, DebianToolsAcceptTheFileAndDecodeEverySample) {
    ASSERT_TRUE(voicetest::haveTool("speexdec") && voicetest::haveTool("oggz-validate"))
        << "scripts/setup installs speex and oggz-tools";
    const auto file = path("tools.spx");
    ASSERT_EQ(writeFile(file, voicetest::speechLikePcm(10), 1602), EncapsulatingOperation::Outcome::Complete);

    // The stream has no end-of-stream page by design; everything else must validate.
    EXPECT_EQ(voicetest::run("oggz-validate --prefix '" + file + "' >/dev/null"), 0);
    const auto raw = path("tools.raw");
    ASSERT_EQ(voicetest::run("speexdec '" + file + "' '" + raw + "' 2>/dev/null"), 0);
    const auto decoded = voicetest::readBytes(raw);
    // 80000 samples of 2 bytes each: the decoder hears every sample written.
    EXPECT_EQ(decoded.size(), 80000u * 2);

    // Our reader hears exactly what speexdec hears.
    auto reader = chat::VoiceFileReader::fromFile(file);
    ASSERT_TRUE(reader.ok()) << reader.errorText();
    // 90000 leaves room beyond 80000, so an overlong read would show up as a size mismatch.
    std::vector<std::int16_t> ours(90000);
    ours.resize(reader.read(ours.data(), ours.size()));
    ASSERT_EQ(ours.size() * 2, decoded.size());
    EXPECT_EQ(std::memcmp(ours.data(), decoded.data(), decoded.size()), 0);
}

TEST_F(VoiceFileWriter, PcmIsCutIntoWholeChunksInOrderWhateverTheBlockSize) {
    // The recorder's 1602-byte blocks: five chunks and 2 bytes carried each time.
    {
        EncapsulatingOperation op(path("cut.spx"), 1);
        std::vector<std::uint8_t> block(1602, 0);
        // 1602 bytes are 5 chunks of 320 plus 2 carried over; after 160 blocks the carried bytes
        // add up to 320, one more chunk, so 160 * 5 + 1 = 801.
        EXPECT_EQ(op.inputPCMDataFromBuffer(block.data(), block.size()), 5u);
        for (int i = 1; i < 160; ++i) op.inputPCMDataFromBuffer(block.data(), block.size());
        EXPECT_EQ(op.queuedChunks(), 801u);
        // Encoding empties the queue; each chunk becomes one packet and adds 160 to the granule
        // position, 801 * 160 = 128160.
        op.encodeQueuedChunks();
        EXPECT_EQ(op.queuedChunks(), 0u);
        EXPECT_EQ(op.packetCount(), 801);
        EXPECT_EQ(op.granulepos(), 801 * 160);
    }
    // Any block size writes the very same file as whole-chunk input.
    const auto pcm = voicetest::speechLikePcm(2.5);
    ASSERT_EQ(writeFile(path("ref.spx"), pcm, 320), EncapsulatingOperation::Outcome::Complete);
    const auto reference = voicetest::readBytes(path("ref.spx"));
    // 1 and 7 split samples in the middle of their bytes, 319 and 321 miss the 320-byte chunk by
    // one either way, and 100000 passes everything in one block.
    for (std::size_t block : {1u, 7u, 319u, 321u, 1602u, 100000u}) {
        const auto file = path("b" + std::to_string(block) + ".spx");
        ASSERT_EQ(writeFile(file, pcm, block), EncapsulatingOperation::Outcome::Complete);
        EXPECT_EQ(voicetest::readBytes(file), reference) << "blocks of " << block;
    }
}

TEST_F(VoiceFileWriter, ARemainderShorterThanAChunkIsDroppedAndNoEmptyLastPageIsWritten) {
    const auto file = path("short.spx");
    std::vector<std::int16_t> pcm = voicetest::speechLikePcm(1);
    // 580 samples: 3 whole chunks and 100 left over, which the writer drops rather than pad.
    pcm.resize(160 * 3 + 100);
    ASSERT_EQ(writeFile(file, pcm, 4000), EncapsulatingOperation::Outcome::Complete);
    const auto pages = voicetest::parsePages(voicetest::readBytes(file));
    const auto packets = voicetest::packetsByPage(pages);
    // Two header pages and one audio page holding 3 packets, with granule 3 * 160 = 480.
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(packets[2].size(), 3u);
    EXPECT_EQ(pages[2].granule, 480);

    // Stopped before a whole chunk: the two header pages make the whole file.
    ASSERT_EQ(writeFile(path("empty.spx"), std::vector<std::int16_t>(100), 200),
              EncapsulatingOperation::Outcome::Complete);
    EXPECT_EQ(voicetest::parsePages(voicetest::readBytes(path("empty.spx"))).size(), 2u);
}

TEST_F(VoiceFileWriter, WriteErrorsAreReportedNotAnnouncedAsAFinishedFile) {
    struct Case {
        const char* name;
        std::string path;
        const char* message;
    };
    // A missing folder fails when the file is created, while /dev/full opens but fails on write;
    // each message must name the step that failed.
    const Case cases[] = {
        {"folder missing", path("no/such/folder/x.spx"), "cannot create"},
        {"device full", "/dev/full", "cannot write"},
    };
    for (const auto& c : cases) {
        EncapsulatingOperation op(c.path, 1);
        op.writeHeaderWithComment(chat::voicefile::kVendorText);
        const auto pcm = voicetest::speechLikePcm(0.5);
        op.inputPCMDataFromBuffer(pcm.data(), pcm.size() * 2);
        op.stopEncapsulating(false);
        EXPECT_EQ(op.finish(), EncapsulatingOperation::Outcome::Failed) << c.name;
        EXPECT_NE(op.failure().find(c.message), std::string::npos) << c.name << ": " << op.failure();

        // The same path through Encapsulator must give one failure report and no
        // encapsulatingOver.
        auto e = Encapsulator::initWithFileName(c.path);
        auto d = std::make_shared<Recorder>();
        e->setDelegete(d);
        e->prepareForEncapsulating();
        e->inputPCMDataFromBuffer(pcm.data(), pcm.size() * 2);
        e->stopEncapsulating(false);
        e->waitUntilIdle();
        EXPECT_EQ(d->over, 0) << c.name;
        EXPECT_EQ(d->failed, 1) << c.name;
    }
}

TEST_F(VoiceFileWriter, ARecordingReportsItsFileOnceAndACancelledOneNothing) {
    int posted = 0;
    platform::ObserverSet observers;
    std::string postedPath;
    // Counts posts of the over notification and keeps the path it carries as its object.
    observers.observe(chat::kEncapsulatingOverNotification, [&](const platform::Notification& n) {
        ++posted;
        postedPath = n.object.string();
    });

    const auto first = path("first.spx");
    auto e = Encapsulator::initWithFileName(first);
    auto d = std::make_shared<Recorder>();
    e->setDelegete(d);
    const auto pcm = voicetest::speechLikePcm(1);
    e->inputPCMDataFromBuffer(pcm.data(), pcm.size() * 2);  // before prepare: ignored
    e->prepareForEncapsulating();
    // One second is 16000 bytes, 10 blocks of at most 1602 bytes, giving 50 packets.
    for (std::size_t at = 0; at < pcm.size() * 2; at += 1602)
        e->inputPCMDataFromBuffer(reinterpret_cast<const std::uint8_t*>(pcm.data()) + at,
                                  std::min<std::size_t>(1602, pcm.size() * 2 - at));
    e->stopEncapsulating(false);
    e->inputPCMDataFromBuffer(pcm.data(), pcm.size() * 2);  // after the stop: ignored
    // A second stop must not produce a second report.
    e->stopEncapsulating(false);
    e->waitUntilIdle();
    EXPECT_EQ(d->over, 1);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(postedPath, first);
    auto reader = chat::VoiceFileReader::fromFile(first);
    EXPECT_TRUE(reader.ok()) << reader.errorText();
    EXPECT_EQ(reader.packetCount(), 50u);

    // A cancel: no last page, nothing reported; the next recording starts clean.
    const auto second = path("second.spx");
    // resetWithFileName starts over on another path, keeping the same delegate.
    e->resetWithFileName(second);
    e->prepareForEncapsulating();
    e->inputPCMDataFromBuffer(pcm.data(), pcm.size() * 2);
    // Cancel first, then a normal stop: isCanceled stays true and neither a report nor a
    // notification follows.
    e->stopEncapsulating(true);
    e->stopEncapsulating(false);  // does not undo the cancel
    EXPECT_TRUE(e->isCanceled());
    e->waitUntilIdle();
    EXPECT_EQ(d->over, 1);
    EXPECT_EQ(posted, 1);

    // prepare clears the cancel; stopping with no input at all still reports over, taking the
    // count to 2.
    e->prepareForEncapsulating();
    EXPECT_FALSE(e->isCanceled());
    EXPECT_TRUE(e->moreDataInputing());
    e->stopEncapsulating(false);
    e->waitUntilIdle();
    EXPECT_EQ(d->over, 2);
}

TEST_F(VoiceFileWriter, AnEarlierRecordingNeverWritesIntoOrReportsTheNextOne) {
    const auto pcm = voicetest::speechLikePcm(2);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(pcm.data());
    auto e = Encapsulator::initWithFileName(path("old.spx"));
    auto d = std::make_shared<Recorder>();
    e->setDelegete(d);

    // The old recording is replaced while it still has plenty queued.
    e->prepareForEncapsulating();
    // Two seconds, 100 chunks, are queued before the reset, so the replaced operation still has
    // work pending.
    e->inputPCMDataFromBuffer(bytes, pcm.size() * 2);
    const auto fresh = path("new.spx");
    e->resetWithFileName(fresh);
    e->prepareForEncapsulating();
    // 25 chunks of 320 bytes go to the new file only.
    e->inputPCMDataFromBuffer(bytes, 25 * 320);
    e->stopEncapsulating(false);
    e->waitUntilIdle();

    // Only the new recording reports: the replaced one must neither finish nor fail.
    EXPECT_EQ(d->over, 1);
    EXPECT_EQ(d->failed, 0);
    ASSERT_EQ(writeFile(path("expected.spx"), std::vector<std::int16_t>(pcm.begin(), pcm.begin() + 25 * 160), 320),
              EncapsulatingOperation::Outcome::Complete);
    // Same packets as the new recording alone (serial numbers differ).
    const auto got = voicetest::packetsByPage(voicetest::parsePages(voicetest::readBytes(fresh)));
    const auto want = voicetest::packetsByPage(voicetest::parsePages(voicetest::readBytes(path("expected.spx"))));
    // Packets are compared page by page rather than raw bytes, because serials and so CRCs differ;
    // equal lists mean no old sample reached the new file.
    EXPECT_EQ(got, want);
}

TEST_F(VoiceFileWriter, NewRecordingsAreNamedChatUuidInAppFiles) {
    const std::string name = chat::voicefile::newVoiceMessagePath();
    const std::string folder = platform::sandbox::join(platform::sandbox::documents(), "AppFiles") + "/";
    // rfind at position 0 is a prefix test: the name must start with the AppFiles folder under
    // documents.
    ASSERT_EQ(name.rfind(folder, 0), 0u) << name;
    // Uppercase hex digits in groups of 8-4-4-4-12 after "Chat-", ending in .spx.
    EXPECT_TRUE(std::regex_match(name.substr(folder.size()),
                                 std::regex("Chat-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.spx")))
        << name;
    // Two calls give different names.
    EXPECT_NE(name, chat::voicefile::newVoiceMessagePath());
    // Making a name also leaves the folder in place.
    EXPECT_TRUE(platform::sandbox::isDirectory(folder));
}
