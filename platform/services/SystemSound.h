#pragma once
// Short system sounds by identifier, played through platform/media's audio output
// (OpenAL Soft; silent, not failing, when no device exists), and the vibration.
// Main thread only.
//
// Paths under the system sounds folder ("/System/Library/Audio/UISounds/...")
// are looked up in the folder of the setting "SystemSoundsFolder" (default: the
// bundle's "UISounds" folder).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::services {

using SystemSoundID = std::uint32_t;

// The vibration: playing it records a vibration and makes no sound.
inline constexpr SystemSoundID kSystemSoundVibrate = 4095;
inline constexpr std::string_view kSystemSoundsFolder = "/System/Library/Audio/UISounds";

// 0 when the file is missing or holds no sound; else a new identifier (never 4095).
SystemSoundID createSystemSound(const std::string& path);
void disposeSystemSound(SystemSoundID id);
// Unknown identifiers (0 among them) do nothing.
void playSystemSound(SystemSoundID id);

// Where a system sounds-folder path is found here; other paths are unchanged.
std::string resolveSystemSoundPath(const std::string& path);

// ---- Records (tests, host).
// Every identifier played that is loaded (vibrations included), oldest first.
const std::vector<SystemSoundID>& playedSystemSounds();
int vibrationCount();
// How many sounds are loaded (not yet disposed).
std::size_t loadedSystemSoundCount();
void resetSystemSoundRecords();

}  // namespace platform::services
