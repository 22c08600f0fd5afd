#pragma once
// Stand-in for the device's motion sensors: accelerometer updates at an interval,
// fed by tests or the host (no sensor on a desktop). Handlers run on the main queue.

#include <functional>
#include <memory>

namespace platform::services {

struct Acceleration {
    double x = 0, y = 0, z = 0;  // in g
};

class MotionManager {
public:
    using AccelerometerHandler = std::function<void(const Acceleration&)>;

    MotionManager() = default;
    MotionManager(const MotionManager&) = delete;
    MotionManager& operator=(const MotionManager&) = delete;

    // True once a sample has been delivered or the host says a sensor exists.
    bool isAccelerometerAvailable() const;
    bool isAccelerometerActive() const { return static_cast<bool>(handler_); }
    double accelerometerUpdateInterval() const { return interval_; }
    void setAccelerometerUpdateInterval(double seconds) { interval_ = seconds; }
    void startAccelerometerUpdates(AccelerometerHandler handler);
    void stopAccelerometerUpdates();
    // The latest sample (zero before any).
    Acceleration accelerometerData() const { return latest_; }

    // ---- Feeding (tests, host): stored, then handed to the handler when active.
    void deliverAcceleration(const Acceleration& a);
    static void setSensorPresent(bool present);

private:
    double interval_ = 0.1;
    AccelerometerHandler handler_;
    Acceleration latest_;
    bool delivered_ = false;
};

}  // namespace platform::services
