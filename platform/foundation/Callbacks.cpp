#include "platform/foundation/Callbacks.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "platform/foundation/Log.h"

namespace platform {

// Only std::exception types add their what() text; a null pointer or another thrown type keeps the
// generic message.
void callbackThrew(const char* where, std::exception_ptr error) noexcept {
    std::string what = "an exception escaped a callback";
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        what += ": ";
        what += e.what();
    } catch (...) {
    }
    log::error(where ? where : "callback", what);
    std::abort();
}

}  // namespace platform
