/*
 * Checks a templated FIFO over shared pointers, the free queue functions that treat a platform
 * list value as a queue, and the counter singleton, including its first access from eight threads
 * at once.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "core/CounterUtils.h"
#include "core/QueueAdditions.h"

using namespace app;
using platform::Value;

TEST(FifoQueue, FirstInFirstOutAndNilWhenEmpty) {
    FifoQueue<std::shared_ptr<int>> q;
    EXPECT_TRUE(q.isEmpty());
    // Reads on an empty queue answer null instead of failing, and they leave it empty.
    EXPECT_EQ(q.dequeue(), nullptr);
    EXPECT_EQ(q.peekHead(), nullptr);
    EXPECT_EQ(q.peekTail(), nullptr);
    EXPECT_TRUE(q.isEmpty());

    auto a = std::make_shared<int>(1), b = std::make_shared<int>(2);
    q.enqueue(a);
    q.enqueue(b);
    EXPECT_FALSE(q.isEmpty());
    EXPECT_EQ(q.peekHead(), a);
    EXPECT_EQ(q.peek(1), b);
    EXPECT_EQ(q.peek(2), nullptr);  // index equal to the count
    EXPECT_EQ(q.dequeue(), a);
    EXPECT_EQ(q.peekTail(), b);
    EXPECT_FALSE(q.isEmpty());
    EXPECT_EQ(q.dequeue(), b);
    EXPECT_TRUE(q.isEmpty());
}

TEST(ValueQueue, FirstInFirstOutOnAList) {
    const Value list = Value::array();
    EXPECT_TRUE(isEmpty(list));
    EXPECT_TRUE(dequeue(list).isAbsent());
    EXPECT_TRUE(peekHead(list).isAbsent());
    EXPECT_TRUE(peekTail(list).isAbsent());
    EXPECT_EQ(list.count(), 0u);

    const Value msgA = Value::dictionary({{"id", 1}});
    enqueue(list, msgA);
    enqueue(list, "B");
    enqueue(list, Value());  // nil is not queued
    EXPECT_EQ(list.count(), 2u);
    // The queued dictionary itself comes back, not an equal copy.
    EXPECT_TRUE(peekHead(list).isIdentical(msgA));
    EXPECT_TRUE(peek(list, 2).isAbsent());
    EXPECT_TRUE(dequeue(list).isIdentical(msgA));
    EXPECT_EQ(peekTail(list), Value("B"));
    EXPECT_FALSE(isEmpty(list));

    // copy() makes an unchangeable list, so dequeue answers absent and leaves its one element in
    // place.
    const Value fixed = Value::array({1}).copy();
    EXPECT_TRUE(dequeue(fixed).isAbsent());
    EXPECT_EQ(fixed.count(), 1u);
}

TEST(CounterUtils, CountsByName) {
    CounterUtils& c = CounterUtils::getInstance();
    // A never-added name reads 0 through get but is missing from counters().
    EXPECT_EQ(c.get("never-added"), 0);
    c.add("packets");
    c.add("packets");
    EXPECT_EQ(c.get("packets"), 2);
    EXPECT_EQ(c.counters().get("packets"), Value(2));
    EXPECT_TRUE(c.counters().get("never-added").isAbsent());
}

TEST(CounterUtils, OneInstanceWhenFirstAskedFromSeveralThreads) {
    // Each thread writes only its own slot, so the vector needs no lock.
    std::vector<CounterUtils*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &CounterUtils::getInstance(); });
    for (auto& t : threads) t.join();
    // All eight addresses must collapse to one, and a later plain call must give that same
    // instance.
    EXPECT_EQ(std::set<CounterUtils*>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_EQ(seen[0], &CounterUtils::getInstance());
}
