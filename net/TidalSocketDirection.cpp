// What reading and writing do alike, over one Direction each: queueing requests,
// taking the next one, progress, time-outs with the delegate's extension, and
// suspending and resuming the side's source.

#include <limits>

#include "net/TidalSocketImpl.h"
#include "platform/foundation/Callbacks.h"

namespace net {

// Drops the request silently unless the socket has started and new reads and writes are still
// allowed; otherwise it is appended, and maybeDequeue starts it at once if this side is free.
void TidalSocket::Impl::enqueue(Direction& dir, TidalPacketRef packet) {
    SF_DCHECK(onSocketQueue());
    if (!(flags & kSocketStarted) || (flags & kForbidReadsWrites)) return;
    dir.queue.push_back(std::move(packet));
    maybeDequeue(dir);
}

// Returns true when a request is already current, the socket is not connected, the next request or
// marker was started, or a close was triggered; it returns false only for an empty queue with this
// side's close-after flag unset, which maybeDequeueRead takes as its cue to flush the TLS buffers.
bool TidalSocket::Impl::maybeDequeue(Direction& dir) {
    SF_DCHECK(onSocketQueue());
    if (dir.current || !(flags & kConnected)) return true;
    if (dir.queue.empty()) {
        if (!(flags & dir.closeAfterFlag)) return false;
        maybeClose();
        return true;
    }
    dir.current = dir.queue.front();
    dir.queue.pop_front();
    TidalRequestPacket* packet = request(dir);
    // A null request means the TLS marker was dequeued; it stays current, so every later request
    // on this side waits behind it while the TLS start proceeds.
    if (!packet) {
        flags |= dir.startingTLSFlag;
        maybeStartTLS();
        return true;
    }
    // Our own limit: a length from the peer's header that we will not buffer.
    if (dir.kind == TidalPacket::Kind::Read && maxReadLength > 0 &&
        static_cast<TidalReadPacket*>(packet)->readLength > maxReadLength) {
        closeWithError(readMaxedOutError());
        return true;
    }
    // The timer is armed before the engine runs, so a request the engine cannot finish at once is
    // already timed.
    setupTimer(dir, packet->timeout);
    (this->*dir.engine)();
    return true;
}

TidalRequestPacket* TidalSocket::Impl::request(const Direction& dir) {
    if (!dir.current || dir.current->kind == TidalPacket::Kind::Special) return nullptr;
    return static_cast<TidalRequestPacket*>(dir.current.get());
}

// Returns bytesDone / totalLength for the current request, e.g. 300 of 1200 gives 0.25; with no
// request, or only the TLS marker, every out value is 0 and the result is NaN.
float TidalSocket::Impl::progress(const Direction& dir, long* tag, std::uint64_t* done, std::uint64_t* total) const {
    const TidalRequestPacket* packet = request(dir);
    if (!packet) {
        if (tag) *tag = 0;
        if (done) *done = 0;
        if (total) *total = 0;
        return std::numeric_limits<float>::quiet_NaN();
    }
    std::uint64_t length = packet->totalLength();
    if (tag) *tag = packet->tag;
    if (done) *done = packet->bytesDone;
    if (total) *total = length;
    // Only a read-all or terminator read has no length to count to.
    return length > 0 ? float(double(packet->bytesDone) / double(length)) : 1.0f;
}

void TidalSocket::Impl::endCurrent(Direction& dir) {
    SF_DCHECK(onSocketQueue());
    dropTimer(dir.timer);
    dir.current.reset();
}

// ---------------------------------------------------------------------------
// Time-outs

void TidalSocket::Impl::setupTimer(Direction& dir, double timeout) {
    SF_DCHECK(onSocketQueue());
    // A negative timeout means no limit: it returns before the previous timer is dropped, and no
    // new timer is armed.
    if (timeout < 0) return;
    dropTimer(dir.timer);
    // The handler holds the packet and the socket weakly, so the timer keeps neither alive, and it
    // times out only if that same packet is still current when it fires.
    std::weak_ptr<TidalPacket> packet = dir.current;
    TidalPacket::Kind kind = dir.kind;
    auto expired = platform::bindWeak(weakSelf(), [packet, kind](TidalSocket& s) {
        Direction& side = s.d_->side(kind);
        if (side.current && side.current == packet.lock()) s.d_->doTimeout(side);
    });
    dir.timer = std::make_shared<dispatch::Timer>(timeout, false, std::move(expired), socketQueue);
    dir.timer->start();
}

void TidalSocket::Impl::doTimeout(Direction& dir) {
    SF_DCHECK(onSocketQueue());
    flags |= dir.pausedFlag;
    TidalRequestPacket* packet = request(dir);
    auto d = delegate.lock();
    auto dq = delegateQueue;
    auto sock = self();
    // With no request, live delegate, delegate queue or owner, no question is asked; the extension
    // is 0, which closes with this side's time-out error when a request is current.
    if (!packet || !d || !dq || !sock) {
        doTimeoutWithExtension(dir, dir.current, 0);
        return;
    }
    std::weak_ptr<TidalPacket> which = dir.current;
    long tag = packet->tag;
    // packet->timeout grows with each granted extension, so the delegate is told the total seconds
    // allowed so far.
    double elapsed = packet->timeout;
    std::uint64_t bytesDone = packet->bytesDone;
    TidalPacket::Kind kind = dir.kind;
    auto ask = dir.shouldTimeout;
    QueueRef sq = socketQueue;
    // The answer hops back to the socket queue; neither queue waits for the other.
    dq->async([d, sock, sq, which, kind, ask, tag, elapsed, bytesDone] {
        double extension = ((*d).*ask)(sock, tag, elapsed, bytesDone);
        sq->async(platform::bindWeak(sock, [which, kind, extension](TidalSocket& s) {
            s.d_->doTimeoutWithExtension(s.d_->side(kind), which, extension);
        }));
    });
}

void TidalSocket::Impl::doTimeoutWithExtension(Direction& dir, const std::weak_ptr<TidalPacket>& which,
                                               double extension) {
    SF_DCHECK(onSocketQueue());
    TidalRequestPacket* packet = request(dir);
    // The answer belongs to a request that is no longer current.
    if (!packet || which.lock() != dir.current) return;
    // Example: a 10-second request granted 5 more seconds becomes 15; a new 5-second timer starts,
    // the pause flag clears and the engine resumes where it stopped.
    if (extension > 0) {
        packet->timeout += extension;
        setupTimer(dir, extension);
        flags &= ~dir.pausedFlag;
        (this->*dir.engine)();
    } else {
        closeWithError(dir.timeoutError());
    }
}

// ---------------------------------------------------------------------------
// Sources

void TidalSocket::Impl::suspendSource(Direction& dir) {
    // The flag records the suspension, so a second suspend, or a resume without an earlier
    // suspend, does nothing.
    SF_DCHECK(onSocketQueue());
    if (!(flags & dir.sourceSuspendedFlag) && dir.source) {
        dir.source->suspend();
        flags |= dir.sourceSuspendedFlag;
    }
}

void TidalSocket::Impl::resumeSource(Direction& dir) {
    SF_DCHECK(onSocketQueue());
    if ((flags & dir.sourceSuspendedFlag) && dir.source) {
        dir.source->resume();
        flags &= ~dir.sourceSuspendedFlag;
    }
}

}  // namespace net
