/*
 * Fills the device Info from uname on the first call and returns that same instance to every
 * caller; its fields stay empty if uname fails.
 */
#include "platform/foundation/Device.h"

#include <sys/utsname.h>

namespace platform::device {

const Info& info() {
    static const Info shared = [] {
        Info i;
        struct utsname u {};
        if (::uname(&u) == 0) {
            i.model = u.machine;
            i.systemVersion = u.release;
        }
        return i;
    }();
    return shared;
}

}  // namespace platform::device
