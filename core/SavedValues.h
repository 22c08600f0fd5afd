#pragma once
// The store behind CommonHelper's saved values ("UpdateData.dat"): a
// property-list dictionary of top-level entries (name nil) and named groups.
//
// A value is written either at once (the file is rewritten whole and
// atomically before the call returns) or later: then every caller reads it
// back at once, and it reaches the file together with the other later values
// of its burst, in one whole-file atomic write on a serial queue of the store,
// kLaterDelay seconds of the main clock after the first of them, or sooner
// when flush() is asked (a chat's stop, the background, the exit). Writes never
// overlap, and every write carries the newest value of each key, so a value on
// disk is never replaced by an older one.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace app {

class SavedValues {
public:
    SavedValues() = delete;

    static constexpr double kLaterDelay = 1.0;

    // The value under the key in the group (the top level for a nil name; a
    // number names its group by its decimal text), stored or waiting to be.
    static platform::Value read(const std::string& path, const platform::Value& name, std::string_view key);
    // Stores the value and rewrites the file before returning; answers the
    // value it replaces.
    static platform::Value writeNow(const std::string& path, const platform::Value& name, std::string_view key,
                                    const platform::Value& value);
    // Stores the value with the next burst. Main thread.
    static void writeLater(const std::string& path, const platform::Value& name, std::string_view key,
                           const platform::Value& value);
    // Sends what waits to the file now: from the store's queue, or before
    // returning with wait.
    static void flush(bool wait);
    // Whole-file writes that reached the disk since the process began.
    static std::uint64_t writes();
};

}  // namespace app
