#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "platform/dispatch/Internal.h"
#include "platform/foundation/Callbacks.h"

namespace platform::dispatch {

namespace detail {

namespace {
thread_local std::vector<QueueImpl*> tStack;
}

CurrentScope::CurrentScope(QueueImpl* q) { tStack.push_back(q); }
CurrentScope::~CurrentScope() { tStack.pop_back(); }

bool isOnStack(const QueueImpl* q) {
    for (auto* e : tStack)
        if (e == q) return true;
    return false;
}

QueueImpl* innermost() { return tStack.empty() ? nullptr : tStack.back(); }

QueueImpl* innermostSerial() {
    for (auto it = tStack.rbegin(); it != tStack.rend(); ++it)
        if ((*it)->isSerial()) return *it;
    return nullptr;
}

void invoke(const Work& w) noexcept {
    if (!w) return;
    WorkMark mark;
    platform::invokeCallback("dispatch", w);
}

void QueueImpl::setSpecific(const void* key, void* context) {
    std::lock_guard lock(specificMutex_);
    for (auto& [k, v] : specifics_) {
        if (k == key) {
            v = context;
            return;
        }
    }
    specifics_.emplace_back(key, context);
}

void* QueueImpl::specific(const void* key) const {
    std::lock_guard lock(specificMutex_);
    for (auto& [k, v] : specifics_)
        if (k == key) return v;
    return nullptr;
}

}  // namespace detail

// The main thread is the process's initial thread (its thread id is the process
// id): fixed before main() runs, so no early caller on another thread can claim it.
// In tests that is the GoogleTest main thread.
bool isMainThread() {
    static thread_local const bool main = ::syscall(SYS_gettid) == ::getpid();
    return main;
}

QueueRef currentQueue() {
    if (auto* q = detail::innermost()) return q->shared_from_this();
    if (isMainThread()) return mainQueue();
    return nullptr;
}

void* Queue::getSpecific(const void* key) {
    auto q = currentQueue();
    return q ? q->specific(key) : nullptr;
}

}  // namespace platform::dispatch
