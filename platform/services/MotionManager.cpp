/*
 * Keeps the latest acceleration sample and passes each delivered sample to the handler set by
 * startAccelerometerUpdates, on the main thread. When called on the main thread the handler runs
 * at once; otherwise the call is posted to the main queue.
 */
#include "platform/services/MotionManager.h"

#include <atomic>

#include "platform/dispatch/Dispatch.h"

namespace platform::services {
namespace {
std::atomic<bool> sensorPresent{false};
}

bool MotionManager::isAccelerometerAvailable() const { return delivered_ || sensorPresent.load(); }

void MotionManager::setSensorPresent(bool present) { sensorPresent = present; }

void MotionManager::startAccelerometerUpdates(AccelerometerHandler handler) { handler_ = std::move(handler); }

void MotionManager::stopAccelerometerUpdates() { handler_ = nullptr; }

void MotionManager::deliverAcceleration(const Acceleration& a) {
    latest_ = a;
    delivered_ = true;
    if (!handler_) return;
    if (dispatch::isMainThread()) {
        handler_(a);
    } else {
        // The handler is checked again when the task runs, so stopping updates before then drops
        // the sample.
        dispatch::mainQueue()->async([this, a] {
            if (handler_) handler_(a);
        });
    }
}

}  // namespace platform::services
