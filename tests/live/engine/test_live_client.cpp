// The live player without a screen against a scripted media server and a stub
// scheduling server on loopback, on a manual clock: the login as bytes, frames
// paced to the renderer and sound to the output, each bad reply and frame
// header ending in its code and text, the disconnect codes of real socket
// failures, the lookups' failures, and stop ending everything.

#include <gtest/gtest.h>
#include <netdb.h>

#include <mutex>

#include "ClientFixture.h"
#include "EngineTestSupport.h"
#include "HttpStub.h"
#include "live/engine/AudioUnitPlayer.h"
#include "live/engine/LivePlayClient.h"
#include "live/engine/MediaFrame.h"
#include "net/HostLookup.h"

using namespace live::engine;
using namespace enginetest;
using platform::Bytes;

namespace {

// Records every callback in arrival order, so tests can compare whole sequences of states, waiting
// flags and failures, and read the last failure through error().
struct Listener : LivePlayClientListener {
    std::vector<std::pair<int, int>> states;
    std::vector<bool> waits;
    std::vector<std::pair<std::uint64_t, std::string>> errors;
    void livePlayClientPlayStateDidChange(LivePlayClient&, int n, int o) override { states.emplace_back(n, o); }
    void livePlayClientWaitingDidChange(LivePlayClient&, bool w) override { waits.push_back(w); }
    void livePlayClientDidFail(LivePlayClient&, std::uint64_t code, const std::string& m) override {
        errors.emplace_back(code, m);
    }
};

// What the scripted server saw.
struct Seen {
    // The mutex guards the log because the scripted server's code adds logins to it while the test
    // body reads them.
    std::mutex m;
    std::vector<Bytes> logins;
    void add(Bytes b) {
        std::lock_guard lock(m);
        logins.push_back(std::move(b));
    }
    // Returns a copy, so callers can index the result after the lock is released.
    std::vector<Bytes> all() {
        std::lock_guard lock(m);
        return logins;
    }
};

const Bytes kParams{1, 25, 0x00, 0x05, 0xD0, 0x02, 1};
// The login reply that the tests treat as accepted. LoginRepliesEndInTheirCodeAndText changes one
// field at a time from these values to reach each refusal.
Bytes accepted() { return reply16(0x87654321, 16, 0x34000001, 200); }

// A media server: reads a login with a 3-byte token, answers, sends the
// stream description and the frames, then holds the connection.
ScriptedPeer::Script mediaServer(std::shared_ptr<Seen> seen, Bytes reply, std::vector<Bytes> frames, bool hold = true) {
    // Captures by value, so the shared Seen outlives this call. Exactly 23 bytes are read: five
    // 4-byte fields plus a 3-byte token. Both tokens used here ("tok" and "s t") are 3 bytes long.
    // If the read fails, the script returns without answering.
    return [=](ScriptedPeer::Conn& c, int) {
        Bytes login;
        if (!c.read(23, login)) return;
        seen->add(login);
        c.write(reply);
        c.write(kParams);
        for (const auto& f : frames) c.write(f);
        // Holding the connection open keeps the client from seeing a remote close. With hold
        // false, the server closes right after its last write, which is how a cut-off body is
        // produced.
        if (hold) c.waitForClose();
    };
}

// Every 25th frame, starting at index 0, is a key frame, and pts values are 40000 apart. For
// example, videoFrames(3, 7'000'000) gives a key frame at 7,000,000 and plain frames at 7,040,000
// and 7,080,000, each with 64 bytes filled with its own index.
std::vector<Bytes> videoFrames(int count, std::uint64_t first = 0) {
    std::vector<Bytes> out;
    for (int i = 0; i < count; ++i)
        out.push_back(frame(i % 25 ? kMediaFrameVideo : kMediaFrameKeyVideo, first + std::uint64_t(i) * 40000,
                            Bytes(64, std::uint8_t(i))));
    return out;
}

class LivePlayClientTest : public ManualClockTest {
protected:
    // The listener and renderer are attached before load(), so no callback can arrive before they
    // are in place.
    void SetUp() override {
        ManualClockTest::SetUp();
        audio = std::make_shared<AudioUnitPlayer>(AudioUnitPlayer::Output::Manual);
        client = LivePlayClient::create(audio);
        client->setListener(listener);
        client->setRenderer(renderer);
        client->load();
    }
    void TearDown() override {
        client->stop();
        client.reset();
        ManualClockTest::TearDown();
    }

