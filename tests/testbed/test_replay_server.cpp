// The recordings' replay server, driven by a raw-socket client written here: the
// logins and their replies, the paced stream, pause, resume, seek, the end of
// data, continuing after a dropped connection, and every script on the wire.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "testbed/FrameStamp.h"
#include "tests/testbed/LiveBed.h"

using namespace livetest;
using namespace std::chrono_literals;
using testbed::ReplayServer;
using Clock = std::chrono::steady_clock;

namespace {

// Times are in microseconds: a second is 1'000'000, and a picture at 25 fps is 40000.
constexpr std::uint64_t kSecond = 1'000'000;

// The pts of sound frame k: 1024 samples at 44.1 kHz each.
std::uint64_t audioPts(std::uint64_t k) { return kFirstPts + k * 1'024'000'000 / 44100; }

class ReplayServerTest : public LiveBed {
protected:
    void SetUp() override {
        LiveBed::SetUp();
        // The replay token of 1002 opens the recording; the broadcast's scheduling token is
        // refused with 403.
        token_ = broadcast(1002).replayToken;
    }

    // Logs in with `packet`; the reply (and, when accepted, the header) read.
    std::unique_ptr<Wire> login(const std::string& packet, std::optional<Reply>* reply = nullptr,
                                std::optional<ReplayHeader>* header = nullptr) {
        auto w = std::make_unique<Wire>(replay_->port(), 30);  // a first recording may be encoding
        EXPECT_TRUE(w->send(packet));
        auto r = readLoginReply(*w);
        if (reply) *reply = r;
        // The header follows only an accepted reply; after a refusal `header` is left untouched.
        if (r && r->result == 200) {
            auto h = readReplayHeader(*w);
            if (header) *header = h;
        }
        return w;
    }
    // lastType 0 and lastPts 0 start the recording from its beginning; other values go on after
    // that frame.
    std::unique_ptr<Wire> play(int lastType = 0, std::uint64_t lastPts = 0) {
        std::optional<Reply> r;
        auto w = login(replayLogin(1002, lastType, lastPts, token_), &r);
        EXPECT_TRUE(r && r->result == 200);
        return w;
    }
    // Frames up to and including the next video frame.
    static std::vector<Frame> untilVideo(Wire& w) {
        std::vector<Frame> out;
        while (auto f = readMediaFrame(w)) {
            out.push_back(std::move(*f));
            // Stops on the first frame that is not sound: a picture, a seek answer (type 13) or
            // the end of data (type 0). It also stops when a read fails, so `out` may hold no
            // picture.
            if (out.back().video() || (out.back().type != 8)) break;
        }
        return out;
    }
    // Selects the server's logged packets by the name it gave them.
    std::vector<ReplayServer::Packet> packetsNamed(const std::string& name) {
        std::vector<ReplayServer::Packet> out;
        for (const auto& p : replay_->packets())
            if (p.name == name) out.push_back(p);
        return out;
    }

    std::string token_;
};

TEST_F(ReplayServerTest, LoginGivesTheReplyTheHeaderAndTheRecordingFromItsStartPacedALittleAhead) {
    Wire w(replay_->port(), 30);
    const std::string packet = replayLogin(1002, 0, 0, token_);
    // A replay login is 29 bytes plus the token.
    ASSERT_EQ(packet.size(), 29 + token_.size());
    ASSERT_TRUE(w.send(packet));
    std::string reply;
    ASSERT_TRUE(w.read(16, reply));
    EXPECT_EQ(le32(reply, 0), kMagic);
    EXPECT_EQ(le32(reply, 4), 16u);
    // Reply fields are read by offset: magic at 0, length 16 at 4, command at 8, result at 12.
    EXPECT_EQ(le32(reply, 8), kReplayLoginReply);
    EXPECT_EQ(le32(reply, 12), 200u);
    auto h = readReplayHeader(w);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->videoId, 1002u);
    EXPECT_EQ(h->durationMs, 60000u);
    EXPECT_EQ(h->startPts, kFirstPts);
    EXPECT_EQ(h->videoType, 1);
    EXPECT_EQ(h->fps, 25);
    EXPECT_EQ(h->width, 640);
    EXPECT_EQ(h->height, 360);
    EXPECT_EQ(h->audioType, 1);

    // The first second comes at once, the rest in real time.
    const auto start = Clock::now();
    std::vector<Frame> frames;
    // Reads until there are at least 3 frames and one has reached 2 s. With the first second sent
    // at once, the rest takes about 1 s, and 700 ms leaves room.
    while (frames.size() < 3 || frames.back().pts < kFirstPts + 2 * kSecond) {
        auto f = readMediaFrame(w);
        ASSERT_TRUE(f);
        frames.push_back(std::move(*f));
    }
    EXPECT_GE(Clock::now() - start, 700ms);
    ASSERT_EQ(frames[0].type, 10);
    EXPECT_EQ(frames[0].pts, kFirstPts);
    EXPECT_EQ(nalTypes(frames[0].payload), "7 8 5 ");
    // At equal pts the picture comes before the sound.
    EXPECT_EQ(frames[1].type, 8);  // sound of the same time after the picture
    EXPECT_EQ(frames[1].pts, kFirstPts);
    std::uint64_t video = 0, audio = 0;
    for (const auto& f : frames) {
        if (f.video()) {
            EXPECT_EQ(f.pts, kFirstPts + video * 40000);
            // A key frame every 25 pictures, one each second.
            EXPECT_EQ(f.type, video % 25 == 0 ? 10 : 9);
            ++video;
        } else {
            ASSERT_EQ(f.type, 8);
            // Sound pts follow audioPts(0), audioPts(1) and so on, with no gap or repeat.
            EXPECT_EQ(f.pts, audioPts(audio++));
        }
    }
}

TEST_F(ReplayServerTest, PauseHoldsTheStreamAndResumeGoesOnWhereItStood) {
    auto w = play();
    std::uint64_t lastVideo = 0;
    // Reads whole groups, each ending at a picture, until a picture at or past 1 s has arrived.
    while (lastVideo < kFirstPts + 1 * kSecond)
        for (const auto& f : untilVideo(*w)) lastVideo = f.video() ? f.pts : lastVideo;
    ASSERT_TRUE(w->send(command(kPause)));
    // What was under way arrives; then nothing while paused.
    w->setTimeout(0.7);
    std::optional<Frame> f;
    while ((f = readMediaFrame(*w)))
        if (f->video()) lastVideo = f->pts;
    ASSERT_TRUE(w->timedOut());
    // A heartbeat while paused is logged with its 42 seconds and must not restart the stream.
    ASSERT_TRUE(w->send(command(kHeartbeat, 42)));  // a paused client keeps beating
    w->setTimeout(0.5);
    EXPECT_FALSE(readMediaFrame(*w));
    ASSERT_TRUE(w->send(command(kResume)));
    w->setTimeout(5);
    for (int i = 0; i < 10; ++i) {
        std::uint64_t next = 0;
        for (const auto& g : untilVideo(*w)) next = g.video() ? g.pts : next;
        // The first picture after resume is exactly 40000 after the last one before the pause.
        ASSERT_EQ(next, lastVideo + 40000);  // no picture lost or repeated
        lastVideo = next;
    }
    EXPECT_EQ(packetsNamed("pause").size(), 1u);
    EXPECT_EQ(packetsNamed("resume").size(), 1u);
    const auto beats = packetsNamed("heartbeat");
    ASSERT_EQ(beats.size(), 1u);
    EXPECT_EQ(beats[0].seconds, 42);
}

TEST_F(ReplayServerTest, SeekAnswersWithType13AndPlaysFromThatSecondToTheEndOfData) {
    auto w = play();
    ASSERT_TRUE(readMediaFrame(*w));
    // Seeks to 58 s in the 60 s recording.
    ASSERT_TRUE(w->send(command(kSeek, 58)));
    std::optional<Frame> f;
    while ((f = readMediaFrame(*w)) && f->type != 13) ASSERT_TRUE(f->type == 8 || f->video());
    ASSERT_TRUE(f);
    // The seek answer is a type-13 frame with an 8-byte body; its pts is where the stream goes on.
    EXPECT_EQ(f->length, 8u);
    EXPECT_EQ(f->pts, kFirstPts + 58 * kSecond);  // where the stream goes on
    std::string video;
    std::uint64_t pictures = 0, lastAudio = 0;
    while ((f = readMediaFrame(*w)) && f->type != 0) {
        if (f->video()) {
            // From 58 s to the end at 60 s is 2 s: 50 pictures 40000 apart, with a key frame every
            // 25.
            EXPECT_EQ(f->pts, kFirstPts + 58 * kSecond + pictures * 40000);
            EXPECT_EQ(f->type, pictures % 25 == 0 ? 10 : 9);
            video += f->payload;
            ++pictures;
        } else {
            ASSERT_EQ(f->type, 8);
            EXPECT_GE(f->pts, kFirstPts + 58 * kSecond);
            lastAudio = f->pts;
        }
    }
    ASSERT_TRUE(f);
    // End of data is a type-0 frame of length 0.
    EXPECT_EQ(f->type, 0);
    EXPECT_EQ(f->length, 0u);
    EXPECT_EQ(pictures, 50u);
    // audioPts(2583) is 2583*1'024'000'000/44100 µs, about 59.977 s after kFirstPts; frame 2584
    // would start just past 60 s.
    EXPECT_EQ(lastAudio, audioPts(2583));  // the sound that covers the last picture
    // The stream ends; the connection stays for the client to close.
    w->setTimeout(0.3);
    std::string b;
    // After the end of data, nothing more arrives but the connection stays open, so the read times
    // out.
    EXPECT_FALSE(w->read(1, b));
    EXPECT_TRUE(w->timedOut());

    const std::string path = dir_ + "/seek.h264";
    std::ofstream(path, std::ios::binary) << video;
    const std::string gray = devicetest::run("ffmpeg -v error -f h264 -i '" + path + "' -f rawvideo -pix_fmt gray -");
    // Every picture must decode: 50 gray pictures of 640*360 bytes.
    ASSERT_EQ(gray.size(), 640u * 360 * 50);
    for (std::size_t i = 0; i < 50; ++i) {
        auto n =
            testbed::stamp::read(reinterpret_cast<const std::uint8_t*>(gray.data()) + i * 640 * 360, 640, 640, 360);
        ASSERT_TRUE(n);
        // 58 s at 25 fps is picture 1450, so picture i after the seek carries stamp 1450 + i.
        EXPECT_EQ(*n, 1450 + i);
    }

    // A seek after the end of data plays again; one past the end only ends it.
    ASSERT_TRUE(w->send(command(kSeek, 59)));
    w->setTimeout(5);
    f = readMediaFrame(*w);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->type, 13);
    EXPECT_EQ(f->pts, kFirstPts + 59 * kSecond);
    while ((f = readMediaFrame(*w)) && f->type != 0) {
    }
    ASSERT_TRUE(f);
    // Seeking to 60 s, the full duration, gets its answer followed at once by the end of data.
    ASSERT_TRUE(w->send(command(kSeek, 60)));
    f = readMediaFrame(*w);
    ASSERT_TRUE(f && f->type == 13);
    EXPECT_EQ(f->pts, kFirstPts + 60 * kSecond);
    f = readMediaFrame(*w);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->type, 0);
    const auto seeks = packetsNamed("seek");
    // Three seeks are logged: 58, 59 and 60.
    ASSERT_EQ(seeks.size(), 3u);
    EXPECT_EQ(seeks[0].seconds, 58);
}

