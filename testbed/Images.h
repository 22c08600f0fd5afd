#pragma once
// Small pictures the testbed serves: avatars made at start, and checks on uploads.

#include <cstdint>
#include <string>
#include <string_view>

namespace testbed::images {

// A size x size PNG: a disc of the colour on a light background.
std::string avatarPng(int size, std::uint8_t r, std::uint8_t g, std::uint8_t b);
// "png", "jpg" or "" from the first bytes.
std::string kindOf(std::string_view bytes);

}  // namespace testbed::images
