#pragma once
// One motion manager for the whole process, made on first use (also when several
// threads ask at once) and kept for its life.

#include "platform/services/MotionManager.h"

namespace app {

platform::services::MotionManager& sharedMotionManager();

}  // namespace app