    // The default id 150 is played without a lookup, as the lookup tests show for ids 101 and 200.
    // netType 1 reappears as NetType=1 in the lookup query.
    static LiveParams params(std::string host, std::uint16_t port, std::uint64_t liveID = 150,
                             std::string token = "tok") {
        LiveParams p;
        p.schedulingServer = {std::move(host), port, std::move(token)};
        p.liveID = liveID;
        p.netType = 1;
        return p;
    }
    bool failed() const { return !listener->errors.empty(); }
    // With no failure this returns code 0 and empty text, so a comparison against a real failure
    // fails instead of reading an empty vector.
    std::pair<std::uint64_t, std::string> error() const {
        return listener->errors.empty() ? std::pair<std::uint64_t, std::string>{} : listener->errors.back();
    }

    std::shared_ptr<AudioUnitPlayer> audio;
    std::shared_ptr<LivePlayClient> client;
    std::shared_ptr<Listener> listener = std::make_shared<Listener>();
    std::shared_ptr<RecordingRenderer> renderer = std::make_shared<RecordingRenderer>();
};

TEST_F(LivePlayClientTest, LogsInWithTheSchedulingTokenAndPlaysEveryFramePaced) {
    auto seen = std::make_shared<Seen>();
    std::vector<Bytes> frames = videoFrames(20, 7'000'000);
    const auto aac = aacFrames(30);
    for (int i = 0; i < 30; ++i)
        frames.push_back(frame(kMediaFrameAudio, 7'000'000 + std::uint64_t(i) * 23220, aac[std::size_t(i)]));
    ScriptedPeer server(mediaServer(seen, accepted(), frames));
    // 150 lies in the directly played range, so the client connects straight to this server.
    client->setLiveParams(params("127.0.0.1", server.port()));  // 150: no lookup
    ASSERT_TRUE(client->play());
    EXPECT_FALSE(client->play());  // already playing
    // Each of the 20 video frames counts whether it is still queued in the pacer or already
    // rendered.
    ASSERT_TRUE(pump([&] { return client->pacer().videoCount() + renderer->pts.size() >= 20; }));

    ASSERT_EQ(seen->all().size(), 1u);
    // Five little-endian 32-bit fields (20 bytes) followed by the token: the fourth field is the
    // live id 150, the fifth is the token length 3, which gives 23 bytes in all.
    EXPECT_EQ(seen->all()[0], cat({le32(0x87654321), le32(23), le32(0x43000001), le32(150), le32(3), text("tok")}));
    EXPECT_EQ(listener->states, (std::vector<std::pair<int, int>>{{2, 0}, {1, 2}}));
    EXPECT_EQ(listener->waits, (std::vector<bool>{true, false}));

    ASSERT_TRUE(pump([&] { return client->pacer().audioCount() >= 30 || audio->stats().bytesQueued > 0; }));
    // One simulated second covers the 0.72 s from frame 1 to frame 19 at 40 ms apart.
    advance(1.0);
    ASSERT_EQ(renderer->pts.size(), 20u);
    for (std::size_t i = 0; i < 20; ++i) {
        EXPECT_EQ(renderer->pts[i], 7'000'000 + i * 40000);
        if (i >= 2) {
            // Within a tick of the picture's own time from the second frame on.
            const double due = renderer->times[1] + double(renderer->pts[i] - renderer->pts[1]) / 1e6;
            EXPECT_NEAR(renderer->times[i], due, 0.002 + 1e-9) << i;
        }
    }
    EXPECT_EQ(renderer->times[1] - renderer->times[0], 0.002);  // the second at once
    // The sound came through the AAC decoder into the output.
    EXPECT_GE(audio->stats().bytesQueued, 20u * 2048u);
    EXPECT_FALSE(failed());
}

TEST_F(LivePlayClientTest, LoginRepliesEndInTheirCodeAndText) {
    struct Case {
        Bytes reply;
        bool plays;
        std::string text;
    };
    // Each case changes one field of the reply. A length of 1024 still plays while 1025 fails,
    // which marks the upper bound. Every refusal reports code 0.
    const Case cases[] = {
        {reply16(0x87654321, 1024, 0x34000001, 200), true, ""},
        {reply16(0x12345678, 16, 0x34000001, 200), false, "命令头错误"},
        {reply16(0x87654321, 1025, 0x34000001, 200), false, "命令长度异常"},
        {reply16(0x87654321, 16, 0x31000001, 200), false, "命令错误"},
        {reply16(0x87654321, 16, 0x34000001, 201), false, "直播暂停中，请稍后再试[201]"},
    };
    for (const auto& c : cases) {
        auto seen = std::make_shared<Seen>();
        ScriptedPeer server(mediaServer(seen, c.reply, videoFrames(3)));
        // The same client is reused, so the previous case's errors and rendered frames are cleared
        // first.
        listener->errors.clear();
        renderer->pts.clear();
        client->setLiveParams(params("127.0.0.1", server.port()));
        ASSERT_TRUE(client->play());
        if (c.plays) {
            ASSERT_TRUE(pump([&] { return client->pacer().videoCount() == 3; })) << c.text;
            advance(0.1);
            EXPECT_EQ(renderer->pts.size(), 3u);
            // Stopping is needed before the next case, because play() returns false while the
            // client is playing.
            client->stop();
        } else {
            ASSERT_TRUE(pump([&] { return failed(); })) << c.text;
            EXPECT_EQ(error(), (std::pair<std::uint64_t, std::string>{0, c.text}));
            EXPECT_EQ(client->playState(), LivePlayClient::kStopped);
            advance(0.1);
            EXPECT_TRUE(renderer->pts.empty());
        }
    }
}

TEST_F(LivePlayClientTest, FrameHeadersOutsideTheStreamEndPlayback) {
    struct Case {
        const char* name;
        Bytes bad;
        std::uint64_t code;
        std::string text;
    };
    // A 100-byte frame body cut to 50 bytes: the header announces more than the server sends.
    Bytes cutBody = frame(kMediaFrameVideo, 120000, Bytes(100, 1));
    cutBody.resize(50);
    // Each bad header follows three good frames, so it arrives in the middle of playback. The
    // end-of-data case is only five bytes: a type of 0 and a zero length. The two length cases
    // exceed kMaxFramePayload and report 20006 instead of the type error.
    const Case cases[] = {
        {"seek-done frame", frame(13, 0, {}), 0, "帧类型错误"},
        {"end-of-data frame", cat({Bytes{0}, le32(0)}), 0, "帧类型错误"},
        {"type 7", frame(7, 120000, Bytes(4, 0)), 0, "帧类型错误"},
        // Refused by the socket before a buffer is made for it.
        {"oversized", cat({Bytes{9}, le32(kMaxFramePayload + 1)}), 20006, "播放停止,请重新播放[20006]"},
        {"largest length", cat({Bytes{9}, le32(0xFFFFFFFF)}), 20006, "播放停止,请重新播放[20006]"},
    };
    for (const auto& c : cases) {
        auto seen = std::make_shared<Seen>();
        auto frames = videoFrames(3);
        frames.push_back(c.bad);
        ScriptedPeer server(mediaServer(seen, accepted(), frames));
        listener->errors.clear();
        client->setLiveParams(params("127.0.0.1", server.port()));
        ASSERT_TRUE(client->play());
        ASSERT_TRUE(pump([&] { return failed(); })) << c.name;
        EXPECT_EQ(error(), (std::pair<std::uint64_t, std::string>{c.code, c.text})) << c.name;
        EXPECT_EQ(client->playState(), LivePlayClient::kStopped) << c.name;
        // A failure stops the client, and the stop empties the pacer's queues.
        EXPECT_EQ(client->pacer().videoCount(), 0u) << c.name;  // the queues went with the stop
    }
    // A body the server does not finish: the remote close.
    auto seen = std::make_shared<Seen>();
    auto frames = videoFrames(2);
    frames.push_back(cutBody);
    // hold is false, so the server closes after writing half a body, and the client's read ends on
    // the remote close, code 20007.
    ScriptedPeer server(mediaServer(seen, accepted(), frames, false));
    listener->errors.clear();
    client->setLiveParams(params("127.0.0.1", server.port()));
    ASSERT_TRUE(client->play());
    ASSERT_TRUE(pump([&] { return failed(); }));
    EXPECT_EQ(error(), (std::pair<std::uint64_t, std::string>{20007, "播放停止,请重新播放[20007]"}));
}

TEST_F(LivePlayClientTest, SocketFailuresReportTheirDisconnectCodes) {
    // Nothing listens: refused.
    client->setLiveParams(params("127.0.0.1", testsupport::freeLoopbackPort()));
    ASSERT_TRUE(client->play());
    ASSERT_TRUE(pump([&] { return failed(); }));
    EXPECT_EQ(error(), (std::pair<std::uint64_t, std::string>{20008, "播放停止,请重新播放[20008]"}));
    EXPECT_EQ(client->playState(), LivePlayClient::kStopped);

    // A name no resolver knows (told here, not by the network): some other failure.
    const net::ScopedHostLookup unknown(
        [](const std::string& host, std::uint16_t, std::vector<Bytes>*, net::ErrorRef* error) {
            if (host != "no-such-host.invalid") return false;
            *error = net::gaiError(EAI_NONAME);
            return true;
        });
    client->setLiveParams(params("no-such-host.invalid", 9));
    ASSERT_TRUE(client->play());
    // Errors are not cleared between the three parts, so the count reaches 2 here and 3 below.
    ASSERT_TRUE(pump([&] { return listener->errors.size() == 2; }, 20));
    EXPECT_EQ(error().first, 20000u);

    // A server that sends one frame and then says nothing: the next frame
    // header's read times out kIOTimeout after it began.
    auto seen = std::make_shared<Seen>();
    ScriptedPeer silent(mediaServer(seen, accepted(), videoFrames(1)));
    client->setLiveParams(params("127.0.0.1", silent.port()));
    ASSERT_TRUE(client->play());
    ASSERT_TRUE(pump([&] { return client->pacer().videoCount() + renderer->pts.size() == 1; }));
    // Checked before the timing starts, so the 20004 time-out is measured from the moment the
    // frame-header read began.
    ASSERT_TRUE(readingWith(*client, LivePlayClient::kFrameHeaderTag));
    expectWithinOneTick(now() + LivePlayClient::kIOTimeout, [&] { return listener->errors.size() == 3; });
    EXPECT_EQ(error(), (std::pair<std::uint64_t, std::string>{20004, "播放停止,请重新播放[20004]"}));
}

TEST_F(LivePlayClientTest, AConnectThatNeverCompletesTimesOut) {
    // A listener whose queue is full drops the connection's first packet, so
    // the connect waits until its own time-out.
    auto full = testsupport::bindLoopback(0);
    const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
    // The blocking connect completes, and the non-blocking one is left pending. Together they fill
    // the queue described above.
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&full.address), sizeof full.address), 0);
    const int filler2 = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(filler2, reinterpret_cast<sockaddr*>(&full.address), sizeof full.address);
    client->setLiveParams(params("127.0.0.1", full.port));
    ASSERT_TRUE(client->play());
    // The connect and its time-out start with the socket, the clock standing.
    ASSERT_TRUE(pump([&] { return client->socket() != nullptr; }));
    const double due = now() + LivePlayClient::kConnectTimeout;
    // After 0.3 s the connect is still waiting, which shows the failure comes from the time-out
    // and not from an early refusal.
    settle(0.3);
    EXPECT_FALSE(failed());
    expectWithinOneTick(due, [&] { return failed(); });
    EXPECT_EQ(error(), (std::pair<std::uint64_t, std::string>{20003, "播放停止,请重新播放[20003]"}));
    ::close(filler);
    ::close(filler2);
    ::close(full.fd);
}

