#include "platform/foundation/Error.h"

namespace platform {

std::string Error::text() const {
    std::string s = domain + " " + std::to_string(code);
    if (!description.empty()) s += ": " + description;
    if (!failureReason.empty()) s += " (" + failureReason + ")";
    return s;
}

}  // namespace platform
