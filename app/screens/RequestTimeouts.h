#pragma once
// Request time-outs of the account screens. Each screen passes its own value in
// seconds; the setting "RequestTimeoutScale" (default 1) scales them all, so a
// test can wait for a time-out without waiting seconds.

#include "platform/foundation/Settings.h"

namespace app {

inline double requestTimeout(double seconds) {
    const double scale = platform::settings::number("RequestTimeoutScale", 1.0);
    return scale > 0 ? seconds * scale : seconds;
}

}  // namespace app