TEST_F(LivePlayClientTest, StopEndsEverythingAndNothingPlaysAfterIt) {
    auto seen = std::make_shared<Seen>();
    ScriptedPeer server(mediaServer(seen, accepted(), videoFrames(100)));
    client->setLiveParams(params("127.0.0.1", server.port()));
    ASSERT_TRUE(client->play());
    // Waits until at least 50 of the 100 frames are queued, so frames are still pending when
    // stop() is called.
    ASSERT_TRUE(pump([&] { return client->pacer().videoCount() >= 50; }));
    advance(0.2);
    const std::size_t played = renderer->pts.size();
    EXPECT_GT(played, 2u);
    ASSERT_TRUE(client->stop());
    // A second stop has nothing to end and returns false.
    EXPECT_FALSE(client->stop());
    EXPECT_EQ(renderer->clears, 1);
    EXPECT_FALSE(audio->isPlaying());
    settle();
    advance(1.0);
    EXPECT_EQ(renderer->pts.size(), played);
    EXPECT_TRUE(listener->errors.empty());  // a close of our own is not reported
    // The last reported change is from state 1 back to 2, with no error.
    EXPECT_EQ(listener->states.back(), (std::pair<int, int>{2, 1}));
}

TEST_F(LivePlayClientTest, MutedPlayersPaceSoundWithoutDecodingIt) {
    auto seen = std::make_shared<Seen>();
    std::vector<Bytes> frames = videoFrames(10);
    // The audio payloads are 50 filler bytes, not aacFrames() output. An empty output below shows
    // that nothing was passed on for decoding.
    for (int i = 0; i < 10; ++i) frames.push_back(frame(kMediaFrameAudio, std::uint64_t(i) * 23220, Bytes(50, 0x42)));
    ScriptedPeer server(mediaServer(seen, accepted(), frames));
    client->setMute(true);
    client->setLiveParams(params("127.0.0.1", server.port()));
    ASSERT_TRUE(client->play());
    ASSERT_TRUE(pump([&] { return client->pacer().audioCount() == 10; }));
    advance(0.5);
    // All 10 sound frames still leave the pacer on schedule, even though none reach the output.
    EXPECT_EQ(client->audioFramesReleased(), 10u);
    EXPECT_EQ(client->pacer().audioCount(), 0u);
    EXPECT_EQ(audio->stats().bytesQueued, 0u);
}

