#pragma once
// The EXIF orientation a JPEG's APP1 block gives the picture it comes with,
// read on its own (the decoder and its tests share it).

#include <cstdint>
#include <span>

namespace platform::media {

// The orientation value (1..8) of an APP1 block ("Exif\0\0" and a TIFF
// header), 1 when the block holds none.
int exifOrientation(std::span<const std::uint8_t> block);

}  // namespace platform::media
