#pragma once
// At most one pull-down refresh within an interval of wall-clock time; a pull
// inside it only ends the refresh control's spinning.

#include <optional>

#include "platform/foundation/Clock.h"

namespace posts {

class RefreshThrottle {
public:
    explicit RefreshThrottle(double intervalSeconds) : interval_(intervalSeconds) {}

    // True, and now is kept, when no refresh passed within the interval.
    bool pass() {
        const double now = platform::Clock::wallNow().seconds;
        if (last_ && now - *last_ < interval_) return false;
        last_ = now;
        return true;
    }

private:
    double interval_;
    std::optional<double> last_;
};

}  // namespace posts
