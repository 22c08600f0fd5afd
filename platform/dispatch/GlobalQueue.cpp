#include <asio/post.hpp>

#include "platform/dispatch/Internal.h"

namespace platform::dispatch {

namespace {

class GlobalQueueImpl final : public detail::QueueImpl {
public:
    GlobalQueueImpl() : QueueImpl("global") {}

    void async(Work w) override {
        asio::post(detail::globalContext(), [this, w = std::move(w)] {
            detail::CurrentScope scope(this);
            detail::invoke(w);
        });
    }

    // Concurrent: nothing to wait for, the caller runs it.
    void sync(Work w) override {
        detail::CurrentScope scope(this);
        detail::invoke(w);
    }

    bool isCurrent() const override { return detail::isOnStack(this); }
    bool isSerial() const override { return false; }
};

}  // namespace

QueueRef globalQueue() {
    // Leaked: pool threads may reach it while statics are destroyed at exit.
    static auto* q = new std::shared_ptr<GlobalQueueImpl>(std::make_shared<GlobalQueueImpl>());
    return *q;
}

}  // namespace platform::dispatch
