#include "chat/SpeexCodec.h"

#include <speex/speex.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace chat {

struct SpeexCodec::State {
    SpeexBits encodeSpeexBits{};
    SpeexBits decodeSpeexBits{};
    void* encodeState = nullptr;
    void* decodeState = nullptr;
    std::array<char, kMaxFrameBytes> work{};  // input of the decoder
};

SpeexCodec::SpeexCodec() = default;

SpeexCodec::~SpeexCodec() { close(); }

void SpeexCodec::open(int quality) {
    if (quality < 1 || quality > 10) return;
    if (codecOpenedTimes_++ > 0) return;

    auto s = std::make_unique<State>();
    speex_bits_init(&s->encodeSpeexBits);
    speex_bits_init(&s->decodeSpeexBits);
    s->encodeState = speex_encoder_init(&speex_nb_mode);
    s->decodeState = speex_decoder_init(&speex_nb_mode);
    // Constant bit rate: quality is the only request made of the encoder.
    speex_encoder_ctl(s->encodeState, SPEEX_SET_QUALITY, &quality);
    speex_encoder_ctl(s->encodeState, SPEEX_GET_FRAME_SIZE, &encodeFrameSize_);
    speex_decoder_ctl(s->decodeState, SPEEX_GET_FRAME_SIZE, &decodeFrameSize_);
    state_ = std::move(s);
}

void SpeexCodec::close() {
    if (codecOpenedTimes_ == 0) return;
    if (--codecOpenedTimes_ > 0) return;
    speex_bits_destroy(&state_->encodeSpeexBits);
    speex_bits_destroy(&state_->decodeSpeexBits);
    speex_encoder_destroy(state_->encodeState);
    speex_decoder_destroy(state_->decodeState);
    state_.reset();
}

std::optional<platform::Bytes> SpeexCodec::encode(const std::int16_t* samples, int length) {
    if (codecOpenedTimes_ == 0) return std::nullopt;
    platform::Bytes block;
    block.reserve(20);  // one frame at quality 4
    if (!samples || length <= 0) return block;

    const int frameSize = std::min(encodeFrameSize_, kFrameSamples);  // 160 in narrowband
    std::array<spx_int16_t, kFrameSamples> frame{};
    std::array<char, kFrameSamples> bytes{};  // speex_bits_write writes at most a frame's sample count
    const int frames = (length + frameSize - 1) / frameSize;
    for (int i = 0; i < frames; ++i) {
        const int offset = i * frameSize;
        const int take = std::min(frameSize, length - offset);
        // The caller's samples end here: the rest of the last frame is silence.
        std::memcpy(frame.data(), samples + offset, sizeof(spx_int16_t) * take);
        std::fill(frame.begin() + take, frame.begin() + frameSize, spx_int16_t{0});
        speex_bits_reset(&state_->encodeSpeexBits);
        speex_encode_int(state_->encodeState, frame.data(), &state_->encodeSpeexBits);
        const int n = speex_bits_write(&state_->encodeSpeexBits, bytes.data(), frameSize);
        block.insert(block.end(), bytes.begin(), bytes.begin() + n);
    }
    return block;
}

int SpeexCodec::decode(const std::uint8_t* bytes, int length, std::int16_t* output) {
    if (codecOpenedTimes_ == 0 || !bytes || !output) return 0;
    if (length <= 0 || length > kMaxFrameBytes) return 0;

    std::memcpy(state_->work.data(), bytes, static_cast<std::size_t>(length));
    speex_bits_read_from(&state_->decodeSpeexBits, state_->work.data(), length);
    const int result = speex_decode_int(state_->decodeState, &state_->decodeSpeexBits, output);
    // -1 ends the stream, -2 is a corrupt frame; a negative remainder means the
    // frame announced more bits than it holds.
    if (result != 0 || speex_bits_remaining(&state_->decodeSpeexBits) < 0) return 0;
    return decodeFrameSize_;
}

}  // namespace chat
