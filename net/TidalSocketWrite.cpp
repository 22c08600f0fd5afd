// Writing: the request, the write queue, the write engine over the descriptor or the
// TLS layer, write time-outs, progress, and the completion that hands back the very
// data object written.

#include <sys/socket.h>

#include <cerrno>
#include <limits>

#include "net/TidalSocketImpl.h"

namespace net {

namespace {
// TLS writes go in pieces of this size so that progress can be reported.
constexpr std::uint64_t kTLSWritePiece = 32768;

std::shared_ptr<TidalWritePacket> asWrite(const TidalPacketRef& p) {
    return p && p->kind == TidalPacket::Kind::Write ? std::static_pointer_cast<TidalWritePacket>(p) : nullptr;
}
}  // namespace

void TidalSocket::writeData(Data data, double timeout, long tag) {
    if (!data || data->empty()) return;
    auto packet = std::make_shared<TidalWritePacket>(std::move(data), timeout, tag);
    d_->async([packet](Impl& d) {
        if ((d.flags & kSocketStarted) && !(d.flags & kForbidReadsWrites)) {
            d.writeQueue.push_back(packet);
            d.maybeDequeueWrite();
        }
    });
}

float TidalSocket::progressOfWriteReturningTag(long* tag, std::uint64_t* done, std::uint64_t* total) const {
    float result = std::numeric_limits<float>::quiet_NaN();
    d_->sync([&] {
        auto packet = asWrite(d_->currentWrite);
        if (!packet) {
            if (tag) *tag = 0;
            if (done) *done = 0;
            if (total) *total = 0;
            return;
        }
        if (tag) *tag = packet->tag;
        if (done) *done = packet->bytesDone;
        if (total) *total = packet->buffer->size();
        result = float(double(packet->bytesDone) / double(packet->buffer->size()));
    });
    return result;
}

void TidalSocket::Impl::maybeDequeueWrite() {
    if (currentWrite || !(flags & kConnected)) return;
    if (!writeQueue.empty()) {
        currentWrite = writeQueue.front();
        writeQueue.pop_front();
        if (auto packet = asWrite(currentWrite)) {
            setupWriteTimerWithTimeout(packet->timeout);
            doWriteData();
        } else {
            flags |= kStartingWriteTLS;
            maybeStartTLS();
        }
    } else if (flags & kDisconnectAfterWrites) {
        if ((flags & kDisconnectAfterReads) && (!readQueue.empty() || currentRead)) return;
        closeWithError(nullptr);
    }
}

void TidalSocket::Impl::doWriteData() {
    if (!currentWrite || (flags & kWritesPaused)) {
        if (flags & kSocketCanAcceptBytes) suspendWriteSource();
        return;
    }
    if (!(flags & kSocketCanAcceptBytes)) {
        resumeWriteSource();
        return;
    }
    if (flags & kStartingWriteTLS) {
        // Writability alone would spin here: the handshake asks for the source again
        // (through its output function) when it really has to wait to write.
        suspendWriteSource();
        if ((flags & kStartingReadTLS) && sslContext && lastSSLHandshakeError == kTLSWouldBlock)
            ssl_continueSSLHandshake();
        return;
    }
    auto packet = asWrite(currentWrite);
    if (!packet) return;

    const platform::Bytes& data = *packet->buffer;
    std::uint64_t written = 0;
    bool waiting = false;
    ErrorRef error;

    if (flags & kSocketSecure) {
        bool hasNewDataToWrite = true;
        long status = 0;
        std::string detail;
        if (sslWriteCachedLength > 0) {
            // Retry of the piece the TLS layer took while answering would-block.
            long r = sslWrite(data.data() + packet->bytesDone, sslWriteCachedLength, &status, &detail);
            if (r > 0) {
                written = sslWriteCachedLength;
                sslWriteCachedLength = 0;
                if (packet->bytesDone + written == data.size()) hasNewDataToWrite = false;
            } else {
                hasNewDataToWrite = false;
                if (status == kTLSWouldBlock)
                    waiting = true;
                else
                    error = sslError(status, detail);
            }
        }
        if (hasNewDataToWrite) {
            std::uint64_t position = packet->bytesDone + written;
            while (position < data.size()) {
                std::uint64_t piece = std::min<std::uint64_t>(data.size() - position, kTLSWritePiece);
                long r = sslWrite(data.data() + position, piece, &status, &detail);
                if (r > 0) {
                    written += std::uint64_t(r);
                    position += std::uint64_t(r);
                } else {
                    if (status == kTLSWouldBlock) {
                        waiting = true;
                        sslWriteCachedLength = piece;
                    } else {
                        error = sslError(status, detail);
                    }
                    break;
                }
            }
        }
    } else {
        const std::uint8_t* p = data.data() + packet->bytesDone;
        std::size_t n = data.size() - packet->bytesDone;
        ssize_t r = ::send(currentFD(), p, n, MSG_NOSIGNAL);
        if (r < 0) {
            if (errno == EWOULDBLOCK || errno == EAGAIN || errno == EINTR)
                waiting = true;
            else
                error = errnoErrorWithReason("Error in write() function");
        } else {
            written = std::uint64_t(r);
        }
    }

    if (waiting) {
        flags &= ~kSocketCanAcceptBytes;
        resumeWriteSource();
    }
    bool done = false;
    if (written > 0) {
        packet->bytesDone += written;
        done = packet->bytesDone == data.size();
    }
    if (done) {
        completeCurrentWrite();
        if (error) {
            closeWithError(error);
        } else {
            // The next write starts from a fresh block, never inside this one.
            async([](Impl& d) { d.maybeDequeueWrite(); });
        }
        return;
    }
    if (!waiting && !error) {
        // The descriptor took only part of the bytes.
        flags &= ~kSocketCanAcceptBytes;
        resumeWriteSource();
    }
    if (written > 0) {
        long tag = packet->tag;
        notify([written, tag](TidalSocketDelegate& d, const TidalSocketRef& sock) {
            d.socketDidWritePartialDataOfLength(sock, written, tag);
        });
    }
    if (error) closeWithError(error);
}

void TidalSocket::Impl::completeCurrentWrite() {
    auto packet = asWrite(currentWrite);
    long tag = packet->tag;
    std::shared_ptr<const platform::Bytes> data = packet->buffer;
    notify([tag, data](TidalSocketDelegate& d, const TidalSocketRef& sock) {
        d.socketDidWriteDataWithTag(sock, tag, data);
    });
    endCurrentWrite();
}

void TidalSocket::Impl::endCurrentWrite() {
    dropTimer(writeTimer);
    currentWrite.reset();
}

void TidalSocket::Impl::setupWriteTimerWithTimeout(double timeout) {
    if (timeout < 0) return;
    dropTimer(writeTimer);
    std::weak_ptr<TidalSocket> weak = weakSelf();
    std::weak_ptr<TidalPacket> packet = currentWrite;
    writeTimer = std::make_shared<dispatch::Timer>(
        timeout, false,
        [weak, packet] {
            auto s = weak.lock();
            if (s && s->d_->currentWrite && s->d_->currentWrite == packet.lock()) s->d_->doWriteTimeout();
        },
        socketQueue);
    writeTimer->start();
}

void TidalSocket::Impl::doWriteTimeout() {
    flags |= kWritesPaused;
    auto packet = asWrite(currentWrite);
    auto d = delegate.lock();
    auto dq = delegateQueue;
    auto sock = self();
    if (!packet || !d || !dq || !sock) {
        doWriteTimeoutWithExtension(currentWrite, 0);
        return;
    }
    std::weak_ptr<TidalPacket> which = currentWrite;
    long tag = packet->tag;
    double elapsed = packet->timeout;
    std::uint64_t bytesDone = packet->bytesDone;
    QueueRef sq = socketQueue;
    dq->async([d, sock, sq, which, tag, elapsed, bytesDone] {
        double extension = d->socketShouldTimeoutWriteWithTag(sock, tag, elapsed, bytesDone);
        std::weak_ptr<TidalSocket> weak = sock;
        sq->async([weak, which, extension] {
            if (auto s = weak.lock()) s->d_->doWriteTimeoutWithExtension(which, extension);
        });
    });
}

void TidalSocket::Impl::doWriteTimeoutWithExtension(const std::weak_ptr<TidalPacket>& which, double extension) {
    auto packet = asWrite(currentWrite);
    if (!packet || which.lock() != currentWrite) return;
    if (extension > 0) {
        packet->timeout += extension;
        setupWriteTimerWithTimeout(extension);
        flags &= ~kWritesPaused;
        doWriteData();
    } else {
        closeWithError(writeTimeoutError());
    }
}

}  // namespace net