TEST_F(ReplayServerTest, LoginSeekStartsAtTheSecondAndALoginGoesOnAfterTheLastFrameReceived) {
    std::optional<Reply> r;
    std::optional<ReplayHeader> h;
    const std::string seek = replayLoginSeek(1002, 30, token_);
    // A seek login is 24 bytes plus the token.
    ASSERT_EQ(seek.size(), 24 + token_.size());
    auto w = login(seek, &r, &h);
    ASSERT_TRUE(r && h);
    EXPECT_EQ(r->command, kReplayLoginSeekReply);
    EXPECT_EQ(h->durationMs, 60000u);
    auto f = readMediaFrame(*w);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->type, 10);
    // The stream starts with a key frame at 30 s; 30*25 = 750 is a multiple of 25.
    EXPECT_EQ(f->pts, kFirstPts + 30 * kSecond);

    // After picture 37 (type 9): the sound between it and picture 38, then picture 38.
    auto a = play(9, kFirstPts + 37 * 40000);
    auto frames = untilVideo(*a);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().type, 9);
    EXPECT_EQ(frames.back().pts, kFirstPts + 38 * 40000);
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
        EXPECT_EQ(frames[i].type, 8);
        // Only sound frames later than picture 37 may come before picture 38.
        EXPECT_GT(frames[i].pts, kFirstPts + 37 * 40000);
    }
    // After a sound frame: the next frame in time, whatever it is.
    auto b = play(8, audioPts(100));
    f = readMediaFrame(*b);
    ASSERT_TRUE(f);
    // The answer is whichever comes next in time: sound frame 101, or a picture later than sound
    // frame 100.
    EXPECT_TRUE((f->type == 8 && f->pts == audioPts(101)) || (f->video() && f->pts > audioPts(100)));
    // After a key frame.
    auto c = play(10, kFirstPts + 2 * kSecond);
    frames = untilVideo(*c);
    // After the key frame at 2 s, the next picture is at 2 s + 40000.
    EXPECT_EQ(frames.back().pts, kFirstPts + 2 * kSecond + 40000);

    const auto logins = packetsNamed("login");
    // The three play() logins are logged as "login"; the seek login is logged separately as
    // "loginSeek". The first play() asked to continue after picture 37.
    ASSERT_EQ(logins.size(), 3u);
    EXPECT_EQ(logins[0].lastFrameType, 9);
    EXPECT_EQ(logins[0].lastFramePts, kFirstPts + 37 * 40000);
    EXPECT_EQ(logins[0].token, token_);
    EXPECT_EQ(packetsNamed("loginSeek").at(0).seconds, 30);
}

