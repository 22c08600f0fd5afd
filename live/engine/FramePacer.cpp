/*
 * Implements the pacer's two queues and their clocks. push reads the pts from each record, adds
 * its size to the shared byte count and trims the queues; tick releases at most one head frame per
 * queue, re-anchoring a clock at the start, on a backward pts or on a jump. Video arrivals also
 * feed the catch-up window, which shifts anchors earlier rather than dropping frames. bytes_ is
 * the sum of all queued record sizes, so every pop or erase subtracts the size it removes.
 */
#include "live/engine/FramePacer.h"

#include <algorithm>
#include <limits>

#include "live/engine/MediaFrame.h"

namespace live::engine {

// Saturates the distance at half of int64's range so the unsigned difference converts without
// overflow. Example: anchor pts 1,000,000, pts 1,500,000, 0.2 s since the anchor: 500,000 −
// 200,000 = 300,000 µs lead.
std::int64_t FramePacer::Clock::lead(std::uint64_t pts, double now) const {
    constexpr std::uint64_t kFar = std::uint64_t(std::numeric_limits<std::int64_t>::max() / 2);
    const std::int64_t elapsed = std::int64_t((now - anchorTime) * 1e6);
    std::int64_t ahead;
    if (pts >= anchorPTS)
        ahead = pts - anchorPTS > kFar ? std::int64_t(kFar) : std::int64_t(pts - anchorPTS);
    else
        ahead = anchorPTS - pts > kFar ? -std::int64_t(kFar) : -std::int64_t(anchorPTS - pts);
    return ahead - elapsed;
}

FramePacer::FramePacer(Options options) : options_(options) {}

void FramePacer::reset() {
    video_.clear();
    audio_.clear();
    bytes_ = 0;
    waitForKey_ = false;
    videoReleased_ = 0;
    // All ones stands above every pts until the first release sets it.
    lastVideoPTS_ = ~std::uint64_t(0);
    secondFrameDisplayed_ = false;
    readyPlayAudio_ = false;
    videoClock_ = {};
    audioReleased_ = 0;
    lastAudioPTS_ = ~std::uint64_t(0);
    audioClock_ = {};
    windowStart_ = -1;
}

bool FramePacer::push(std::uint8_t type, FrameRecord record, double now) {
    // A null record or one too short for its pts is refused before anything is counted.
    const auto pts = record ? recordPTS(*record) : std::nullopt;
    if (!pts) return false;
    const std::size_t size = record->size();
    if (type == kMediaFrameAudio) {
        audio_.push_back({type, *pts, std::move(record)});
    } else if (type == kMediaFrameVideo || type == kMediaFrameKeyVideo) {
        // After a drop emptied the video queue, only a key frame may restart it, so decoding never
        // begins mid-group.
        if (waitForKey_ && type != kMediaFrameKeyVideo) {
            ++dropped_;
            return false;
        }
        waitForKey_ = false;
        noteVideoArrival(*pts, now);
        video_.push_back({type, *pts, std::move(record)});
    } else {
        return false;
    }
    bytes_ += size;
    enforceBounds();
    return true;
}

void FramePacer::noteVideoArrival(std::uint64_t pts, double now) {
    // The window runs only once the video clock is anchored at the second frame; slack is how many
    // seconds this frame would wait.
    if (!options_.catchUp || !secondFrameDisplayed_) return;
    const double slack = double(videoClock_.lead(pts, now)) / 1e6;
    if (windowStart_ < 0) {
        windowStart_ = now;
        windowMinSlack_ = slack;
        return;
    }
    windowMinSlack_ = std::min(windowMinSlack_, slack);
    // After kCatchUpWindow seconds, if even the least-waiting arrival waited over
    // kMaxStandingDelay, anchors move earlier to keep only kKeptDelay: a minimum slack of 0.5 s
    // shifts them 0.46 s. Audio's anchor moves only once audio has a clock.
    if (now - windowStart_ < kCatchUpWindow) return;
    if (windowMinSlack_ > kMaxStandingDelay) {
        const double shift = windowMinSlack_ - kKeptDelay;
        videoClock_.anchorTime -= shift;
        if (audioReleased_ > 0) audioClock_.anchorTime -= shift;
    }
    windowStart_ = -1;
}

// The search starts one past the head, so a key frame at the head is dropped too; with no later
// key frame the whole queue goes and waitForKey_ is set.
void FramePacer::dropVideoHead() {
    auto key =
        std::find_if(video_.begin() + 1, video_.end(), [](const Item& i) { return i.type == kMediaFrameKeyVideo; });
    if (key == video_.end()) waitForKey_ = true;
    for (auto it = video_.begin(); it != key; ++it) {
        bytes_ -= it->record->size();
        ++dropped_;
    }
    video_.erase(video_.begin(), key);
}

// Frame bounds first, then bytes, taking video before audio; each dropVideoHead removes at least
// the head, so every loop ends.
void FramePacer::enforceBounds() {
    while (video_.size() > options_.maxFrames) dropVideoHead();
    while (audio_.size() > options_.maxFrames) {
        bytes_ -= audio_.front().record->size();
        audio_.pop_front();
        ++dropped_;
    }
    while (bytes_ > options_.maxBytes) {
        if (!video_.empty()) {
            dropVideoHead();
        } else {
            bytes_ -= audio_.front().record->size();
            audio_.pop_front();
            ++dropped_;
        }
    }
}

bool FramePacer::hasRoom() const {
    // kMaxFrameRead stands for the largest frame the socket will read, the worst case for the next
    // push.
    return video_.size() < options_.maxFrames && audio_.size() < options_.maxFrames &&
           bytes_ + kMaxFrameRead <= options_.maxBytes;
}

FramePacer::Released FramePacer::tick(double now) {
    Released r;
    if (!video_.empty()) {
        const Item& f = video_.front();
        bool release = false, anchor = false;
        // Case order: first frame, second frame (which also opens audio), backward pts, then the
        // clock. Example: lead 500 µs releases, 1,500 µs waits, 3,000,000 µs releases at once and
        // re-anchors.
        if (videoReleased_ == 0) {
            release = anchor = true;
            secondFrameDisplayed_ = readyPlayAudio_ = false;
        } else if (!secondFrameDisplayed_) {
            release = anchor = true;
            secondFrameDisplayed_ = readyPlayAudio_ = true;
        } else if (f.pts < lastVideoPTS_) {
            release = anchor = true;
        } else {
            const std::int64_t lead = videoClock_.lead(f.pts, now);
            release = lead <= kEarlyMicros || lead > kMaxLeadMicros;
            anchor = lead > kMaxLeadMicros;
        }
        if (release) {
            if (anchor) {
                videoClock_ = {f.pts, now};
                // A new anchor restarts the catch-up window, since slack measured against the old
                // anchor no longer applies.
                windowStart_ = -1;
            }
            lastVideoPTS_ = f.pts;
            r.video = f.record;
            r.videoPTS = f.pts;
            bytes_ -= f.record->size();
            video_.pop_front();
            ++videoReleased_;
        }
    }
    if (readyPlayAudio_ && !audio_.empty()) {
        const Item& f = audio_.front();
        bool release = false, anchor = false;
        // A first or backward audio frame anchors the audio clock at once.
        if (audioReleased_ == 0 || f.pts < lastAudioPTS_) {
            release = anchor = true;
        } else {
            const std::int64_t lead = audioClock_.lead(f.pts, now);
            // Audio at or behind the last video pts also leaves, but a jump re-anchors only when
            // the frame is ahead of the picture, so catching up keeps the audio clock.
            release = lead <= kEarlyMicros || f.pts <= lastVideoPTS_ || lead > kMaxLeadMicros;
            anchor = lead > kMaxLeadMicros && f.pts > lastVideoPTS_;
        }
        if (release) {
            if (anchor) audioClock_ = {f.pts, now};
            lastAudioPTS_ = f.pts;
            r.audio = f.record;
            r.audioPTS = f.pts;
            bytes_ -= f.record->size();
            audio_.pop_front();
            ++audioReleased_;
        }
    }
    return r;
}

}  // namespace live::engine
