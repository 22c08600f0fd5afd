/*
 * Replays recorded broadcasts to test clients over the live-wire protocol, one `serve` run per TCP
 * connection. A connection must log in within a timeout. The login is checked against the
 * broadcast's replay token, and its recording is built lazily through the clip cache. The server
 * then replies with a parameters header and paces frames by the steady clock plus a configurable
 * lead, handling pause, resume, seek and heartbeat until end of data. One mutex guards the shared
 * recordings cache, script queue, packet log, lead and background prepare threads. A script taken
 * at login can override the result code, delay the reply, or inject faults and frame limits.
 */
#include "testbed/ReplayServer.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "testbed/BroadcastMedia.h"
#include "testbed/EnumNames.h"
#include "testbed/LiveWire.h"
#include "testbed/LogLine.h"
#include "testbed/MediaClips.h"
#include "testbed/Scripted.h"
#include "testbed/TcpServer.h"

namespace testbed {

using namespace livewire;
using le::get32;
using le::get64;
using le::put16;
using le::put32;
using le::put64;
using media::BroadcastFrame;

namespace {

// A connection that has not had a login accepted by this long after it starts is ended by the
// serve loop.
constexpr auto kLoginTimeout = std::chrono::seconds(10);
// Cap on the packet log; `record` drops the oldest entries beyond it.
constexpr std::size_t kMaxLogged = 5000;
// Cap on buffered bytes not yet parsed into packets; the loop ends the connection when the buffer
// exceeds it, and bytes arriving during a scripted delay are appended only while below it.
constexpr std::size_t kMaxUnparsed = 64 * 1024;

// Both plain video frames and key frames count toward the video-frame counter that scripted frame
// limits compare against.
bool isVideo(std::uint8_t type) { return type == kVideo || type == kKeyFrame; }

// "yyyy-MM-dd HH:mm:ss" as seconds on a calendar without time zones (only
// differences are used); nullopt for anything else.
std::optional<std::int64_t> timeSeconds(std::string_view t) {
    // The text must be exactly kRangeTimeLength long with separators at offsets 4, 7, 10, 13 and
    // 16; the digit fields between them are read by `field`.
    if (t.size() != kRangeTimeLength || t[4] != '-' || t[7] != '-' || t[10] != ' ' || t[13] != ':' || t[16] != ':')
        return std::nullopt;
    // Returns -1 on any non-digit, which every range check below rejects because each minimum is
    // at least 0.
    auto field = [&](std::size_t at, std::size_t n) -> int {
        int v = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            if (t[i] < '0' || t[i] > '9') return -1;
            v = v * 10 + (t[i] - '0');
        }
        return v;
    };
    std::tm tm{};
    const int y = field(0, 4), mo = field(5, 2), d = field(8, 2), h = field(11, 2), mi = field(14, 2), s = field(17, 2);
    // Any day up to 31 passes for every month; timegm normalizes an overflowing day into the
    // following month rather than failing.
    if (y < 1970 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59)
        return std::nullopt;
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // timegm reads the fields as UTC, so no local zone or daylight shift enters; a time 30 seconds
    // after another yields a value exactly 30 larger.
    return std::int64_t(timegm(&tm));
}

// One broadcast's encoded frames, shared read-only by every stream of that broadcast through
// shared_ptr<const>.
struct Recording {
    Broadcast broadcast;
    std::vector<BroadcastFrame> frames;  // in pts order from kFirstPts
    // Microseconds up to the end of the last video frame, taken as the offset of the index one
    // past the final frame.
    std::uint64_t durationUs = 0;
};

}  // namespace

// ---- Names for the control API -----------------------------------------------------------

namespace {
using K = ReplayServer::Kind;
// Names used both by the control API and as the `name` of logged login packets.
constexpr EnumName<K> kKindNames[] = {
    {K::Any, "any"}, {K::Login, "login"}, {K::LoginSeek, "loginSeek"}, {K::RangeLogin, "rangeLogin"}};
}  // namespace

const char* ReplayServer::kindName(Kind kind) { return nameOf(kKindNames, kind); }

