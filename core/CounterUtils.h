#pragma once
// A process-wide table of named 32-bit counters. The instance is created once,
// also when first asked for from several threads; the table itself is not
// locked, so counters are used from one thread at a time.

#include <cstdint>
#include <string_view>

#include "platform/foundation/Value.h"

namespace app {

class CounterUtils {
public:
    static CounterUtils& getInstance();

    // Raises the counter by one; an absent counter counts as 0.
    void add(std::string_view name);
    // 0 when absent.
    std::int32_t get(std::string_view name) const;
    // The table, name -> number; read it, do not change it.
    const platform::Value& counters() const { return counters_; }

    CounterUtils(const CounterUtils&) = delete;
    CounterUtils& operator=(const CounterUtils&) = delete;

private:
    CounterUtils() = default;
    platform::Value counters_ = platform::Value::dictionary();
};

}  // namespace app