// ---- Lookups

class LiveLookupTest : public LivePlayClientTest {
protected:
    HttpStub scheduling;
    // The token contains a space, so the query must carry it encoded as %20.
    LiveParams viaLookup(std::uint64_t liveID) {
        return params("127.0.0.1", std::uint16_t(scheduling.port()), liveID, "s t");
    }
    // A successful lookup answer. Its Token "media-token" differs from the scheduling token, which
    // lets the test show which one the login uses.
    std::string server(std::uint16_t port, const std::string& host = "127.0.0.1") {
        return R"({"ResultCode":200,"Server":{"Host":")" + host + R"(","Port":)" + std::to_string(port) +
               R"(,"Token":"media-token"}})";
    }
};

TEST_F(LiveLookupTest, IdsOutsideTheDirectRangeAskTheSchedulingServer) {
    auto seen = std::make_shared<Seen>();
    ScriptedPeer media(mediaServer(seen, accepted(), videoFrames(2)));
    scheduling.answer(server(media.port()));
    // Ids 100 and 201 fall just outside the direct range, so both go through the lookup and then
    // log in to the same media server, one login each.
    for (std::uint64_t id : {100ull, 201ull}) {
        client->setLiveParams(viaLookup(id));
        ASSERT_TRUE(client->play());
        ASSERT_TRUE(pump([&] { return seen->all().size() == (id == 100 ? 1u : 2u); }));
        client->stop();
    }
    const auto asked = scheduling.requests();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], "/LiveApi/Client/GetMS?LiveID=100&Token=s%20t&NetType=1");
    // The login carries the scheduling server's token, not the lookup's.
    const Bytes login = seen->all()[0];
    // The token starts after the five 4-byte fields at offset 20.
    EXPECT_EQ(Bytes(login.begin() + 20, login.end()), text("s t"));
    EXPECT_EQ(client->mediaServer()->port, media.port());

    for (std::uint64_t id : {101ull, 200ull}) {
        client->setLiveParams(params("127.0.0.1", media.port(), id));
        ASSERT_TRUE(client->play());
        ASSERT_TRUE(pump([&] { return seen->all().size() == (id == 101 ? 3u : 4u); }));
        client->stop();
    }
    // Ids 101 and 200 connect directly, so no further requests are made.
    EXPECT_EQ(scheduling.requests().size(), 2u);
}

