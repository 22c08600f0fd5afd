/*
 * Builds inputs for the push-side encoder tests and takes apart what comes back. picture and pcm
 * make sample buffers that carry a presentation time; KeepFrames gathers the delegate's callbacks
 * under one mutex; payloadOf and nalUnits split a gathered frame into its NAL units. Read
 * KeepFrames through count, copy and why, so that the lock is held; copy returns a snapshot.
 */
#pragma once
// What the push-side tests share: stamped NV12 pictures made the way the
// synthetic camera makes them, PCM sample buffers, a delegate that keeps the
// encoder's frames, and the NAL units of an Annex B payload.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "live/engine/HWEncoder.h"
#include "live/engine/MediaFrame.h"
#include "platform/media/CaptureStamp.h"
#include "platform/media/SampleBuffer.h"

namespace pushtest {

inline platform::media::SampleBufferRef picture(std::uint32_t number, double seconds, int width = 1280,
                                                int height = 720) {
    auto s = std::make_shared<platform::media::SampleBuffer>();
    s->type = platform::media::SampleBuffer::Type::Video;
    s->width = width;
    s->height = height;
    s->frameNumber = number;
    s->pts = platform::media::MediaTime::fromSeconds(seconds);
    // One plane of width*height luma plus half that again for chroma, all set to 128 (for
    // 1280x720: 921600 + 460800 = 1382400 bytes). The loop below then overwrites only the luma
    // plane, with values from 40 to 199 that shift with the frame number.
    s->data.assign(std::size_t(width) * height * 3 / 2, 128);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            s->data[std::size_t(y) * width + x] = std::uint8_t(40 + (x + 3 * y + number) % 160);
    // The stamp is drawn after the pattern so the pattern does not cover it; the millisecond value
    // is truncated, so 1.0019 s gives 1001.
    platform::media::stamp::drawNV12(s->data.data(), width, height, number, std::uint32_t(seconds * 1000));
    return s;
}

inline platform::media::SampleBufferRef pcm(std::size_t bytes, double seconds, int rate = 44100) {
    auto s = std::make_shared<platform::media::SampleBuffer>();
    s->type = platform::media::SampleBuffer::Type::Audio;
    s->sampleRate = rate;
    s->channels = 1;
    s->pts = platform::media::MediaTime::fromSeconds(seconds);
    s->data.resize(bytes);
    // 16-bit little-endian mono square wave: 50 samples at +3000, then 50 at -3000. If bytes is
    // odd, the last byte stays zero from resize.
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        const auto v = std::int16_t(3000 * ((i / 2) % 100 < 50 ? 1 : -1));
        s->data[i] = std::uint8_t(v & 0xFF);
        s->data[i + 1] = std::uint8_t((v >> 8) & 0xFF);
    }
    return s;
}

struct Frame {
    platform::Bytes bytes;
    double pts = 0;
    bool key = false;
};

struct KeepFrames : live::engine::AVEncoderDelegate {
    std::mutex m;
    std::vector<Frame> frames;
    std::atomic<int> failures{0};
    std::string reason;
    void avEncoderFrameDidEncode(live::engine::AVEncoder&, platform::Bytes frame, double pts, bool key) override {
        std::lock_guard lock(m);
        frames.push_back({std::move(frame), pts, key});
    }
    void avEncoderDidFail(live::engine::AVEncoder&, const std::string& why) override {
        std::lock_guard lock(m);
        reason = why;
        ++failures;
    }
    std::size_t count() {
        std::lock_guard lock(m);
        return frames.size();
    }
    std::vector<Frame> copy() {
        std::lock_guard lock(m);
        return frames;
    }
    std::string why() {
        std::lock_guard lock(m);
        return reason;
    }
};

// The NAL units between the start codes of an Annex B payload.
inline std::vector<platform::Bytes> nalUnits(std::span<const std::uint8_t> annexB) {
    std::vector<platform::Bytes> out;
    // start stays npos until the first start code, so any bytes before that code are dropped.
    std::size_t i = 0, start = std::string::npos;
    while (i + 3 <= annexB.size()) {
        if (annexB[i] == 0 && annexB[i + 1] == 0 && annexB[i + 2] == 1) {
            if (start != std::string::npos) {
                std::size_t end = i;
                while (end > start && annexB[end - 1] == 0) --end;
                out.emplace_back(annexB.begin() + std::ptrdiff_t(start), annexB.begin() + std::ptrdiff_t(end));
            }
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    if (start != std::string::npos && start < annexB.size())
        out.emplace_back(annexB.begin() + std::ptrdiff_t(start), annexB.end());
    return out;
}

// The payload of a media frame (after type, length and pts).
inline std::span<const std::uint8_t> payloadOf(const platform::Bytes& frame) {
    // 13 bytes: 1 for the type, 4 for the length and 8 for the pts, as frame() lays them out.
    return std::span<const std::uint8_t>(frame).subspan(13);
}

}  // namespace pushtest
