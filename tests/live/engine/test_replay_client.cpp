// The replayer without a screen against a scripted replay server and a stub
// GetRS lookup on loopback, on a manual clock: the logins as bytes, play to the
// end (states 3 then 5), pause, resume and seek with their packets, the
// heartbeat, reconnection after the last frame received, retries that end,
// time-outs, back-pressure on the connection, and each failure's code and text.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "ClientFixture.h"
#include "EngineTestSupport.h"
#include "HttpStub.h"
#include "live/engine/AudioUnitPlayer.h"
#include "live/engine/MediaFrame.h"
#include "live/engine/ReplayClient.h"

using namespace live::engine;
using namespace enginetest;
using platform::Bytes;

namespace {

constexpr std::uint64_t kStart = 1'700'000'000'000'000ull;  // the recording's first pts
constexpr std::uint32_t kMagic = 0x87654321;

struct RecFrame {
    std::uint8_t type;
    std::uint64_t pts;
    Bytes payload;
};

// `seconds` of recording: 25 video frames a second (a key frame each second)
// and, when asked, sound between them.
std::vector<RecFrame> recording(int seconds, bool sound = false) {
    std::vector<RecFrame> out;
    const auto aac = sound ? aacFrames(seconds * 43 + 2) : std::vector<Bytes>{};
    std::size_t a = 0;
    for (int i = 0; i < seconds * 25; ++i) {
        const std::uint64_t pts = kStart + std::uint64_t(i) * 40000;
        out.push_back({std::uint8_t(i % 25 ? kMediaFrameVideo : kMediaFrameKeyVideo), pts, Bytes(32, std::uint8_t(i))});
        while (sound && a < aac.size() && kStart + a * 23220 < pts + 40000) {
            out.push_back({kMediaFrameAudio, kStart + a * 23220, aac[a]});
            ++a;
        }
    }
    return out;
}

// The replay server's part, one connection at a time.
struct ReplayBed {
    std::mutex m;
    std::vector<RecFrame> frames = recording(2);
    std::uint32_t duration = 60000;
    std::optional<Bytes> reply;  // instead of the right one
    bool replyAccepts = false;   // and whether it lets the login through
    Bytes badFrame;              // sent after the frames instead of the end
    bool sendEnd = true;
    int dropAfterFrames = -1;  // on the first connection
    bool closeAtOnce = false;
    bool silent = false;
    std::vector<std::vector<Bytes>> packets;  // what each connection sent
    // Connections begun and done: a test changes the settings above only
    // while none is being served (the server's thread reads them).
    std::atomic<int> begun{0}, ended{0};
    bool idle() const { return begun == ended; }

    std::vector<std::vector<Bytes>> received() {
        std::lock_guard lock(m);
        return packets;
    }
    std::vector<Bytes> all(std::uint32_t command) {
        std::vector<Bytes> out;
        for (const auto& conn : received())
            for (const auto& p : conn)
                if (getLE(p, 8, 4) == command) out.push_back(p);
        return out;
    }
    void record(int conn, const Bytes& p) {
        std::lock_guard lock(m);
        if (int(packets.size()) <= conn) packets.resize(std::size_t(conn) + 1);
        packets[std::size_t(conn)].push_back(p);
    }

    std::size_t indexAfter(std::uint8_t type, std::uint64_t pts) {
        if (type == 0) return 0;
        for (std::size_t i = 0; i < frames.size(); ++i)
            if (frames[i].type == type && frames[i].pts == pts) return i + 1;
        return frames.size();
    }
    std::size_t indexAtSecond(std::uint32_t s) {
        for (std::size_t i = 0; i < frames.size(); ++i)
            if (frames[i].pts >= kStart + std::uint64_t(s) * 1'000'000 && frames[i].type == kMediaFrameKeyVideo)
                return i;
        return frames.size();
    }
    // Frames from `from` on, then the end (or the bad frame). False once closed.
    bool sendFrom(ScriptedPeer::Conn& c, std::size_t from, int conn) {
        int sent = 0;
        for (std::size_t i = from; i < frames.size(); ++i) {
            if (conn == 0 && dropAfterFrames >= 0 && sent == dropAfterFrames) {
                c.close();
                return false;
            }
            if (!c.write(frame(frames[i].type, frames[i].pts, frames[i].payload))) return false;
            ++sent;
        }
        if (!badFrame.empty()) return c.write(badFrame);
        if (sendEnd) c.write(cat({Bytes{0}, le32(0)}));
        return true;
    }

