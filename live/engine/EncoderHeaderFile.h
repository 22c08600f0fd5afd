#pragma once
// What the encoder's reader takes from the header file its writer finishes
// first: the avcC record of the enabled track, and the record's first SPS and
// PPS as the Annex B units sent in front of each key frame.

#include <cstdint>
#include <optional>
#include <span>

#include "live/engine/MP4Atom.h"
#include "platform/foundation/Value.h"

namespace live::engine {

// The record of the first enabled track (tkhd flag 1): moov / trak / mdia /
// minf / stbl / stsd, avc1 at 8, avcC at 78, 7 to 65536 bytes. Nothing when
// the file has no such track, or a track before it has no tkhd.
std::optional<platform::Bytes> avcCOfEnabledTrack(MP4Atom& root);

// 00 00 00 01 SPS 00 00 00 01 PPS, from the record's first SPS and PPS.
// Nothing unless the record uses 4-byte lengths and holds both, whole.
std::optional<platform::Bytes> parameterSetsOfAvcC(std::span<const std::uint8_t> avcC);

}  // namespace live::engine
