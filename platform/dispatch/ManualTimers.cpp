#include "platform/dispatch/ManualTimers.h"

#include <atomic>
#include <cmath>
#include <map>
#include <set>

#include "platform/dispatch/Internal.h"
#include "platform/foundation/Clock.h"

namespace platform::dispatch::detail {

namespace {

// Timers waiting on a manual clock, by due uptime and then by the order they were
// started. Lock order: a timer's mutex before the registry's.
struct Registry {
    struct Entry {
        std::shared_ptr<Timer::State> state;
        std::uint64_t generation;
    };
    using Key = std::pair<double, std::uint64_t>;

    std::mutex mutex;
    std::uint64_t nextSeq = 1;
    std::map<ManualClock*, std::map<Key, Entry>> byClock;
    std::set<ManualClock*> listening;
};

std::atomic<bool> gSkipMissed{false};

Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

void fireDue(ManualClock* clock, double uptime) {
    auto& reg = registry();
    {
        // Timers of clocks no longer installed would never fire: let them go,
        // destroyed here where no lock is held.
        std::map<ManualClock*, std::map<Registry::Key, Registry::Entry>> stale;
        {
            std::lock_guard lock(reg.mutex);
            for (auto it = reg.byClock.begin(); it != reg.byClock.end();) {
                if (it->first != clock && it->first != &Clock::current()) {
                    stale.insert(reg.byClock.extract(it++));
                } else {
                    ++it;
                }
            }
        }
    }
    for (;;) {
        Registry::Entry entry;
        {
            std::lock_guard lock(reg.mutex);
            auto& timers = reg.byClock[clock];
            if (timers.empty() || timers.begin()->first.first > uptime) break;
            entry = std::move(timers.begin()->second);
            timers.erase(timers.begin());
        }
        auto& s = *entry.state;
        {
            std::lock_guard lock(s.mutex);
            if (s.generation != entry.generation || !s.valid || !s.inManual) continue;
            s.inManual = false;
            if (s.repeats) {
                // Back in the registry before the next pick, so a repeating timer
                // interleaves with the others by due time.
                s.manualDue += s.interval;
                if (gSkipMissed && s.interval > 0 && s.manualDue <= uptime)
                    s.manualDue += s.interval * (std::floor((uptime - s.manualDue) / s.interval) + 1);
                manualSchedule(clock, entry.state);
            } else {
                s.valid = false;
            }
        }
        s.postFiring(entry.generation);
    }
    if (isMainThread()) drainMain();
}

}  // namespace

void manualSchedule(ManualClock* clock, const std::shared_ptr<Timer::State>& s) {
    auto& reg = registry();
    bool listen = false;
    {
        std::lock_guard lock(reg.mutex);
        if (s->manualSeq == 0) s->manualSeq = reg.nextSeq++;
        s->inManual = true;
        reg.byClock[clock].emplace(Registry::Key{s->manualDue, s->manualSeq}, Registry::Entry{s, s->generation});
        listen = reg.listening.insert(clock).second;
    }
    // Installed clocks live as long as the process, so the raw pointer stays good.
    if (listen) clock->addListener([clock](double uptime) { fireDue(clock, uptime); });
}

void manualRemove(Timer::State& s) {
    Registry::Entry dropped;
    {
        auto& reg = registry();
        std::lock_guard lock(reg.mutex);
        auto c = reg.byClock.find(s.manualClock);
        if (c != reg.byClock.end()) {
            auto it = c->second.find(Registry::Key{s.manualDue, s.manualSeq});
            if (it != c->second.end() && it->second.state.get() == &s) {
                dropped = std::move(it->second);
                c->second.erase(it);
            }
        }
    }
    s.inManual = false;
    // `dropped` is not the last holder: the caller holds the timer.
}

}  // namespace platform::dispatch::detail

namespace platform::dispatch {

void setManualTimersSkipMissed(bool skip) { detail::gSkipMissed = skip; }

std::vector<double> manualTimersDue() {
    auto* clock = dynamic_cast<ManualClock*>(&Clock::current());
    std::vector<double> due;
    if (!clock) return due;
    auto& reg = detail::registry();
    std::lock_guard lock(reg.mutex);
    const auto it = reg.byClock.find(clock);
    if (it != reg.byClock.end())
        for (const auto& [key, entry] : it->second) due.push_back(key.first);
    return due;
}

}  // namespace platform::dispatch