    ScriptedPeer::Script script() {
        return [this](ScriptedPeer::Conn& c, int conn) {
            ++begun;
            struct Done {
                std::atomic<int>& n;
                ~Done() { ++n; }
            } finished{ended};
            if (closeAtOnce) return;
            Bytes login;
            if (!c.readPacket(login)) return;
            record(conn, login);
            const std::uint32_t command = std::uint32_t(getLE(login, 8, 4));
            const std::uint32_t answer = command == 0x8600000A   ? 0x6800000A
                                         : command == 0x8B000001 ? 0xB8000001
                                                                 : 0x68000001;
            const Bytes r = reply.value_or(reply16(kMagic, 16, answer, 200));
            c.write(r);
            if (reply && !replyAccepts) return c.waitForClose();
            Bytes header = cat({le32(77), le32(duration)});
            putLE(header, kStart, 8);
            header.insert(header.end(), {1, 25, 0x00, 0x05, 0xD0, 0x02, 1});
            c.write(header);
            if (!silent) {
                const std::size_t from = command == 0x8B000001   ? 0
                                         : command == 0x8600000A ? indexAtSecond(std::uint32_t(getLE(login, 16, 4)))
                                                                 : indexAfter(login[16], getLE(login, 17, 8));
                if (!sendFrom(c, from, conn)) return;
            }
            while (!c.closed()) {
                Bytes p;
                if (!c.readPacket(p, 0.05)) continue;
                record(conn, p);
                if (getLE(p, 8, 4) == 0x86000004) {
                    Bytes done = cat({Bytes{13}, le32(0)});
                    putLE(done, 0, 8);
                    c.write(done);
                    if (!silent) sendFrom(c, indexAtSecond(std::uint32_t(getLE(p, 12, 4))), conn);
                }
            }
        };
    }
};

struct ReplayListener : ReplayClientListener {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> states;
    std::vector<ReplayParamsHeader> headers;
    std::vector<std::uint64_t> played;
    std::vector<std::pair<std::uint64_t, std::string>> errors;
    bool waiting = false;
    void replayClientWaitingDidChange(ReplayClient&, bool w) override { waiting = w; }
    void replayClientPlayStateDidChange(ReplayClient&, std::uint64_t n, std::uint64_t o) override {
        states.emplace_back(n, o);
    }
    void replayClientParamsHeaderDidGet(ReplayClient&, const ReplayParamsHeader& h) override { headers.push_back(h); }
    void replayClientVideoFrameDidPlay(ReplayClient&, std::uint64_t pts) override { played.push_back(pts); }
    void replayClientDidFail(ReplayClient&, std::uint64_t code, const std::string& m) override {
        errors.emplace_back(code, m);
    }
};

class ReplayClientTest : public ManualClockTest {
protected:
    void SetUp() override {
        ManualClockTest::SetUp();
        audio = std::make_shared<AudioUnitPlayer>(AudioUnitPlayer::Output::Manual);
        client = ReplayClient::create(audio);
        client->setListener(listener);
        client->setRenderer(renderer);
        client->load();
        client->setUrlForGetRS(ReplayClient::getRSUrl(lookup.base() + "/API", "user", "pass", 77));
        client->setVideoID(77);
        lookup.answer(R"({"ResultCode":200,"Server":{"Host":"127.0.0.1","Port":)" + std::to_string(server->port()) +
                      R"(,"Token":"tok"}})");
    }
    void TearDown() override {
        client->stop();
        client.reset();
        ManualClockTest::TearDown();
    }

