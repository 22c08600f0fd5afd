#include <fcntl.h>
#include <unistd.h>

#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>
#include <cerrno>

#include "platform/dispatch/Internal.h"
#include "platform/foundation/Callbacks.h"

namespace platform::dispatch {

// The reactor watches a private duplicate of the descriptor: a read and a write
// source may then watch the same descriptor (epoll refuses one descriptor twice),
// and the owner's close never pulls a descriptor out from under the reactor.
//
// At most one readiness event is in flight: the wait is re-armed only after the
// handler ran, as the handler is the one that drains the descriptor.
struct FdSource::State : std::enable_shared_from_this<FdSource::State> {
    State(int fd_, Kind kind_, QueueRef q) : fd(fd_), kind(kind_), queue(q ? std::move(q) : mainQueue()) {}

    void open();
    void armLocked();
    void onReady(const asio::error_code& ec);
    void deliver();
    void cancel();

    std::mutex mutex;
    const int fd;
    const Kind kind;
    const QueueRef queue;
    Work onEvent;
    Work onCancel;

    int watched = -1;  // our duplicate, registered with the reactor
    std::unique_ptr<asio::posix::stream_descriptor> descriptor;
    bool alwaysReady = false;  // epoll cannot watch it (a regular file): always ready
    bool suspended = true;
    bool cancelled = false;
    bool armed = false;  // a wait is pending or an event is on its way to the queue
};

void FdSource::State::open() {
    watched = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (watched < 0) return;  // a bad descriptor: never ready, still cancellable
    descriptor = std::make_unique<asio::posix::stream_descriptor>(detail::reactor());
    asio::error_code ec;
    descriptor->assign(watched, ec);
    if (ec) {
        descriptor.reset();
        ::close(watched);
        watched = -1;
        alwaysReady = ec.value() == EPERM;
    }
}

void FdSource::State::armLocked() {
    if (!descriptor && !alwaysReady) return;
    armed = true;
    if (alwaysReady) {
        queue->async([self = shared_from_this()] { self->deliver(); });
        return;
    }
    auto wait = kind == Kind::Read ? asio::posix::descriptor_base::wait_read : asio::posix::descriptor_base::wait_write;
    descriptor->async_wait(wait, bindWeak(weak_from_this(), &State::onReady));
}

void FdSource::State::onReady(const asio::error_code& ec) {
    std::lock_guard lock(mutex);
    if (cancelled || ec || suspended) {
        // A resume() re-arms; readiness that still holds is reported again then.
        armed = false;
        return;
    }
    queue->async([self = shared_from_this()] { self->deliver(); });
}

void FdSource::State::deliver() {
    Work handler;
    {
        std::lock_guard lock(mutex);
        if (cancelled) return;
        if (suspended) {
            armed = false;
            return;
        }
        handler = onEvent;
    }
    detail::invoke(handler);
    std::lock_guard lock(mutex);
    if (!cancelled && !suspended)
        armLocked();
    else
        armed = false;
}

void FdSource::State::cancel() {
    Work dropped;
    {
        std::lock_guard lock(mutex);
        if (cancelled) return;
        cancelled = true;
        dropped = std::move(onEvent);  // handlers often hold their owner: break the cycle
        onEvent = nullptr;
        if (descriptor) {
            // Leaves the reactor (and aborts the pending wait) without closing...
            descriptor->release();
            descriptor.reset();
        }
        if (watched >= 0) {
            // ...so that only our duplicate is closed here, and only once.
            ::close(watched);
            watched = -1;
        }
    }
    queue->async([self = shared_from_this()] {
        Work handler;
        {
            std::lock_guard lock(self->mutex);
            handler = std::move(self->onCancel);
            self->onCancel = nullptr;
        }
        detail::invoke(handler);
    });
}

FdSource::FdSource(int fd, Kind kind, QueueRef q) : s_(std::make_shared<State>(fd, kind, std::move(q))) { s_->open(); }

FdSource::~FdSource() { s_->cancel(); }

void FdSource::setEventHandler(Work handler) {
    std::lock_guard lock(s_->mutex);
    if (!s_->cancelled) s_->onEvent = std::move(handler);
}

void FdSource::setCancelHandler(Work handler) {
    std::lock_guard lock(s_->mutex);
    s_->onCancel = std::move(handler);
}

void FdSource::resume() {
    std::lock_guard lock(s_->mutex);
    if (s_->cancelled || !s_->suspended) return;
    s_->suspended = false;
    if (!s_->armed) s_->armLocked();
}

void FdSource::suspend() {
    std::lock_guard lock(s_->mutex);
    s_->suspended = true;
}

bool FdSource::isSuspended() const {
    std::lock_guard lock(s_->mutex);
    return s_->suspended;
}

void FdSource::cancel() { s_->cancel(); }

bool FdSource::isCancelled() const {
    std::lock_guard lock(s_->mutex);
    return s_->cancelled;
}

int FdSource::fd() const { return s_->fd; }
FdSource::Kind FdSource::kind() const { return s_->kind; }

}  // namespace platform::dispatch
