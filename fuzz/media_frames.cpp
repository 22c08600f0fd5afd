// What the media server sends the push client and the live player, and what the
// replay server sends its player: the 16-byte login reply, then (for a player)
// the stream description (7 bytes live, the 23-byte ReplayParamsHeader for a
// replay) and the timed frames, 5-byte header, 8-byte pts and payload, into the
// frame pacer on a clock the input moves on. Audio payloads are ADTS frames; a
// replay also has its end frame and its seek-done frame with 8 bytes.
//
// What must hold: a login reply passes only with the magic, a length within
// 1024, the command of its login and result 200, and is refused with its
// result otherwise; a header and a frame written out again are the bytes read;
// no payload above the bound is read; the pacer never holds more frames or
// bytes than its bounds, and after it drops video the next picture it lets go
// is a key frame.

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "live/engine/FramePacer.h"
#include "live/engine/MediaFrame.h"
#include "live/engine/ReplayPackets.h"

using namespace live::engine;
using fuzz::Span;

namespace {

enum class Client { Push, Live, Replay };

LoginReply loginReply(Span bytes, Client client) {
    switch (client) {
        case Client::Push:
            return checkLoginReply(bytes, {kPushLoginReplyCommand});
        case Client::Live:
            return checkLoginReply(bytes, {kLivePlayLoginReplyCommand});
        case Client::Replay:
            break;
    }
    return checkLoginReply(bytes, {kReplayLoginReply, kReplayLoginSeekReply, kTimeRangeLoginReply});
}

bool expects(Client client, std::uint32_t command) {
    switch (client) {
        case Client::Push:
            return command == kPushLoginReplyCommand;
        case Client::Live:
            return command == kLivePlayLoginReplyCommand;
        case Client::Replay:
            break;
    }
    return command == kReplayLoginReply || command == kReplayLoginSeekReply || command == kTimeRangeLoginReply;
}

void checkLogin(Span bytes, Client client) {
    const LoginReply r = loginReply(bytes, client);
    const bool full = bytes.size() >= kLoginReplySize;
    const bool magic = full && fuzz::le32(bytes, 0) == kMediaPacketMagic;
    FUZZ_CHECK(magic || (r.check == LoginReplyCheck::BadMagic && r.result == 0));
    if (!magic) return;
    const std::uint32_t length = fuzz::le32(bytes, 4);
    FUZZ_CHECK(r.command == fuzz::le32(bytes, 8));
    FUZZ_CHECK((r.check == LoginReplyCheck::BadLength) == (length > kMaxReplyLength));
    if (length > kMaxReplyLength) return;
    FUZZ_CHECK(r.commandAccepted() == expects(client, r.command));
    if (!r.commandAccepted()) return;
    FUZZ_CHECK(r.result == std::int32_t(fuzz::le32(bytes, 12)));
    FUZZ_CHECK((r.check == LoginReplyCheck::Accepted) == (r.result == kLoginAccepted));

    platform::Bytes header;
    MediaPacketHeader::read(bytes)->appendTo(header);
    FUZZ_CHECK(fuzz::same(header, bytes.first(MediaPacketHeader::kSize)));
}

// The pacer with small bounds, fed and ticked as a client would.
class PacerDrive {
public:
    explicit PacerDrive(bool catchUp) : pacer_({.maxFrames = 6, .maxBytes = 2048, .catchUp = catchUp}) {}

    void push(std::uint8_t type, Span record) {
        const std::size_t before = pacer_.videoCount();
        const std::uint64_t droppedBefore = pacer_.droppedFrames();
        auto frame = std::make_shared<const platform::Bytes>(record.begin(), record.end());
        const bool kept = pacer_.push(type, frame, now_);
        // Only frames of the three media types with a whole pts come here: one is
        // refused only while the queue waits for a key frame, and counts as dropped.
        FUZZ_CHECK(kept || pacer_.droppedFrames() == droppedBefore + 1);
        if (kept) types_.emplace_back(frame.get(), type);
        const bool video = kept && type != kMediaFrameAudio;
        if (pacer_.videoCount() < before + (video ? 1 : 0) || (!kept && pacer_.droppedFrames() > droppedBefore))
            needKey_ = true;
        checkBounds();
    }

    void tick(double seconds) {
        now_ += seconds;
        const FramePacer::Released r = pacer_.tick(now_);
        if (r.video) {
            // The newest entry: a freed frame's address may have come back.
            const auto t =
                std::find_if(types_.rbegin(), types_.rend(), [&](const auto& e) { return e.first == r.video.get(); });
            FUZZ_CHECK(t != types_.rend());
            if (needKey_) FUZZ_CHECK(t->second == kMediaFrameKeyVideo);
            needKey_ = false;
            FUZZ_CHECK(recordPTS(*r.video) == r.videoPTS);
        }
        if (r.audio) FUZZ_CHECK(recordPTS(*r.audio) == r.audioPTS);
        checkBounds();
    }

private:
    void checkBounds() const {
        FUZZ_CHECK(pacer_.videoCount() <= 6 && pacer_.audioCount() <= 6 && pacer_.bytes() <= 2048);
    }