TEST_F(ReplayServerTest, ADroppedConnectionIsTakenUpAfterTheLastFrameWithNothingLostOrRepeated) {
    auto w = play();
    std::vector<Frame> got;
    while (got.size() < 60) got.push_back(*readMediaFrame(*w));
    replay_->dropConnections(1002);
    while (auto f = readMediaFrame(*w)) got.push_back(std::move(*f));
    EXPECT_FALSE(w->timedOut());
    ASSERT_TRUE(got.back().type == 8 || got.back().video());
    // Continues after the last frame received, whether it was sound or a picture.
    auto again = play(got.back().type, got.back().pts);
    while (got.size() < 200) {
        auto f = readMediaFrame(*again);
        ASSERT_TRUE(f);
        got.push_back(std::move(*f));
    }
    std::uint64_t video = 0, audio = 0;
    // Pictures and sound across both connections must each form unbroken runs from the start, so
    // nothing was lost or repeated at the drop.
    for (const auto& f : got) {
        if (f.video()) {
            ASSERT_EQ(f.pts, kFirstPts + video++ * 40000);
        } else {
            ASSERT_EQ(f.pts, audioPts(audio++));
        }
    }
}

TEST_F(ReplayServerTest, ATimeRangeLoginPlaysThatWindowOfTheRecording) {
    // The recording began at 2024-09-20 09:00:00.
    std::optional<Reply> r;
    std::optional<ReplayHeader> h;
    const std::string packet = rangeLogin(1002, "2024-09-20 09:00:10", "2024-09-20 09:00:20", token_, 4, 0, 0, 5);
    // A time-range login is 77 bytes plus the token.
    ASSERT_EQ(packet.size(), 77 + token_.size());
    auto w = login(packet, &r, &h);
    ASSERT_TRUE(r && h);
    EXPECT_EQ(r->command, kRangeLoginReply);
    // A 10 s window: the header reports 10000 ms and a startPts 10 s into the recording.
    EXPECT_EQ(h->durationMs, 10000u);
    EXPECT_EQ(h->startPts, kFirstPts + 10 * kSecond);
    auto f = readMediaFrame(*w);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->type, 10);
    // The first frame is a key frame at 15 s, 5 s into the window.
    EXPECT_EQ(f->pts, kFirstPts + 15 * kSecond);
    // Its commands are of its own family.
    ASSERT_TRUE(w->send(command(0x8B000004u, 9)));
    while ((f = readMediaFrame(*w)) && f->type != 13) {
    }
    ASSERT_TRUE(f);
    EXPECT_EQ(f->pts, kFirstPts + 19 * kSecond);
    std::uint64_t last = 0;
    while ((f = readMediaFrame(*w)) && f->type != 0) last = f->video() ? f->pts : last;
    // The last picture is one before 20 s; the end of the window is not included.
    EXPECT_EQ(last, kFirstPts + 20 * kSecond - 40000);

    // Kind 2 goes on after the given frame; times outside any recording find nothing.
    auto c = login(
        rangeLogin(1002, "2024-09-20 09:00:10", "2024-09-20 09:00:20", token_, 2, 10, kFirstPts + 12 * kSecond, 0));
    auto frames = untilVideo(*c);
    ASSERT_FALSE(frames.empty());
    // Continuing after the frame at 12 s gives the next picture at 12 s + 40000.
    EXPECT_EQ(frames.back().pts, kFirstPts + 12 * kSecond + 40000);
    // Three begins are tried: a time outside the recording, one with a non-digit, and one with the
    // wrong separator between date and time. Each is refused with 404 under the range reply
    // command.
    for (const char* begin : {"2024-09-21 09:00:00", "2024-09-20 09:00:1x", "2024-09-20T09:00:10"}) {
        SCOPED_TRACE(begin);
        std::optional<Reply> refused;
        login(rangeLogin(1002, begin, "2024-09-21 09:00:30", token_, 4, 0, 0, 0), &refused);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->result, 404);
        EXPECT_EQ(refused->command, kRangeLoginReply);
    }
}

