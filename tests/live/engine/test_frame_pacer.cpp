// The pacing rule on a simulated clock: the first two video frames at once,
// sound after the second, later frames at their due times on an anchored clock
// (a stall is made up, not carried on), new anchors where the pts jumps, a
// standing queue drained when catching up is on, and the queue bounds.

#include <gtest/gtest.h>

#include <map>

#include "EngineTestSupport.h"
#include "live/engine/FramePacer.h"
#include "live/engine/MediaFrame.h"

using namespace live::engine;
using enginetest::record;

namespace {

constexpr double kTick = 0.002;
constexpr std::uint64_t kFrame = 40000;  // 25 fps

// Runs the pacer on a 2 ms tick, feeding frames at their arrival times, and
// keeps the time each frame left.
struct Sim {
    FramePacer pacer;
    double now = 100.0;
    std::multimap<double, std::pair<std::uint8_t, std::uint64_t>> arrivals;  // time -> type, pts
    std::map<std::uint64_t, double> videoOut, audioOut;
    std::vector<std::uint64_t> videoOrder;

    explicit Sim(FramePacer::Options o = {}) : pacer(o) {}
    void arrive(double at, std::uint8_t type, std::uint64_t pts) { arrivals.emplace(at, std::make_pair(type, pts)); }
    void runUntil(double end) {
        while (now < end) {
            while (!arrivals.empty() && arrivals.begin()->first <= now) {
                auto [type, pts] = arrivals.begin()->second;
                pacer.push(type, record(pts, {1, 2, 3}), now);
                arrivals.erase(arrivals.begin());
            }
            const auto r = pacer.tick(now);
            if (r.video) {
                videoOut[r.videoPTS] = now;
                videoOrder.push_back(r.videoPTS);
            }
            if (r.audio) audioOut[r.audioPTS] = now;
            now += kTick;
        }
    }
};

TEST(FramePacerTest, FirstTwoFramesLeaveAtOnceThenFramesKeepTheirTimes) {
    Sim s;
    for (int i = 0; i < 50; ++i)
        s.arrive(100.0, i % 25 ? kMediaFrameVideo : kMediaFrameKeyVideo, 5'000'000 + i * kFrame);
    s.runUntil(103.0);
    ASSERT_EQ(s.videoOut.size(), 50u);
    const double first = s.videoOut[5'000'000];
    const double second = s.videoOut[5'000'000 + kFrame];
    EXPECT_NEAR(second - first, kTick, 1e-9);  // not 40 ms later
    for (int i = 2; i < 50; ++i) {
        const double due = second + double((i - 1) * kFrame) / 1e6;
        const double out = s.videoOut[5'000'000 + i * kFrame];
        EXPECT_GE(out, due - 0.001 - 1e-9) << i;  // up to 999 us early
        EXPECT_LE(out, due + kTick + 1e-9) << i;  // within a tick of its time
    }
}

TEST(FramePacerTest, SoundWaitsForTheSecondVideoFrame) {
    Sim s;
    for (int i = 0; i < 10; ++i) s.arrive(100.0, kMediaFrameAudio, 5'000'000 + i * 23220);
    s.arrive(100.0, kMediaFrameKeyVideo, 5'000'000);
    s.runUntil(100.5);
    EXPECT_TRUE(s.audioOut.empty());  // one video frame: nothing reaches the sound
    EXPECT_FALSE(s.pacer.isReadyForAudio());
    s.arrive(100.5, kMediaFrameVideo, 5'000'000 + kFrame);
    s.runUntil(101.0);
    ASSERT_FALSE(s.audioOut.empty());
    // Sound behind the picture leaves one frame per tick until it catches up.
    EXPECT_NEAR(s.audioOut[5'000'000 + 23220] - s.audioOut[5'000'000], kTick, 1e-9);
}

TEST(FramePacerTest, AStallIsMadeUpInsteadOfAddingToTheDelay) {
    Sim s;
    // Frames arrive in real time, but the connection stalls for 300 ms after
    // frame 9: everything sent meanwhile comes at once when it recovers.
    const double recovered = 100.0 + 10 * 0.04 + 0.3;
    for (int i = 0; i < 40; ++i) {
        const double sent = 100.0 + i * 0.04;
        s.arrive(i >= 10 ? std::max(sent, recovered) : sent, i ? kMediaFrameVideo : kMediaFrameKeyVideo, i * kFrame);
    }
    s.runUntil(102.5);
    ASSERT_EQ(s.videoOut.size(), 40u);
    const double anchor = s.videoOut[kFrame];
    // After the stall every frame is back at its own time, not 300 ms late.
    for (int i = 20; i < 40; ++i) {
        const double due = anchor + double((i - 1) * kFrame) / 1e6;
        EXPECT_NEAR(s.videoOut[std::uint64_t(i) * kFrame], due, kTick + 0.001) << i;
    }
    // The late ones left one per tick as they came.
    EXPECT_NEAR(s.videoOut[11 * kFrame] - s.videoOut[10 * kFrame], kTick, 1e-9);
}

TEST(FramePacerTest, PtsJumpsStartANewAnchor) {
    Sim s;
    for (int i = 0; i < 5; ++i) s.arrive(100.0, kMediaFrameVideo, 10'000'000 + i * kFrame);
    s.arrive(100.0, kMediaFrameKeyVideo, 1'000'000);  // backwards
    s.arrive(100.0, kMediaFrameVideo, 1'000'000 + kFrame);
    s.arrive(100.0, kMediaFrameVideo, 900'000'000);  // far ahead
    s.arrive(100.0, kMediaFrameVideo, 900'000'000 + kFrame);
    s.runUntil(101.0);
    ASSERT_EQ(s.videoOut.size(), 9u);
    const double back = s.videoOut[1'000'000];
    EXPECT_NEAR(back - s.videoOut[10'000'000 + 4 * kFrame], kTick, 1e-9);  // at the next tick
    EXPECT_NEAR(s.videoOut[1'000'000 + kFrame] - back, 0.04, kTick + 0.001);
    const double ahead = s.videoOut[900'000'000];
    EXPECT_LT(ahead - s.videoOut[1'000'000 + kFrame], 0.05);  // not 15 minutes later
    EXPECT_NEAR(s.videoOut[900'000'000 + kFrame] - ahead, 0.04, kTick + 0.001);
    EXPECT_EQ(s.videoOrder.front(), 10'000'000u);
}

TEST(FramePacerTest, CatchingUpDrainsAStandingQueue) {
    // A viewer joins on a burst of the last second, then frames come live.
    auto run = [](bool catchUp) {
        FramePacer::Options o;
        o.catchUp = catchUp;
        Sim s(o);
        for (int i = 0; i < 25; ++i) s.arrive(100.0, i ? kMediaFrameVideo : kMediaFrameKeyVideo, i * kFrame);
        for (int i = 25; i < 250; ++i) s.arrive(100.0 + (i - 24) * 0.04, kMediaFrameVideo, i * kFrame);
        s.runUntil(110.0);
        // How long the last frames waited after they came.
        double worst = 0;
        for (int i = 200; i < 250; ++i)
            worst = std::max(worst, s.videoOut[std::uint64_t(i) * kFrame] - (100.0 + (i - 24) * 0.04));
        return std::make_pair(worst, s.videoOut.size());
    };
    const auto [standing, countA] = run(false);
    const auto [caughtUp, countB] = run(true);
    EXPECT_EQ(countA, 250u);
    EXPECT_EQ(countB, 250u);
    EXPECT_GT(standing, 0.9);  // the burst's second stays in the queue for good
    EXPECT_LT(caughtUp, 0.1);  // drained back to the live picture
}

TEST(FramePacerTest, FullVideoQueuesDropUpToTheNextKeyFrame) {
    FramePacer::Options o;
    o.maxFrames = 10;
    FramePacer p(o);
    auto push = [&](std::uint8_t type, std::uint64_t i) { return p.push(type, record(i * kFrame, {0}), 0); };
    for (std::uint64_t i = 0; i < 10; ++i) push(i == 0 || i == 6 ? kMediaFrameKeyVideo : kMediaFrameVideo, i);
    EXPECT_EQ(p.videoCount(), 10u);
    EXPECT_FALSE(p.hasRoom());
    push(kMediaFrameVideo, 10);  // over: frames 0 to 5 go, the queue starts at key frame 6
    EXPECT_EQ(p.videoCount(), 5u);
    EXPECT_EQ(p.droppedFrames(), 6u);
    EXPECT_EQ(p.tick(0).videoPTS, 6 * kFrame);

    // No key frame left to start from: everything goes, and only a key frame is taken next.
    FramePacer q(o);
    for (std::uint64_t i = 0; i < 11; ++i) q.push(i == 0 ? kMediaFrameKeyVideo : kMediaFrameVideo, record(i, {0}), 0);
    EXPECT_EQ(q.videoCount(), 0u);
    EXPECT_FALSE(q.push(kMediaFrameVideo, record(20, {0}), 0));
    EXPECT_TRUE(q.push(kMediaFrameKeyVideo, record(21, {0}), 0));
    EXPECT_TRUE(q.push(kMediaFrameVideo, record(22, {0}), 0));
    EXPECT_EQ(q.videoCount(), 2u);
}

TEST(FramePacerTest, SoundAndBytesAreBoundedToo) {
    FramePacer::Options o;
    o.maxFrames = 4;
    o.maxBytes = 100 * 1024 * 1024;
    FramePacer p(o);
    for (std::uint64_t i = 0; i < 6; ++i) p.push(kMediaFrameAudio, record(i), 0);
    EXPECT_EQ(p.audioCount(), 4u);  // the oldest two went
    p.push(kMediaFrameKeyVideo, record(0), 0);
    p.push(kMediaFrameVideo, record(kFrame), 0);
    p.tick(0);
    EXPECT_EQ(p.tick(0).audioPTS, 2u);  // with the second video frame

    FramePacer::Options b;
    b.maxBytes = 3 * kMaxFrameRead - 1;
    FramePacer big(b);
    const platform::Bytes payload(kMaxFramePayload, 0);
    EXPECT_TRUE(big.hasRoom());
    big.push(kMediaFrameKeyVideo, record(0, payload), 0);
    big.push(kMediaFrameVideo, record(1, payload), 0);
    EXPECT_FALSE(big.hasRoom());  // a third one of the largest size would not fit
    big.push(kMediaFrameKeyVideo, record(2, payload), 0);
    big.push(kMediaFrameVideo, record(3, payload), 0);
    EXPECT_LE(big.bytes(), b.maxBytes);
    EXPECT_EQ(big.tick(0).videoPTS, 2u);

    EXPECT_FALSE(p.push(kMediaFrameVideo, std::make_shared<const platform::Bytes>(7, 0), 0));  // shorter than a pts
    EXPECT_FALSE(p.push(13, record(5), 0));
    p.reset();
    EXPECT_EQ(p.videoCount() + p.audioCount() + p.bytes(), 0u);
}

}  // namespace
