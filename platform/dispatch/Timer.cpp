/*
 * Timer owns a shared State that holds the schedule, the callback and the target queue. start()
 * arms an asio steady_timer on the queue's timer context, or, under a manual clock, enters the
 * state in the manual registry. Every start and cancel bumps generation, so expiries and queued
 * firings left over from an earlier arming see a mismatch and do nothing. On expiry a repeating
 * timer re-arms before its firing, and a one-shot timer becomes invalid. after() builds an
 * ownerless State that keeps itself alive through keepAlive until it fires or is cancelled.
 */
#include <cmath>

#include "platform/dispatch/Internal.h"
#include "platform/foundation/Clock.h"

namespace platform::dispatch {

namespace {

// A repeating timer faster than this would only spin.
constexpr double kMinRepeat = 1e-4;

double sanitizedInterval(double interval, bool repeats) {
    if (!(interval > 0)) interval = 0;  // negative and NaN mean "as soon as possible"
    // Only repeating timers get the floor: a repeating 0 becomes 1e-4, a one-shot 0 stays 0.
    if (repeats && interval < kMinRepeat) interval = kMinRepeat;
    return interval;
}

std::chrono::steady_clock::duration toDuration(double seconds) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

Timer::State::State(double interval_, bool repeats_, Work fn_, QueueRef q)
    : interval(sanitizedInterval(interval_, repeats_)),
      repeats(repeats_),
      fn(std::move(fn_)),
      queue(q ? std::move(q) : mainQueue()),
      impl(dynamic_cast<detail::QueueImpl*>(queue.get())) {}

void Timer::State::start() {
    std::lock_guard lock(mutex);
    stopLocked();
    ++generation;
    valid = true;
    Clock& clock = Clock::current();
    if (clock.isManual()) {
        keepAlive.reset();  // the manual registry holds it while due
        manualClock = static_cast<ManualClock*>(&clock);
        // Due time is in the manual clock's uptime. For example, uptime 10 plus interval 0.5 gives
        // 10.5.
        manualDue = clock.uptime() + interval;
        manualSeq = 0;  // a new start is ordered after every earlier one
        detail::manualSchedule(manualClock, shared_from_this());
    } else {
        // An after() state has no Timer holding it, so it holds itself until it fires.
        if (ownerless) keepAlive = shared_from_this();
        due = std::chrono::steady_clock::now() + toDuration(interval);
        armLocked();
    }
}

void Timer::State::cancel() {
    // Declared before the lock so that the held state is destroyed only after the mutex is
    // released.
    std::shared_ptr<State> released;
    std::lock_guard lock(mutex);
    stopLocked();
    ++generation;
    valid = false;
    released = std::move(keepAlive);
}

void Timer::State::stopLocked() {
    if (timer) timer->cancel();
    if (inManual) detail::manualRemove(*this);
}

void Timer::State::armLocked() {
    if (!timer) timer = std::make_unique<asio::steady_timer>(impl ? impl->timerContext() : detail::reactor());
    timer->expires_at(due);
    // The weak capture keeps a pending wait from holding the state alive, and g ties the handler
    // to this arming.
    timer->async_wait([weak = weak_from_this(), g = generation](const asio::error_code& ec) {
        if (ec) return;
        if (auto self = weak.lock()) self->onExpiry(g);
    });
}

void Timer::State::onExpiry(std::uint64_t g) {
    std::shared_ptr<State> hold;  // after(): lives through its one firing
    bool runHere;
    {
        std::lock_guard lock(mutex);
        if (generation != g || !valid) return;
        if (repeats) {
            // Keep the phase; firings missed while the queue was busy are skipped.
            due += toDuration(interval);
            auto now = std::chrono::steady_clock::now();
            if (due <= now) {
                auto step = toDuration(interval);
                // Duration division yields a whole count. With interval 1s, due 11 and now 12.5:
                // (12.5-11)/1 gives 1, plus 1 gives 2, so due becomes 13.
                due += step * ((now - due) / step + 1);
            }
            armLocked();
        } else {
            valid = false;
            hold = std::move(keepAlive);
        }
        // True only where the timer waits on the queue's own context, as the main queue does, so
        // fn can run right here.
        runHere = impl && impl->timerRunsOnQueue();
    }
    if (runHere)
        detail::invoke(fn);
    else
        postFiring(g);
}

void Timer::State::postFiring(std::uint64_t g) {
    queue->async([self = shared_from_this(), g] {
        {
            std::lock_guard lock(self->mutex);
            // A start or cancel after posting bumps generation and drops this firing.
            if (self->generation != g) return;
        }
        detail::invoke(self->fn);
    });
}

Timer::Timer(double interval, bool repeats, Work fn, QueueRef q)
    : s_(std::make_shared<State>(interval, repeats, std::move(fn), std::move(q))) {}

Timer::~Timer() { s_->cancel(); }

void Timer::start() { s_->start(); }

void Timer::reschedule(double interval, bool repeats) {
    {
        std::lock_guard lock(s_->mutex);
        s_->interval = sanitizedInterval(interval, repeats);
        s_->repeats = repeats;
    }
    s_->start();
}

void Timer::cancel() { s_->cancel(); }

bool Timer::isValid() const {
    std::lock_guard lock(s_->mutex);
    return s_->valid;
}

double Timer::interval() const {
    std::lock_guard lock(s_->mutex);
    return s_->interval;
}

void after(double delaySeconds, Work fn, QueueRef q) {
    if (!q) q = mainQueue();
    if (!(delaySeconds > 0)) {
        q->async(std::move(fn));
        return;
    }
    auto s = std::make_shared<Timer::State>(delaySeconds, false, std::move(fn), std::move(q));
    s->ownerless = true;
    s->start();
}

}  // namespace platform::dispatch