std::optional<ReplayServer::Kind> ReplayServer::kindNamed(std::string_view name) {
    return valueNamed(kKindNames, name);
}

// ---- The server ---------------------------------------------------------------------------

struct ReplayServer::Impl {
    Options options;
    media::ClipCache clips;
    TcpServer tcp;
    // Reference point for each packet's `at`, in seconds since the server was constructed.
    const SteadyClock::time_point started = SteadyClock::now();

    // Also held around `preparing` and `prepared` in `prepare` and `stop`.
    mutable std::mutex m;  // recordings, scripts, log, lead
    std::map<std::int64_t, std::shared_ptr<const Recording>> recordings;
    std::deque<Script> scripts;
    std::deque<Packet> log;
    // Threads started by `prepare`; they are joined only in `stop`.
    std::vector<std::thread> preparing;
    std::set<std::int64_t> prepared;  // ids whose recording was asked for in the background

    // The TCP server's handler runs `serve` for each connection against this Impl.
    explicit Impl(Options o)
        : options(std::move(o)), clips(options.mediaDir), tcp([this](TcpServer::Connection& c) { serve(c); }) {}

    void say(const std::string& line) {
        if (options.log) logLine("replay " + line);
    }

    // Read under the lock because `setLead` can change it from another thread.
    double lead() const {
        std::lock_guard lock(m);
        return options.leadSeconds;
    }

    // Heartbeats are stored in the log but not printed; the result is printed only when non-zero.
    void record(Packet p) {
        p.at = std::chrono::duration<double>(SteadyClock::now() - started).count();
        if (p.name != "heartbeat")
            say(p.name + " " + std::to_string(p.videoId) + " #" + std::to_string(p.connection) +
                (p.result ? " -> " + std::to_string(p.result) : std::string()));
        std::lock_guard lock(m);
        log.push_back(std::move(p));
        while (log.size() > kMaxLogged) log.pop_front();
    }

    // A script fits when its kind is Any or equal and its videoId is 0 or equal; choosing among
    // fitting scripts is left to takeFittingScript.
    std::optional<Script> takeScript(Kind kind, std::int64_t videoId) {
        std::lock_guard lock(m);
        return takeFittingScript(scripts, [&](const Script& s) {
            return (s.kind == Kind::Any || s.kind == kind) && (s.videoId == 0 || s.videoId == videoId);
        });
    }

    // The recording of a broadcast, made on first use (the clip cache keeps the
    // encodings); nullptr when it has none or it cannot be made.
    std::shared_ptr<const Recording> recording(const Broadcast& b) {
        {
            std::lock_guard lock(m);
            // A cached recording is returned without building anything.
            if (auto it = recordings.find(b.liveId); it != recordings.end()) return it->second;
        }
        if (!b.recorded()) return nullptr;
        std::string error;
        const auto made = SteadyClock::now();
        // The lock is not held while building, so two callers can build the same recording at
        // once. The frame count is seconds times fps, e.g. 60 s at 25 fps asks for 1500 frames.
        auto p = media::makeProgramme(clips, b.width, b.height, b.fps, b.durationSeconds * b.fps, &error);
        if (!p) {
            std::fprintf(stderr, "testbed: no recording for broadcast %lld: %s\n", (long long)b.liveId, error.c_str());
            return nullptr;
        }
        auto r = std::make_shared<Recording>();
        r->broadcast = b;
        r->frames = media::recordingFrames(*p, media::kFirstPts);
        r->durationUs = p->videoOffset(std::int64_t(p->video.size()));
        say("recording " + std::to_string(b.liveId) + " ready in " +
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - made).count()) +
            " ms");
        std::lock_guard lock(m);
        auto& slot = recordings[b.liveId];
        // The first finished build wins; a concurrent builder's copy is discarded so that all
        // streams share one recording.
        if (!slot) slot = r;
        return slot;
    }

    void serve(TcpServer::Connection& c);
};

