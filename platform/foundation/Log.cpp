/*
 * Writes one-letter-tagged lines to standard error and drops any line whose level is below a
 * process-wide threshold. The threshold comes from the LogLevel setting on first use, and setLevel
 * replaces it later. Each line is built in full first and then written under a mutex.
 */
#include "platform/foundation/Log.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/foundation/Settings.h"
#include "platform/foundation/Strings.h"

namespace platform::log {

namespace {

Level levelFromSetting() {
    // An unknown or empty name gives Warning, the same as the default. Case and surrounding spaces
    // are ignored, so " Info " gives Info.
    const std::string name = strings::asciiLower(strings::trimmed(settings::string("LogLevel", "warning")));
    if (name == "debug") return Level::Debug;
    if (name == "info") return Level::Info;
    if (name == "error") return Level::Error;
    return Level::Warning;
}

std::atomic<int>& currentLevel() {
    static std::atomic<int> level{static_cast<int>(levelFromSetting())};
    return level;
}

}  // namespace

// The enum order Debug, Info, Warning, Error is the numeric order, so with the threshold at
// Warning only Warning and Error pass.
bool enabled(Level level) { return static_cast<int>(level) >= currentLevel().load(std::memory_order_relaxed); }

void setLevel(Level level) { currentLevel().store(static_cast<int>(level), std::memory_order_relaxed); }

void write(Level level, std::string_view tag, std::string_view text) {
    if (!enabled(level)) return;
    static constexpr char kLetters[] = {'D', 'I', 'W', 'E'};
    std::string line;
    line.reserve(tag.size() + text.size() + 6);
    // The level's value indexes kLetters, so Debug through Error print as D, I, W, E.
    line += kLetters[static_cast<int>(level)];
    line += ' ';
    line += tag;
    line += ": ";
    line += text;
    line += '\n';
    // One write per line, so lines from several threads do not interleave.
    static std::mutex m;
    std::lock_guard lock(m);
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace platform::log