    // Plays until `frames` video frames have been shown (or the manual time runs out).
    bool playUntil(std::size_t frames, double seconds = 10) {
        return advanceUntil([&] { return listener->played.size() >= frames; }, seconds);
    }
    // Plays and waits (in real time) until what the server sends has come in.
    bool startPlaying() {
        const std::size_t heard = listener->headers.size();
        if (!client->play()) return false;
        if (!pump([&] { return listener->headers.size() > heard && client->pacer().videoCount() > 0; })) return false;
        settle(0.01);
        pump([&] {
            return client->dataState() == ReplayClient::kDataEnded ||
                   client->pacer().videoCount() + listener->played.size() >= videoPts().size() ||
                   client->isReadingPaused() || client->reconnectTimes() > 0;
        });
        return true;
    }
    // Each drop is seen in real time; its retry comes kReconnectDelay later on
    // the clock. After the last retry's drop the failure is reported.
    void retryEveryDrop() {
        for (std::uint64_t k = 1; k <= ReplayClient::kMaxReconnects; ++k) {
            ASSERT_TRUE(pump([&] { return client->reconnectTimes() == k; })) << k;
            advance(ReplayClient::kReconnectDelay + 0.1);
        }
        ASSERT_TRUE(pump([&] { return !listener->errors.empty(); }));
    }
    std::pair<std::uint64_t, std::string> error() const {
        return listener->errors.empty() ? std::pair<std::uint64_t, std::string>{} : listener->errors.back();
    }
    // The video pts of a recording, in order.
    std::vector<std::uint64_t> videoPts(std::size_t from = 0) const {
        std::vector<std::uint64_t> out;
        for (std::size_t i = from; i < bed.frames.size(); ++i)
            if (bed.frames[i].type != kMediaFrameAudio) out.push_back(bed.frames[i].pts);
        return out;
    }

