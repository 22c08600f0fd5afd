#pragma once
// The keyboard's notifications and their user-info keys, with the platform's names.
// Frames travel in the user info as dictionaries {"x", "y", "width", "height"} in
// window (screen) points; keyboardFrame() reads one back.

#include <optional>
#include <string_view>

#include "platform/foundation/Value.h"
#include "platform/ui/Geometry.h"

namespace platform::ui {

inline constexpr std::string_view kKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr std::string_view kKeyboardDidShowNotification = "UIKeyboardDidShowNotification";
inline constexpr std::string_view kKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr std::string_view kKeyboardDidHideNotification = "UIKeyboardDidHideNotification";
inline constexpr std::string_view kKeyboardWillChangeFrameNotification = "UIKeyboardWillChangeFrameNotification";
inline constexpr std::string_view kKeyboardDidChangeFrameNotification = "UIKeyboardDidChangeFrameNotification";

inline constexpr std::string_view kKeyboardFrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey";
inline constexpr std::string_view kKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
// Seconds, a number.
inline constexpr std::string_view kKeyboardAnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey";
// The platform's curve number (7 for the keyboard's own curve).
inline constexpr std::string_view kKeyboardAnimationCurveUserInfoKey = "UIKeyboardAnimationCurveUserInfoKey";

inline Value rectValue(const Rect& r) {
    return Value::dictionary({{"x", r.x()}, {"y", r.y()}, {"width", r.width()}, {"height", r.height()}});
}

inline std::optional<Rect> rectFromValue(const Value& v) {
    if (!v.isDictionary()) return std::nullopt;
    return Rect{v["x"].doubleValue(), v["y"].doubleValue(), v["width"].doubleValue(), v["height"].doubleValue()};
}

// The frame under the key of a keyboard notification's user info.
inline std::optional<Rect> keyboardFrame(const Value& userInfo, std::string_view key = kKeyboardFrameEndUserInfoKey) {
    return rectFromValue(userInfo[key]);
}

}  // namespace platform::ui
