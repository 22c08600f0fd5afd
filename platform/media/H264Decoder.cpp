#include "platform/media/H264Decoder.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/media/FfmpegSupport.h"

namespace platform::media {

struct H264Decoder::State {
    const AVCodec* codec = nullptr;
    ff::CodecPtr context;
    ff::PacketPtr packet;
    ff::FramePtr spare;  // receives each picture before it moves to the caller's
    // The bytes handed to the decoder, padded; kept from packet to packet, since
    // a decoder on one thread lets go of each packet before the next.
    AVBufferRef* input = nullptr;
    ~State() { av_buffer_unref(&input); }
};

namespace {
// Most frames of a camera fit; a larger one makes the buffer grow to it.
constexpr std::size_t kInitialInputBytes = 256 * 1024;
}  // namespace

H264Decoder::H264Decoder() : s_(std::make_unique<State>()) {
    ff::quietLogging();
    s_->codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    s_->packet.reset(av_packet_alloc());
    s_->spare.reset(av_frame_alloc());
}

H264Decoder::~H264Decoder() = default;

std::size_t H264Decoder::maxPacketBytes() { return std::size_t(INT_MAX) - AV_INPUT_BUFFER_PADDING_SIZE; }

bool H264Decoder::isOpen() const { return s_->context != nullptr; }

void H264Decoder::close() { s_->context.reset(); }

bool H264Decoder::open(const Options& options) {
    close();
    options_ = options;
    if (!s_->codec) return false;
    ff::CodecPtr c(avcodec_alloc_context3(s_->codec));
    if (!c) return false;
    if (options.width != 0 || options.height != 0) {
        c->width = int(std::min<std::uint64_t>(options.width, ff::kMaxVideoSide));
        c->height = int(std::min<std::uint64_t>(options.height, ff::kMaxVideoSide));
        c->pix_fmt = AV_PIX_FMT_YUV420P;
    }
    // One packet, one picture, in order: no frame threads holding pictures back.
    c->thread_count = 1;
    if (avcodec_open2(c.get(), s_->codec, nullptr) < 0) return false;
    s_->context = std::move(c);
    return true;
}

bool H264Decoder::decode(std::span<const std::uint8_t> bytes, AVFrame* picture) {
    AVCodecContext* c = s_->context.get();
    AVPacket* packet = s_->packet.get();
    AVFrame* spare = s_->spare.get();
    if (!c || !packet || !spare || !picture) return false;
    // A size from outside, bounded before FFmpeg's int sizes see it.
    if (bytes.size() > maxPacketBytes()) return false;
    av_packet_unref(packet);
    // The decoder reads a little past the end of what it is given: a packet
    // carries zeroed padding behind its bytes.
    const std::size_t need = bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE;
    AVBufferRef*& input = s_->input;
    if (!input || std::size_t(input->size) < need || !av_buffer_is_writable(input)) {
        av_buffer_unref(&input);
        input = av_buffer_alloc(std::max(need, kInitialInputBytes));
        if (!input) return false;
    }
    if (!bytes.empty()) std::memcpy(input->data, bytes.data(), bytes.size());
    std::memset(input->data + bytes.size(), 0, AV_INPUT_BUFFER_PADDING_SIZE);
    packet->buf = av_buffer_ref(input);
    if (!packet->buf) return false;
    packet->data = input->data;
    packet->size = int(bytes.size());
    ++packetsSent_;
    int rc = avcodec_send_packet(c, packet);
    if (rc == AVERROR(EAGAIN)) {
        // Pictures still waiting from before: out of order now, dropped.
        while (avcodec_receive_frame(c, spare) == 0) av_frame_unref(spare);
        rc = avcodec_send_packet(c, packet);
    }
    av_packet_unref(packet);
    if (rc < 0) return false;
    av_frame_unref(picture);
    bool got = false;
    // One packet, one picture: should more come, one is kept, the others dropped.
    while (avcodec_receive_frame(c, spare) == 0) {
        if (!got || options_.keepNewestPicture) {
            av_frame_unref(picture);
            av_frame_move_ref(picture, spare);
        } else {
            av_frame_unref(spare);
        }
        got = true;
    }
    if (got && options_.dropDamagedPictures &&
        (picture->decode_error_flags != 0 || (picture->flags & AV_FRAME_FLAG_CORRUPT))) {
        av_frame_unref(picture);
        got = false;
    }
    return got;
}

}  // namespace platform::media
