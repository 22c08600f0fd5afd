/*
 * Keeps a list of observers in registration order behind one mutex and delivers each post
 * synchronously to those whose name and sender match. A post copies the matching shared pointers
 * under the lock and calls the handlers without it, so handlers may post, register or remove.
 * Removal sets an atomic flag on the observer, and a post checks that flag before each call. Owned
 * observers hold a weak pointer to their owner; they are skipped and later swept once the owner
 * has expired.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace platform {

namespace {

// Shared between the centre's list and any post that took a snapshot, so a removed observer stays
// alive until that post finishes.
struct Observer {
    NotificationCenter::Token token = 0;
    std::string name;  // empty: every name
    NotificationCenter::Handler handler;
    const void* sender = nullptr;
    bool owned = false;
    std::weak_ptr<void> owner;
    // Taken at registration so that removal by address needs no lock on the owner. It is null when
    // the owner had already expired, and removeObserver ignores a null owner.
    const void* ownerAddress = nullptr;
    // Set under the centre's lock; read by a post in progress before each call.
    std::atomic<bool> removed{false};

    // A null sender filter accepts posts from anyone; a post with a null sender reaches only
    // observers that have no filter.
    bool matches(const Notification& n) const {
        return (name.empty() || name == n.name) && (!sender || sender == n.sender);
    }
};

}  // namespace

struct NotificationCenter::Impl {
    std::mutex mutex;
    std::vector<std::shared_ptr<Observer>> observers;  // registration order
    Token nextToken = 1;

    Token add(std::shared_ptr<Observer> o) {
        std::lock_guard lock(mutex);
        // Tokens count up from 1 under the lock, which gives each observer its own value.
        o->token = nextToken++;
        Token t = o->token;
        observers.push_back(std::move(o));
        return t;
    }

    template <class Pred>
    void removeIf(Pred pred) {
        // Handlers are destroyed outside the lock: a handler's captures may
        // themselves remove observers when they go.
        std::vector<std::shared_ptr<Observer>> gone;
        {
            std::lock_guard lock(mutex);
            // The stable partition keeps the survivors in registration order, which sets the call
            // order of later posts; the removed observers end up after the split point.
            auto it =
                std::stable_partition(observers.begin(), observers.end(), [&](const auto& o) { return !pred(*o); });
            for (auto g = it; g != observers.end(); ++g) {
                (*g)->removed = true;
                // Moved into `gone`, which is destroyed when the function returns, after the lock
                // is released.
                gone.push_back(std::move(*g));
            }
            observers.erase(it, observers.end());
        }
    }
};

NotificationCenter::NotificationCenter() : impl_(std::make_unique<Impl>()) {}
NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: observers may be removed from destructors of statics.
    static NotificationCenter* center = new NotificationCenter();
    return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string_view name, Handler h, const void* sender) {
    auto o = std::make_shared<Observer>();
    o->name = std::string(name);
    o->handler = std::move(h);
    o->sender = sender;
    return impl_->add(std::move(o));
}

NotificationCenter::Token NotificationCenter::addObserver(const std::weak_ptr<void>& owner, std::string_view name,
                                                          Handler h, const void* sender) {
    auto o = std::make_shared<Observer>();
    o->name = std::string(name);
    o->handler = std::move(h);
    o->sender = sender;
    o->owned = true;
    o->owner = owner;
    o->ownerAddress = owner.lock().get();
    return impl_->add(std::move(o));
}

void NotificationCenter::removeObserver(Token t) {
    impl_->removeIf([t](const Observer& o) { return o.token == t; });
}

void NotificationCenter::removeObserver(const void* owner) {
    if (!owner) return;
    impl_->removeIf([owner](const Observer& o) { return o.owned && o.ownerAddress == owner; });
}

void NotificationCenter::removeObserver(const void* owner, std::string_view name) {
    if (!owner) return;
    impl_->removeIf([owner, name](const Observer& o) { return o.owned && o.ownerAddress == owner && o.name == name; });
}

void NotificationCenter::post(std::string_view name, Value object, Value userInfo, const void* sender) {
    Notification n;
    n.name = std::string(name);
    n.object = std::move(object);
    n.userInfo = std::move(userInfo);
    n.sender = sender;
    post(n);
}

void NotificationCenter::post(const Notification& n) {
    // Snapshot under the lock, call without it: handlers may post, add or remove.
    std::vector<std::shared_ptr<Observer>> targets;
    {
        std::lock_guard lock(impl_->mutex);
        for (const auto& o : impl_->observers)
            if (o->matches(n)) targets.push_back(o);
    }
    // Set only when an owner is found gone, so the sweep below runs only after a post has met one.
    bool expired = false;
    for (const auto& o : targets) {
        if (o->removed) continue;
        if (o->owned) {
            // Holding the owner keeps it alive for the length of the call.
            std::shared_ptr<void> alive = o->owner.lock();
            if (!alive) {
                o->removed = true;
                expired = true;
                continue;
            }
            o->handler(n);
        } else {
            o->handler(n);
        }
    }
    // The sweep takes every owned observer whose owner has expired, including ones this post did
    // not match.
    if (expired) impl_->removeIf([](const Observer& o) { return o.owned && o.owner.expired(); });
}

void ObserverSet::observe(std::string_view name, NotificationCenter::Handler h, const void* sender) {
    // Tokens accumulate on the default centre until clear or the destructor removes them.
    tokens_.push_back(NotificationCenter::defaultCenter().addObserver(name, std::move(h), sender));
}

void ObserverSet::clear() {
    auto& center = NotificationCenter::defaultCenter();
    for (auto t : tokens_) center.removeObserver(t);
    tokens_.clear();
}

}  // namespace platform
