#pragma once
// Names of the application's notifications, posted on the default centre
// (synchronously, on the main thread). Objects and user info as noted.

#include <string_view>

namespace platform::ui {

// Life cycle; no object.
inline constexpr std::string_view kApplicationDidFinishLaunchingNotification =
    "ApplicationDidFinishLaunchingNotification";
inline constexpr std::string_view kApplicationWillResignActiveNotification = "ApplicationWillResignActiveNotification";
inline constexpr std::string_view kApplicationDidEnterBackgroundNotification =
    "ApplicationDidEnterBackgroundNotification";
inline constexpr std::string_view kApplicationWillEnterForegroundNotification =
    "ApplicationWillEnterForegroundNotification";
inline constexpr std::string_view kApplicationDidBecomeActiveNotification = "ApplicationDidBecomeActiveNotification";
inline constexpr std::string_view kApplicationWillTerminateNotification = "ApplicationWillTerminateNotification";
inline constexpr std::string_view kApplicationDidReceiveMemoryWarningNotification =
    "ApplicationDidReceiveMemoryWarningNotification";

// Interface rotation. userInfo {kStatusBarOrientationUserInfoKey: the new (will)
// or the old (did) orientation as an integer}.
inline constexpr std::string_view kApplicationWillChangeStatusBarOrientationNotification =
    "ApplicationWillChangeStatusBarOrientationNotification";
inline constexpr std::string_view kApplicationDidChangeStatusBarOrientationNotification =
    "ApplicationDidChangeStatusBarOrientationNotification";
inline constexpr std::string_view kStatusBarOrientationUserInfoKey = "StatusBarOrientation";

// The device was turned (whether or not the interface follows); object: the
// device orientation as an integer (the interface orientation numbers).
inline constexpr std::string_view kDeviceOrientationDidChangeNotification = "DeviceOrientationDidChangeNotification";

}  // namespace platform::ui
