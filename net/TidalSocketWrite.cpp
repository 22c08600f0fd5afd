// Writing: the request, the write queue, the write engine over the descriptor or the
// TLS layer, write time-outs, progress, and the completion that hands back the very
// data object written.

#include <sys/socket.h>

#include <cerrno>

#include "net/TidalSocketImpl.h"
#include "platform/dispatch/Check.h"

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
    d_->async([packet](Impl& d) { d.enqueue(d.writes, packet); });
}

float TidalSocket::progressOfWriteReturningTag(long* tag, std::uint64_t* done, std::uint64_t* total) const {
    return d_->query([&] { return d_->progress(d_->writes, tag, done, total); });
}

void TidalSocket::Impl::doWriteData() {
    if (!writes.current || (flags & kWritesPaused)) {
        if (flags & kSocketCanAcceptBytes) suspendSource(writes);
        return;
    }
    if (!(flags & kSocketCanAcceptBytes)) {
        resumeSource(writes);
        return;
    }
    if (flags & kStartingWriteTLS) {
        // Writability alone would spin here: the handshake asks for the source again
        // (through its output function) when it really has to wait to write.
        suspendSource(writes);
        if ((flags & kStartingReadTLS) && sslContext && lastSSLHandshakeError == kTLSWouldBlock)
            ssl_continueSSLHandshake();
        return;
    }
    auto packet = asWrite(writes.current);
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
        resumeSource(writes);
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
        resumeSource(writes);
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
    auto packet = asWrite(writes.current);
    SF_CHECK(packet);
    long tag = packet->tag;
    std::shared_ptr<const platform::Bytes> data = packet->buffer;
    notify([tag, data](TidalSocketDelegate& d, const TidalSocketRef& sock) {
        d.socketDidWriteDataWithTag(sock, tag, data);
    });
    endCurrent(writes);
}

}  // namespace net
