#include "platform/dispatch/SequenceChecker.h"

#include "platform/dispatch/Internal.h"

namespace platform::dispatch {

namespace {

// A marker per thread: its address names the thread while it lives.
thread_local const char tThreadMarker = 0;

const void* mainToken() {
    // The main queue is never destroyed, so its address stays its name.
    static const void* const token = dynamic_cast<const detail::QueueImpl*>(mainQueue().get());
    return token;
}

const void* currentSequence() {
    if (auto* q = detail::innermostSerial()) return q;
    if (isMainThread()) return mainToken();
    return &tThreadMarker;
}

bool onSequence(const void* token) {
    if (token == &tThreadMarker) return true;
    if (token == mainToken()) return isMainThread();
    return detail::isOnStack(static_cast<const detail::QueueImpl*>(token));
}

}  // namespace

SequenceChecker::SequenceChecker() : sequence_(currentSequence()) {}

SequenceChecker::SequenceChecker(const QueueRef& queue) {
    SF_CHECK(queue && queue->isSerial());
    auto* impl = dynamic_cast<const detail::QueueImpl*>(queue.get());
    SF_CHECK(impl);
    sequence_ = impl;
}

bool SequenceChecker::calledOnValidSequence() const {
    const void* bound = sequence_.load(std::memory_order_acquire);
    if (!bound) {
        const void* mine = currentSequence();
        // Two first users at once: the one that lost compares with the winner.
        if (sequence_.compare_exchange_strong(bound, mine, std::memory_order_acq_rel)) return true;
    }
    return onSequence(bound);
}

void SequenceChecker::detach() { sequence_.store(nullptr, std::memory_order_release); }

}  // namespace platform::dispatch
