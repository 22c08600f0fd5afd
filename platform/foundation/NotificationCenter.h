#pragma once
// Named notifications, delivered synchronously on the posting thread to every
// observer registered for the name (and, when an observer asked for one, the
// sender). Observers are removable; an observer removed (or whose owner is gone)
// is never called afterwards, also during a post already under way.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"

namespace platform {

struct Notification {
    std::string name;
    Value object;                  // the notification's object (a number, a dictionary, ...)
    Value userInfo;                // a dictionary or absent
    const void* sender = nullptr;  // who posted, when the poster says
};

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;
    using Token = std::uint64_t;

    static NotificationCenter& defaultCenter();

    // Observes `name` (empty: every name); `sender` non-null limits to posts from
    // it. The returned token removes the observer.
    Token addObserver(std::string_view name, Handler h, const void* sender = nullptr);
    // Observer tied to an owner: removed with removeObserver(owner), and never
    // called once `owner` has expired.
    Token addObserver(const std::weak_ptr<void>& owner, std::string_view name, Handler h, const void* sender = nullptr);
    void removeObserver(Token t);
    // Removes every observer registered with this owner (by the owner's address).
    void removeObserver(const void* owner);
    void removeObserver(const void* owner, std::string_view name);

    void post(std::string_view name, Value object = {}, Value userInfo = {}, const void* sender = nullptr);
    void post(const Notification& n);

    NotificationCenter();
    ~NotificationCenter();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Keeps observers alive for as long as the holder lives: removes them when destroyed.
class ObserverSet {
public:
    ObserverSet() = default;
    ~ObserverSet() { clear(); }
    ObserverSet(const ObserverSet&) = delete;
    ObserverSet& operator=(const ObserverSet&) = delete;
    void observe(std::string_view name, NotificationCenter::Handler h, const void* sender = nullptr);
    void clear();

private:
    std::vector<NotificationCenter::Token> tokens_;
};

}  // namespace platform
