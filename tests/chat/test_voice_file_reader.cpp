/*
 * Tests the Ogg Speex file reader, and the playback object built on it, against files put together
 * in memory from real encoded frames. The frames come once from the writer and are split back into
 * packets by the support parser. fileOf then repacks them into chosen page layouts, so each test
 * controls page boundaries, the header mode, packet sizes and damage. Reader tests compare decoded
 * samples with the command-line decoder, check that the buffer size doesn't matter and pin the
 * error code for each malformed file. Playback tests drive the Decapsulator with a fake sink and a
 * listener, counting starts, PCM bytes, end-of-input signals and end reports.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "chat/VoiceFileFormat.h"
#include "chat/VoiceFileReader.h"
#include "chat/VoiceFileWriter.h"
#include "tests/chat/test_voice_file_support.h"
#include "tests/support/TempSandbox.h"

using chat::Decapsulator;
using chat::VoiceFileReader;
using Bytes = std::vector<std::uint8_t>;
using Packets = std::vector<Bytes>;

namespace {

// One stream serial for every page built here; the second-stream case uses kSerial + 1 so that it
// differs.
constexpr std::uint32_t kSerial = 99;

// Audio packets of real speech, made once.
const Packets& speechFrames() {
    // Writes one second of speech (8000 samples, 50 frames) through the writer into a temporary
    // file and keeps the packets from page 2 on, because pages 0 and 1 hold the header and comment
    // packets; the packets are copied out before the sandbox goes away.
    static const Packets frames = [] {
        TempSandbox box;
        const auto file = box / "frames.spx";
        chat::EncapsulatingOperation op(file, 1);
        op.writeHeaderWithComment(chat::voicefile::kVendorText);
        const auto pcm = voicetest::speechLikePcm(1);
        op.inputPCMDataFromBuffer(pcm.data(), pcm.size() * 2);
        op.stopEncapsulating(false);
        op.finish();
        Packets all;
        const auto byPage = voicetest::packetsByPage(voicetest::parsePages(voicetest::readBytes(file)));
        for (std::size_t i = 2; i < byPage.size(); ++i) all.insert(all.end(), byPage[i].begin(), byPage[i].end());
        return all;
    }();
    return frames;
}

Bytes headerPacket(std::int32_t mode = 0) {
    Bytes h = chat::voicefile::speexHeaderPacket();
    // Overwrites byte 40 of the header packet with the low byte of mode; 0 is used for files that
    // should read, and the wideband case passes 1 and expects Unsupported.
    h[40] = static_cast<std::uint8_t>(mode);
    return h;
}

// Page 0 holds the header packet alone, with flag 0x02 (beginning of stream) and granule 0; page 1
// holds the comment packet at sequence 1.
Bytes headerPages(const Bytes& header = headerPacket()) {
    Bytes f = voicetest::makePage(0x02, 0, kSerial, 0, {header});
    const auto comment = voicetest::makePage(0, 0, kSerial, 1, {chat::voicefile::commentPacket()});
    f.insert(f.end(), comment.begin(), comment.end());
    return f;
}

void append(Bytes& f, const Bytes& more) { f.insert(f.end(), more.begin(), more.end()); }

// Headers and then one page per group of audio packets.
Bytes fileOf(const std::vector<Packets>& audioPages, const Bytes& header = headerPacket()) {
    // Audio pages continue the sequence from 2, and each page's granule is the running sample
    // count at its end, 160 per packet: groups of 20 and 17 give granules 3200 and 5920.
    Bytes f = headerPages(header);
    std::uint32_t seq = 2;
    std::int64_t granule = 0;
    for (const auto& pk : audioPages) {
        granule += 160 * static_cast<std::int64_t>(pk.size());
        append(f, voicetest::makePage(0, granule, kSerial, seq++, pk));
    }
    return f;
}

// from + count must stay within the packets speechFrames holds, or the iterators run past its end.
Packets frames(std::size_t from, std::size_t count) {
    return Packets(speechFrames().begin() + from, speechFrames().begin() + from + count);
}

std::vector<std::int16_t> decodeAll(VoiceFileReader& r) {
    // 1000 samples of slack beyond totalSamples, so a read that returned more than announced would
    // show as a longer result instead of being cut off; the vector is then shrunk to what read
    // reports.
    std::vector<std::int16_t> out(r.totalSamples() + 1000);
    out.resize(r.read(out.data(), out.size()));
    return out;
}

class VoiceFileReading : public ::testing::Test {
protected:
    TempSandbox sandbox;
};

// The player factory is the process's, set once by the voice player: a test
// that swaps it puts back what was there.
class PlayerFactorySwap {
public:
    // setPlayerFactory hands back the factory it replaces, which the destructor puts back; copying
    // is deleted so the restore happens once.
    explicit PlayerFactorySwap(Decapsulator::PlayerFactory f) : before_(Decapsulator::setPlayerFactory(std::move(f))) {}
    ~PlayerFactorySwap() { Decapsulator::setPlayerFactory(std::move(before_)); }
    PlayerFactorySwap(const PlayerFactorySwap&) = delete;
    PlayerFactorySwap& operator=(const PlayerFactorySwap&) = delete;

private:
    Decapsulator::PlayerFactory before_;
};

}  // namespace

TEST_F(VoiceFileReading, DecodesAFileOfSpeexencLikeSpeexdec) {
    // Encodes three seconds with the command-line encoder at narrowband quality 4, decodes with
    // the command-line decoder, and holds this reader's output against that.
    ASSERT_TRUE(voicetest::haveTool("speexenc") && voicetest::haveTool("speexdec")) << "scripts/setup installs speex";
    const auto pcm = voicetest::speechLikePcm(3);
    const auto wav = sandbox / "in.wav", spx = sandbox / "theirs.spx", raw = sandbox / "theirs.raw";
    voicetest::writeWav(wav, pcm);
    ASSERT_EQ(voicetest::run("speexenc --narrowband --quality 4 '" + wav + "' '" + spx + "' 2>/dev/null"), 0);
    ASSERT_EQ(voicetest::run("speexdec '" + spx + "' '" + raw + "' 2>/dev/null"), 0);

    auto reader = VoiceFileReader::fromFile(spx);
    ASSERT_TRUE(reader.ok()) << reader.errorText();
    // Every packet is one frame: the input rounded up to frames, plus the encoder's delay.
    EXPECT_GE(reader.packetCount() * 160, pcm.size());
    // At most two frames over: 24000 samples are exactly 150 frames, so 150 to 152 packets pass.
    EXPECT_LE(reader.packetCount() * 160, pcm.size() + 2 * 160);
    const auto ours = decodeAll(reader);
    ASSERT_EQ(ours.size(), reader.packetCount() * 160);
    EXPECT_EQ(reader.error(), VoiceFileReader::Error::None);

    // speexdec drops the encoder's delay at the start; the samples themselves agree exactly.
    const auto theirsBytes = voicetest::readBytes(raw);
    std::vector<std::int16_t> theirs(theirsBytes.size() / 2);
    std::memcpy(theirs.data(), theirsBytes.data(), theirs.size() * 2);
    ASSERT_GE(theirs.size(), pcm.size());
    ASSERT_LE(theirs.size(), ours.size());
    bool aligned = false;
    // The length of the dropped delay isn't known here, so the reference decode is slid over ours
    // one sample at a time; any offset with an exact match passes.
    for (std::size_t skip = 0; skip + theirs.size() <= ours.size() && !aligned; ++skip)
        aligned = std::equal(theirs.begin(), theirs.end(), ours.begin() + skip);
    EXPECT_TRUE(aligned);
}

TEST_F(VoiceFileReading, PullsTheSameSamplesInBuffersOfAnySize) {
    // Two pages of 20 and 17 packets, so a read has to cross a page boundary at sample 3200.
    const Bytes file = fileOf({frames(0, 20), frames(20, 17)});
    VoiceFileReader byFrame(file);
    ASSERT_TRUE(byFrame.ok()) << byFrame.errorText();
    EXPECT_EQ(byFrame.totalSamples(), 37u * 160);
    std::vector<std::int16_t> expected;
    std::int16_t frame[160];
    while (byFrame.readFrame(frame) == 160) expected.insert(expected.end(), frame, frame + 160);
    EXPECT_EQ(byFrame.readFrame(frame), 0);
    ASSERT_EQ(expected.size(), 37u * 160);

    // 1 and 159 split every frame, 500 straddles frame and page ends, and 1000 takes several
    // frames per call.
    for (std::size_t buffer : {1u, 159u, 500u, 1000u}) {
        VoiceFileReader r(file);
        std::vector<std::int16_t> got, chunk(buffer);
        while (std::size_t n = r.read(chunk.data(), buffer)) got.insert(got.end(), chunk.begin(), chunk.begin() + n);
        EXPECT_EQ(got, expected) << "buffers of " << buffer;
    }
}

TEST_F(VoiceFileReading, RefusesFilesThatAreEmptyCutOffForeignOrBeyondTheDecoder) {
    using E = VoiceFileReader::Error;
    const Bytes good = fileOf({frames(0, 10), frames(10, 10)});
    const std::size_t headerBytes = headerPages().size();
    // The first n bytes of the good file.
    auto cut = [&](std::size_t n) { return Bytes(good.begin(), good.begin() + static_cast<long>(n)); };
    // Three packets with the middle one resized: growing fills the new bytes with 0x5A, and size 0
    // leaves it empty.
    auto withPacket = [](std::size_t size) {
        Packets p = frames(0, 3);
        p[1].resize(size, 0x5A);
        return fileOf({p});
    };
    Bytes wav;
    {
        voicetest::writeWav(sandbox / "a.wav", voicetest::speechLikePcm(0.1));
        wav = voicetest::readBytes(sandbox / "a.wav");
    }
    Bytes secondStream = fileOf({frames(0, 5)});
    // A good stream followed by a beginning-of-stream page with another serial.
    append(secondStream, voicetest::makePage(0x02, 0, kSerial + 1, 0, {headerPacket()}));
    Bytes missingPage = headerPages();
    append(missingPage, voicetest::makePage(0, 800, kSerial, 2, frames(0, 5)));
    // Sequence numbers jump from 2 to 4, so page 3 is absent.
    append(missingPage, voicetest::makePage(0, 2400, kSerial, 4, frames(10, 5)));
    Bytes badCrc = good;
    // 40 bytes into the first audio page lands in its body (27-byte header plus 10 lacing values),
    // so only the CRC can reveal the flipped bit.
    badCrc[headerBytes + 40] ^= 0x01;
    Bytes openPacket = headerPages();
    // Lacing 20 then 255: the 255 means the second packet goes on to a next page that never comes,
    // and granule -1 is the Ogg value for a page on which no packet finishes.
    append(openPacket, voicetest::makeRawPage(0, -1, kSerial, 2, {20, 255}, Bytes(275, 1)));
    Bytes trailingJunk = good;
    append(trailingJunk, {'j', 'u', 'n', 'k'});

    struct Case {
        const char* name;
        Bytes file;
        E error;
    };
    // 27 + 1 + 80 bytes is exactly page 0: its header, one lacing value and the 80-byte header
    // packet, with the comment page missing.
    const Case cases[] = {
        {"empty", {}, E::Empty},
        {"a WAV file", wav, E::NotOgg},
        {"a few bytes", {'h', 'e', 'l', 'l', 'o'}, E::NotOgg},
        {"cut inside the first page header", cut(10), E::Truncated},
        {"header page only", cut(27 + 1 + 80), E::Truncated},
        {"cut inside an audio page", cut(headerBytes + 100), E::Truncated},
        {"cut one byte short", cut(good.size() - 1), E::Truncated},
        {"last packet left open", openPacket, E::Truncated},
        {"junk after the last page", trailingJunk, E::Truncated},
        {"not speex", fileOf({frames(0, 3)}, Bytes(80, 'x')), E::NotSpeex},
        {"short foreign header", fileOf({frames(0, 3)}, Bytes{'O', 'p', 'u', 's', 'H', 'e', 'a', 'd'}), E::NotSpeex},
        {"wideband", fileOf({frames(0, 3)}, headerPacket(1)), E::Unsupported},
        {"a second stream", secondStream, E::Damaged},
        {"a page missing", missingPage, E::Damaged},
        {"a damaged page", badCrc, E::Damaged},
        {"a packet of 201 bytes", withPacket(201), E::FrameTooLong},
        {"a packet of 300 bytes", withPacket(300), E::FrameTooLong},
        {"an empty packet", withPacket(0), E::BadFrame},
    };
    // Every refusal must leave a non-empty message, readFrame -1 (not the 0 of a clean end) and no
    // samples announced.
    for (const auto& c : cases) {
        VoiceFileReader r(c.file);
        EXPECT_EQ(r.error(), c.error) << c.name << ": " << r.errorText();
        EXPECT_FALSE(r.errorText().empty()) << c.name;
        std::int16_t frame[160];
        EXPECT_EQ(r.readFrame(frame), -1) << c.name;
        EXPECT_EQ(r.totalSamples(), 0u) << c.name;
    }

    // Files as the recorder leaves them when stopped early still read.
    VoiceFileReader headersOnly(headerPages());
    EXPECT_TRUE(headersOnly.ok()) << headersOnly.errorText();
    EXPECT_EQ(headersOnly.totalSamples(), 0u);
    // A path with no file gives Unreadable, which is a different error from Empty for a
    // zero-length file.
    EXPECT_EQ(VoiceFileReader::fromFile(sandbox / "missing.spx").error(), E::Unreadable);
}

TEST_F(VoiceFileReading, AFrameTheDecoderRefusesEndsTheSoundAfterWhatCameBefore) {
    Packets p = frames(0, 6);
    p[4].resize(3);  // a frame cut short: decoding it would read past its bytes
    VoiceFileReader r(fileOf({p}));
    ASSERT_TRUE(r.ok()) << r.errorText();
    std::vector<std::int16_t> out(6 * 160);
    // Four good frames give 640 samples; reading stops at the bad fifth frame and never reaches
    // the sixth, even though the buffer has room for 960.
    EXPECT_EQ(r.read(out.data(), out.size()), 4u * 160);
    EXPECT_EQ(r.error(), VoiceFileReader::Error::BadFrame);
}

// ---- Decapsulator --------------------------------------------------------------

namespace {

// Stands in for the audio output: keeps the PCM and, like the real one, says it
// is over once input is over (or at once when it cannot start).
struct FakeSink : chat::RawAudioDataSink {
    // failStart makes startPlay post the end at once, like a player that cannot start.
    bool failStart = false;
    bool endsWhenInputOver = true;  // as if the last buffer had been played at once
    // Appends to pcm are made under m; the test reads pcm only after waitUntilDecoded.
    std::mutex m;
    std::vector<std::uint8_t> pcm;
    int started = 0, stopped = 0, inputOver = 0;
    void startPlay() override {
        ++started;
        if (failStart) postPlayingOver();
    }
    void stopPlay() override { ++stopped; }
    void inputNewDataFromBuffer(const std::uint8_t* b, std::size_t n) override {
        std::lock_guard l(m);
        pcm.insert(pcm.end(), b, b + n);
    }
    // Only a true report is counted; with endsWhenInputOver set it posts the end at once, like a
    // player that has already played its last buffer.
    void setIsDataInputOver(bool over) override {
        if (!over) return;
        ++inputOver;
        if (endsWhenInputOver) postPlayingOver();
    }
    // Lets a test post an extra end report by hand.
    void over() { postPlayingOver(); }
};

struct Listener : chat::DecapsulatingDelegate {
    std::atomic<int> ends{0};
    void decapsulatingAndPlayingOver() override { ++ends; }
};

struct Playback {
    std::shared_ptr<Decapsulator> d;
    std::shared_ptr<FakeSink> sink = std::make_shared<FakeSink>();
    std::shared_ptr<Listener> listener = std::make_shared<Listener>();
    // The sink and listener are attached before any play, so playback goes to this fake sink and
    // its end reaches this listener.
    explicit Playback(const std::string& path) : d(Decapsulator::initWithFileName(path)) {
        d->setPlayer(sink);
        d->setDelegate(listener);
    }
};

}  // namespace

TEST_F(VoiceFileReading, PlaybackDecodesTheWholeFileAndEndsExactlyOnce) {
    struct Case {
        const char* name;
        Bytes file;  // empty: no file at the path
        std::size_t pcmBytes;
    };
    Packets damaged = frames(0, 8);
    damaged[5].resize(2);
    // Each frame is 160 16-bit samples, 320 bytes: 50 frames make 16000 bytes, and the damaged
    // file stops after 5 good frames, 1600 bytes.
    const Case cases[] = {
        {"a voice message", fileOf({frames(0, 30), frames(30, 20)}), 50 * 320},
        {"no file", {}, 0},
        {"not a voice message", Bytes(500, 'x'), 0},
        {"a damaged frame", fileOf({damaged}), 5 * 320},
    };
    for (const auto& c : cases) {
        const auto path = sandbox / "play.spx";
        // The path is reused from case to case, so the old file is removed first; the no-file case
        // relies on that.
        std::remove(path.c_str());
        if (!c.file.empty()) voicetest::writeBytes(path, c.file);
        Playback p(path);
        p.d->play();
        // By the time decoding is done, the sink has already posted the end, because
        // endsWhenInputOver is set.
        p.d->waitUntilDecoded();
        EXPECT_EQ(p.sink->started, 1) << c.name;
        EXPECT_EQ(p.sink->pcm.size(), c.pcmBytes) << c.name;
        EXPECT_EQ(p.sink->inputOver, 1) << c.name;
        EXPECT_EQ(p.listener->ends, 1) << c.name;
        p.sink->over();  // a late report of the same player changes nothing
        EXPECT_EQ(p.listener->ends, 1) << c.name;
        // Only cases that produced no sound must leave an error message.
        if (c.pcmBytes == 0) {
            EXPECT_FALSE(p.d->lastError().empty()) << c.name;
        }
    }
}

TEST_F(VoiceFileReading, EachPlaybackHearsOnlyItsOwnPlayerAndAStopIsSilent) {
    const auto path = sandbox / "two.spx";
    voicetest::writeBytes(path, fileOf({frames(0, 10)}));
    // Both read the same file but have their own sink and listener, so an end posted by one player
    // must not reach the other playback's listener.
    Playback first(path), second(path);
    second.sink->failStart = true;  // ends at once, before decoding
    second.d->play();
    second.d->waitUntilDecoded();
    EXPECT_EQ(second.listener->ends, 1);
    EXPECT_EQ(first.listener->ends, 0);

    first.sink->endsWhenInputOver = false;  // still playing when stopped
    first.d->play();
    // Stopped right after play: the sink's stopPlay must be called once and the listener must not
    // hear an end.
    first.d->stopPlaying();
    first.d->waitUntilDecoded();
    first.sink->over();  // what a player may still report after the stop
    EXPECT_EQ(first.sink->stopped, 1);
    EXPECT_EQ(first.listener->ends, 0) << "stopPlaying is silent";
    EXPECT_EQ(first.sink->inputOver, 1) << "the player still learns that input is over";
}

TEST_F(VoiceFileReading, WithoutAnAudioOutputPlaybackEndsAtOnce) {
    // With no factory and no player set, play has nothing to play on and must report the end at
    // once, before any wait.
    PlayerFactorySwap none(nullptr);
    auto d = Decapsulator::initWithFileName(sandbox / "x.spx");
    auto listener = std::make_shared<Listener>();
    d->setDelegate(listener);
    d->play();
    EXPECT_EQ(listener->ends, 1);

    auto sink = std::make_shared<FakeSink>();
    // A factory returning this sink lets the test check that play takes its player from the
    // factory when none was set; the swaps unwind in reverse, withSink putting back the null
    // factory, then none the process's own.
    PlayerFactorySwap withSink([sink] { return sink; });
    auto withFactory = Decapsulator::initWithFileName(sandbox / "x.spx");
    withFactory->play();
    withFactory->waitUntilDecoded();
    EXPECT_EQ(withFactory->player(), sink);
}
