/*
 * Turns mono 16-bit PCM into AAC media frames with ADTS headers. convertWithSampleBuffer gathers
 * input into fixed kChunkBytes chunks, and convertWithAudioBufferList resamples each chunk to
 * planar float at kOutputRate, queues it in an audio FIFO, and feeds the encoder one frame_size
 * block at a time. State owns the five FFmpeg objects and frees them together.
 * createAudioConverter builds all of them for one input rate and is rerun when the rate changes.
 */
#include "live/engine/PCM2AACConverter.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "live/engine/MediaFrame.h"

namespace live::engine {

struct PCM2AACConverter::State {
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;

    ~State() { clear(); }
    // The FFmpeg free calls take the pointer's address and null it. The FIFO is reset by hand, so
    // after clear() ready() is false.
    void clear() {
        avcodec_free_context(&codec);
        swr_free(&swr);
        if (fifo) av_audio_fifo_free(fifo);
        fifo = nullptr;
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
    bool ready() const { return codec && swr && fifo && frame && packet; }
};

PCM2AACConverter::PCM2AACConverter() : s_(std::make_unique<State>()) {}
PCM2AACConverter::~PCM2AACConverter() = default;

std::array<std::uint8_t, 7> PCM2AACConverter::getADTSDataWithPacketLength(std::size_t aacBytes) {
    // A length the field cannot hold yields an array of zeros rather than a header. The encoder
    // loop below passes only lengths in range.
    return adtsHeader(aacBytes).value_or(std::array<std::uint8_t, 7>{});
}

std::size_t PCM2AACConverter::getDataLengthWithADTS(std::span<const std::uint8_t, 7> header) {
    // Reverses adtsHeader's packing and returns the header-inclusive length: 0x40, 0x19, 0xFF
    // gives 0 + 200 + 7 = 207.
    return std::size_t(header[3] - 0x40) * 2048 + std::size_t(header[4]) * 8 + std::size_t(header[5]) / 32;
}

bool PCM2AACConverter::createAudioConverter(int inputRate) {
    // Everything is cleared and inputRate_ zeroed first, so a failed rebuild leaves the converter
    // not ready. The encoder is mono planar float at kOutputRate, and the resampler maps mono S16
    // at inputRate to it.
    s_->clear();
    inputRate_ = 0;
    if (inputRate < 1000 || inputRate > 384000) return false;
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac) return false;
    State& s = *s_;
    s.codec = avcodec_alloc_context3(aac);
    if (!s.codec) return false;
    s.codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    s.codec->sample_rate = kOutputRate;
    av_channel_layout_default(&s.codec->ch_layout, 1);
    s.codec->bit_rate = kBitRate;
    s.codec->profile = FF_PROFILE_AAC_LOW;
    s.codec->time_base = AVRational{1, kOutputRate};
    AVChannelLayout mono;
    av_channel_layout_default(&mono, 1);
    if (avcodec_open2(s.codec, aac, nullptr) < 0 ||
        swr_alloc_set_opts2(&s.swr, &mono, AV_SAMPLE_FMT_FLTP, kOutputRate, &mono, AV_SAMPLE_FMT_S16, inputRate, 0,
                            nullptr) < 0 ||
        swr_init(s.swr) < 0) {
        s.clear();
        return false;
    }
    s.fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 1, 4096);
    s.frame = av_frame_alloc();
    s.packet = av_packet_alloc();
    if (!s.ready()) {
        s.clear();
        return false;
    }
    s.frame->format = AV_SAMPLE_FMT_FLTP;
    s.frame->sample_rate = kOutputRate;
    av_channel_layout_copy(&s.frame->ch_layout, &s.codec->ch_layout);
    // An encoder that reports no frame size gets 1024 samples per frame.
    s.frame->nb_samples = s.codec->frame_size > 0 ? s.codec->frame_size : 1024;
    if (av_frame_get_buffer(s.frame, 0) < 0) {
        s.clear();
        return false;
    }
    // The encoder answers a frame late; one frame of silence first makes each
    // chunk answer with its own.
    av_samples_set_silence(s.frame->data, 0, s.frame->nb_samples, 1, AV_SAMPLE_FMT_FLTP);
    // Starting at -nb_samples means the first real frame, after += frameSize, carries pts 0. The
    // priming packets drained below are discarded.
    s.frame->pts = -s.frame->nb_samples;
    if (avcodec_send_frame(s.codec, s.frame) < 0) {
        s.clear();
        return false;
    }
    while (avcodec_receive_packet(s.codec, s.packet) >= 0) av_packet_unref(s.packet);
    inputRate_ = inputRate;
    return true;
}

