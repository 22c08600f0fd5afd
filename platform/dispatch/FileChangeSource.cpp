/*
 * Watches one path through inotify for writes and for a close after writing, on a nonblocking
 * inotify descriptor that an FdSource read source watches on the chosen queue. Each readiness
 * drains all pending events, then runs the owner's handler once, copied out under the lock so that
 * cancel() can race it. resume() also posts one run at once. cancel() clears the handler and
 * cancels the source, whose cancel handler closes the descriptor.
 */
#include "platform/dispatch/FileChangeSource.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <mutex>

namespace platform::dispatch {

struct FileChangeSource::State {
    std::mutex m;
    int fd = -1;
    QueueRef queue;
    Work handler;
    std::unique_ptr<FdSource> source;
    bool cancelled = false;
};

FileChangeSource::FileChangeSource(const std::string& path, QueueRef q) : s_(std::make_shared<State>()) {
    s_->queue = q ? std::move(q) : mainQueue();
    s_->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (s_->fd < 0) return;
    // A path that cannot be watched leaves fd at -1, so isValid() is false and resume() does
    // nothing.
    if (inotify_add_watch(s_->fd, path.c_str(), IN_MODIFY | IN_CLOSE_WRITE) < 0) {
        ::close(s_->fd);
        s_->fd = -1;
        return;
    }
    s_->source = std::make_unique<FdSource>(s_->fd, FdSource::Kind::Read, s_->queue);
    std::weak_ptr<State> weak = s_;
    // The handler holds only a weak pointer: State owns the source that holds this handler, so a
    // strong one would keep State alive forever.
    s_->source->setEventHandler([weak] {
        auto s = weak.lock();
        if (!s) return;
        // Every pending event at once: the handler reads whatever has arrived.
        char buffer[4096];
        while (::read(s->fd, buffer, sizeof buffer) > 0) {
        }
        Work h;
        {
            std::lock_guard lock(s->m);
            if (s->cancelled) return;
            h = s->handler;
        }
        if (h) h();
    });
    const int fd = s_->fd;
    s_->source->setCancelHandler([fd] { ::close(fd); });
}

FileChangeSource::~FileChangeSource() { cancel(); }

bool FileChangeSource::isValid() const { return s_->fd >= 0; }

void FileChangeSource::setEventHandler(Work handler) {
    std::lock_guard lock(s_->m);
    s_->handler = std::move(handler);
}

void FileChangeSource::resume() {
    if (!s_->source) return;
    s_->source->resume();
    std::weak_ptr<State> weak = s_;
    s_->queue->async([weak] {
        auto s = weak.lock();
        if (!s) return;
        Work h;
        {
            std::lock_guard lock(s->m);
            if (s->cancelled) return;
            h = s->handler;
        }
        if (h) h();
    });
}

void FileChangeSource::cancel() {
    {
        std::lock_guard lock(s_->m);
        if (s_->cancelled) return;
        s_->cancelled = true;
        s_->handler = nullptr;
    }
    if (s_->source)
        s_->source->cancel();
    else if (s_->fd >= 0)
        ::close(s_->fd);
}

}  // namespace platform::dispatch
