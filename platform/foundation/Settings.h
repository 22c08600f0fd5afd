#pragma once
// Settings: host names, ports, app ids, keys, time-outs. Defaults are
// the app's own values; a settings file (JSON object, "settings.json" in the bundle,
// or the file named by SCHOOL_SETTINGS) overrides them; environment variables
// override both. An environment variable is the key in upper snake case with the
// prefix SCHOOL_ ("AppServer" -> SCHOOL_APP_SERVER).

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace platform::settings {

std::string string(std::string_view key, std::string_view defaultValue = "");
std::int64_t integer(std::string_view key, std::int64_t defaultValue = 0);
double number(std::string_view key, double defaultValue = 0);
bool boolean(std::string_view key, bool defaultValue = false);
// Sets a value for this process (tests); overrides file and environment.
void set(std::string_view key, Value v);
void unset(std::string_view key);
// Forgets the loaded file and overrides (tests).
void reset();
// "AppServer" -> "SCHOOL_APP_SERVER"
std::string environmentName(std::string_view key);

}  // namespace platform::settings