TEST_F(LiveLookupTest, LookupFailuresShowTheirCodes) {
    struct Case {
        const char* name;
        std::string body;
        int status;
        std::uint64_t code;
    };
    // A ResultCode other than 200 is reported as is, whether given as a number or as text, and a
    // missing code gives 0. An HTTP error, unparsable or non-object JSON, or a missing or unusable
    // server all give 10001.
    const Case cases[] = {
        {"signed out is a code like any other", R"({"ResultCode":10000,"Message":"x"})", 200, 10000},
        {"other code", R"({"ResultCode":500})", 200, 500},
        {"code as text", R"({"ResultCode":"404"})", 200, 404},
        {"no code", R"({"Server":{}})", 200, 0},
        {"HTTP error", "{}", 503, 10001},
        {"not JSON", "<html>", 200, 10001},
        {"a list", "[1,2]", 200, 10001},
        {"no server", R"({"ResultCode":200})", 200, 10001},
        {"empty host", server(9, ""), 200, 10001},  // would make a socket that refuses at once
        {"port out of range", R"({"ResultCode":200,"Server":{"Host":"127.0.0.1","Port":70000}})", 200, 10001},
    };
    for (const auto& c : cases) {
        listener->errors.clear();
        scheduling.answer(c.body, c.status);
        client->setLiveParams(viaLookup(300));
        ASSERT_TRUE(client->play()) << c.name;
        ASSERT_TRUE(pump([&] { return failed(); })) << c.name;
        EXPECT_EQ(error(), (std::pair<std::uint64_t, std::string>{
                               c.code, "直播暂停中，请稍后再试[" + std::to_string(c.code) + "]"}))
            << c.name;
        EXPECT_EQ(client->playState(), LivePlayClient::kStopped) << c.name;
    }
}