namespace {

// One connection's stream: a window of a recording, where it stands, and the
// pacing anchor (the stream time `anchorPts` was due at `anchorTime`).
struct Stream {
    std::shared_ptr<const Recording> rec;
    std::size_t first = 0, last = 0, index = 0;  // window [first, last) of rec->frames
    std::uint64_t basePts = 0, endPts = 0;       // the window's start and end times
    // `pausedAt` is the playhead frozen at pause time; `startAt` sets it equal to the anchor.
    std::uint64_t anchorPts = 0, pausedAt = 0;
    SteadyClock::time_point anchorTime;
    bool playing = false;  // a login was accepted
    // `silent` stops frames while keeping the connection open; `faultSent` ensures the scripted
    // fault goes out only once.
    bool paused = false, endSent = false, silent = false, faultSent = false;
    // Count of video frames sent so far, compared against the script's frame limits.
    int video = 0;
    std::optional<ReplayServer::Script> script;

    // Any position at or past the window end reads as `endPts`, so `startAt(last)` anchors at the
    // window's end.
    std::uint64_t ptsAt(std::size_t i) const { return i < last ? rec->frames[i].pts : endPts; }

    // Anchor plus real elapsed microseconds, e.g. anchorPts kFirstPts+2,000,000 after 500 ms gives
    // kFirstPts+2,500,000; frozen at `pausedAt` while paused.
    std::uint64_t playhead(SteadyClock::time_point now) const {
        if (paused) return pausedAt;
        return anchorPts +
               std::uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(now - anchorTime).count());
    }

    // Repositions and re-anchors without touching `paused`; clearing `endSent` lets end of data be
    // sent again after a seek back.
    void startAt(std::size_t i, SteadyClock::time_point now) {
        index = i;
        anchorPts = ptsAt(i);
        anchorTime = now;
        pausedAt = anchorPts;
        endSent = false;
    }

    // The key frame at or before `seconds` into the window (the end when past it).
    std::size_t seekIndex(std::int64_t seconds) const {
        // Seconds count from the window start, and negatives clamp to 0. The result is the last
        // key frame at or before the target, or `first` when none precedes it.
        const std::uint64_t target = basePts + std::uint64_t(std::max<std::int64_t>(0, seconds)) * 1'000'000u;
        // A target at or past the window end returns `last`, so the stream goes straight to end of
        // data.
        if (!rec || target >= endPts) return last;
        std::size_t found = first;
        for (std::size_t i = first; i < last && rec->frames[i].pts <= target; ++i)
            if (rec->frames[i].type == kKeyFrame) found = i;
        return found;
    }

    // Just after the frame of that type and pts, else after everything up to that pts.
    std::size_t indexAfter(int type, std::uint64_t pts) const {
        // An exact match resumes right after the client's last frame; otherwise every frame up to
        // that pts is skipped.
        for (std::size_t i = first; i < last; ++i)
            if (rec->frames[i].type == type && rec->frames[i].pts == pts) return i + 1;
        std::size_t i = first;
        while (i < last && rec->frames[i].pts <= pts) ++i;
        return i;
    }
};

}  // namespace

