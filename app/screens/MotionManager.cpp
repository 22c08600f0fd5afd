#include "app/screens/MotionManager.h"

namespace app {

platform::services::MotionManager& sharedMotionManager() {
    // A function-local static is made once even when first asked from several threads.
    static platform::services::MotionManager* manager = new platform::services::MotionManager;
    return *manager;
}

}  // namespace app
