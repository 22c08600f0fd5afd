#pragma once
// Small pictures the testbed serves: the demo school's faces, covers and photos
// made at start, and checks on uploads.

#include <cstdint>
#include <string>
#include <string_view>

namespace testbed::images {

// A size x size PNG: a disc of the colour on a light background.
std::string avatarPng(int size, std::uint8_t r, std::uint8_t g, std::uint8_t b);
// A size x size PNG of a child's or grown-up's face on a ground of their colour:
// the seed picks the skin, the hair and its style, so each person keeps theirs.
std::string facePng(int size, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint32_t seed);

// A width x height PNG that looks like a photo taken outdoors: sky, sun or clouds,
// hills, trees and a house, laid out by the seed.
std::string scenePng(int width, int height, std::uint32_t seed);

// A width x height PNG that looks like a child's crayon drawing on paper.
std::string drawingPng(int width, int height, std::uint32_t seed);

// Picture `index` of the clip `spec` describes (MediaClips.h), scaled to width x
// height: what a viewer of that clip sees.
std::string clipPicturePng(int clipWidth, int clipHeight, int clipFps, int index, int width, int height);

// "png", "jpg" or "" from the first bytes.
std::string kindOf(std::string_view bytes);

}  // namespace testbed::images
