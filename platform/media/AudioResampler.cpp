/*
 * Wraps one libswresample context that turns decoded PCM of any FFmpeg sample format, channel
 * count and rate into interleaved signed 16-bit samples of a chosen AudioFormat. open() must
 * succeed before convert() or drain() will do anything. Each convert() appends to the caller's
 * vector, and drain() flushes what the context still holds once the input has ended.
 */
#include "platform/media/AudioResampler.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace platform::media::detail {

struct Resampler::State {
    SwrContext* swr = nullptr;
    int inRate = 0;
    AudioFormat out;
    ~State() { swr_free(&swr); }
};

Resampler::Resampler() = default;
Resampler::~Resampler() = default;

bool Resampler::open(int channels, int sampleFormat, int sampleRate, const AudioFormat& out) {
    // The old state is dropped first, so a failed open leaves the resampler closed and later
    // convert() calls return false.
    s_.reset();
    if (channels < 1 || sampleRate < 1 || !out.isValid()) return false;
    auto s = std::make_unique<State>();
    AVChannelLayout inLayout, outLayout;
    // Layouts come from the channel count alone: 1 gives mono, 2 gives stereo.
    av_channel_layout_default(&inLayout, channels);
    av_channel_layout_default(&outLayout, out.channels);
    int rc = swr_alloc_set_opts2(&s->swr, &outLayout, AV_SAMPLE_FMT_S16, static_cast<int>(out.sampleRate), &inLayout,
                                 static_cast<AVSampleFormat>(sampleFormat), sampleRate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (rc < 0 || swr_init(s->swr) < 0) return false;
    s->inRate = sampleRate;
    s->out = out;
    s_ = std::move(s);
    return true;
}

bool Resampler::convert(const std::uint8_t* const* planes, int frames, std::vector<std::int16_t>& out) {
    if (!s_ || frames < 0) return false;
    // An upper bound on the output frames for this input plus what the context has buffered. The
    // vector grows to that bound and is trimmed afterwards to what swr_convert actually wrote.
    int room = swr_get_out_samples(s_->swr, frames);
    if (room < 0) return false;
    if (room == 0) return true;
    std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(room) * static_cast<std::size_t>(s_->out.channels));
    auto* dst = reinterpret_cast<std::uint8_t*>(out.data() + at);
    int n = swr_convert(s_->swr, &dst, room, const_cast<const std::uint8_t**>(planes), frames);
    if (n < 0) {
        // On failure the vector goes back to its old length, so output appended by earlier calls
        // stays intact.
        out.resize(at);
        return false;
    }
    out.resize(at + static_cast<std::size_t>(n) * static_cast<std::size_t>(s_->out.channels));
    return true;
}

// Null planes with zero frames tell swr_convert to flush its buffered samples.
bool Resampler::drain(std::vector<std::int16_t>& out) { return convert(nullptr, 0, out); }

}  // namespace platform::media::detail
