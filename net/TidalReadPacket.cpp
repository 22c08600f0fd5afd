/*
 * Holds one queued read and answers the socket's questions about it. The constructor either keeps
 * the caller's buffer from startOffset or makes an empty one of its own. The length helpers tell
 * the socket how many bytes to read next for fixed-length, capped or terminator reads, and the
 * terminator searches span the packet's bytes and a pre-buffer. A header-and-body read lengthens
 * readLength at most once after its header, and it may take in whole packets already waiting
 * behind it. The bytesDone bytes always lie at buffer[startOffset...].
 */
#include "net/TidalReadPacket.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "net/TidalSocketPreBuffer.h"

namespace net {

namespace {
// A fixed length comes from the peer's own header: reserve at most this much up
// front and let the buffer grow as the bytes really arrive.
constexpr std::uint64_t kMaxUpFrontReserve = 256 * 1024;
}  // namespace

TidalReadPacket::TidalReadPacket(std::shared_ptr<platform::Bytes> buf, std::uint64_t offset, std::uint64_t maxLen,
                                 double to, std::uint64_t readLen, std::optional<platform::Bytes> terminator, long t)
    : TidalRequestPacket(Kind::Read, to, t), maxLength(maxLen), readLength(readLen), term(std::move(terminator)) {
    if (buf) {
        buffer = std::move(buf);
        startOffset = offset;
        bufferOwner = false;
        originalBufferLength = buffer->size();
    } else {
        buffer = std::make_shared<platform::Bytes>();
        // The reserve is capped: a readLength of 10 MB reserves only 256 KiB.
        if (readLength > 0) buffer->reserve(std::min(readLength, kMaxUpFrontReserve));
        startOffset = 0;
        bufferOwner = true;
        originalBufferLength = 0;
    }
}

std::shared_ptr<TidalReadPacket> TidalReadPacket::headerAndBody(
    std::uint64_t headerLength, double timeout, std::function<std::uint64_t(std::span<const std::uint8_t>)> bodyLength,
    double bodyTimeout, long tag, std::uint64_t gatherUpTo) {
    // The header phase is a plain fixed-length read of headerLength, with no cap and no
    // terminator.
    auto packet = std::make_shared<TidalReadPacket>(nullptr, 0, 0, timeout, headerLength, std::nullopt, tag);
    packet->bodyLength = std::move(bodyLength);
    packet->bodyTimeout = bodyTimeout;
    packet->headerLength = headerLength;
    packet->gatherUpTo = gatherUpTo;
    return packet;
}

std::uint64_t TidalReadPacket::freeSpace() const {
    // Example: size 100, startOffset 20, bytesDone 50 gives 30.
    std::uint64_t used = startOffset + bytesDone;
    return buffer->size() > used ? buffer->size() - used : 0;
}

void TidalReadPacket::ensureCapacityForAdditionalDataOfLength(std::uint64_t n) {
    std::uint64_t space = freeSpace();
    // The buffer grows only by the shortfall: size 100, free 30, n 50 gives a new size of 120.
    if (n > space) buffer->resize(buffer->size() + (n - space));
}

std::uint64_t TidalReadPacket::optimalReadLengthWithDefault(std::uint64_t d, bool* shouldPreBuffer) const {
    if (readLength > 0) {
        if (shouldPreBuffer) *shouldPreBuffer = false;
        // Example: readLength 100, bytesDone 60, d 4096 gives 40.
        return std::min(d, readLength - bytesDone);
    }
    std::uint64_t r = d;
    // If bytesDone already reached maxLength, this answers 0.
    if (maxLength > 0) r = std::min(d, maxLength > bytesDone ? maxLength - bytesDone : 0);
    if (shouldPreBuffer) *shouldPreBuffer = freeSpace() < r;
    return r;
}

std::uint64_t TidalReadPacket::readLengthForNonTermWithHint(std::uint64_t hint) const {
    if (readLength > 0) return std::min(hint, readLength - bytesDone);
    if (maxLength > 0) return std::min(hint, maxLength > bytesDone ? maxLength - bytesDone : 0);
    return hint;
}

std::uint64_t TidalReadPacket::readLengthForTermWithHint(std::uint64_t hint, bool* shouldPreBuffer) const {
    std::uint64_t r = hint;
    if (maxLength > 0) r = std::min(hint, maxLength > bytesDone ? maxLength - bytesDone : 0);
    if (shouldPreBuffer) *shouldPreBuffer = freeSpace() < r;
    return r;
}

std::uint64_t TidalReadPacket::readLengthForTermWithPreBuffer(const TidalSocketPreBuffer& pre, bool* found) const {
    const std::uint64_t P = pre.availableBytes();
    const std::uint64_t T = term->size();
    const std::uint64_t D = bytesDone;
    // Fewer bytes in all than the terminator, so it cannot be complete yet: all P are taken, and
    // found is left unwritten.
    if (D + P < T) return P;

    std::uint64_t M = P;
    if (maxLength > 0) M = std::min(P, maxLength > D ? maxLength - D : 0);

    const std::uint8_t* t = term->data();
    const std::uint8_t* pb = pre.readBuffer();
    const std::uint8_t* tail = buffer->data() + startOffset;  // packet bytes so far

    // Windows that straddle the packet's last j bytes and the pre-buffer's first T - j.
    std::uint64_t k = std::min<std::uint64_t>(D, T - 1);
    // The pre-buffer part, T - j, must fit in M, so j ≥ T - M. Example: T 4, M 2 gives j ≥ 2.
    std::uint64_t lowest = (T > M) ? T - M : 1;
    // The largest j is tried first, so the earliest terminator wins. j stays at or below T - 1, so
    // each window uses at least one pre-buffered byte. Example: with "\r\n\r\n" as the terminator,
    // packet bytes ending "\r\n\r" and a pre-buffer starting "\n", j is 3 and the answer is 1.
    for (std::uint64_t j = k; j >= 1 && j >= lowest; --j) {
        if (std::memcmp(tail + D - j, t, j) == 0 && std::memcmp(pb, t + j, T - j) == 0) {
            if (found) *found = true;
            return T - j;
        }
    }
    // Windows wholly inside the pre-buffer.
    if (M >= T) {
        const std::uint8_t* end = pb + M;
        const std::uint8_t* hit = std::search(pb, end, t, t + T);
        if (hit != end) {
            if (found) *found = true;
            // This answers the count up to and including the terminator: a hit at 5 with T 2 takes
            // 7.
            return std::uint64_t(hit - pb) + T;
        }
    }
    if (found) *found = false;
    // With no terminator, M bytes are taken, which keeps within maxLength.
    return M;
}

std::uint64_t TidalReadPacket::goOnForBody(bool atEndOfStream, std::uint64_t maxReadLength) {
    if (!bodyLength || bodyAsked) return 0;
    bodyAsked = true;
    const std::uint64_t n = bodyLength(std::span<const std::uint8_t>(buffer->data() + startOffset, bytesDone));
    // With no longest read of our own the bound is what the length can count.
    const std::uint64_t longest = maxReadLength > 0 ? maxReadLength : UINT64_MAX;
    // readLength + n must not exceed longest. It is tested as a subtraction so the sum cannot
    // wrap. Example: header 8, longest 1024, n 2000 leaves the body unread.
    if (n > 0 && !atEndOfStream && n <= longest && readLength <= longest - n) {
        readLength += n;
        return n;
    }
    // A body left unread: the bytes after the header are its, not packets.
    if (n > 0) gatherUpTo = 0;
    return 0;
}

std::uint64_t TidalReadPacket::wholePacketsWaiting(std::span<const std::uint8_t> waiting,
                                                   std::uint64_t maxReadLength) const {
    // Gathering is off unless this is a header read with a non-zero gatherUpTo.
    if (gatherUpTo == 0 || headerLength == 0 || !bodyLength) return 0;
    const std::uint64_t limit = maxReadLength > 0 ? std::min(gatherUpTo, maxReadLength) : gatherUpTo;
    std::uint64_t taken = 0;
    // Each sum is checked before it is made: a length near the top of the
    // range must not wrap round into a small one.
    while (waiting.size() - taken >= headerLength) {
        const std::uint64_t body = bodyLength(waiting.subspan(taken, headerLength));
        // A body not wholly waiting ends the gathering. The loop guard keeps this subtraction from
        // wrapping.
        if (body > waiting.size() - taken - headerLength) break;
        const std::uint64_t whole = headerLength + body;
        // Example: limit 1000, bytesDone 900, a whole packet of 150 stops the gathering.
        if (bytesDone > limit || taken + whole > limit - bytesDone) break;
        taken += whole;
    }
    return taken;
}

long long TidalReadPacket::searchForTermAfterPreBuffering(long long n) const {
    const long long T = (long long)term->size();
    const long long D = (long long)bytesDone;
    const long long L = D + n;
    const std::uint8_t* data = buffer->data() + startOffset;
    const std::uint8_t* t = term->data();
    // The search starts T - 1 bytes before the new ones, so a terminator straddling the old and
    // new bytes is found. Example: D 10, n 6, T 2, a match at 11 gives L 16 and an answer of 3.
    long long i = D >= T ? D - T + 1 : 0;
    for (; i + T <= L; ++i) {
        if (std::memcmp(data + i, t, size_t(T)) == 0) return L - (i + T);
    }
    return -1;
}

}  // namespace net