TEST_F(LiveLookupTest, StopCancelsALookupInFlight) {
    auto seen = std::make_shared<Seen>();
    ScriptedPeer media(mediaServer(seen, accepted(), videoFrames(2)));
    // The stub delays its answer by 0.3 s, so the stop below lands while the request is still
    // pending.
    scheduling.answer(server(media.port()), 200, 0.3);
    client->setLiveParams(viaLookup(300));
    ASSERT_TRUE(client->play());
    ASSERT_TRUE(pump([&] { return !scheduling.requests().empty(); }));
    ASSERT_TRUE(client->stop());
    // Waits past the delayed answer to show that it starts no connection and reports no error.
    settle(0.6);
    EXPECT_EQ(media.connections(), 0);  // the late reply started nothing
    EXPECT_TRUE(listener->errors.empty());
    EXPECT_EQ(client->playState(), LivePlayClient::kStopped);
}

TEST_F(LiveLookupTest, ParamsThatCannotBePlayedAreRefused) {
    EXPECT_FALSE(client->play());  // none set
    for (const LiveParams& p :
         {params("", 9), params("127.0.0.1", 0), params("127.0.0.1", 9, 0), params("127.0.0.1", 9, 0x100000096ull)}) {
        client->setLiveParams(p);
        EXPECT_FALSE(client->play());
    }
    EXPECT_EQ(client->playState(), LivePlayClient::kStopped);
    // Refused parameters never reach the scheduling server.
    EXPECT_TRUE(scheduling.requests().empty());
}

}  // namespace
