#pragma once
// One clock for everything that waits: timers, delayed calls, animations, "now".
// The product reads the system clock; tests install a manual clock and advance it,
// and the work that falls due runs in order.

#include <functional>
#include <memory>

#include "platform/foundation/Value.h"

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Wall time, seconds since 1970 UTC.
    virtual Date now() const = 0;
    // Monotonic seconds since an arbitrary start; what timers are due against.
    virtual double uptime() const = 0;
    virtual bool isManual() const { return false; }

    // The clock in force (the system clock unless a manual one is installed).
    static Clock& current();
    static Date wallNow() { return current().now(); }
    static double monotonicNow() { return current().uptime(); }
};

class ManualClock : public Clock {
public:
    // Installs a manual clock starting at the given wall time; uninstall() (or the
    // destruction of the last holder after uninstall) puts the system clock back.
    static std::shared_ptr<ManualClock> install(Date start);
    static void uninstall();

    Date now() const override;
    double uptime() const override;
    bool isManual() const override { return true; }

    // Moves both wall time and uptime forward; each listener is told afterwards so
    // that due timers run (the dispatch layer listens). Called on the main thread.
    void advance(double seconds);
    // Sets the wall time only (uptime does not jump back).
    void setNow(Date d);

    using Listener = std::function<void(double uptime)>;
    // Returns an id for removeListener.
    int addListener(Listener l);
    void removeListener(int id);

    explicit ManualClock(Date start);

private:
    struct State;
    std::shared_ptr<State> s_;
};

}  // namespace platform
