#pragma once
// Interface orientations and their masks, with the platform's numbers: the
// orientation values 1..4 and mask bits 1 << value (portrait 2, upside down 4,
// landscape right 8, landscape left 16; portrait both ways 6, all 30).

namespace platform::ui {

enum class InterfaceOrientation : int {
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeRight = 3,
    LandscapeLeft = 4,
};

enum InterfaceOrientationMask : unsigned {
    InterfaceOrientationMaskPortrait = 1u << 1,
    InterfaceOrientationMaskPortraitUpsideDown = 1u << 2,
    InterfaceOrientationMaskLandscapeRight = 1u << 3,
    InterfaceOrientationMaskLandscapeLeft = 1u << 4,
    InterfaceOrientationMaskLandscape = (1u << 3) | (1u << 4),
    InterfaceOrientationMaskAll = 30,
    InterfaceOrientationMaskAllButUpsideDown = 26,
};

constexpr unsigned orientationMaskFor(InterfaceOrientation o) {
    return o == InterfaceOrientation::Unknown ? 0u : 1u << unsigned(o);
}
constexpr bool isPortrait(InterfaceOrientation o) {
    return o == InterfaceOrientation::Portrait || o == InterfaceOrientation::PortraitUpsideDown;
}
constexpr bool isLandscape(InterfaceOrientation o) {
    return o == InterfaceOrientation::LandscapeLeft || o == InterfaceOrientation::LandscapeRight;
}

enum class StatusBarStyle : int { Default = 0, LightContent = 1 };

}  // namespace platform::ui