TEST_F(ReplayServerTest, LoginsAreCheckedAndMalformedPacketsEndTheConnection) {
    // 1025 is over the 1024 bound, and 11 is below the 12-byte header of magic, length and
    // command.
    struct Case {
        const char* name;
        std::string bytes;
        int result;  // 0: closed without a reply
    } cases[] = {
        {"wrong token", replayLogin(1002, 0, 0, "x"), 403},
        {"the broadcast's scheduling token", replayLogin(1002, 0, 0, broadcast(1002).token), 403},
        {"no recording", replayLogin(1004, 0, 0, token_), 404},
        {"running broadcast", replayLoginSeek(150, 0, token_), 404},
        {"unknown id", replayLogin(77, 0, 0, token_), 404},
        {"token count past the end", header(kReplayLogin).u32(1002).u8(0).u64(0).u32(999).raw(token_).done(), 400},
        {"seek login too short", header(kReplayLoginSeek).u32(1002).done(), 400},
        {"bad magic",
         [&] {
             auto b = replayLogin(1002, 0, 0, token_);
             // Zeroes the fourth byte of the magic.
             b[3] = 0;
             return b;
         }(),
         0},
        {"length over 1024", Packet().u32(kMagic).u32(1025).u32(kReplayLogin).b, 0},
        {"length below a header", Packet().u32(kMagic).u32(11).u32(kReplayLogin).b, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the packet log, so a malformed entry can only come from this case.
        replay_->clearPackets();
        Wire w(replay_->port(), 5);
        ASSERT_TRUE(w.send(c.bytes));
        std::string rest;
        ASSERT_TRUE(w.closedByPeer(&rest));
        if (c.result) {
            ASSERT_EQ(rest.size(), 16u);
            EXPECT_EQ(std::int32_t(le32(rest, 12)), c.result);
        } else {
            EXPECT_EQ(rest, "");
            // A connection closed without a reply leaves exactly one "malformed" entry.
            EXPECT_EQ(packetsNamed("malformed").size(), 1u);
        }
    }
    // Commands the server does not know are kept and passed over.
    auto w = play();
    ASSERT_TRUE(w->send(command(0x86000009u, 1)));
    // The unknown command is logged as "unknown" without ending the stream; the wait allows up to
    // about 2 s.
    for (int i = 0; i < 200 && packetsNamed("unknown").empty(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(packetsNamed("unknown").size(), 1u);
    ASSERT_TRUE(w->send(command(kSeek, 3)));
    std::optional<Frame> f;
    while ((f = readMediaFrame(*w)) && f->type != 13) {
    }
    // The connection still works after the unknown command: the seek is answered.
    EXPECT_TRUE(f);
}

TEST_F(ReplayServerTest, ScriptsShowOnTheWire) {
    using F = ReplayServer::Fault;
    // Reply fields, the header's duration, a delay.
    ReplayServer::Script s;
    s.resultCode = 500;
    // With kind LoginSeek, the 500 acts on the seek login below.
    s.kind = ReplayServer::Kind::LoginSeek;
    replay_->script(s);
    std::optional<Reply> r;
    login(replayLoginSeek(1002, 3, token_), &r);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->result, 500);
    // Reset to defaults; this script acts on the next plain login, replacing the reply header
    // fields and the header's duration.
    s = {};
    s.magic = 1;
    s.length = 1025;
    s.command = 0x68000002;
    s.durationMs = 30000;
    s.delaySeconds = 0.3;
    replay_->script(s);
    std::optional<ReplayHeader> h;
    const auto before = Clock::now();
    login(replayLogin(1002, 0, 0, token_), &r, &h);
    EXPECT_GE(Clock::now() - before, 300ms);
    ASSERT_TRUE(r && h);
    EXPECT_EQ(r->magic, 1u);
    EXPECT_EQ(r->length, 1025u);
    EXPECT_EQ(r->command, 0x68000002u);
    // The header reports the scripted 30000 ms instead of the recording's 60000.
    EXPECT_EQ(h->durationMs, 30000u);

    // The stream: after so many pictures, each script's sign.
    enum End { Silent, Closed, EndOfData, Header };
    struct Case {
        const char* name;
        ReplayServer::Script script;
        End end;
        int type = 0;
        std::uint32_t length = 0;
    };
    auto with = [](auto f) {
        ReplayServer::Script sc;
        f(sc);
        return sc;
    };
    // Each case's script acts after 5 pictures, counted by the reading loop below.
    const Case cases[] = {
        {"stop sending", with([](auto& sc) { sc.stopAfterFrames = 5; }), Silent},
        {"drop", with([](auto& sc) { sc.dropAfterFrames = 5; }), Closed},
        {"end of data", with([](auto& sc) { sc.endAfterFrames = 5; }), EndOfData},
        {"bad type", with([](auto& sc) {
             sc.fault = F::BadType;
             sc.faultAfterFrames = 5;
         }),
         Header, 7, 0},
        {"oversized", with([](auto& sc) {
             sc.fault = F::Oversized;
             sc.faultAfterFrames = 5;
             sc.faultLength = 0xFFFFFFF0;
         }),
         Header, 9, 0xFFFFFFF0},
        {"truncated", with([](auto& sc) {
             sc.fault = F::Truncated;
             sc.faultAfterFrames = 5;
         }),
         Closed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        replay_->script(c.script);
        auto w = play();
        int pictures = 0;
        while (pictures < 5) {
            auto f = readMediaFrame(*w);
            ASSERT_TRUE(f);
            ASSERT_TRUE(f->type == 8 || f->video());
            if (f->video()) ++pictures;
        }
        std::optional<Frame> f;
        // Silence needs only 0.6 s to show as a timeout; the other ends get 5 s so that only their
        // own sign ends the read.
        w->setTimeout(c.end == Silent ? 0.6 : 5);
        // Skips sound frames up to the next frame of another type or a failed read.
        while ((f = readMediaFrame(*w, 600000)) && f->type == 8) {
        }
        switch (c.end) {
            case Silent:
                EXPECT_FALSE(f);
                EXPECT_TRUE(w->timedOut());
                // A silent server answers no seek either.
                ASSERT_TRUE(w->send(command(kSeek, 10)));
                EXPECT_FALSE(readMediaFrame(*w));
                break;
            case Closed:
                EXPECT_FALSE(f);
                // A drop or a truncated frame ends in a close; the read fails without timing out.
                EXPECT_FALSE(w->timedOut());
                break;
            case EndOfData:
                ASSERT_TRUE(f);
                EXPECT_EQ(f->type, 0);
                break;
            case Header:
                ASSERT_TRUE(f);
                EXPECT_EQ(f->type, c.type);
                EXPECT_EQ(f->length, c.length);
                break;
        }
    }
}

}  // namespace
