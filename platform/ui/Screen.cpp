/*
 * Holds the one process-wide screen, built on the first call.
 */
#include "platform/ui/Screen.h"

namespace platform::ui {

Screen& Screen::main() {
    static Screen screen;
    return screen;
}

}  // namespace platform::ui
