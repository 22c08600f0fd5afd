/*
 * Exercises NotificationCenter, which calls registered handlers synchronously from post, in
 * registration order, filtered by name and optionally by sender. Observers are removed by the
 * token addObserver returns, by an owner pointer with or without a name, or by expiry of a weak
 * owner. Removal during a post takes effect before later handlers of that same post, while a
 * handler added during a post joins only the next one. ObserverSet ties registrations on the
 * default center to its own lifetime, and the last test registers, posts and removes from several
 * threads at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/NotificationCenter.h"

using platform::Notification;
using platform::NotificationCenter;
using platform::Value;

namespace {

// Collects the tags of handlers in the order they ran; each handler captures this, so the Recorder
// must outlive any post that reaches it.
struct Recorder {
    std::vector<std::string> calls;
    NotificationCenter::Handler as(std::string tag) {
        return [this, tag](const Notification&) { calls.push_back(tag); };
    }
};

}  // namespace

TEST(NotificationCenter, DeliversInRegistrationOrderFilteredByNameAndSender) {
    NotificationCenter center;
    Recorder r;
    int me = 0, other = 0;
    center.addObserver("N", r.as("A"));
    // An empty name matches every notification.
    center.addObserver("", r.as("B"));  // every name
    // Given a sender, C hears only posts from that address; observers without one hear every
    // sender, nullptr included.
    center.addObserver("N", r.as("C"), &me);
    center.addObserver("M", r.as("D"));

    struct Case {
        const char* name;
        const void* sender;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"N", &me, {"A", "B", "C"}}, {"N", &other, {"A", "B"}}, {"N", nullptr, {"A", "B"}},
        {"M", &me, {"B", "D"}},      {"X", nullptr, {"B"}},
    };
    for (const auto& c : cases) {
        r.calls.clear();
        // post takes name, object, userInfo, then sender; the two empty braces leave object and
        // userInfo at their defaults.
        center.post(c.name, {}, {}, c.sender);
        EXPECT_EQ(r.calls, c.expected) << c.name;
    }
}

TEST(NotificationCenter, PassesObjectAndUserInfo) {
    NotificationCenter center;
    Notification seen;
    center.addObserver("N", [&](const Notification& n) { seen = n; });
    Value info = Value::dictionary({{"k", 1}});
    center.post("N", Value(7), info);
    EXPECT_EQ(seen.name, "N");
    EXPECT_EQ(seen.object.int64Value(), 7);
    // isIdentical checks that the handler got the same dictionary, not an equal copy.
    EXPECT_TRUE(seen.userInfo.isIdentical(info));
}

TEST(NotificationCenter, RemovalDuringPostStopsLaterCalls) {
    NotificationCenter center;
    Recorder r;
    // Tokens are captured by reference, so c holds its value by the time B runs although it is
    // assigned after B registers.
    NotificationCenter::Token a = 0, c = 0;
    a = center.addObserver("N", [&](const Notification&) {
        r.calls.push_back("A");
        center.removeObserver(a);  // itself
    });
    center.addObserver("N", [&](const Notification&) {
        r.calls.push_back("B");
        center.removeObserver(c);  // a later observer, already in this post's list
    });
    c = center.addObserver("N", r.as("C"));
    center.addObserver("N", r.as("D"));

    center.post("N");
    // A still runs in this post and is gone from the next; C is skipped even though it was
    // registered before the post began.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"A", "B", "D"}));
    r.calls.clear();
    center.post("N");
    EXPECT_EQ(r.calls, (std::vector<std::string>{"B", "D"}));
}

TEST(NotificationCenter, ExpiredOwnerIsSkippedAndItsHandlerReleased) {
    NotificationCenter center;
    auto owner = std::make_shared<int>(1);
    auto probe = std::make_shared<int>(0);
    int calls = 0;
    // The handler's copy of probe lets the test see when the center frees the handler.
    center.addObserver(std::weak_ptr<void>(owner), "N", [&calls, probe](const Notification&) { ++calls; });
    center.post("N");
    EXPECT_EQ(calls, 1);

    owner.reset();
    center.post("N");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(probe.use_count(), 1) << "the expired observer was not pruned";
}

TEST(NotificationCenter, RemoveByOwnerAndName) {
    NotificationCenter center;
    Recorder r;
    auto owner = std::make_shared<int>(1);
    std::weak_ptr<void> w(owner);
    center.addObserver(w, "N", r.as("N1"));
    center.addObserver(w, "M", r.as("M1"));
    center.addObserver("N", r.as("free"));

    // Owner plus name removes only that owner's M observer; the free N observer has no owner.
    center.removeObserver(owner.get(), "M");
    center.post("M");
    center.post("N");
    EXPECT_EQ(r.calls, (std::vector<std::string>{"N1", "free"}));

    r.calls.clear();
    // Owner alone removes every remaining observer of that owner.
    center.removeObserver(static_cast<const void*>(owner.get()));
    center.post("N");
    EXPECT_EQ(r.calls, (std::vector<std::string>{"free"}));
}

TEST(NotificationCenter, HandlersMayPostAndRegister) {
    NotificationCenter center;
    Recorder r;
    center.addObserver("Outer", [&](const Notification&) {
        r.calls.push_back("outer");
        // The nested post is delivered at once, inside the outer handler.
        center.post("Inner");
        // Registered during the post: not part of it, but of the next one.
        center.addObserver("Outer", r.as("late"));
    });
    center.addObserver("Inner", r.as("inner"));

    center.post("Outer");
    EXPECT_EQ(r.calls, (std::vector<std::string>{"outer", "inner"}));
    r.calls.clear();
    center.post("Outer");
    // Each outer post adds another late observer; only the one from the first post is called in
    // the second.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"outer", "inner", "late"}));
}

TEST(NotificationCenter, ObserverSetRemovesItsObserversWhenDestroyed) {
    // The shared default center, with a name used only here.
    auto& center = NotificationCenter::defaultCenter();
    int calls = 0;
    {
        platform::ObserverSet set;
        set.observe("ObserverSetTest", [&](const Notification&) { ++calls; });
        center.post("ObserverSetTest");
    }
    center.post("ObserverSetTest");
    EXPECT_EQ(calls, 1);
}

TEST(NotificationCenter, ConcurrentRegistrationRemovalAndPosts) {
    NotificationCenter center;
    std::atomic<int> calls{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                // Each thread adds its observer before posting and removes it after, so its own
                // post always reaches it.
                auto token = center.addObserver("N", [&](const Notification&) { ++calls; });
                center.post("N");
                center.removeObserver(token);
            }
        });
    }
    for (auto& th : threads) th.join();
    // Each post sees at least its own thread's observer.
    EXPECT_GE(calls.load(), 4 * 500);
    calls = 0;
    center.post("N");
    // Every observer was removed, so a last post calls nothing.
    EXPECT_EQ(calls.load(), 0);
}
