#pragma once
// One small leveled log on standard error: "W tag: text". The level is the setting
// `LogLevel` (debug, info, warning, error; warning by default), read once.
// Screens show failures to the user; the log is for the developer and never holds
// a password or a URL with credentials.

#include <string_view>

namespace platform::log {

enum class Level { Debug, Info, Warning, Error };

bool enabled(Level level);
void write(Level level, std::string_view tag, std::string_view text);
// Sets the level for the rest of the process (tests, the host's --verbose).
void setLevel(Level level);

inline void debug(std::string_view tag, std::string_view text) { write(Level::Debug, tag, text); }
inline void info(std::string_view tag, std::string_view text) { write(Level::Info, tag, text); }
inline void warning(std::string_view tag, std::string_view text) { write(Level::Warning, tag, text); }
inline void error(std::string_view tag, std::string_view text) { write(Level::Error, tag, text); }

}  // namespace platform::log
