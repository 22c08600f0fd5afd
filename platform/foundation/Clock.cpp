#include "platform/foundation/Clock.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <vector>

namespace platform {

namespace {

class SystemClock final : public Clock {
public:
    Date now() const override {
        using namespace std::chrono;
        return Date{duration<double>(system_clock::now().time_since_epoch()).count()};
    }
    double uptime() const override {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
};

// Leaked on purpose: timers on pool threads may read the clock while statics die.
Clock& systemClock() {
    static SystemClock* clock = new SystemClock;
    return *clock;
}

constinit std::atomic<Clock*> gInstalled{nullptr};

// Every installed manual clock stays alive for the life of the process, so a
// reference answered by Clock::current() never dangles, whichever thread holds it
// across an uninstall.
struct Installed {
    std::mutex mutex;
    std::vector<std::shared_ptr<ManualClock>> clocks;
};
Installed& installed() {
    static Installed* list = new Installed;
    return *list;
}

}  // namespace

Clock& Clock::current() {
    Clock* c = gInstalled.load(std::memory_order_acquire);
    return c ? *c : systemClock();
}

struct ManualClock::State {
    mutable std::mutex mutex;
    double wall = 0;
    double uptime = 0;
    int nextListener = 1;
    std::map<int, Listener> listeners;
};

ManualClock::ManualClock(Date start) : s_(std::make_shared<State>()) { s_->wall = start.seconds; }

std::shared_ptr<ManualClock> ManualClock::install(Date start) {
    auto clock = std::make_shared<ManualClock>(start);
    {
        auto& list = installed();
        std::lock_guard lock(list.mutex);
        list.clocks.push_back(clock);
    }
    gInstalled.store(clock.get(), std::memory_order_release);
    return clock;
}

void ManualClock::uninstall() { gInstalled.store(nullptr, std::memory_order_release); }

Date ManualClock::now() const {
    std::lock_guard lock(s_->mutex);
    return Date{s_->wall};
}

double ManualClock::uptime() const {
    std::lock_guard lock(s_->mutex);
    return s_->uptime;
}

void ManualClock::advance(double seconds) {
    // Monotonic time never runs backwards.
    if (!(seconds > 0)) seconds = 0;
    std::vector<Listener> listeners;
    double up;
    {
        std::lock_guard lock(s_->mutex);
        s_->wall += seconds;
        s_->uptime += seconds;
        up = s_->uptime;
        for (auto& [id, l] : s_->listeners) listeners.push_back(l);
    }
    // Outside the lock: listeners run due work, which may read the clock or add timers.
    for (auto& l : listeners) l(up);
}

void ManualClock::setNow(Date d) {
    std::lock_guard lock(s_->mutex);
    s_->wall = d.seconds;
}

int ManualClock::addListener(Listener l) {
    std::lock_guard lock(s_->mutex);
    int id = s_->nextListener++;
    s_->listeners.emplace(id, std::move(l));
    return id;
}

void ManualClock::removeListener(int id) {
    Listener dropped;
    std::lock_guard lock(s_->mutex);
    auto it = s_->listeners.find(id);
    if (it == s_->listeners.end()) return;
    dropped = std::move(it->second);
    s_->listeners.erase(it);
}

}  // namespace platform
