#pragma once
// One queued read: a fixed length, up to a terminator, or whatever is available.
// Created on the caller's thread, then touched only on the socket queue.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "net/TidalPacket.h"
#include "platform/foundation/Value.h"

namespace net {

class TidalSocketPreBuffer;

class TidalReadPacket : public TidalRequestPacket {
public:
    // buffer: the caller's buffer (kept, not copied) or nullptr for one of our own.
    TidalReadPacket(std::shared_ptr<platform::Bytes> buffer, std::uint64_t startOffset, std::uint64_t maxLength,
                    double timeout, std::uint64_t readLength, std::optional<platform::Bytes> terminator, long tag);

    // A header read that goes on for the body it announces (TidalSocket::readHeaderAndBody).
    static std::shared_ptr<TidalReadPacket> headerAndBody(
        std::uint64_t headerLength, double timeout,
        std::function<std::uint64_t(std::span<const std::uint8_t>)> bodyLength, double bodyTimeout, long tag,
        std::uint64_t gatherUpTo);

    // Lengthens buffer so that n more bytes fit after startOffset + bytesDone.
    void ensureCapacityForAdditionalDataOfLength(std::uint64_t n);
    std::uint64_t optimalReadLengthWithDefault(std::uint64_t defaultValue, bool* shouldPreBuffer) const;
    std::uint64_t readLengthForNonTermWithHint(std::uint64_t hint) const;
    std::uint64_t readLengthForTermWithHint(std::uint64_t hint, bool* shouldPreBuffer) const;
    // How many pre-buffered bytes belong to this terminator read; found is written
    // only when the search could run.
    std::uint64_t readLengthForTermWithPreBuffer(const TidalSocketPreBuffer& preBuffer, bool* found) const;
    // After n bytes were placed behind the bytesDone bytes: the count beyond the
    // terminator, or -1 when it is not complete.
    long long searchForTermAfterPreBuffering(long long n) const;

    // A header read whose header is in (bytesDone bytes): the body it goes on
    // for, with readLength lengthened by it; 0 when there is none or it is left
    // unread (after the end of the stream, or past the longest read, 0 for
    // none), and then nothing after it is gathered. Asked once.
    std::uint64_t goOnForBody(bool atEndOfStream, std::uint64_t maxReadLength);
    // How many of the bytes waiting after a done header read are whole packets
    // (a header and all of its body) that join it, while it stays within
    // gatherUpTo and the longest read.
    std::uint64_t wholePacketsWaiting(std::span<const std::uint8_t> waiting, std::uint64_t maxReadLength) const;

    std::uint64_t totalLength() const override { return readLength; }
    bool isFixedLength() const { return readLength > 0; }
    bool isTerminated() const { return readLength == 0 && term.has_value(); }
    // Where the next byte goes.
    std::uint8_t* writePosition() const { return buffer->data() + startOffset + bytesDone; }

    std::shared_ptr<platform::Bytes> buffer;
    std::uint64_t startOffset = 0;
    std::uint64_t maxLength = 0;
    std::uint64_t readLength = 0;
    std::optional<platform::Bytes> term;
    bool bufferOwner = false;
    std::uint64_t originalBufferLength = 0;
    // A header read that goes on for the body it announces (asked once), with
    // the body's time-out.
    std::function<std::uint64_t(std::span<const std::uint8_t>)> bodyLength;
    bool bodyAsked = false;
    double bodyTimeout = -1;
    // Whole packets already received after it join the read up to this length.
    std::uint64_t headerLength = 0;
    std::uint64_t gatherUpTo = 0;

private:
    std::uint64_t freeSpace() const;
};
using TidalReadPacketRef = std::shared_ptr<TidalReadPacket>;

}  // namespace net
