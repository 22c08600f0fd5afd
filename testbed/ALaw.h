#pragma once
// G.711 A-law for the device servers' sound: the encoder and decoder of the
// camera sound, and a steady tone to send as device audio and talk.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace testbed::alaw {

std::uint8_t encode(std::int32_t sample);
std::int16_t decode(std::uint8_t byte);
// 16-bit little-endian PCM of A-law bytes (two bytes out per byte in).
std::string decodeToPcm(std::string_view alaw);

// `count` A-law samples of a sine at 8000 Hz, starting at sample `first` of it.
std::string tone(double hz, int amplitude, std::size_t count, std::size_t first = 0);

}  // namespace testbed::alaw