    HttpStub lookup;
    ReplayBed bed;
    std::unique_ptr<ScriptedPeer> server = std::make_unique<ScriptedPeer>(bed.script());
    std::shared_ptr<AudioUnitPlayer> audio;
    std::shared_ptr<ReplayClient> client;
    std::shared_ptr<ReplayListener> listener = std::make_shared<ReplayListener>();
    std::shared_ptr<RecordingRenderer> renderer = std::make_shared<RecordingRenderer>();
};

using States = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

TEST_F(ReplayClientTest, PlaysFromTheStartToTheEndThenStops3Then5) {
    bed.frames = recording(2, true);
    ASSERT_TRUE(startPlaying());
    EXPECT_FALSE(client->play());
    ASSERT_EQ(lookup.requests().size(), 1u);
    EXPECT_EQ(lookup.requests()[0],
              "/API/ReplayApi/Client/GetRS?ValidationUsername=user&ValidationPassword=pass&VideoID=77&ClientType=1");
    const Bytes login = bed.received().at(0).at(0);
    Bytes expected = cat({le32(kMagic), le32(32), le32(0x86000001), le32(77), Bytes{0}});
    putLE(expected, 0, 8);
    EXPECT_EQ(login, cat({expected, le32(3), text("tok")}));
    EXPECT_EQ(client->recordParams()->replayServer.port, server->port());
    ASSERT_EQ(listener->headers.size(), 1u);
    EXPECT_EQ(listener->headers[0].duration, 60000u);
    EXPECT_EQ(listener->headers[0].startPTS, kStart);

    ASSERT_TRUE(advanceUntil([&] { return client->playState() == ReplayClient::kPlayedOut; }, 5));
    EXPECT_EQ(listener->played, videoPts());
    EXPECT_EQ(renderer->pts, videoPts());
    EXPECT_EQ(listener->states, (States{{1, 0}, {2, 1}, {3, 2}, {5, 3}}));
    EXPECT_EQ(renderer->clears, 0);  // the last picture stays
    EXPECT_GT(audio->stats().bytesQueued, 40u * 2048u);
    EXPECT_TRUE(listener->errors.empty());
    EXPECT_FALSE(client->stop());  // nothing left to stop

    // Again from the end: a new lookup, and a login from the start.
    ASSERT_TRUE(client->play());
    ASSERT_TRUE(pump([&] { return bed.received().size() == 2; }));
    EXPECT_EQ(lookup.requests().size(), 2u);
    EXPECT_EQ(bed.received()[1][0], login);
}

TEST_F(ReplayClientTest, LoginRepliesEndInTheirCodeAndText) {
    struct Case {
        Bytes reply;
        std::uint64_t code;
        std::string text;
    };
    const Case cases[] = {
        {reply16(0x12345678, 16, 0x68000001, 200), 0, "命令头错误"},
        {reply16(kMagic, 1025, 0x68000001, 200), 0, "命令长度异常"},
        {reply16(kMagic, 16, 0x34000001, 200), 0, "命令错误"},
        {reply16(kMagic, 16, 0x68000001, 201), 201, "请求失败，请稍后再试[201]"},
    };
    for (const auto& c : cases) {
        bed.reply = c.reply;
        listener->errors.clear();
        ASSERT_TRUE(client->play());
        ASSERT_TRUE(pump([&] { return !listener->errors.empty(); })) << c.text;
        EXPECT_EQ(error(), (std::pair<std::uint64_t, std::string>{c.code, c.text}));
        EXPECT_EQ(client->playState(), ReplayClient::kStopped);
        EXPECT_EQ(client->reconnectTimes(), 0u);
    }
    ASSERT_TRUE(pump([&] { return bed.idle(); }));
    bed.reply = reply16(kMagic, 1024, 0xB8000001, 200);  // any of the three replies, the length up to 1024
    bed.replyAccepts = true;
    ASSERT_TRUE(startPlaying());
}

TEST_F(ReplayClientTest, FramesThatCannotBeReadEndInTheirCode) {
    bed.badFrame = frame(7, kStart, Bytes(4, 0));
    ASSERT_TRUE(client->play());
    ASSERT_TRUE(pump([&] { return !listener->errors.empty(); }));
    EXPECT_EQ(error(), (std::pair<std::uint64_t, std::string>{0, "帧类型错误"}));
    EXPECT_EQ(client->playState(), ReplayClient::kStopped);

    // An oversized frame closes the connection before anything is allocated;
    // each retry meets it again, delivers nothing, and the retries run out.
    ASSERT_TRUE(pump([&] { return bed.idle(); }));
    bed.badFrame = cat({Bytes{10}, le32(0xFFFFFFF0)});
    listener->errors.clear();
    ASSERT_TRUE(client->play());
    retryEveryDrop();
    EXPECT_EQ(error(), (std::pair<std::uint64_t, std::string>{20006, "请求失败,请重新播放[20006]"}));
    EXPECT_EQ(server->connections(), 2 + 5);
}

TEST_F(ReplayClientTest, SeeksAreSentUpToASecondBeforeTheEnd) {
    bed.frames = recording(4);
    bed.duration = 4000;
    bed.sendEnd = false;  // the connection stays open
    ASSERT_TRUE(startPlaying());
    ASSERT_TRUE(playUntil(10));
    EXPECT_FALSE(client->seek(3));  // 3 + 1 >= 4
    EXPECT_FALSE(client->isSeeking());
    ASSERT_TRUE(client->seek(2));
    EXPECT_FALSE(client->seek(1));  // one at a time
    const std::size_t before = listener->played.size();
    advance(0.2);
    EXPECT_EQ(listener->played.size(), before);  // nothing leaves the queues while seeking
    ASSERT_TRUE(pump([&] { return !client->isSeeking(); }));
    ASSERT_TRUE(pump([&] { return client->pacer().videoCount() + (listener->played.size() - before) >= 50; }));
    ASSERT_TRUE(advanceUntil([&] { return listener->played.size() == before + 50; }, 5));
    const auto seeks = bed.all(0x86000004);
    ASSERT_EQ(seeks.size(), 1u);
    EXPECT_EQ(getLE(seeks[0], 12, 4), 2u);
    // After the seek the picture goes on from second 2, in order.
    const std::vector<std::uint64_t> after(listener->played.begin() + std::ptrdiff_t(before), listener->played.end());
    EXPECT_EQ(after, videoPts(2 * 25));

    // 60 s: 58 is sent, 59 refused.
    bed.duration = 60000;
    client->stop();
    ASSERT_TRUE(startPlaying());
    ASSERT_TRUE(playUntil(listener->played.size() + 2));
    EXPECT_FALSE(client->seek(59));
    EXPECT_TRUE(client->seek(58));
    ASSERT_TRUE(pump([&] { return bed.all(0x86000004).size() == 2; }));
    EXPECT_EQ(getLE(bed.all(0x86000004)[1], 12, 4), 58u);
}

TEST_F(ReplayClientTest, ASeekAfterTheEndOfDataLogsInAtTheSecond) {
    bed.frames = recording(4);
    ASSERT_TRUE(startPlaying());
    ASSERT_TRUE(pump([&] { return client->dataState() == ReplayClient::kDataEnded; }));
    ASSERT_TRUE(playUntil(3));
    ASSERT_TRUE(client->seek(3));  // no connection: no limit, a login at the second
    ASSERT_TRUE(pump([&] { return bed.received().size() == 2; }));
    const Bytes login = bed.received()[1][0];
    EXPECT_EQ(login.size(), 24u + 3u);
    EXPECT_EQ(getLE(login, 8, 4), 0x8600000Au);
    EXPECT_EQ(getLE(login, 16, 4), 3u);
    const std::size_t before = listener->played.size();
    // The last second's frames in first, the clock standing: on a loaded
    // machine they can come after the stepped clock has run out.
    const std::size_t rest = videoPts(3 * 25).size();
    ASSERT_TRUE(pump([&] { return client->pacer().videoCount() + listener->played.size() - before >= rest; }))
        << client->pacer().videoCount() << " of " << rest;
    ASSERT_TRUE(advanceUntil([&] { return client->playState() == ReplayClient::kPlayedOut; }, 5));
    const std::vector<std::uint64_t> after(listener->played.begin() + std::ptrdiff_t(before), listener->played.end());
    EXPECT_EQ(after, videoPts(3 * 25));
}

TEST_F(ReplayClientTest, PauseAndResumeAreSentAndASeekWhilePausedResumesFirst) {
    bed.frames = recording(4);
    bed.duration = 4000;
    bed.sendEnd = false;  // the connection stays open
    ASSERT_TRUE(startPlaying());
    ASSERT_TRUE(playUntil(5));
    ASSERT_TRUE(client->pause());
    EXPECT_FALSE(client->pause());
    const std::size_t shown = listener->played.size();
    advance(0.5);
    EXPECT_EQ(listener->played.size(), shown);  // nothing plays while paused
    ASSERT_TRUE(client->play());                // play resumes
    EXPECT_EQ(client->playState(), ReplayClient::kPlaying);
    ASSERT_TRUE(client->pause());
    EXPECT_FALSE(client->seek(3));  // refused, but resumed first
    EXPECT_EQ(client->playState(), ReplayClient::kPlaying);
    ASSERT_TRUE(pump([&] { return bed.all(0x86000003).size() == 2; }));
    const auto sent = bed.received()[0];
    std::vector<std::uint32_t> commands;
    for (const auto& p : sent)
        if (getLE(p, 8, 4) != 0x86000005) commands.push_back(std::uint32_t(getLE(p, 8, 4)));
    EXPECT_EQ(commands, (std::vector<std::uint32_t>{0x86000001, 0x86000002, 0x86000003, 0x86000002, 0x86000003}));
    for (const auto& p : sent) EXPECT_EQ(getLE(p, 4, 4), p.size());
    EXPECT_EQ(listener->states.back(), (std::pair<std::uint64_t, std::uint64_t>{2, 4}));
}

TEST_F(ReplayClientTest, HeartbeatsGoOutEveryEightSecondsWithTheQueuedCount) {
    bed.frames = recording(30);
    bed.sendEnd = false;  // the connection stays
    ASSERT_TRUE(startPlaying());
    ASSERT_TRUE(pump([&] { return client->pacer().videoCount() == 750; }));
    advance(0.004);
    ASSERT_TRUE(pump([&] { return bed.all(0x86000005).size() == 1; }));  // at the first tick
    const Bytes first = bed.all(0x86000005)[0];
    EXPECT_EQ(first.size(), 16u);
    EXPECT_GE(getLE(first, 12, 4), 740u);  // the frames waiting
    advance(ReplayClient::kHeartInterval - 0.1);
    settle();
    EXPECT_EQ(bed.all(0x86000005).size(), 1u);
    advance(0.2);
    ASSERT_TRUE(pump([&] { return bed.all(0x86000005).size() == 2; }));
    ASSERT_TRUE(client->pause());  // a paused replayer keeps its heartbeat
    advance(ReplayClient::kHeartInterval + 0.1);
    ASSERT_TRUE(pump([&] { return bed.all(0x86000005).size() == 3; }));
}

TEST_F(ReplayClientTest, ADroppedConnectionContinuesAfterTheLastFrameWithoutAGap) {
    bed.frames = recording(3, true);
    bed.dropAfterFrames = 60;  // mid-stream, video and sound
    ASSERT_TRUE(startPlaying());
    ASSERT_TRUE(pump([&] { return client->reconnectTimes() == 1; }));
    const std::uint8_t type = client->lastFrameType();
    const std::uint64_t pts = client->lastFramePTS();
    advance(ReplayClient::kReconnectDelay - 0.1);
    EXPECT_EQ(server->connections(), 1);  // 3 s apart
    ASSERT_TRUE(advanceUntil([&] { return bed.received().size() == 2; }, 1));
    const Bytes login = bed.received()[1][0];
    EXPECT_EQ(getLE(login, 8, 4), 0x86000001u);
    EXPECT_EQ(login[16], type);
    EXPECT_EQ(getLE(login, 17, 8), pts);
    // The rest comes in real time; the clock waits for it.
    ASSERT_TRUE(pump([&] { return client->dataState() == ReplayClient::kDataEnded || client->isReadingPaused(); }));
    ASSERT_TRUE(advanceUntil([&] { return client->playState() == ReplayClient::kPlayedOut; }, 8));
    EXPECT_EQ(listener->played, videoPts());  // every frame once, in order
    EXPECT_EQ(client->reconnectTimes(), 0u);
    EXPECT_TRUE(listener->errors.empty());
}

TEST_F(ReplayClientTest, RetriesEndWhenNoConnectionGetsAnywhere) {
    // Accepted and closed every time: connects succeed, nothing arrives.
    bed.closeAtOnce = true;
    ASSERT_TRUE(client->play());
    retryEveryDrop();
    EXPECT_EQ(server->connections(), 6);  // the first and five retries
    EXPECT_EQ(error(), (std::pair<std::uint64_t, std::string>{20007, "请求失败,请重新播放[20007]"}));
    EXPECT_EQ(client->playState(), ReplayClient::kStopped);
}

TEST_F(ReplayClientTest, AServerThatGoesAwayIsRetriedFiveTimesThenReported) {
    bed.frames = recording(2);
    bed.dropAfterFrames = 10;
    ASSERT_TRUE(startPlaying());
    ASSERT_TRUE(pump([&] { return !client->isConnected(); }));
    server.reset();  // now nothing listens there any more
    retryEveryDrop();
    EXPECT_EQ(error(), (std::pair<std::uint64_t, std::string>{20008, "请求失败,请重新播放[20008]"}));
}

TEST_F(ReplayClientTest, ADropWhilePausedIsNotRetried) {
    bed.frames = recording(2);
    bed.sendEnd = false;
    ASSERT_TRUE(startPlaying());
    ASSERT_TRUE(client->pause());
    server.reset();  // the server closes the connection
    ASSERT_TRUE(pump([&] { return !listener->errors.empty(); }));
    EXPECT_EQ(error().first, 20007u);
    EXPECT_EQ(client->playState(), ReplayClient::kStopped);
    EXPECT_EQ(client->reconnectTimes(), 0u);
}

TEST_F(ReplayClientTest, AResumeAfterTheEndPlaysOutWhatIsQueued) {
    bed.frames = recording(2);
    ASSERT_TRUE(startPlaying());
    ASSERT_TRUE(pump([&] { return client->dataState() == ReplayClient::kDataEnded; }));
    ASSERT_TRUE(playUntil(5));
    ASSERT_TRUE(client->pause());
    advance(1);
    ASSERT_TRUE(client->play());
    ASSERT_TRUE(advanceUntil([&] { return client->playState() == ReplayClient::kPlayedOut; }, 5));
    EXPECT_EQ(server->connections(), 1);  // no new login from the start
    EXPECT_EQ(listener->played, videoPts());
}

TEST_F(ReplayClientTest, ASilentServerEndsInARetryNotAFrozenPicture) {
    bed.silent = true;
    ASSERT_TRUE(client->play());
    // Each connection logs in, hears its header and then nothing: the frame
    // header's read times out kReadTimeout after it began and a retry follows
    // kReconnectDelay later, five times; then the failure is reported. The
    // clock stands while the real work runs, so each time-out is timed from
    // where its timer started.
    for (std::size_t k = 1; k <= ReplayClient::kMaxReconnects + 1; ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(pump([&] { return listener->headers.size() == k; }));
        ASSERT_TRUE(readingWith(*client, ReplayClient::kFrameHeaderTag));
        expectWithinOneTick(now() + ReplayClient::kReadTimeout,
                            [&] { return client->reconnectTimes() == k || !listener->errors.empty(); });
        if (k <= ReplayClient::kMaxReconnects) {
            ASSERT_EQ(client->reconnectTimes(), k);
            EXPECT_TRUE(listener->errors.empty());
            expectWithinOneTick(now() + ReplayClient::kReconnectDelay, [&] { return bed.received().size() == k + 1; });
        }
    }
    ASSERT_TRUE(pump([&] { return !listener->errors.empty(); }));
    EXPECT_EQ(error(), (std::pair<std::uint64_t, std::string>{20004, "请求失败,请重新播放[20004]"}));
    EXPECT_EQ(bed.received().size(), ReplayClient::kMaxReconnects + 1);
}

TEST_F(ReplayClientTest, APausedReplayerWaitsForItsSilentServer) {
    bed.frames = recording(1);
    bed.sendEnd = false;
    ASSERT_TRUE(startPlaying());
    ASSERT_TRUE(client->pause());
    advance(3 * ReplayClient::kReadTimeout);
    settle();
    EXPECT_TRUE(client->isConnected());
    EXPECT_EQ(client->reconnectTimes(), 0u);
    EXPECT_TRUE(listener->errors.empty());
}

TEST_F(ReplayClientTest, StopCancelsAPendingReconnection) {
    bed.dropAfterFrames = 5;
    ASSERT_TRUE(startPlaying());
    ASSERT_TRUE(pump([&] { return !client->isConnected(); }));
    ASSERT_TRUE(client->stop());
    advance(2 * ReplayClient::kReconnectDelay);
    settle();
    EXPECT_EQ(server->connections(), 1);
    EXPECT_EQ(renderer->clears, 1);
    EXPECT_TRUE(listener->errors.empty());
}

TEST_F(ReplayClientTest, LookupFailuresShowTheirTexts) {
    struct Case {
        std::string body;
        int status;
        std::uint64_t code;
    };
    const Case cases[] = {
        {R"({"ResultCode":1007})", 200, 1007},
        {R"({"ResultCode":10000})", 200, 10000},
        {"{}", 500, 10001},
        {R"({"ResultCode":200,"Server":{"Host":"","Port":1}})", 200, 10001},
    };
    for (const auto& c : cases) {
        lookup.answer(c.body, c.status);
        listener->errors.clear();
        ASSERT_TRUE(client->play());
        EXPECT_EQ(client->playState(), ReplayClient::kLookingUp);
        ASSERT_TRUE(pump([&] { return !listener->errors.empty(); }));
        EXPECT_EQ(error(), (std::pair<std::uint64_t, std::string>{
                               c.code, "获取播放地址失败，请稍后再试[" + std::to_string(c.code) + "]"}));
        EXPECT_EQ(client->playState(), ReplayClient::kStopped);
    }
    EXPECT_EQ(server->connections(), 0);
}

// 80 video frames of 1 MiB: more than the queues may hold at once.
std::vector<RecFrame> bigFrames() {
    std::vector<RecFrame> out;
    for (int i = 0; i < 80; ++i)
        out.push_back({std::uint8_t(i % 25 ? kMediaFrameVideo : kMediaFrameKeyVideo), kStart + std::uint64_t(i) * 40000,
                       Bytes(1 << 20, std::uint8_t(i))});
    return out;
}

TEST_F(ReplayClientTest, AFullQueueHoldsTheConnectionUntilThereIsRoom) {
    bed.frames = bigFrames();
    ASSERT_TRUE(client->play());
    // Megabytes through loopback: longer than the usual wait under the thread sanitizer.
    ASSERT_TRUE(pump([&] { return client->isReadingPaused(); }, 30));
    EXPECT_LT(client->pacer().videoCount(), 80u);
    EXPECT_EQ(client->pacer().droppedFrames(), 0u);
    // The 80 MiB cross in real time, which the manual clock must not outrun on
    // a busy machine: before each tick, the reads catch up with the queue.
    const auto playedOut = [&] { return client->playState() == ReplayClient::kPlayedOut; };
    for (int i = 0; i < 5000 && listener->played.size() < 80 && !playedOut(); ++i) {
        pump([&] { return client->pacer().videoCount() > 0 || client->isReadingPaused() || playedOut(); });
        advance(0.002);
    }
    ASSERT_TRUE(advanceUntil(playedOut, 10));
    EXPECT_EQ(listener->played, videoPts());
}

// A seek while reading waits for room: the server's seek-done frame is behind
// what fills the queues, so reading goes on until it has come.
TEST_F(ReplayClientTest, ASeekWhileTheQueueIsFullReadsOnToItsEnd) {
    bed.frames = bigFrames();
    bed.sendEnd = false;  // the server answers the seek on this connection
    ASSERT_TRUE(client->play());
    ASSERT_TRUE(pump([&] { return client->isReadingPaused(); }, 30));
    const std::size_t before = listener->played.size();
    ASSERT_TRUE(client->seek(2));
    ASSERT_TRUE(pump([&] { return !client->isSeeking(); }, 20)) << "the seek never ended";
    ASSERT_EQ(bed.all(0x86000004).size(), 1u);
    // The picture goes on from the key frame at second 2.
    ASSERT_TRUE(advanceUntil(
        [&] {
            pump([&] { return client->pacer().videoCount() > 0; }, 0.05);
            return listener->played.size() > before;
        },
        10));
    EXPECT_EQ(listener->played[before], kStart + 50 * 40000);
}

// A seek that must connect again, refused at once (no server known after a
// failed lookup), ends there: later seeks and logins are not held by it.
TEST_F(ReplayClientTest, ASeekWhoseConnectionIsRefusedAtOnceEndsTheSeek) {
    lookup.answer(R"({"ResultCode":1007})");
    ASSERT_TRUE(client->play());
    ASSERT_TRUE(pump([&] { return client->playState() == ReplayClient::kStopped; }));
    listener->errors.clear();
    EXPECT_FALSE(client->seek(5));
    EXPECT_FALSE(client->isSeeking());
    EXPECT_EQ(client->playState(), ReplayClient::kStopped);
    EXPECT_EQ(listener->errors.size(), 1u);
    EXPECT_FALSE(listener->waiting);  // no spinner left for a connection that never started
    // The next play logs in from the start, not at the refused second.
    lookup.answer(R"({"ResultCode":200,"Server":{"Host":"127.0.0.1","Port":)" + std::to_string(server->port()) +
                  R"(,"Token":"tok"}})");
    bed.sendEnd = false;
    ASSERT_TRUE(startPlaying());
    EXPECT_EQ(getLE(bed.received().at(0).at(0), 8, 4), 0x86000001u);
    EXPECT_TRUE(client->seek(1));
}

TEST_F(ReplayClientTest, OnlyPlayableSettingsStart) {
    client->setVideoID(0);
    EXPECT_FALSE(client->play());
    client->setVideoID(0x100000000ull);
    EXPECT_FALSE(client->play());
    client->setVideoID(77);
    client->setType(1);
    client->setBeginTime("2024-01-02 03:04");
    client->setEndTime("2024-01-02 04:04:05");
    EXPECT_FALSE(client->play());
    client->setType(2);
    EXPECT_FALSE(client->play());
    client->setUrlForGetRS("");
    client->setType(0);
    EXPECT_FALSE(client->play());
    EXPECT_FALSE(client->seek(5));  // nothing known to seek in
    EXPECT_EQ(client->playState(), ReplayClient::kLoaded);
    EXPECT_TRUE(lookup.requests().empty());
}

TEST_F(ReplayClientTest, TimeRangesLogInWithTheirTimes) {
    client->setType(1);
    client->setBeginTime("2024-01-02 03:04:05");
    client->setEndTime("2024-01-02 04:04:05");
    bed.sendEnd = false;
    ASSERT_TRUE(startPlaying());
    const Bytes login = bed.received()[0][0];
    EXPECT_EQ(login.size(), 77u + 3u);
    EXPECT_EQ(getLE(login, 8, 4), 0x8B000001u);
    EXPECT_EQ(Bytes(login.begin() + 35, login.begin() + 54), text("2024-01-02 04:04:05"));
    EXPECT_EQ(getLE(login, 12 + 4 + 38 + 4 + 3 + 4, 2), 2u);  // continue after the given frame
    ASSERT_TRUE(client->pause());
    ASSERT_TRUE(pump([&] { return bed.all(0x8B000002).size() == 1; }));
}

}  // namespace
