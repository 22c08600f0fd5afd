#include <asio/defer.hpp>
#include <asio/post.hpp>
#include <condition_variable>
#include <deque>

#include "platform/dispatch/Internal.h"

namespace platform::dispatch {

namespace {

// Work runs one item at a time, in order, by whichever thread owns the queue: a
// pool thread draining it, or a sync() caller. sync() never waits for a pool
// thread: on an idle queue (or one whose drain has not started) the caller takes
// the queue and runs what is ahead of it itself; on a queue some thread is running
// it queues a hand-over and that thread passes the queue to it in turn. The caller
// keeps holding its own queue meanwhile, so a nested sync back into it runs inline.
class SerialQueueImpl final : public detail::QueueImpl {
public:
    explicit SerialQueueImpl(std::string label) : QueueImpl(std::move(label)) {}

    void async(Work w) override {
        if (!w) return;
        bool post = false;
        {
            std::lock_guard lock(mutex_);
            items_.push_back(Item{std::move(w)});
            if (!owned_ && !drainPosted_) post = drainPosted_ = true;
        }
        if (post) postDrain();
    }

    void sync(Work w) override {
        if (detail::isOnStack(this)) {
            detail::CurrentScope scope(this);  // innermost again while it runs
            detail::invoke(w);
            return;
        }
        Handover handover;
        std::size_t ahead = 0;
        bool wait = false;
        {
            std::lock_guard lock(mutex_);
            if (owned_) {
                items_.push_back(Item{nullptr, &handover});
                ++waiting_;
                wait = true;
            } else {
                owned_ = true;
                ahead = items_.size();  // no hand-overs among them while unowned
            }
        }
        if (wait) {
            std::unique_lock lock(handover.mutex);
            handover.cv.wait(lock, [&] { return handover.owned; });
        }
        {
            detail::CurrentScope scope(this);
            for (std::size_t i = 0; i < ahead; ++i) detail::invoke(pop().work);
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

    // Items a pool thread runs before it offers itself to other queues.
    static constexpr int kBatch = 32;

    // From a pool thread the drain is deferred: that thread runs it next, when its
    // current work ends, instead of waking another thread for every hand-off between
    // queues (a socket queue and its delegate queue trade work all the time).
    // Inside a drain, the drain of the queue it hands work to runs right after on
    // this thread, without a trip through the reactor (which would poll the
    // descriptors between any two drains).
    void postDrain() {
        auto self = std::static_pointer_cast<SerialQueueImpl>(shared_from_this());
        Work run = [self] { self->drain(); };
        if (detail::runNextOnThisThread(run)) return;
        auto& reactor = detail::reactor();
        auto chain = [self] { detail::runFollowedByNext([&] { self->drain(); }); };
        if (reactor.get_executor().running_in_this_thread())
            asio::defer(reactor, std::move(chain));
        else
            asio::post(reactor, std::move(chain));
    }

    Item pop() {
        std::lock_guard lock(mutex_);
        Item item = std::move(items_.front());
        items_.pop_front();
        return item;
    }

    void drain() {
        {
            std::lock_guard lock(mutex_);
            drainPosted_ = false;
            if (owned_ || items_.empty()) return;  // a sync caller took it meanwhile
            owned_ = true;
        }
        {
            detail::CurrentScope scope(this);
            for (int n = 0; n < kBatch; ++n) {
                Work work;
                {
                    std::lock_guard lock(mutex_);
                    if (items_.empty() || items_.front().handover) break;
                    work = std::move(items_.front().work);
                    items_.pop_front();
                }
                detail::invoke(work);
            }
        }
        release();
    }

    // Gives the queue up. Keeps it only to reach a waiting sync caller, so that the
    // queue is never unowned while a hand-over is queued.
    void release() {
        for (;;) {
            Work work;
            Handover* next = nullptr;
            bool post = false, run = false;
            {
                std::lock_guard lock(mutex_);
                if (items_.empty()) {
                    owned_ = false;
                    return;
                }
                Item& front = items_.front();
                if (front.handover) {
                    next = front.handover;
                    --waiting_;
                    items_.pop_front();
                } else if (waiting_ == 0) {
                    owned_ = false;
                    if (!drainPosted_) post = drainPosted_ = true;
                } else {
                    work = std::move(front.work);
                    items_.pop_front();
                    run = true;
                }
            }
            if (next) {
                std::lock_guard lock(next->mutex);
                next->owned = true;
                next->cv.notify_one();
                return;
            }
            if (post) postDrain();
            if (!run) return;
            detail::CurrentScope scope(this);
            detail::invoke(work);
        }
    }

    std::mutex mutex_;
    std::deque<Item> items_;
    std::size_t waiting_ = 0;   // hand-overs among items_
    bool owned_ = false;        // a thread runs the queue's work now
    bool drainPosted_ = false;  // a drain waits in the pool
};

}  // namespace

QueueRef SerialQueue(const std::string& label) { return std::make_shared<SerialQueueImpl>(label); }

}  // namespace platform::dispatch