std::vector<platform::Bytes> PCM2AACConverter::convertWithSampleBuffer(const platform::media::SampleBufferRef& sample) {
    // Only non-empty, even-length mono audio of at most one chunk is accepted. A rate change
    // rebuilds the converter and discards held bytes.
    if (!sample || !sample->isAudio() || sample->channels != 1 || sample->data.empty() ||
        sample->data.size() > kChunkBytes || sample->data.size() % 2 != 0)
        return {};
    if (!s_->ready() || inputRate_ != sample->sampleRate) {
        held_ = 0;
        if (!createAudioConverter(sample->sampleRate)) return {};
    }
    const double pts = sample->pts.seconds();
    const std::uint8_t* bytes = sample->data.data();
    const std::size_t n = sample->data.size();
    // With held_ at kChunkBytes - 100 and n 300, 100 bytes complete the chunk and 200 are held.
    // Since n is at most kChunkBytes, one call completes at most one chunk, stamped with the pts
    // of the sample that completed it.
    if (held_ + n < kChunkBytes) {
        std::memcpy(heldPCM_.data() + held_, bytes, n);
        held_ += n;
        return {};
    }
    const std::size_t take = kChunkBytes - held_;
    std::memcpy(chunk_.data(), heldPCM_.data(), held_);
    std::memcpy(chunk_.data() + held_, bytes, take);
    held_ = n - take;
    std::memcpy(heldPCM_.data(), bytes + take, held_);
    return convertWithAudioBufferList(chunk_, pts);
}

std::vector<platform::Bytes> PCM2AACConverter::convertWithAudioBufferList(std::span<const std::uint8_t> chunk,
                                                                          double pts) {
    std::vector<platform::Bytes> out;
    State& s = *s_;
    if (!s.ready() || chunk.size() != kChunkBytes) return out;
    // S16 mono has 2 bytes per sample. swr_get_out_samples bounds the output, and the buffer keeps
    // at least one element.
    const int inFrames = int(chunk.size() / 2);
    const int outMax = swr_get_out_samples(s.swr, inFrames);
    std::vector<float> resampled(std::size_t(std::max(outMax, 1)));
    std::uint8_t* outPlanes[1] = {reinterpret_cast<std::uint8_t*>(resampled.data())};
    const std::uint8_t* inPlanes[1] = {chunk.data()};
    const int got = swr_convert(s.swr, outPlanes, outMax, inPlanes, inFrames);
    if (got < 0) return out;
    if (got > 0 && av_audio_fifo_write(s.fifo, reinterpret_cast<void**>(outPlanes), got) < got) return out;
    const int frameSize = s.frame->nb_samples;
    // Only whole encoder frames leave the FIFO, and leftover samples wait for the next chunk.
    while (av_audio_fifo_size(s.fifo) >= frameSize) {
        if (av_frame_make_writable(s.frame) < 0) return out;
        av_audio_fifo_read(s.fifo, reinterpret_cast<void**>(s.frame->data), frameSize);
        s.frame->pts += frameSize;
        if (avcodec_send_frame(s.codec, s.frame) < 0) return out;
        while (avcodec_receive_packet(s.codec, s.packet) >= 0) {
            const std::size_t a = std::size_t(s.packet->size);
            // Packets that ADTS cannot frame are dropped. The reserve is a + 20: 5 header, 8 pts
            // and 7 ADTS bytes. Every frame from one chunk shares the chunk's pts, in
            // microseconds, clamped at 0.
            if (a > 0 && a <= kMaxAdtsFrame - kAdtsHeaderSize) {
                platform::Bytes frame;
                frame.reserve(a + 20);
                const auto adts = getADTSDataWithPacketLength(a);
                platform::Bytes payload(adts.begin(), adts.end());
                payload.insert(payload.end(), s.packet->data, s.packet->data + a);
                appendMediaFrame(frame, kMediaFrameAudio, std::uint64_t(std::max(0.0, pts) * 1000000.0), payload);
                out.push_back(std::move(frame));
            }
            av_packet_unref(s.packet);
        }
    }
    return out;
}

}  // namespace live::engine
