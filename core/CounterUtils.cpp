#include "core/CounterUtils.h"

namespace app {

CounterUtils& CounterUtils::getInstance() {
    static CounterUtils* instance = new CounterUtils();  // kept for the life of the process
    return *instance;
}

void CounterUtils::add(std::string_view name) {
    // 32-bit arithmetic that wraps rather than overflowing.
    const std::uint32_t next = std::uint32_t(get(name)) + 1u;
    counters_.set(name, platform::Value(int(std::int32_t(next))));
}

std::int32_t CounterUtils::get(std::string_view name) const {
    return std::int32_t(std::uint32_t(counters_.get(name).int64Value()));
}

}  // namespace app