void ReplayServer::Impl::serve(TcpServer::Connection& c) {
    Stream st;
    std::string in;
    // Fixed once per connection; a later accepted login does not extend it.
    const auto loginBy = SteadyClock::now() + kLoginTimeout;

    // Returns false on a failed send; every caller then ends the connection.
    auto send = [&](std::string_view bytes) { return TcpServer::sendAll(c.fd, bytes); };

    // A login packet: checks, reply, header; false when the connection is to end.
    auto login = [&](const std::string& p, std::uint32_t command) -> bool {
        Packet pk;
        pk.connection = c.number;
        pk.command = command;
        pk.bytes = p;
        Kind kind = Kind::Login;
        // `fixed` is the minimum length, and `countAt` is the offset of the token-length field for
        // each login command. The packet must be exactly fixed plus token length, e.g. a 10-byte
        // token needs kReplayLoginFixed+10 bytes.
        std::size_t fixed = kReplayLoginFixed, countAt = 25;
        std::uint32_t replyCommand = kReplayLoginReply;
        if (command == kReplayLoginSeek) {
            kind = Kind::LoginSeek, fixed = kReplayLoginSeekFixed, countAt = 20, replyCommand = kReplayLoginSeekReply;
        } else if (command == kRangeLogin) {
            kind = Kind::RangeLogin, fixed = kRangeLoginFixed, countAt = 54, replyCommand = kRangeLoginReply;
        }
        pk.name = kindName(kind);
        // The video id at offset 12 follows the header's magic, length and command at offsets 0, 4
        // and 8.
        if (p.size() >= 16) pk.videoId = std::int64_t(get32(p, 12));
        // Stored on the connection so that later packets carry it and `dropConnections` can match
        // it.
        c.id = pk.videoId;
        int result = result::kAccepted;
        std::size_t tail = 0;  // where the range login's fields after the token begin
        const std::uint32_t count = p.size() >= countAt + 4 ? get32(p, countAt) : 0;
        // The size check comes first, so `p.size() - fixed` cannot wrap.
        if (p.size() < fixed || count != p.size() - fixed) {
            result = result::kBadRequest;
        } else {
            pk.token = p.substr(countAt + 4, count);
            tail = countAt + 4 + count;
        }
        int continueType = 0;
        std::uint64_t continuePts = 0;
        std::optional<std::int64_t> atSecond;
        std::optional<std::int64_t> rangeFrom, rangeTo;
        if (result == result::kAccepted) {
            if (kind == Kind::Login) {
                // A plain login carries the client's last frame type and pts; type 0 means
                // starting at the window's beginning.
                continueType = std::uint8_t(p[16]);
                continuePts = get64(p, 17);
            } else if (kind == Kind::LoginSeek) {
                atSecond = std::int32_t(get32(p, 16));
            } else {
                // Unparsable range times become nullopt and later turn the login into NotFound.
                rangeFrom = timeSeconds(std::string_view(p).substr(16, kRangeTimeLength));
                rangeTo = timeSeconds(std::string_view(p).substr(35, kRangeTimeLength));
                // A little-endian 16-bit range kind: 2 continues after a given frame, 4 seeks to a
                // second, and any other value starts at the window's beginning.
                const int rangeKind = std::int16_t(std::uint8_t(p[tail + 4]) | std::uint8_t(p[tail + 5]) << 8);
                if (rangeKind == 2) {
                    continueType = std::uint8_t(p[tail + 6]);
                    continuePts = get64(p, tail + 7);
                } else if (rangeKind == 4) {
                    atSecond = std::int32_t(get32(p, tail + 15));
                }
            }
            pk.lastFrameType = continueType;
            pk.lastFramePts = continuePts;
            pk.seconds = atSecond.value_or(0);
        }
        // A script is taken even for a bad request, and its result code overrides whatever was
        // computed below.
        auto script = takeScript(kind, pk.videoId);
        const auto b = options.broadcast ? options.broadcast(pk.videoId) : std::nullopt;
        std::shared_ptr<const Recording> rec;
        // A scripted refusal needs no recording made.
        const bool refusedByScript = script && script->resultCode && *script->resultCode != result::kAccepted;
        // Checks run in order: unknown or unrecorded broadcast, token mismatch, then failure to
        // build the recording.
        if (result == result::kAccepted && !refusedByScript) {
            if (!b || !b->recorded())
                result = result::kNotFound;
            else if (pk.token != b->replayToken)
                result = result::kWrongToken;
            else if (!(rec = recording(*b)))
                result = result::kNotFound;
        }
        // The time range is a window of the recording, by the broadcast's begin time.
        Stream next;
        next.rec = rec;
        if (rec) {
            next.first = 0;
            next.last = rec->frames.size();
            std::uint64_t from = 0, to = rec->durationUs;
            // The range is taken relative to the broadcast's begin time and clamped to the whole
            // seconds of the recording. For a 60 s recording, a range from 5 s to 20 s after begin
            // gives from 5,000,000 µs and to 20,000,000 µs; an empty or reversed range becomes
            // NotFound.
            if (kind == Kind::RangeLogin) {
                const auto begin = timeSeconds(b->beginTime);
                if (!rangeFrom || !rangeTo || !begin) {
                    result = result::kNotFound;
                } else {
                    from =
                        std::uint64_t(std::clamp<std::int64_t>(*rangeFrom - *begin, 0, std::int64_t(to / 1'000'000u)));
                    const auto upTo = std::clamp<std::int64_t>(*rangeTo - *begin, 0, std::int64_t(to / 1'000'000u));
                    from *= 1'000'000u;
                    to = std::min<std::uint64_t>(to, std::uint64_t(upTo) * 1'000'000u);
                    if (to <= from) result = result::kNotFound;
                }
            }
            const auto& f = rec->frames;
            while (next.first < f.size() && f[next.first].pts < media::kFirstPts + from) ++next.first;
            while (next.last > next.first && f[next.last - 1].pts >= media::kFirstPts + to) --next.last;
            next.basePts = media::kFirstPts + from;
            next.endPts = media::kFirstPts + to;
        }
        // A scripted code can force acceptance even without a recording; that case is handled when
        // playback starts below.
        if (script && script->resultCode) result = *script->resultCode;
        pk.result = result;
        record(pk);
        // Bytes received while the scripted delay is sat out go into the input buffer, to be
        // parsed afterwards.
        if (!sitOutDelay(tcp, c.fd, script, [&](std::string_view more) {
                if (in.size() < kMaxUnparsed) in.append(more);
            }))
            return false;
        std::string reply = scriptedReplyHead(script, kMagic, kReplyLength, replyCommand, result);
        // A refusal sends only the reply head, then finishes the connection.
        if (result != result::kAccepted) {
            send(reply);
            tcp.finish(c.fd);
            return false;
        }
        // ReplayParamsHeader.
        const std::uint64_t durationMs = (next.endPts - next.basePts) / 1000u;
        put32(reply, std::uint32_t(pk.videoId));
        put32(reply, script && script->durationMs ? *script->durationMs : std::uint32_t(durationMs));
        put64(reply, next.basePts);
        reply.push_back(char(1));
        // Without a broadcast, the header carries fps 25 and a zero size.
        reply.push_back(char(b ? b->fps : 25));
        put16(reply, std::uint16_t(b ? b->width : 0));
        put16(reply, std::uint16_t(b ? b->height : 0));
        reply.push_back(char(1));
        if (!send(reply)) return false;
        // The stream is replaced only after the reply has gone out.
        st = std::move(next);
        st.script = script;
        st.playing = true;
        const auto now = SteadyClock::now();
        if (!st.rec)
            st.startAt(st.last, now);  // a forced acceptance with nothing to play
        else if (atSecond)
            st.startAt(st.seekIndex(*atSecond), now);
        else if (continueType != 0)
            st.startAt(st.indexAfter(continueType, continuePts), now);
        else
            st.startAt(st.first, now);
        return true;
    };

    // One complete packet; false when the connection is to end.
    auto handle = [&](const std::string& p) -> bool {
        // Login packets of any kind go to `login`, even on a connection that is already playing.
        const std::uint32_t command = get32(p, 8);
        if (command == kReplayLogin || command == kReplayLoginSeek || command == kRangeLogin) return login(p, command);
        Packet pk;
        pk.connection = c.number;
        pk.command = command;
        pk.bytes = p;
        pk.videoId = c.id;
        // The high byte is the family and the low 24 bits the operation; both families accept the
        // same operations. Seek and heartbeat read a 4-byte value at offset 12, so they need 16
        // bytes.
        const std::uint32_t family = command & 0xFF000000u, op = command & 0x00FFFFFFu;
        const bool known = (family == kRecordedFamily || family == kRangeFamily) &&
                           (op == kPause || op == kResume || ((op == kSeek || op == kHeartbeat) && p.size() >= 16));
        // Unknown commands are logged and ignored, and the connection stays open.
        if (!known) {
            pk.name = "unknown";
            record(pk);
            return true;
        }
        const auto now = SteadyClock::now();
        if (op == kHeartbeat) {
            pk.name = "heartbeat";
            pk.seconds = std::int32_t(get32(p, 12));
        } else if (op == kPause) {
            pk.name = "pause";
            // A repeated pause is ignored, so the frozen playhead is not moved.
            if (st.playing && !st.paused) {
                st.pausedAt = st.playhead(now);
                st.paused = true;
            }
        } else if (op == kResume) {
            pk.name = "resume";
            if (st.playing && st.paused) {
                st.paused = false;
                // Re-anchoring at the frozen time keeps the paused span out of the stream time.
                st.anchorPts = st.pausedAt;
                st.anchorTime = now;
            }
        } else {
            pk.name = "seek";
            pk.seconds = std::int32_t(get32(p, 12));
            // A seek keeps the pause state and answers kSeekDone with the new anchor pts. A silent
            // stream ignores seeks and sends no reply.
            if (st.playing && !st.silent) {
                const bool paused = st.paused;
                st.startAt(st.seekIndex(pk.seconds), now);
                st.paused = paused;
                std::string done(1, char(kSeekDone));
                put32(done, std::uint32_t(kPtsLength));
                put64(done, st.anchorPts);
                if (!send(done)) return false;
            }
        }
        record(pk);
        return true;
    };

    // Due frames out; false when the connection is to end.
    auto sendDue = [&]() -> bool {
        if (!st.playing || st.paused || st.silent) return true;
        const double leadUs = lead() * 1e6;
        const auto now = SteadyClock::now();
        // Frames up to the playhead plus the lead go out now, e.g. a 2 s lead sends frames up to 2
        // s ahead of stream time.
        const std::uint64_t horizon = st.playhead(now) + std::uint64_t(std::max(0.0, leadUs));
        while (st.index < st.last && st.rec->frames[st.index].pts <= horizon) {
            const BroadcastFrame& f = st.rec->frames[st.index];
            const auto& s = st.script;
            // Limits are checked before each video frame against video frames already sent, in
            // this order: drop (hang up), stop (silence), end (jump to end of data), then the
            // fault once.
            if (isVideo(f.type) && s) {
                if (s->dropAfterFrames >= 0 && st.video >= s->dropAfterFrames) {
                    c.hangUp();
                    return false;
                }
                if (s->stopAfterFrames >= 0 && st.video >= s->stopAfterFrames) {
                    st.silent = true;
                    return true;
                }
                if (s->endAfterFrames >= 0 && st.video >= s->endAfterFrames) {
                    st.index = st.last;
                    break;
                }
                if (s->fault != Fault::None && !st.faultSent && st.video >= s->faultAfterFrames) {
                    st.faultSent = true;
                    const AfterFault next = sendStreamFault(tcp, c.fd, s->fault, s->faultType, s->faultLength, f);
                    if (next == AfterFault::Close) return false;
                    if (next == AfterFault::Silent) {
                        st.silent = true;
                        return true;
                    }
                }
            }
            if (!send(media::frameHeader(f.type, std::uint32_t(f.payload->size()), f.pts)) || !send(*f.payload))
                return false;
            if (isVideo(f.type)) ++st.video;
            ++st.index;
        }
        // End of data goes out once per start; `startAt` clears `endSent`.
        if (st.index >= st.last && !st.endSent) {
            std::string end(1, char(kEndOfData));
            put32(end, 0);
            if (!send(end)) return false;
            st.endSent = true;
        }
        return true;
    };

    for (;;) {
        // Sleep until the next frame is due, a packet arrives or the server stops.
        auto wakeAt = SteadyClock::now() + std::chrono::seconds(1);
        if (!st.playing) {
            wakeAt = loginBy;
        } else if (!st.paused && !st.silent && st.index < st.last) {
            // Microseconds after anchorTime at which the next frame enters the lead horizon, e.g.
            // a frame 3 s past the anchor with a 2 s lead is due 1 s after anchorTime.
            const auto dueIn =
                std::int64_t(st.rec->frames[st.index].pts) - std::int64_t(st.anchorPts) - std::int64_t(lead() * 1e6);
            wakeAt = std::min(wakeAt, st.anchorTime + std::chrono::microseconds(std::max<std::int64_t>(0, dueIn)));
        }
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wakeAt - SteadyClock::now()).count();
        pollfd fds[2] = {{c.fd, POLLIN, 0}, {tcp.wakeFd(), POLLIN, 0}};
        // The timeout is clamped to 0–1000 ms, so a past due time polls without blocking.
        const int rc = ::poll(fds, 2, int(std::clamp<std::int64_t>(wait, 0, 1000)));
        if (rc < 0 && errno != EINTR) return;
        // A readable wake descriptor means the server is stopping.
        if (fds[1].revents) return;
        if (rc > 0 && fds[0].revents) {
            char buf[4096];
            const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            in.append(buf, std::size_t(n));
            while (in.size() >= kHeaderLength) {
                const std::uint32_t magic = get32(in, 0), length = get32(in, 4);
                // The length is bounded before anything waits for it.
                if (magic != kMagic || length < kHeaderLength || length > kMaxPacketLength) {
                    Packet pk;
                    pk.connection = c.number;
                    pk.command = get32(in, 8);
                    pk.name = "malformed";
                    pk.bytes = in.substr(0, kHeaderLength);
                    pk.videoId = c.id;
                    record(pk);
                    return tcp.finish(c.fd);
                }
                // An incomplete packet waits for more bytes.
                if (in.size() < length) break;
                const std::string p = in.substr(0, length);
                in.erase(0, length);
                if (!handle(p)) return;
            }
            if (in.size() > kMaxUnparsed) return;
        }
        // A connection that has not logged in by the deadline is ended.
        if (!st.playing && SteadyClock::now() >= loginBy) return;
        if (!sendDue()) return;
    }
}

