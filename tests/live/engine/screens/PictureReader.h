#pragma once
// The frame number a GL view shows, read back from its drawn picture: the
// testbed stamps it as a row of blocks in the luma, and with neutral chroma the
// shader draws them grey, so the green channel stands for the luma.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/ui/GLView.h"
#include "testbed/FrameStamp.h"

namespace enginetest {

inline std::optional<std::uint32_t> frameNumberShown(const platform::ui::GLView& view) {
    const auto pixels = view.picturePixels();
    const int w = view.pictureWidth(), h = view.pictureHeight();
    if (w <= 0 || h <= 0 || pixels.size() < std::size_t(w) * std::size_t(h)) return std::nullopt;
    std::vector<std::uint8_t> luma(std::size_t(w) * std::size_t(h));
    for (std::size_t i = 0; i < luma.size(); ++i) luma[i] = std::uint8_t(pixels[i] >> 8);
    return testbed::stamp::read(luma.data(), w, w, h);
}

// Whether every sampled pixel of the picture is black.
inline bool showsBlack(const platform::ui::GLView& view) {
    const auto pixels = view.picturePixels();
    if (pixels.empty()) return false;
    for (std::size_t i = 0; i < pixels.size(); i += 97)
        if ((pixels[i] & 0xFFFFFF) != 0) return false;
    return true;
}

}  // namespace enginetest
