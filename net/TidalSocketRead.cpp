// Reading: the request operations, the read queue and the read engine that moves
// bytes from the pre-buffer and the descriptor (or the TLS layer) into the current
// read, end of stream, read time-outs and progress.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "net/TidalSocketImpl.h"
#include "platform/dispatch/Check.h"

namespace net {

namespace {
// Terminator reads without a bound of their own stop here rather than buffering
// whatever a peer sends without ever sending the terminator.
constexpr std::uint64_t kDefaultTermReadCap = 1024 * 1024;
// Read size on the TLS path, where nothing tells how much is waiting.
constexpr std::uint64_t kTLSDefaultReadLength = 32768;
// How far a short fixed-length read reads ahead into the pre-buffer.
constexpr std::uint64_t kReadAheadLength = 16384;

// Null for a null or non-read packet, so the engine's packet is null while the TLS marker is
// current.
std::shared_ptr<TidalReadPacket> asRead(const TidalPacketRef& p) {
    return p && p->kind == TidalPacket::Kind::Read ? std::static_pointer_cast<TidalReadPacket>(p) : nullptr;
}
}  // namespace

// ---------------------------------------------------------------------------
// Requests

void TidalSocket::Impl::queueRead(std::shared_ptr<TidalReadPacket> packet) {
    // The bound is chosen on the socket queue, from the maxReadLength in force when the read
    // arrives there: with maxReadLength 0 and no bound of its own, a terminator read stops at 1
    // MiB; with maxReadLength 4096 and its own bound of 65536, it stops at 4096.
    async([packet = std::move(packet)](Impl& d) {
        if (packet->isTerminated()) {
            std::uint64_t cap = d.maxReadLength ? d.maxReadLength : kDefaultTermReadCap;
            if (packet->maxLength == 0 || packet->maxLength > cap) packet->maxLength = cap;
        }
        d.enqueue(d.reads, packet);
    });
}

void TidalSocket::readDataWithTimeout(double timeout, long tag) { readDataWithTimeout(timeout, nullptr, 0, 0, tag); }

void TidalSocket::readDataWithTimeout(double timeout, const Buffer& buffer, std::uint64_t offset, long tag) {
    readDataWithTimeout(timeout, buffer, offset, 0, tag);
}

void TidalSocket::readDataWithTimeout(double timeout, const Buffer& buffer, std::uint64_t offset,
                                      std::uint64_t maxLength, long tag) {
    // An offset past the end of the given buffer (whose size counts as 0 when it is null) is
    // refused: nothing is queued and no delegate message is sent.
    if (offset > (buffer ? buffer->size() : 0)) return;
    // Neither a fixed length nor a terminator makes this a read-all read, which completes with
    // whatever bytes the engine's next pass brings.
    d_->queueRead(std::make_shared<TidalReadPacket>(buffer, offset, maxLength, timeout, 0, std::nullopt, tag));
}

void TidalSocket::readDataToLength(std::uint64_t length, double timeout, long tag) {
    readDataToLength(length, timeout, nullptr, 0, tag);
}

void TidalSocket::readDataToLength(std::uint64_t length, double timeout, const Buffer& buffer, std::uint64_t offset,
                                   long tag) {
    // A zero length is refused, like a bad offset, with nothing queued.
    if (length == 0) return;
    if (offset > (buffer ? buffer->size() : 0)) return;
    d_->queueRead(std::make_shared<TidalReadPacket>(buffer, offset, 0, timeout, length, std::nullopt, tag));
}

void TidalSocket::readHeaderAndBody(std::uint64_t headerLength, double timeout, BodyLength bodyLength,
                                    double bodyTimeout, long tag, std::uint64_t gatherUpTo) {
    // Both a nonzero header length and a set bodyLength callable are required; otherwise nothing
    // is queued.
    if (headerLength == 0 || !bodyLength) return;
    d_->queueRead(
        TidalReadPacket::headerAndBody(headerLength, timeout, std::move(bodyLength), bodyTimeout, tag, gatherUpTo));
}

void TidalSocket::readDataToData(const platform::Bytes& terminator, double timeout, long tag) {
    readDataToData(terminator, timeout, nullptr, 0, 0, tag);
}

void TidalSocket::readDataToData(const platform::Bytes& terminator, double timeout, const Buffer& buffer,
                                 std::uint64_t offset, long tag) {
    readDataToData(terminator, timeout, buffer, offset, 0, tag);
}

void TidalSocket::readDataToData(const platform::Bytes& terminator, double timeout, std::uint64_t maxLength, long tag) {
    readDataToData(terminator, timeout, nullptr, 0, maxLength, tag);
}

void TidalSocket::readDataToData(const platform::Bytes& terminator, double timeout, const Buffer& buffer,
                                 std::uint64_t offset, std::uint64_t maxLength, long tag) {
    if (terminator.empty()) return;
    if (offset > (buffer ? buffer->size() : 0)) return;
    // A bound shorter than the terminator could never be met, so such a read is refused; e.g. a
    // 2-byte terminator with maxLength 1.
    if (maxLength > 0 && maxLength < terminator.size()) return;
    d_->queueRead(std::make_shared<TidalReadPacket>(buffer, offset, maxLength, timeout, 0, terminator, tag));
}

float TidalSocket::progressOfReadReturningTag(long* tag, std::uint64_t* done, std::uint64_t* total) const {
    // query waits for the socket queue unless already on it, so the out values describe the read
    // current at that moment.
    return d_->query([&] { return d_->progress(d_->reads, tag, done, total); });
}

// ---------------------------------------------------------------------------
// Queue

void TidalSocket::Impl::maybeDequeueRead() {
    SF_DCHECK(onSocketQueue());
    // maybeDequeue returns false only when no read is queued or current and no close is pending;
    // only then, and only on a secure socket, are the TLS buffers flushed.
    if (maybeDequeue(reads) || !(flags & kSocketSecure)) return;
    flushSSLBuffers();
    // The end of the connection must still be noticed while no read is queued.
    if (preBuffer.availableBytes() == 0) resumeSource(reads);
}

// ---------------------------------------------------------------------------
// Engine

void TidalSocket::Impl::doReadData() {
    SF_DCHECK(onSocketQueue());
    auto packet = asRead(reads.current);
    // With no request, or while the delegate is being asked for more time, nothing may take bytes;
    // the next dequeue or a granted extension runs the engine again.
    if (!reads.current || (flags & kReadsPaused)) {
        if (flags & kSocketSecure) flushSSLBuffers();
        // Stop the source firing while nothing can take the bytes.
        if (socketFDBytesAvailable > 0) suspendSource(reads);
        return;
    }

    // Step 1: how much can be read.
    std::uint64_t estimate = socketFDBytesAvailable;
    // On a secure socket, bytes already pulled into sslPreBuffer or held inside the TLS layer
    // count too, since the descriptor's count alone can be zero while such bytes wait.
    if (flags & kSocketSecure) estimate += sslPreBuffer->availableBytes() + sslBufferedReadSize();
    bool hasBytesAvailable = estimate > 0;

    // Nothing anywhere to read: the source is resumed so that its next event brings the engine
    // back.
    if (!hasBytesAvailable && preBuffer.availableBytes() == 0) {
        resumeSource(reads);
        return;
    }

    if (flags & kStartingReadTLS) {
        // The handshake goes on only when both sides have reached the marker, a TLS context exists
        // and the last handshake step would have blocked.
        if ((flags & kStartingWriteTLS) && sslContext && lastSSLHandshakeError == kTLSWouldBlock) {
            ssl_continueSSLHandshake();
        } else {
            // Waiting for the write side or for the owner's trust decision.
            suspendSource(reads);
        }
        return;
    }
    // Only the TLS marker can be current here, and the engine has nothing to do for it.
    if (!packet) return;

    bool done = false;
    ErrorRef error;
    std::uint64_t totalBytesReadForCurrentRead = 0;

    // Counts n bytes that are now in the packet.
    auto took = [&](std::uint64_t n) {
        // bytesDone counts across every pass over this packet; totalBytesReadForCurrentRead counts
        // only this call and drives the partial-data message and step 4.
        packet->bytesDone += n;
        totalBytesReadForCurrentRead += n;
    };
    auto moveFromPreBuffer = [&](std::uint64_t n) {
        if (n == 0) return;
        packet->ensureCapacityForAdditionalDataOfLength(n);
        std::memcpy(packet->writePosition(), preBuffer.readBuffer(), n);
        preBuffer.didRead(n);
        took(n);
    };

    // Where the next bytes read go, with room made for n of them.
    auto roomFor = [&](std::uint64_t n, bool intoPreBuffer) {
        // Bytes either land in the pre-buffer, to be copied into the packet afterwards, or go
        // straight into the packet without a copy.
        if (intoPreBuffer) {
            preBuffer.ensureCapacityForWrite(n);
            return preBuffer.writeBuffer();
        }
        packet->ensureCapacityForAdditionalDataOfLength(n);
        return packet->writePosition();
    };

    // Step 2: from the pre-buffer.
    if (preBuffer.availableBytes() > 0) {
        std::uint64_t n;
        // A terminator read reports through done whether the terminator was found among the
        // pre-buffered bytes; other reads take as much as their length rules allow.
        if (packet->isTerminated())
            n = packet->readLengthForTermWithPreBuffer(preBuffer, &done);
        else
            n = packet->readLengthForNonTermWithHint(preBuffer.availableBytes());
        moveFromPreBuffer(n);
        // Example: a 10-byte fixed read with 4 bytes done and 6 pre-buffered is done after this
        // copy; a read-all read with maxLength 0 never finishes here and waits for step 4.
        if (packet->isFixedLength()) {
            done = packet->bytesDone == packet->readLength;
        } else if (packet->isTerminated()) {
            if (!done && packet->maxLength > 0 && packet->bytesDone >= packet->maxLength) error = readMaxedOutError();
        } else {
            done = packet->maxLength > 0 && packet->bytesDone == packet->maxLength;
        }
    }

    // Step 3: from the descriptor.
    bool socketEOF = flags & kSocketHasReadEOF;
    // Set before step 3 runs: with nothing estimated the engine will wait for the source; step 3
    // can set it as well.
    bool waiting = !done && !error && !socketEOF && !hasBytesAvailable;

    if (!done && !error && !socketEOF && hasBytesAvailable) {
        bool readIntoPreBuffer = false;
        std::uint8_t* buffer = nullptr;
        std::uint64_t bytesToRead = 0;
        std::uint64_t bytesRead = 0;

        if (flags & kSocketSecure) {
            std::uint64_t defaultReadLength = kTLSDefaultReadLength;
            // The TLS read size is 32768, or the estimate plus 16384 when the estimate is larger,
            // e.g. 40000 estimated gives 56384.
            if (estimate > defaultReadLength) defaultReadLength = estimate + 16384;
            bytesToRead = packet->optimalReadLengthWithDefault(defaultReadLength, &readIntoPreBuffer);
            buffer = roomFor(bytesToRead, readIntoPreBuffer);
            long status = 0;
            std::string detail;
            // Reads until the buffer is full or sslRead returns 0 or less; the status of that last
            // call decides what follows.
            while (bytesRead < bytesToRead) {
                long r = sslRead(buffer + bytesRead, bytesToRead - bytesRead, &status, &detail);
                if (r <= 0) break;
                bytesRead += std::uint64_t(r);
            }
            if (status == kTLSWouldBlock) {
                waiting = true;
            } else if (status == kTLSClosedGraceful || status == kTLSClosedAbort) {
                socketEOF = true;
                sslErrCode = status;
            } else if (status != 0) {
                error = sslError(status, detail);
            }
        } else {
            if (packet->isTerminated()) {
                bytesToRead = packet->readLengthForTermWithHint(estimate, &readIntoPreBuffer);
            } else {
                bytesToRead = packet->readLengthForNonTermWithHint(estimate);
                // A short fixed-length read (a header, a small message) with more
                // bytes waiting reads ahead into the pre-buffer: one read() then
                // serves the next reads too. Long reads still go straight to the
                // packet, without a copy.
                if (packet->isFixedLength() && bytesToRead < kReadAheadLength && estimate > bytesToRead) {
                    // Example: a 4-byte header read with 10000 bytes estimated reads min(10000,
                    // 16384) = 10000 bytes into the pre-buffer, and 4 of them go to the packet.
                    readIntoPreBuffer = true;
                    bytesToRead = std::min<std::uint64_t>(estimate, kReadAheadLength);
                }
            }
            buffer = roomFor(bytesToRead, readIntoPreBuffer);
            if (bytesToRead > 0) {
                ssize_t r = ::read(currentFD(), buffer, bytesToRead);
                if (r < 0) {
                    if (errno == EWOULDBLOCK || errno == EAGAIN || errno == EINTR)
                        waiting = true;
                    else
                        error = errnoErrorWithReason("Error in read() function");
                    // The count is cleared on any failure, so the next source event supplies a
                    // fresh one.
                    socketFDBytesAvailable = 0;
                } else if (r == 0) {
                    socketEOF = true;
                    socketFDBytesAvailable = 0;
                } else {
                    bytesRead = std::uint64_t(r);
                    // A short read means the descriptor is drained: with 1000 available and 600
                    // requested, reading 600 leaves 400 and the engine does not wait, while
                    // reading 500 leaves 0 and it waits for the source.
                    if (bytesRead < bytesToRead || bytesRead >= socketFDBytesAvailable)
                        socketFDBytesAvailable = 0;
                    else
                        socketFDBytesAvailable -= bytesRead;
                    if (socketFDBytesAvailable == 0) waiting = true;
                }
            }
        }

        if (bytesRead > 0) {
            if (packet->isTerminated()) {
                if (readIntoPreBuffer) {
                    preBuffer.didWrite(bytesRead);
                    std::uint64_t n = packet->readLengthForTermWithPreBuffer(preBuffer, &done);
                    moveFromPreBuffer(n);
                } else {
                    // overflow is negative when no terminator was found, and otherwise counts the
                    // bytes read past it: with 100 read and 30 past the terminator, 70 go to the
                    // packet and 30 to the pre-buffer.
                    long long overflow = packet->searchForTermAfterPreBuffering((long long)bytesRead);
                    if (overflow > 0) {
                        // The bytes beyond the terminator wait for the next read.
                        std::uint64_t underflow = bytesRead - std::uint64_t(overflow);
                        preBuffer.ensureCapacityForWrite(std::uint64_t(overflow));
                        std::memcpy(preBuffer.writeBuffer(), buffer + underflow, std::size_t(overflow));
                        preBuffer.didWrite(std::uint64_t(overflow));
                        took(underflow);
                    } else {
                        took(bytesRead);
                    }
                    done = overflow >= 0;
                }
                // The bound is checked even when no terminator is found, so a peer that never
                // sends one ends in readMaxedOutError.
                if (!done && packet->maxLength > 0 && packet->bytesDone >= packet->maxLength)
                    error = readMaxedOutError();
            } else {
                // Fixed-length and read-all reads take the bytes alike.
                if (readIntoPreBuffer) {
                    preBuffer.didWrite(bytesRead);
                    moveFromPreBuffer(packet->readLengthForNonTermWithHint(preBuffer.availableBytes()));
                } else {
                    took(bytesRead);
                }
                // A read-all read is done on any bytes; a fixed read only once it reaches
                // readLength.
                done = !packet->isFixedLength() || packet->bytesDone == packet->readLength;
            }
        }
    }

    // Step 4: a read-all read takes whatever came.
    if (!done && !packet->isFixedLength() && !packet->isTerminated() && totalBytesReadForCurrentRead > 0) done = true;

    // Step 5: outcome. A header that announces a body goes on for it first.
    if (done && !error && packet->goOnForBody(socketEOF, maxReadLength) > 0) {
        // The same packet continues into its body, with the body's time-out and a fresh timer; the
        // recursive call serves any body bytes already in the pre-buffer.
        packet->timeout = packet->bodyTimeout;
        dropTimer(reads.timer);
        setupTimer(reads, packet->bodyTimeout);
        // From the pre-buffer at once, else when the source says bytes came.
        doReadData();
        return;
    }
    if (done && !error) {
        // Whole packets the pre-buffer holds already go with this one.
        const std::uint64_t whole = packet->wholePacketsWaiting(
            std::span<const std::uint8_t>(preBuffer.readBuffer(), preBuffer.availableBytes()), maxReadLength);
        // readLength is raised by the returned count, and those bytes are copied in, so the
        // delegate gets them in this one result.
        packet->readLength += whole;
        moveFromPreBuffer(whole);
    }
    if (done) {
        completeCurrentRead();
        if (error) {
            closeWithError(error);
        } else if (socketEOF) {
            // Bytes still in the pre-buffer at end of stream can serve queued reads before the end
            // is handled.
            if (preBuffer.availableBytes() > 0) maybeDequeueRead();
            // The dequeue above can close the socket, so end-of-stream handling runs only while it
            // is still connected.
            if (flags & kConnected) doReadEOF();
        } else {
            maybeDequeueRead();
            if (waiting) {
                resumeSource(reads);
            } else if (!reads.current && socketFDBytesAvailable > 0 && !(flags & kSocketSecure)) {
                // Bytes wait and nothing takes them: stop the source now rather than
                // on its next event, which would only find no read to serve.
                suspendSource(reads);
            }
        }
        return;
    }
    if (totalBytesReadForCurrentRead > 0) {
        long tag = packet->tag;
        std::uint64_t partial = totalBytesReadForCurrentRead;
        // Carries only the bytes read in this call, not the packet's total.
        notify([partial, tag](TidalSocketDelegate& d, const TidalSocketRef& sock) {
            d.socketDidReadPartialDataOfLength(sock, partial, tag);
        });
    }
    if (error) {
        closeWithError(error);
    } else if (socketEOF) {
        doReadEOF();
    } else if (waiting) {
        resumeSource(reads);
    }
}

// The flag is set first, so later passes of the engine treat the stream as ended. The checks run
// in order: a pending TLS start, a read stream already closed, pre-buffered bytes, half-duplex,
// then disconnect.
void TidalSocket::Impl::doReadEOF() {
    SF_DCHECK(onSocketQueue());
    flags |= kSocketHasReadEOF;
    if (flags & kSocketSecure) flushSSLBuffers();

    bool shouldDisconnect = false;
    ErrorRef error;
    if ((flags & kStartingReadTLS) || (flags & kStartingWriteTLS)) {
        // The TLS start can no longer succeed.
        shouldDisconnect = true;
        error = sslError(kTLSClosedAbort);
    } else if (flags & kReadStreamClosed) {
        shouldDisconnect = false;
    } else if (preBuffer.availableBytes() > 0) {
        // Queued reads go on from the pre-buffer.
        shouldDisconnect = false;
    } else if (config & kAllowHalfDuplexConnection) {
        // A poll with zero time-out tells whether the socket can still be written; only then is
        // the read side closed alone and the delegate told, otherwise the socket closes.
        pollfd pfd{currentFD(), POLLOUT, 0};
        ::poll(&pfd, 1, 0);
        if (pfd.revents & POLLOUT) {
            flags |= kReadStreamClosed;
            notify([](TidalSocketDelegate& d, const TidalSocketRef& sock) { d.socketDidCloseReadStream(sock); });
        } else {
            shouldDisconnect = true;
        }
    } else {
        shouldDisconnect = true;
    }

    if (shouldDisconnect) {
        if (!error) {
            // A graceful TLS close or a plain end of stream gives connectionClosedError; any other
            // TLS status is reported as its own error.
            if (sslErrCode != 0 && sslErrCode != kTLSClosedGraceful)
                error = sslError(sslErrCode);
            else
                error = connectionClosedError();
        }
        closeWithError(error);
    } else {
        // The connection stays open, but the read source is suspended, since at end of stream it
        // would keep firing with nothing to read.
        suspendSource(reads);
    }
}

void TidalSocket::Impl::completeCurrentRead() {
    SF_DCHECK(onSocketQueue());
    auto packet = asRead(reads.current);
    SF_CHECK(packet);
    ReadData result;
    // A packet that owns its buffer trims it to the bytes read and hands it over whole. A caller's
    // buffer is handed over with its offset; any part grown beyond its original length is cut
    // back, but never below that length. Example: original length 100, offset 100 and 50 bytes
    // read after growing to 4096 give 150.
    if (packet->bufferOwner) {
        packet->buffer->resize(packet->bytesDone);
        result = ReadData(packet->buffer, 0, packet->bytesDone);
    } else {
        std::uint64_t used = packet->startOffset + packet->bytesDone;
        if (packet->buffer->size() > packet->originalBufferLength)
            packet->buffer->resize(std::max(used, packet->originalBufferLength));
        result = ReadData(packet->buffer, packet->startOffset, packet->bytesDone);
    }
    long tag = packet->tag;
    notify([result = std::move(result), tag](TidalSocketDelegate& d, const TidalSocketRef& sock) {
        d.socketDidReadData(sock, result, tag);
    });
    // Drops the request and its timer; the caller then starts the next read through
    // maybeDequeueRead.
    endCurrent(reads);
}

}  // namespace net