    FramePacer pacer_;
    double now_ = 1000;
    bool needKey_ = false;
    // In order of arrival, not a map by address: where the allocator puts the
    // frames must not change what the fuzzer sees covered.
    std::vector<std::pair<const platform::Bytes*, std::uint8_t>> types_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t flags = in.byte();
    const Client client = (flags & 3) == 0 ? Client::Push : (flags & 3) == 1 ? Client::Live : Client::Replay;
    const Span reply = in.take(kLoginReplySize);
    checkLogin(reply, client);
    // The push client reads nothing more; a player reads on once accepted.
    if (client == Client::Push || loginReply(reply, client).check != LoginReplyCheck::Accepted) return 0;

    if (client == Client::Live) {
        const Span paramBytes = in.take(MediaParams::kSize);
        const auto params = MediaParams::read(paramBytes);
        FUZZ_CHECK(params.has_value() == (paramBytes.size() == MediaParams::kSize));
        if (!params) return 0;
        platform::Bytes written;
        params->appendTo(written);
        FUZZ_CHECK(fuzz::same(written, paramBytes));
    } else {
        const Span paramBytes = in.take(ReplayParamsHeader::kSize);
        const auto params = ReplayParamsHeader::read(paramBytes);
        FUZZ_CHECK(params.has_value() == (paramBytes.size() == ReplayParamsHeader::kSize));
        if (!params) return 0;
        platform::Bytes written;
        params->appendTo(written);
        FUZZ_CHECK(fuzz::same(written, paramBytes));
    }

    std::optional<PacerDrive> pacer;
    pacer.emplace(flags & 4);
    while (in.left() >= MediaFrameHeader::kSize) {
        const Span headerBytes = in.take(MediaFrameHeader::kSize);
        const auto header = MediaFrameHeader::read(headerBytes);
        FUZZ_CHECK(header && header->type == headerBytes[0] && header->length == fuzz::le32(headerBytes, 1));
        FUZZ_CHECK(header->isWithinBounds() == (header->bodyLength() <= kMaxFrameRead));
        if (client == Client::Replay && header->type == kMediaFrameEndOfData) break;
        if (client == Client::Replay && header->type == kMediaFrameSeekDone) {
            // The frames queued before the seek go; its 8 bytes are a pts.
            const Span pts = in.take(kFramePTSSize);
            FUZZ_CHECK(recordPTS(pts).has_value() == (pts.size() == kFramePTSSize));
            pacer.emplace(flags & 4);
            continue;
        }
        // The player stops on any other type; the socket closes on a longer frame.
        if (!header->isMedia() || !header->isWithinBounds()) break;
        if (in.left() < header->bodyLength()) break;
        const Span body = in.take(std::size_t(header->bodyLength()));
        const auto pts = recordPTS(body);
        FUZZ_CHECK(pts.has_value());
        const Span payload = body.subspan(kFramePTSSize);

        platform::Bytes frame;
        appendMediaFrame(frame, header->type, *pts, payload);
        FUZZ_CHECK(frame.size() == MediaFrameHeader::kSize + body.size());
        FUZZ_CHECK(fuzz::same(Span(frame).first(MediaFrameHeader::kSize), headerBytes));
        FUZZ_CHECK(fuzz::same(Span(frame).subspan(MediaFrameHeader::kSize), body));

        if (header->isAudio()) {
            if (const auto n = adtsFrameLength(payload)) {
                FUZZ_CHECK(*n >= kAdtsHeaderSize && *n <= payload.size() && *n <= kMaxAdtsFrame);
                const auto again = adtsHeader(*n - kAdtsHeaderSize);
                FUZZ_CHECK(again.has_value());
            }
            if (const auto h = adtsHeader(payload.size())) {
                platform::Bytes adts(h->begin(), h->end());
                adts.insert(adts.end(), payload.begin(), payload.end());
                FUZZ_CHECK(adtsFrameLength(adts) == adts.size());
            } else {
                FUZZ_CHECK(payload.size() + kAdtsHeaderSize > kMaxAdtsFrame);
            }
        }
        pacer->push(header->type, body);
        // The tick runs every 2 ms; a stall lets time pass between reads.
        const std::uint8_t wait = in.byte();
        for (int i = 0; i < (wait & 7); ++i) pacer->tick(0.002 * (1 + (wait >> 3)));
    }
    return 0;
}
