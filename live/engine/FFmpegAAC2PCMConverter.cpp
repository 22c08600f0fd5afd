/*
 * Decodes ADTS-framed AAC to signed 16-bit mono PCM at kOutputRate. The constructor finds the AAC
 * decoder, allocates one reusable frame and packet, and opens a context. decodeDataToData walks
 * the buffer frame by frame: decodeDataToFrame copies exactly one ADTS frame into the packet and
 * receives its samples into the shared srcFrame, setupSwrContext matches the resampler to that
 * frame, and swr_convert writes the chunk. State keeps the FFmpeg objects and the format the
 * resampler was built for, so it is rebuilt only when the stream changes.
 */
#include "live/engine/FFmpegAAC2PCMConverter.h"

#include <cstring>

#include "live/engine/MediaFrame.h"
#include "platform/media/FfmpegSupport.h"

namespace live::engine {

namespace ff = platform::media::ff;

struct FFmpegAAC2PCMConverter::State {
    const AVCodec* codec = nullptr;
    ff::CodecPtr context;
    ff::FramePtr srcFrame;
    ff::PacketPtr packet;
    ff::SwrPtr swr;
    // What the resampler was made for.
    int swrRate = 0;
    int swrFormat = -1;
    int swrChannels = 0;
};

FFmpegAAC2PCMConverter::FFmpegAAC2PCMConverter() : s_(std::make_unique<State>()) {
    ff::quietLogging();
    s_->codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    s_->srcFrame.reset(av_frame_alloc());
    s_->packet.reset(av_packet_alloc());
    setupDecoder();
}

FFmpegAAC2PCMConverter::~FFmpegAAC2PCMConverter() = default;

void FFmpegAAC2PCMConverter::setupDecoder() {
    // The old context is dropped first, so a failed open leaves none and decodeDataToFrame then
    // returns 0.
    s_->context.reset();
    if (!s_->codec) return;
    ff::CodecPtr c(avcodec_alloc_context3(s_->codec));
    if (!c) return;
    // The default layout replaces whatever the new context came with, giving 1 channel.
    av_channel_layout_uninit(&c->ch_layout);
    av_channel_layout_default(&c->ch_layout, 1);
    c->bits_per_coded_sample = 16;
    if (avcodec_open2(c.get(), s_->codec, nullptr) == 0) s_->context = std::move(c);
}

bool FFmpegAAC2PCMConverter::setupSwrContext() {
    const AVFrame* f = s_->srcFrame.get();
    const int channels = f->ch_layout.nb_channels;
    // Out-of-range values are refused before any resampler is built.
    if (f->sample_rate <= 0 || f->sample_rate > ff::kMaxSampleRate || channels <= 0 || channels > ff::kMaxAudioChannels)
        return false;
    // Reusing the resampler when nothing changed carries its held-back samples over into the next
    // frame.
    if (s_->swr && s_->swrRate == f->sample_rate && s_->swrFormat == f->format && s_->swrChannels == channels)
        return true;
    s_->swr.reset();
    AVChannelLayout in{}, out{};
    av_channel_layout_default(&in, channels);
    av_channel_layout_default(&out, 1);
    SwrContext* swr = nullptr;
    const int made = swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_S16, kOutputRate, &in, AVSampleFormat(f->format),
                                         f->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    // Owned before the check, so the context is freed when allocation or init fails.
    ff::SwrPtr owned(swr);
    if (made < 0 || !swr || swr_init(swr) < 0) return false;
    s_->swr = std::move(owned);
    s_->swrRate = f->sample_rate;
    s_->swrFormat = f->format;
    s_->swrChannels = channels;
    return true;
}

int FFmpegAAC2PCMConverter::decodeDataToFrame(std::span<const std::uint8_t> data, std::size_t start, AVFrame* result) {
    if (!s_->context || !result || start >= data.size()) return 0;
    const auto rest = data.subspan(start);
    const auto length = adtsFrameLength(rest);
    // Without a length there is no whole ADTS frame at `start`, and the call gives 0.
    if (!length) return 0;
    AVPacket* p = s_->packet.get();
    av_packet_unref(p);
    // The packet holds exactly this ADTS frame and none of the bytes after it.
    if (av_new_packet(p, int(*length)) < 0) return 0;
    std::memcpy(p->data, rest.data(), *length);
    AVCodecContext* c = s_->context.get();
    int ret = avcodec_send_packet(c, p);
    // The decoder still holds output, so those frames are received and thrown away, and the packet
    // is sent once more.
    if (ret == AVERROR(EAGAIN)) {
        av_frame_unref(result);
        while (avcodec_receive_frame(c, result) == 0) av_frame_unref(result);
        ret = avcodec_send_packet(c, p);
    }
    av_packet_unref(p);
    if (ret < 0) return 0;
    av_frame_unref(result);
    // The frame must come out of this same packet; no frame, or an empty one, counts as failure.
    if (avcodec_receive_frame(c, result) != 0 || result->nb_samples <= 0) return 0;
    return int(*length);
}

std::optional<FFmpegAAC2PCMConverter::PcmChunks> FFmpegAAC2PCMConverter::decodeDataToData(
    std::span<const std::uint8_t> data, std::size_t start) {
    if (start >= data.size()) return std::nullopt;
    // For example, ADTS frames of 300 and 310 bytes after start 8 take consumed from 0 to 300 to
    // 610, which equals total. Trailing bytes that form no ADTS frame make the whole call give
    // nothing.
    const std::size_t total = data.size() - start;
    std::size_t consumed = 0;
    PcmChunks chunks;
    AVFrame* frame = s_->srcFrame.get();
    while (consumed < total) {
        const int used = decodeDataToFrame(data, start + consumed, frame);
        if (used <= 0 || !setupSwrContext()) return std::nullopt;
        // Room for this frame at the output rate and what the resampler holds back.
        const std::int64_t capacity =
            av_rescale_rnd(swr_get_delay(s_->swr.get(), frame->sample_rate) + frame->nb_samples, kOutputRate,
                           frame->sample_rate, AV_ROUND_UP) +
            16;
        // Two bytes per mono S16 sample.
        platform::Bytes pcm(std::size_t(capacity) * 2);
        std::uint8_t* out[1] = {pcm.data()};
        const int got = swr_convert(s_->swr.get(), out, int(capacity),
                                    const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
        av_frame_unref(frame);
        if (got <= 0) return std::nullopt;
        // Trimmed to the samples the resampler produced.
        pcm.resize(std::size_t(got) * 2);
        chunks.push_back(std::move(pcm));
        consumed += std::size_t(used);
    }
    return chunks;
}

}  // namespace live::engine
