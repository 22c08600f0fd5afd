// The A-law codec of the cameras' sound: what a device sends is decoded, what
// the microphone records is encoded for the talk-back.
//
// What must hold: n bytes decode to n 16-bit samples, each the expansion of
// its byte (the table agrees with the rule), and encoding them gives the bytes
// back; 2n bytes of samples encode to n bytes (an odd count to nothing), each
// the compression of its sample, and decoding them again lands within half a
// quantisation step of the sample.

#include <cstdlib>

#include "devices/ALawCodec.h"
#include "fuzz/FuzzSupport.h"

using devices::ALawCodec;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::Span bytes(data, size);

    const platform::Bytes pcm = ALawCodec::decodeWithData(bytes);
    FUZZ_CHECK(pcm.size() == 2 * size);
    for (std::size_t i = 0; i < size; ++i) {
        const auto s = std::int16_t(std::uint16_t(pcm[2 * i] | pcm[2 * i + 1] << 8));
        FUZZ_CHECK(s == ALawCodec::decode(bytes[i]) && s == ALawCodec::aLawDecode(bytes[i]));
    }
    const auto back = ALawCodec::encodeWithData(pcm);
    FUZZ_CHECK(back.has_value() && fuzz::same(*back, bytes));

    const auto alaw = ALawCodec::encodeWithData(bytes);
    FUZZ_CHECK(alaw.has_value() == (size % 2 == 0));
    if (!alaw) return 0;
    FUZZ_CHECK(alaw->size() == size / 2);
    for (std::size_t i = 0; i < alaw->size(); ++i) {
        const auto s = std::int16_t(std::uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8));
        const std::uint8_t a = (*alaw)[i];
        FUZZ_CHECK(a == ALawCodec::encode(s) && a == ALawCodec::aLawEncode(s));
        // The step doubles with each segment: half of it is at most |s| / 32,
        // and 8 in the two lowest segments.
        const int error = std::abs(int(ALawCodec::decode(a)) - int(s));
        FUZZ_CHECK(error <= std::max(8, std::abs(int(s)) / 32));
    }
    return 0;
}
