// The socket's header-and-body read, as its read engine runs it: once the
// header is in, the body the read goes on for (goOnForBody), then the whole
// packets already waiting in the read-ahead that join the same read
// (wholePacketsWaiting). The first byte sets the read up: the header's length
// and how it gives the body's (the chat's own header, or the header's last
// bytes as a little-endian count of up to 8 bytes, so any 64-bit length),
// whether the stream has ended; then the longest read and the gathering bound
// (0: none, or every bit set); the rest is the stream.
//
// What must hold: the body asked is the one the header gives, or none when it
// is left unread, which it is only at the end of the stream or when it would
// take the read past the longest read; the read's length is the header and
// that body, never past the longest read; nothing is gathered behind a body
// left unread; what is gathered is whole packets back to back (each header
// with all the body it gives), within the gathering bound and the longest
// read, and the next waiting packet would not fit them.

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

#include "chat/ChatPacketHeader.h"
#include "fuzz/FuzzSupport.h"
#include "net/TidalReadPacket.h"

using fuzz::Span;

namespace {

using BodyLength = std::function<std::uint64_t(Span)>;

constexpr std::uint64_t kNone = 0;
constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();

std::uint64_t bound(std::uint32_t v) { return v == 0xFFFFFFFF ? kAll : v; }

// The header's last min(8, length) bytes, little-endian.
std::uint64_t trailingCount(Span header) {
    std::uint64_t v = 0;
    const std::size_t n = std::min<std::size_t>(8, header.size());
    for (std::size_t i = 0; i < n; ++i) v |= std::uint64_t(header[header.size() - n + i]) << (8 * i);
    return v;
}

// a + b <= limit, without wrapping.
bool fits(std::uint64_t a, std::uint64_t b, std::uint64_t limit) { return a <= limit && b <= limit - a; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t setup = in.byte();
    const bool chat = setup & 0x10;
    const bool atEnd = setup & 0x20;
    const std::uint64_t headerLength = chat ? chat::ChatPacketHeader::kSize : (setup & 0x0F) + 1;
    const std::uint64_t maxReadLength = bound(in.le32());
    const std::uint64_t gatherUpTo = bound(in.le32());
    const Span stream = in.rest();

    const BodyLength bodyLength = chat ? BodyLength(chat::chatAnnouncedBodyLength) : BodyLength(trailingCount);
    const auto packet = net::TidalReadPacket::headerAndBody(headerLength, -1, bodyLength, -1, 1, gatherUpTo);

    // A header longer than the longest read is refused before it starts.
    if (maxReadLength != kNone && headerLength > maxReadLength) return 0;
    // The header, moved in from the read-ahead as the engine does.
    if (stream.size() < headerLength) return 0;
    packet->ensureCapacityForAdditionalDataOfLength(headerLength);
    std::memcpy(packet->writePosition(), stream.data(), headerLength);
    packet->bytesDone = headerLength;

    const std::uint64_t announced = bodyLength(stream.first(headerLength));
    const std::uint64_t body = packet->goOnForBody(atEnd, maxReadLength);
    FUZZ_CHECK(packet->goOnForBody(atEnd, maxReadLength) == 0);  // asked once
    const bool leftUnread = announced > 0 && body == 0;
    FUZZ_CHECK(body == 0 || body == announced);
    FUZZ_CHECK(!leftUnread || atEnd || !fits(headerLength, announced, maxReadLength == kNone ? kAll : maxReadLength));
    FUZZ_CHECK(packet->readLength >= headerLength && packet->readLength - headerLength == body);
    FUZZ_CHECK(maxReadLength == kNone || packet->readLength <= maxReadLength);

    // The body, once it has all come.
    if (body > stream.size() - headerLength) return 0;
    packet->ensureCapacityForAdditionalDataOfLength(body);
    std::memcpy(packet->writePosition(), stream.data() + headerLength, body);
    packet->bytesDone += body;
    FUZZ_CHECK(packet->bytesDone == packet->readLength);  // the read is done

    const Span waiting = stream.subspan(headerLength + body);
    const std::uint64_t gathered = packet->wholePacketsWaiting(waiting, maxReadLength);
    FUZZ_CHECK(gathered <= waiting.size());
    if (leftUnread || gatherUpTo == 0) FUZZ_CHECK(gathered == 0);
    const std::uint64_t limit = maxReadLength == kNone ? gatherUpTo : std::min(gatherUpTo, maxReadLength);
    FUZZ_CHECK(gathered == 0 || fits(packet->bytesDone, gathered, limit));

    // Whole packets, back to back.
    std::uint64_t at = 0;
    while (at < gathered) {
        FUZZ_CHECK(gathered - at >= headerLength);
        const std::uint64_t b = bodyLength(waiting.subspan(at, headerLength));
        FUZZ_CHECK(b <= gathered - at - headerLength);
        at += headerLength + b;
    }
    FUZZ_CHECK(at == gathered);
    // The next waiting packet, when whole, would not fit.
    if (!leftUnread && gatherUpTo > 0 && waiting.size() - at >= headerLength) {
        const std::uint64_t b = bodyLength(waiting.subspan(at, headerLength));
        const bool wholeHere = b <= waiting.size() - at - headerLength;
        FUZZ_CHECK(!wholeHere || !fits(packet->bytesDone + at, headerLength + b, limit));
    }
    return 0;
}
