/*
 * Turns a cached clip and sound into what the media and replay servers send. makeProgramme makes
 * or reads back an H.264 clip and AAC frames through ClipCache and wraps each as a shared payload.
 * recordingFrames then interleaves those payloads by time into one stream. frameHeader prefixes
 * each payload on the wire.
 */
#include "testbed/BroadcastMedia.h"

#include "testbed/LiveWire.h"
#include "testbed/MediaClips.h"

namespace testbed::media {

// Layout: one type byte, then the length in 4 little-endian bytes, then pts in 8 little-endian
// bytes, 13 in all.
std::string frameHeader(std::uint8_t type, std::uint32_t length, std::uint64_t pts) {
    std::string h;
    h.reserve(13);
    h.push_back(char(type));
    for (int i = 0; i < 4; ++i) h.push_back(char((length >> (8 * i)) & 0xff));
    for (int i = 0; i < 8; ++i) h.push_back(char((pts >> (8 * i)) & 0xff));
    return h;
}

// Integer µs, rounded down: at 25 fps, picture 3 lies at 3·1,000,000/25 = 120,000 µs.
std::uint64_t Programme::videoOffset(std::int64_t picture) const {
    return std::uint64_t(picture) * 1'000'000u / std::uint64_t(fps);
}

// Each AAC frame spans kAacFrameSamples samples at kAacSampleRate, so frame n starts n frames of
// samples in.
std::uint64_t Programme::audioOffset(std::int64_t frame) {
    return std::uint64_t(frame) * kAacFrameSamples * 1'000'000u / kAacSampleRate;
}

std::shared_ptr<const Programme> makeProgramme(ClipCache& cache, int width, int height, int fps, int pictures,
                                               std::string* error) {
    ClipSpec spec;
    spec.width = width;
    spec.height = height;
    spec.fps = fps;
    spec.frames = pictures;
    // A key frame once per second of pictures.
    spec.keyInterval = fps;
    if (!spec.valid()) {
        if (error) *error = "picture size, rate or count out of range";
        return nullptr;
    }
    // Sound frames enough to cover the last picture.
    const std::int64_t samples = (std::int64_t(pictures) * kAacSampleRate + fps - 1) / fps;
    AacSpec sound;
    sound.frames = int((samples + kAacFrameSamples - 1) / kAacFrameSamples);
    auto clip = cache.h264(spec, error);
    if (!clip) return nullptr;
    auto aac = cache.aac(sound, error);
    if (!aac) return nullptr;

    auto p = std::make_shared<Programme>();
    p->width = width;
    p->height = height;
    p->fps = fps;
    for (const auto& f : clip->frames) {
        p->video.push_back(std::make_shared<const std::string>(mediaAccessUnit(f.bytes)));
        p->key.push_back(f.key);
    }
    for (const auto& f : aac->frames) p->audio.push_back(std::make_shared<const std::string>(adtsHeader(f.size()) + f));
    return p;
}

std::vector<BroadcastFrame> recordingFrames(const Programme& p, std::uint64_t firstPts) {
    std::vector<BroadcastFrame> out;
    out.reserve(p.video.size() + p.audio.size());
    const std::uint64_t end = p.videoOffset(std::int64_t(p.video.size()));
    std::size_t a = 0;
    for (std::size_t v = 0; v < p.video.size(); ++v) {
        const std::uint64_t at = p.videoOffset(std::int64_t(v));
        // Sound strictly earlier than the picture goes first, so at 25 fps sound at 40,000 µs
        // follows picture 1.
        for (; a < p.audio.size() && Programme::audioOffset(std::int64_t(a)) < at; ++a)
            out.push_back({livewire::kAudio, firstPts + Programme::audioOffset(std::int64_t(a)), p.audio[a]});
        out.push_back({std::uint8_t(p.key[v] ? livewire::kKeyFrame : livewire::kVideo), firstPts + at, p.video[v]});
    }
    // Trailing sound is cut at the end of the last picture's duration.
    for (; a < p.audio.size() && Programme::audioOffset(std::int64_t(a)) < end; ++a)
        out.push_back({livewire::kAudio, firstPts + Programme::audioOffset(std::int64_t(a)), p.audio[a]});
    return out;
}

}  // namespace testbed::media
