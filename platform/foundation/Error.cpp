/*
 * Builds errors that have no recovery suggestion and turns an error into a single log line.
 */
#include "platform/foundation/Error.h"

#include <utility>

namespace platform {

Error Error::make(std::string_view domain, long code, std::string description, std::string reason) {
    return Error{std::string(domain), code, std::move(description), std::move(reason), {}};
}

std::string Error::text() const {
    // The domain and code always appear, while the description and reason are added only when they
    // are not empty; for example domain "net", code 5 and reason "timeout" give "net 5 (timeout)".
    std::string s = domain + " " + std::to_string(code);
    if (!description.empty()) s += ": " + description;
    if (!failureReason.empty()) s += " (" + failureReason + ")";
    return s;
}

}  // namespace platform