// ---- Public -------------------------------------------------------------------------------

ReplayServer::ReplayServer(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

// Stopping in the destructor joins prepare threads before Impl is destroyed.
ReplayServer::~ReplayServer() { stop(); }

int ReplayServer::start(int port) { return impl_->tcp.start(port); }

// The TCP server stops first, then prepare threads are joined outside the lock, since `recording`
// takes the same mutex and joining under it would block.
void ReplayServer::stop() {
    impl_->tcp.stop();
    std::vector<std::thread> preparing;
    {
        std::lock_guard lock(impl_->m);
        preparing.swap(impl_->preparing);
    }
    for (auto& t : preparing) t.join();
}

int ReplayServer::port() const { return impl_->tcp.port(); }

// Builds a recording on a background thread. `prepared` is never cleared, so each id is prepared
// at most once for the server's life.
void ReplayServer::prepare(std::int64_t videoId) {
    auto b = impl_->options.broadcast ? impl_->options.broadcast(videoId) : std::nullopt;
    if (!b || !b->recorded()) return;
    std::lock_guard lock(impl_->m);
    if (!impl_->prepared.insert(videoId).second) return;
    // The thread captures its own copy of the broadcast.
    impl_->preparing.emplace_back([this, b = *b] { impl_->recording(b); });
}

void ReplayServer::setLead(double seconds) {
    std::lock_guard lock(impl_->m);
    // The lead is clamped to between 0 and 600 seconds.
    impl_->options.leadSeconds = std::clamp(seconds, 0.0, 600.0);
}

void ReplayServer::script(Script s) {
    std::lock_guard lock(impl_->m);
    impl_->scripts.push_back(std::move(s));
}

void ReplayServer::clearScripts() {
    std::lock_guard lock(impl_->m);
    impl_->scripts.clear();
}

void ReplayServer::dropConnections(std::int64_t videoId) {
    // A videoId of 0 hangs up every connection.
    impl_->tcp.hangUp([&](const TcpServer::Connection& c) { return videoId == 0 || c.id == videoId; });
}

std::vector<ReplayServer::Packet> ReplayServer::packets() const {
    std::lock_guard lock(impl_->m);
    // Returns a snapshot of the log taken under the lock.
    return {impl_->log.begin(), impl_->log.end()};
}

void ReplayServer::clearPackets() {
    std::lock_guard lock(impl_->m);
    impl_->log.clear();
}

}  // namespace testbed
