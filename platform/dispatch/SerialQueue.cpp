#include <asio/post.hpp>

#include <condition_variable>
#include <deque>

#include "platform/dispatch/Internal.h"

namespace platform::dispatch {

namespace {

// Work runs one item at a time on whichever pool thread drains the queue. sync()
// runs its work on the calling thread once the queue is handed over to it, so the
// caller keeps holding its own queue (nested sync back into it runs inline).
class SerialQueueImpl final : public detail::QueueImpl {
public:
    explicit SerialQueueImpl(std::string label) : QueueImpl(std::move(label)) {}

    void async(Work w) override {
        {
            std::lock_guard lock(mutex_);
            items_.push_back(Item{std::move(w), nullptr});
            if (running_) return;
            running_ = true;
        }
        schedule();
    }

    void sync(Work w) override {
        if (detail::isOnStack(this)) {
            detail::CurrentScope scope(this);  // innermost again while it runs
            detail::invoke(w);
            return;
        }
        Handover handover;
        bool owned = false;
        {
            std::lock_guard lock(mutex_);
            if (!running_) {
                running_ = true;  // idle: take it at once
                owned = true;
            } else {
                items_.push_back(Item{nullptr, &handover});
            }
        }
        if (!owned) {
            std::unique_lock lock(handover.mutex);
            handover.cv.wait(lock, [&] { return handover.owned; });
        }
        {
            detail::CurrentScope scope(this);
            detail::invoke(w);
        }
        release();
    }

    bool isCurrent() const override { return detail::isOnStack(this); }

private:
    struct Handover {
        std::mutex mutex;
        std::condition_variable cv;
        bool owned = false;
    };
    struct Item {
        Work work;
        Handover* handover = nullptr;  // a sync caller waiting for the queue
    };

    // Items run per pool turn before the thread is offered to other queues.
    static constexpr int kBatch = 32;

    void schedule() {
        auto self = std::static_pointer_cast<SerialQueueImpl>(shared_from_this());
        asio::post(detail::reactor(), [self] { self->drain(); });
    }

    void release() {
        {
            std::lock_guard lock(mutex_);
            if (items_.empty()) {
                running_ = false;
                return;
            }
        }
        schedule();
    }

    void drain() {
        {
            detail::CurrentScope scope(this);
            for (int n = 0; n < kBatch; ++n) {
                Item item;
                {
                    std::lock_guard lock(mutex_);
                    if (items_.empty()) {
                        running_ = false;
                        return;
                    }
                    item = std::move(items_.front());
                    items_.pop_front();
                }
                if (item.handover) {
                    // Ownership passes to the waiting thread; it releases the queue.
                    std::lock_guard lock(item.handover->mutex);
                    item.handover->owned = true;
                    item.handover->cv.notify_one();
                    return;
                }
                detail::invoke(item.work);
            }
        }
        schedule();
    }

    std::mutex mutex_;
    std::deque<Item> items_;
    bool running_ = false;  // some thread owns the queue (draining or sync)
};

}  // namespace

QueueRef SerialQueue(const std::string& label) { return std::make_shared<SerialQueueImpl>(label); }

}  // namespace platform::dispatch
