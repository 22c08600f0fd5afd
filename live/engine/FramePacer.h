#pragma once
// The live and replay players' pacing: frames queue as they are read and leave
// by their timestamps on a fast tick, at most one video and one audio frame per
// tick.
//
// The first two video frames leave as soon as each reaches the head of its
// queue; from the second one on, video runs on a clock anchored at that frame:
// a frame leaves once its pts is due (or less than 1 ms early). The anchor
// stays, so a frame that comes late leaves at once and the ones after it are
// due at their own times again: time lost in a stall is made up instead of
// adding to the delay for good. A pts that goes backwards, or jumps more than
// kMaxLeadMicros ahead of the clock, starts a new anchor there.
//
// Audio waits for the second video frame, then runs on a clock of its own
// anchored at its first frame, and also leaves while its pts is not later than
// the last video frame's (sound that has fallen behind the picture catches up).
//
// With catch-up on (live broadcasts), a queue that stands, where every frame
// arriving over a window would wait more than kMaxStandingDelay, moves both
// anchors earlier so the backlog drains and the delay shrinks back: a viewer
// who joined on a burst of old frames ends up near the live picture.
//
// Both queues are bounded by frame count and bytes. Past a bound, old audio is
// dropped, and video is dropped from the head up to the next key frame (or
// entirely, and then nothing but a key frame is taken), so what is decoded
// next always starts on a key frame.
//
// Time is what the caller passes in (seconds of a monotonic clock).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "platform/foundation/Value.h"

namespace live::engine {

// What a client queues for one frame: its u64 pts, then its payload.
using FrameRecord = std::shared_ptr<const platform::Bytes>;

class FramePacer {
public:
    static constexpr std::int64_t kEarlyMicros = 999;
    static constexpr std::int64_t kMaxLeadMicros = 2'000'000;
    static constexpr double kCatchUpWindow = 2.0;
    static constexpr double kMaxStandingDelay = 0.2;
    static constexpr double kKeptDelay = 0.04;

    struct Options {
        std::size_t maxFrames = 2500;      // per queue
        std::size_t maxBytes = 64u << 20;  // both queues together
        bool catchUp = false;
    };

    explicit FramePacer(Options options);
    FramePacer() : FramePacer(Options{}) {}

    // Empty queues and a fresh pacing state.
    void reset();

    // Queues a frame of type 8 (audio), 9 or 10 (video, 10 a key frame) read at
    // `now`. False when it was not kept: a record shorter than its pts, another
    // type, or a video frame while the queue waits for a key frame.
    bool push(std::uint8_t type, FrameRecord record, double now);

    struct Released {
        FrameRecord video;
        FrameRecord audio;
        std::uint64_t videoPTS = 0;
        std::uint64_t audioPTS = 0;
    };
    Released tick(double now);

    std::size_t videoCount() const { return video_.size(); }
    std::size_t audioCount() const { return audio_.size(); }
    std::size_t bytes() const { return bytes_; }
    // Whether one more frame of any size fits without dropping anything (the
    // replayer stops reading until it does).
    bool hasRoom() const;
    bool isReadyForAudio() const { return readyPlayAudio_; }
    std::uint64_t lastVideoPTS() const { return lastVideoPTS_; }
    std::uint64_t droppedFrames() const { return dropped_; }

private:
    struct Item {
        std::uint8_t type = 0;
        std::uint64_t pts = 0;
        FrameRecord record;
    };
    struct Clock {
        std::uint64_t anchorPTS = 0;
        double anchorTime = 0;
        // Microseconds the pts is ahead of the clock at `now` (negative: late).
        std::int64_t lead(std::uint64_t pts, double now) const;
    };

    void enforceBounds();
    void dropVideoHead();
    void noteVideoArrival(std::uint64_t pts, double now);

    Options options_;
    std::deque<Item> video_, audio_;
    std::size_t bytes_ = 0;
    bool waitForKey_ = false;
    std::uint64_t dropped_ = 0;

    std::uint64_t videoReleased_ = 0;
    std::uint64_t lastVideoPTS_ = ~std::uint64_t(0);
    bool secondFrameDisplayed_ = false;
    bool readyPlayAudio_ = false;
    Clock videoClock_;

    std::uint64_t audioReleased_ = 0;
    std::uint64_t lastAudioPTS_ = ~std::uint64_t(0);
    Clock audioClock_;

    double windowStart_ = -1;
    double windowMinSlack_ = 0;
};

}  // namespace live::engine
