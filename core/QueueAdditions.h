#pragma once
// First-in-first-out operations, head first: the players' frame and buffer
// queues (FifoQueue of counted objects) and the chat's list of shown messages
// (a changeable platform::Value list, head at index 0). No locking: a queue
// shared by threads needs its owner's mutual exclusion around every call.

#include <cstddef>
#include <deque>
#include <utility>

#include "platform/foundation/Value.h"

namespace app {

// Empty reads answer T{} (nullptr for counted objects).
template <typename T>
class FifoQueue {
public:
    void enqueue(T object) { items_.push_back(std::move(object)); }
    T dequeue() {
        if (items_.empty()) return T{};
        T head = std::move(items_.front());
        items_.pop_front();
        return head;
    }
    T peek(std::size_t index) const { return index < items_.size() ? items_[index] : T{}; }
    T peekHead() const { return peek(0); }
    T peekTail() const { return items_.empty() ? T{} : items_.back(); }
    bool isEmpty() const { return items_.empty(); }
    std::size_t count() const { return items_.size(); }
    void clear() { items_.clear(); }

private:
    std::deque<T> items_;
};

// On a list Value. Absent objects are not queued; an unchangeable list is left as it is.
inline void enqueue(const platform::Value& list, platform::Value object) {
    if (!object.isAbsent()) list.append(std::move(object));
}

// The head, removed; absent when empty.
inline platform::Value dequeue(const platform::Value& list) {
    auto items = list.arrayRef();
    if (!items || !items->changeable() || items->size() == 0) return {};
    platform::Value head = items->items().front();
    items->mutableItems().erase(items->mutableItems().begin());
    return head;
}

inline platform::Value peek(const platform::Value& list, std::size_t index) { return list.at(index); }
inline platform::Value peekHead(const platform::Value& list) { return list.at(0); }
inline platform::Value peekTail(const platform::Value& list) {
    const std::size_t n = list.count();
    return n == 0 ? platform::Value() : list.at(n - 1);
}
inline bool isEmpty(const platform::Value& list) { return list.count() == 0; }

}  // namespace app
