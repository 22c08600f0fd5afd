/*
 * Runs the media side of the testbed: a TCP server whose connections log in as a pusher or a
 * viewer of one broadcast and then stream frames. serve() reads and checks the login and lets a
 * queued Script change the result or the behaviour. It then hands the connection to servePusher,
 * which reads frames and publishes them, or to serveViewer, which sends what publish queued for
 * it. Frames meet in one Channel per broadcast, which keeps the latest group of pictures for late
 * viewers; for broadcasts the testbed feeds itself, a feed thread publishes a looping programme on
 * a clock instead. Logins and push sessions are logged under Impl::m for the control API, and
 * stop() ends the feed threads before the TCP server and drops the channels last.
 */
#include "testbed/MediaServer.h"

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/foundation/Sandbox.h"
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
using media::BroadcastFrame;

namespace {

// One deadline covers the whole login, header and body: a client has 10 s from the first read to
// send all of it.
constexpr auto kLoginTimeout = std::chrono::seconds(10);
constexpr auto kPushIdle = std::chrono::seconds(60);  // a pusher silent this long is gone
// Once a frame header is in, its pts and payload must follow within 10 s.
constexpr auto kPushFrameTimeout = std::chrono::seconds(10);
// Only the newest 1000 logins and 100 push sessions are kept; older ones drop off the front.
constexpr std::size_t kMaxLogged = 1000;
constexpr std::size_t kMaxSessions = 100;
// A viewer this far behind is hung up rather than buffered without end.
constexpr std::size_t kMaxViewerBacklog = std::size_t(8) << 20;
// A group of pictures longer than this is not kept for new viewers.
constexpr std::size_t kMaxGopBytes = std::size_t(16) << 20;
// Each dump file of a push stops growing at 256 MiB.
constexpr std::uint64_t kMaxPushedFile = std::uint64_t(256) << 20;
// The testbed's feed loops 256 pictures: 10.24 s, which 441 sound frames fill exactly at 25 fps.
constexpr int kLoopPictures = 256;

// Stored in TcpServer::Connection::role once the login is read, so dropConnections can pick
// connections by role. kNoRole marks a connection that has not logged in.
enum ConnectionRole { kNoRole = 0, kPushRole = 1, kViewRole = 2 };

// The parameters a viewer gets after its reply. They use the layout serve() reads a pusher's from,
// starting at byte 16 of its login: the byte read there as the video type, fps clamped to 0..255,
// width and height as little-endian 16-bit values, and the byte read as the audio type. For 25 fps
// at 1280x720 the middle bytes are 0x19, 00 05 and D0 02.
std::string mediaParams(int fps, int width, int height) {
    std::string p;
    p.push_back(char(1));
    p.push_back(char(std::clamp(fps, 0, 255)));
    p.push_back(char(width & 0xff));
    p.push_back(char((width >> 8) & 0xff));
    p.push_back(char(height & 0xff));
    p.push_back(char((height >> 8) & 0xff));
    p.push_back(char(1));
    return p;
}

bool isVideo(std::uint8_t type) { return type == kVideo || type == kKeyFrame; }

// The bytes a frame takes on the wire (header, pts and payload). This is the unit of every backlog
// and group-of-pictures cap.
std::size_t wireSize(const BroadcastFrame& f) { return kFrameHeaderLength + kPtsLength + f.payload->size(); }

// A viewer's queue between the publishing thread and the viewer's own sending thread. m guards the
// queue, bytes, started and overflow, and cv wakes the sender.
struct Viewer {
    int fd = -1;  // hung up from the publishing side when it falls too far behind
    std::mutex m;
    std::condition_variable cv;
    std::deque<BroadcastFrame> queue;
    // The sum of wireSize over the queued frames, kept so publish can test the cap without walking
    // the queue.
    std::size_t bytes = 0;
    bool started = false;  // a key frame has been queued
    // Set by publish when the cap is passed; the viewer's thread then hangs up.
    bool overflow = false;
};

// One per broadcast id, shared by its pushers, viewers and feed. m guards every field except
// videoRelayed, which viewer threads bump without a lock.
struct Channel {
    std::mutex m;
    std::vector<std::shared_ptr<Viewer>> viewers;
    std::vector<BroadcastFrame> gop;  // the latest key frame and what followed it
    std::size_t gopBytes = 0;
    std::string params;  // MediaParams for viewers
    // The pushers now connected. A second one is refused unless a script forces acceptance.
    int pushers = 0;
    // Set under m by startFeed, so each channel gets at most one feed thread.
    bool feedStarted = false;
    std::optional<SteadyClock::time_point> feedStart;  // when its pts kFirstPts was due
    std::atomic<std::int64_t> videoRelayed{0};
};

// An append-only file with a size cap; nothing when it cannot be opened.
class Dump {
public:
    Dump() = default;
    // A new file only: what an earlier run kept under that name stays.
    explicit Dump(const std::string& path) : f_(std::fopen(path.c_str(), "wbx")) {}
    bool isOpen() const { return f_ != nullptr; }
    ~Dump() {
        if (f_) std::fclose(f_);
    }
    Dump(const Dump&) = delete;
    Dump& operator=(const Dump&) = delete;
    void write(std::string_view bytes) {
        // A write that would take the file past the cap is skipped whole. written_ counts what
        // fwrite reports, and every write is flushed so the file can be read while the push goes
        // on.
        if (!f_ || written_ + bytes.size() > kMaxPushedFile) return;
        written_ += std::fwrite(bytes.data(), 1, bytes.size(), f_);
        std::fflush(f_);
    }

private:
    std::FILE* f_ = nullptr;
    std::uint64_t written_ = 0;
};

}  // namespace

// ---- Names for the control API -----------------------------------------------------------

namespace {
constexpr EnumName<MediaServer::Role> kRoleNames[] = {
    {MediaServer::Role::Any, "any"}, {MediaServer::Role::Push, "push"}, {MediaServer::Role::View, "view"}};
}

const char* MediaServer::roleName(Role role) { return nameOf(kRoleNames, role); }

std::optional<MediaServer::Role> MediaServer::roleNamed(std::string_view name) { return valueNamed(kRoleNames, name); }

// ---- The server ---------------------------------------------------------------------------

struct MediaServer::Impl {
    Options options;
    // Clips are cached in options.mediaDir.
    media::ClipCache clips;
    // The TCP server calls serve for each connection.
    TcpServer tcp;

    // m also guards every PushSession's fields, which push threads update while the control API
    // copies them.
    mutable std::mutex m;  // channels, scripts, logs
    std::map<std::int64_t, std::shared_ptr<Channel>> channels;
    std::deque<Script> scripts;
    std::deque<Login> logins;
    std::deque<std::shared_ptr<PushSession>> sessions;

    // feedM guards feedsStop and feeds; feedCv wakes feed threads sleeping in sleepUntil when
    // stop() sets feedsStop.
    std::mutex feedM;
    std::condition_variable feedCv;
    bool feedsStop = false;
    std::vector<std::thread> feeds;

    explicit Impl(Options o)
        : options(std::move(o)), clips(options.mediaDir), tcp([this](TcpServer::Connection& c) { serve(c); }) {}

    void say(const std::string& line) {
        if (options.log) logLine("media " + line);
    }

    // A channel is made on first use, with the broadcast's fps and picture size, or 25 fps at
    // 1280x720 when there is no broadcast. It stays in the map until stop() clears it, and holders
    // of the shared_ptr go on using it after that.
    std::shared_ptr<Channel> channel(std::int64_t liveId, const std::optional<Broadcast>& b) {
        std::lock_guard lock(m);
        auto& ch = channels[liveId];
        if (!ch) {
            ch = std::make_shared<Channel>();
            ch->params = b ? mediaParams(b->fps, b->width, b->height) : mediaParams(25, 1280, 720);
        }
        return ch;
    }

    // A script fits when its role is Any or this role, and its liveId is 0 or this one;
    // takeFittingScript chooses among the fitting ones in the queue.
    std::optional<Script> takeScript(Role role, std::int64_t liveId) {
        std::lock_guard lock(m);
        return takeFittingScript(scripts, [&](const Script& s) {
            return (s.role == Role::Any || s.role == role) && (s.liveId == 0 || s.liveId == liveId);
        });
    }

    // The line goes to the log before m is taken, and the list is capped at kMaxLogged.
    void record(Login l) {
        say(std::string(roleName(l.role)) + " login " + std::to_string(l.liveId) + " #" + std::to_string(l.connection) +
            " -> " + (l.result ? std::to_string(l.result) : "refused: " + l.refusal));
        std::lock_guard lock(m);
        logins.push_back(std::move(l));
        while (logins.size() > kMaxLogged) logins.pop_front();
    }

    // ---- Frames to viewers --------------------------------------------------------------

    static void publish(Channel& ch, const BroadcastFrame& f) {
        // publish takes ch.m and then each viewer's m, the same order addViewer uses, so the two
        // never deadlock.
        std::lock_guard lock(ch.m);
        const std::size_t size = wireSize(f);
        // A key frame starts a new group, so the group kept so far is dropped first.
        if (f.type == kKeyFrame) {
            ch.gop.clear();
            ch.gopBytes = 0;
        }
        // Other frames join only a group already begun, so once the cap has emptied it nothing is
        // kept until the next key frame. For example, 15.9 MiB kept plus a 200 KiB frame passes 16
        // MiB and clears the group.
        if (f.type == kKeyFrame || !ch.gop.empty()) {
            if (ch.gopBytes + size > kMaxGopBytes) {
                // New viewers wait for the next key frame instead.
                ch.gop.clear();
                ch.gopBytes = 0;
            } else {
                ch.gop.push_back(f);
                ch.gopBytes += size;
            }
        }
        for (auto& v : ch.viewers) {
            std::lock_guard vl(v->m);
            // A viewer takes nothing, audio included, until its first key frame, so it never
            // starts on a picture it cannot decode.
            if (!v->started && f.type != kKeyFrame) continue;
            v->started = true;
            if (v->bytes + size > kMaxViewerBacklog) {
                // Its thread may sit in a send to a client that reads nothing.
                if (!v->overflow) ::shutdown(v->fd, SHUT_RDWR);
                // The socket is shut down only once; later frames are dropped and the flag simply
                // stays set.
                v->overflow = true;
            } else {
                v->queue.push_back(f);
                v->bytes += size;
            }
            // The viewer is notified either way, so its thread sees a new frame or the overflow.
            v->cv.notify_one();
        }
    }

    // A new viewer starts at the latest key frame: what the channel keeps of it now,
    // then every frame published after it.
    static void addViewer(Channel& ch, const std::shared_ptr<Viewer>& v) {
        // Both locks are held while the group is copied and the viewer joins the list, so no frame
        // published in between is missed or queued twice.
        std::lock_guard lock(ch.m);
        std::lock_guard vl(v->m);
        for (const auto& f : ch.gop) {
            v->queue.push_back(f);
            v->bytes += wireSize(f);
        }
        // With no group kept, started stays false and publish waits for the next key frame.
        v->started = !ch.gop.empty();
        ch.viewers.push_back(v);
    }

    static void removeViewer(Channel& ch, const std::shared_ptr<Viewer>& v) {
        std::lock_guard lock(ch.m);
        ch.viewers.erase(std::remove(ch.viewers.begin(), ch.viewers.end(), v), ch.viewers.end());
    }

    // ---- The testbed's own feed ---------------------------------------------------------

    void startFeed(const Broadcast& b) {
        auto ch = channel(b.liveId, b);
        {
            std::lock_guard lock(ch->m);
            // Only the first call for a channel goes on.
            if (ch->feedStarted) return;
            ch->feedStarted = true;
        }
        std::lock_guard lock(feedM);
        // feedsStop is checked under feedM, the lock stop() holds while it takes the thread list.
        // No thread is therefore started after stop() has collected the threads to join.
        if (feedsStop) return;
        feeds.emplace_back([this, ch, b] { feed(*ch, b); });
    }

    // False when the server stops first.
    bool sleepUntil(SteadyClock::time_point t) {
        std::unique_lock lock(feedM);
        // wait_until returns the predicate's value, which is true when stop() has set feedsStop.
        return !feedCv.wait_until(lock, t, [&] { return feedsStop; });
    }

    void feed(Channel& ch, const Broadcast& b) {
        std::string error;
        const auto made = SteadyClock::now();
        // The programme is made on the feed thread, so its encoding never holds up a login; the
        // time it took is logged.
        auto p = media::makeProgramme(clips, b.width, b.height, b.fps, kLoopPictures, &error);
        if (!p) {
            std::fprintf(stderr, "testbed: no clip for broadcast %lld: %s\n", (long long)b.liveId, error.c_str());
            return;
        }
        say("feed " + std::to_string(b.liveId) + " ready in " +
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - made).count()) +
            " ms");
        const auto start = SteadyClock::now();
        {
            std::lock_guard lock(ch.m);
            // feedStart is set only once the programme exists.
            ch.feedStart = start;
        }
        // Every time is an offset in microseconds from one start, so late wake-ups do not make the
        // schedule drift.
        auto at = [&](std::uint64_t offsetUs) { return start + std::chrono::microseconds(offsetUs); };
        std::int64_t video = 0, audio = 0;
        const auto pictures = std::int64_t(p->video.size()), sounds = std::int64_t(p->audio.size());
        for (;;) {
            const std::uint64_t videoAt = p->videoOffset(video), audioAt = media::Programme::audioOffset(audio);
            // The earlier of the next audio frame and the next picture goes out; on a tie the
            // picture goes first.
            const bool audioFirst = audioAt < videoAt;
            if (!sleepUntil(at(audioFirst ? audioAt : videoAt))) return;
            if (audioFirst) {
                // Frame indices wrap around the programme, but the counters do not; pts is
                // kFirstPts plus the same offset the frame was scheduled at.
                publish(ch, {kAudio, media::kFirstPts + audioAt, p->audio[std::size_t(audio % sounds)]});
                ++audio;
            } else {
                const auto i = std::size_t(video % pictures);
                publish(ch, {std::uint8_t(p->key[i] ? kKeyFrame : kVideo), media::kFirstPts + videoAt, p->video[i]});
                ++video;
            }
        }
    }

    // ---- Connections ----------------------------------------------------------------

    void serve(TcpServer::Connection& c);
    void serveViewer(TcpServer::Connection& c, Channel& ch, const std::optional<Script>& s);
    void servePusher(TcpServer::Connection& c, Channel& ch, const std::shared_ptr<PushSession>& session,
                     const std::optional<Script>& s);
};

void MediaServer::Impl::serve(TcpServer::Connection& c) {
    const auto deadline = SteadyClock::now() + kLoginTimeout;
    std::string packet(kHeaderLength, '\0');
    if (!tcp.readExact(c.fd, packet.data(), kHeaderLength, deadline)) return;
    Login login;
    login.connection = c.number;
    login.bytes = packet;
    // The fields are little-endian. The command picks the role, and an unknown command is refused.
    const std::uint32_t magic = get32(packet, 0), length = get32(packet, 4), command = get32(packet, 8);
    login.role = command == kPushLogin ? Role::Push : command == kViewLogin ? Role::View : Role::Any;
    const bool push = login.role == Role::Push;
    // The fixed part of a login differs by role, and the token follows it.
    const std::size_t fixed = push ? kPushLoginFixed : kViewLoginFixed;
    // The length is bounded before anything is read for it.
    if (magic != kMagic)
        login.refusal = "bad magic";
    else if (login.role == Role::Any)
        login.refusal = "unknown command";
    else if (length < fixed || length > kMaxPacketLength)
        login.refusal = "length " + std::to_string(length);
    if (login.refusal.empty()) {
        // length is at most kMaxPacketLength here, so the buffer stays bounded. A body that does
        // not arrive by the deadline is recorded as cut short, with only the header kept.
        packet.resize(length);
        if (!tcp.readExact(c.fd, packet.data() + kHeaderLength, length - kHeaderLength, deadline)) {
            packet.resize(kHeaderLength);
            login.refusal = "cut short";
        }
        login.bytes = packet;
    }
    // A refused login is recorded, and the connection ends without a reply.
    if (!login.refusal.empty()) return record(std::move(login));

    login.liveId = std::int64_t(get32(packet, 12));
    const std::size_t tokenAt = fixed - 4;
    const std::uint32_t tokenLength = get32(packet, tokenAt);
    // The token is kept only when the length field before it accounts for exactly the bytes after
    // the fixed part; otherwise the login is a bad request.
    const bool tokenFits = tokenLength == length - fixed;
    if (tokenFits) login.token = packet.substr(fixed);
    c.id = login.liveId;
    c.role = push ? kPushRole : kViewRole;

    auto script = takeScript(login.role, login.liveId);
    const auto b = options.broadcast ? options.broadcast(login.liveId) : std::nullopt;
    // The checks run in this order: malformed token, unknown or stopped broadcast, wrong token,
    // then a push to a broadcast the testbed feeds itself.
    int result = result::kAccepted;
    if (!tokenFits)
        result = result::kBadRequest;
    else if (!b || !b->running())
        result = result::kNotFound;
    else if (login.token != b->token)
        result = result::kWrongToken;
    else if (push && b->feed == Broadcast::Feed::Testbed)
        result = result::kTaken;
    // A script's result code overrides all of these. It can even accept a login for a broadcast
    // the callback does not know, whose channel then gets default parameters.
    if (script && script->resultCode) result = *script->resultCode;

    std::shared_ptr<Channel> ch;
    std::shared_ptr<PushSession> session;
    if (result == result::kAccepted) {
        ch = channel(login.liveId, b);
        if (push) {
            std::lock_guard lock(ch->m);
            // A forced acceptance lets a second pusher in beside the first.
            if (ch->pushers > 0 && !(script && script->resultCode)) {
                result = result::kTaken;
            } else {
                ++ch->pushers;
                // The pusher's own media parameters, from byte 16 of its login, replace what
                // viewers of the channel are sent.
                ch->params = packet.substr(16, kMediaParamsLength);
            }
        }
    }
    if (result == result::kAccepted && push) {
        session = std::make_shared<PushSession>();
        session->connection = c.number;
        session->liveId = login.liveId;
        // The same bytes are read field by field for the session log.
        session->videoType = std::uint8_t(packet[16]);
        session->fps = std::uint8_t(packet[17]);
        session->width = std::uint8_t(packet[18]) | std::uint8_t(packet[19]) << 8;
        session->height = std::uint8_t(packet[20]) | std::uint8_t(packet[21]) << 8;
        session->audioType = std::uint8_t(packet[22]);
        std::lock_guard lock(m);
        sessions.push_back(session);
        while (sessions.size() > kMaxSessions) sessions.pop_front();
    }
    login.result = result;
    record(login);
    // A viewer of a testbed-fed broadcast starts the feed, unless prepare() or an earlier viewer
    // already has.
    if (!push && result == result::kAccepted && b && b->feed == Broadcast::Feed::Testbed) startFeed(*b);

    // release does nothing for viewers or refused logins. For an accepted push it runs on every
    // exit: the pusher count goes down and the session is marked closed.
    auto release = [&] {
        if (!session) return;
        {
            // Pictures of a pusher that has gone are no start for a new viewer.
            std::lock_guard lock(ch->m);
            if (--ch->pushers == 0) {
                ch->gop.clear();
                ch->gopBytes = 0;
            }
        }
        std::lock_guard lock(m);
        session->open = false;
    };
    // When sitOutDelay returns false, the connection ends without a reply.
    if (!sitOutDelay(tcp, c.fd, script)) return release();
    // scriptedReplyHead builds the reply head from the script and the result. Viewers then get the
    // channel's parameters, read under ch->m because a pusher may replace them.
    std::string reply = scriptedReplyHead(script, kMagic, kReplyLength, push ? kPushReply : kViewReply, result);
    if (result == result::kAccepted && !push) {
        std::lock_guard lock(ch->m);
        reply += ch->params;
    }
    if (!TcpServer::sendAll(c.fd, reply)) return release();
    // Refused logins end here, once their reply is sent.
    if (result != result::kAccepted) return tcp.finish(c.fd);
    if (push) {
        servePusher(c, *ch, session, script);
        return release();
    }
    serveViewer(c, *ch, script);
}

void MediaServer::Impl::serveViewer(TcpServer::Connection& c, Channel& ch, const std::optional<Script>& s) {
    auto v = std::make_shared<Viewer>();
    v->fd = c.fd;
    addViewer(ch, v);
    int video = 0;
    bool faultSent = false, silent = false;
    for (;;) {
        BroadcastFrame f;
        {
            std::unique_lock lock(v->m);
            // The 100 ms bound lets the loop check for a stopping server and client hang-ups even
            // when no frame comes.
            v->cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return !v->queue.empty() || v->overflow; });
            if (v->overflow) {
                say("viewer #" + std::to_string(c.number) + " fell behind: hung up");
                break;
            }
            if (!v->queue.empty()) {
                f = std::move(v->queue.front());
                v->queue.pop_front();
                v->bytes -= wireSize(f);
            }
        }
        // Checked after a frame has been taken off the queue.
        if (tcp.stopping()) break;
        // Viewers send nothing after their login: anything readable is a hang-up.
        pollfd p{c.fd, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) {
            char discard[512];
            const ssize_t n = ::recv(c.fd, discard, sizeof discard, MSG_DONTWAIT);
            // A recv of 0 is an orderly close, while EAGAIN and EINTR only mean there is nothing
            // now; any data read is discarded.
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
        }
        // A silent viewer keeps taking frames off its queue without sending them, so its backlog
        // never overflows.
        if (!f.payload || silent) continue;
        if (isVideo(f.type) && s) {
            // Scripts count only the video frames already sent: with dropAfterFrames 3, the
            // connection is hung up before the fourth picture.
            if (s->dropAfterFrames >= 0 && video >= s->dropAfterFrames) {
                c.hangUp();
                break;
            }
            if (s->stopAfterFrames >= 0 && video >= s->stopAfterFrames) {
                silent = true;
                continue;
            }
            // The scripted stream fault goes out once, at or after faultAfterFrames pictures.
            // sendStreamFault says whether to close, go silent, or go on and send this frame as
            // usual.
            if (s->fault != Fault::None && !faultSent && video >= s->faultAfterFrames) {
                faultSent = true;
                const AfterFault next = sendStreamFault(tcp, c.fd, s->fault, s->faultType, s->faultLength, f);
                if (next == AfterFault::Close) break;
                if (next == AfterFault::Silent) {
                    silent = true;
                    continue;
                }
            }
        }
        // The header is sent, then the payload; a failed send ends the viewer.
        if (!TcpServer::sendAll(c.fd, media::frameHeader(f.type, std::uint32_t(f.payload->size()), f.pts)) ||
            !TcpServer::sendAll(c.fd, *f.payload))
            break;
        if (isVideo(f.type)) {
            ++video;
            // Counted per channel for videoFramesRelayed, summed over all its viewers.
            ++ch.videoRelayed;
        }
    }
    // The viewer leaves the channel here, so publish stops queuing frames for it.
    removeViewer(ch, v);
}

void MediaServer::Impl::servePusher(TcpServer::Connection& c, Channel& ch, const std::shared_ptr<PushSession>& session,
                                    const std::optional<Script>& s) {
    std::unique_ptr<Dump> videoDump, audioDump;
    if (!options.pushedDir.empty()) {
        const std::string& dir = options.pushedDir;
        if (platform::sandbox::createDirectories(dir)) {
            // Connections are counted from 1 in every run: a name a restart
            // finds taken gets a further number.
            const std::string base = platform::sandbox::join(
                dir, std::to_string(session->liveId) + "-" + std::to_string(session->connection));
            std::string stem = base;
            // With exclusive opens, a name taken by either file moves the stem on to -1, -2 and so
            // on, up to 1000 tries. A file this attempt has just created is removed, so neither
            // file is left without the other.
            for (int again = 1; again <= 1000; ++again) {
                videoDump = std::make_unique<Dump>(stem + ".h264");
                audioDump = std::make_unique<Dump>(stem + ".aac");
                if (videoDump->isOpen() && audioDump->isOpen()) break;
                if (videoDump->isOpen()) std::remove((stem + ".h264").c_str());
                if (audioDump->isOpen()) std::remove((stem + ".aac").c_str());
                videoDump.reset();
                audioDump.reset();
                stem = base + "-" + std::to_string(again);
            }
            std::lock_guard lock(m);
            // The file names go into the session only when both files opened. After 1000 failed
            // tries both pointers are null, and the push goes on without dumps.
            if (videoDump) {
                session->videoFile = stem + ".h264";
                session->audioFile = stem + ".aac";
            }
        }
    }
    // An empty reason means the pusher closed before the idle deadline; such an end is not logged.
    auto end = [&](std::string why) {
        if (!why.empty()) say("push #" + std::to_string(c.number) + " ended: " + why);
        std::lock_guard lock(m);
        session->error = std::move(why);
    };
    std::int64_t video = 0;
    for (;;) {
        char head[kFrameHeaderLength];
        // A new idle deadline is set for each frame header.
        const auto idleAt = SteadyClock::now() + kPushIdle;
        if (!tcp.readExact(c.fd, head, sizeof head, idleAt))
            return end(SteadyClock::now() >= idleAt ? "no frame for 60 s" : "");
        const std::uint8_t type = std::uint8_t(head[0]);
        // The frame type is at byte 0 of the header and the little-endian length at byte 1.
        const std::uint32_t length = get32(std::string_view(head, sizeof head), 1);
        if (type != kAudio && !isVideo(type)) return end("frame type " + std::to_string(type));
        // The length is bounded before anything is read for it.
        if (length > (type == kAudio ? kMaxPushedAudio : kMaxPushedVideo))
            return end("frame of " + std::to_string(length) + " bytes");
        std::string body(kPtsLength + length, '\0');
        if (!tcp.readExact(c.fd, body.data(), body.size(), SteadyClock::now() + kPushFrameTimeout))
            return end("frame cut short");
        // body holds the pts first, then the payload.
        const std::uint64_t pts = get64(body, 0);
        auto payload = std::make_shared<const std::string>(body.substr(kPtsLength));
        {
            std::lock_guard lock(m);
            PushSession& p = *session;
            // The counters change under m, since the control API copies sessions. An in-order flag
            // is cleared once a pts goes backwards and is never set again.
            p.bytes += std::int64_t(kFrameHeaderLength + body.size());
            if (type == kAudio) {
                if (p.audioFrames > 0 && pts < p.lastAudioPts) p.audioPtsInOrder = false;
                if (p.audioFrames++ == 0) p.firstAudioPts = pts;
                p.lastAudioPts = pts;
            } else {
                if (p.videoFrames > 0 && pts < p.lastVideoPts) p.videoPtsInOrder = false;
                if (p.videoFrames++ == 0) p.firstVideoPts = pts;
                p.lastVideoPts = pts;
                if (type == kKeyFrame) ++p.keyFrames;
            }
        }
        // The dumps hold payloads back to back, without headers or pts.
        if (type == kAudio && audioDump) audioDump->write(*payload);
        if (type != kAudio && videoDump) videoDump->write(*payload);
        publish(ch, {type, pts, std::move(payload)});
        if (isVideo(type)) ++video;
        // The scripted counts include the frame just published, so the frame that reaches the
        // count still goes to viewers.
        if (isVideo(type) && s && s->dropAfterFrames >= 0 && video >= s->dropAfterFrames) {
            c.hangUp();
            return end("hung up by a script");
        }
        if (isVideo(type) && s && s->stopAfterFrames >= 0 && video >= s->stopAfterFrames) {
            // Reads nothing more, the connection kept: the pusher's writes back up.
            pollfd wake{tcp.wakeFd(), POLLIN, 0};
            const auto until = SteadyClock::now() + kPushIdle;
            // Waits, polling every 100 ms, until tcp reports stopping, its wake descriptor is
            // readable or poll fails, or 60 s pass.
            while (!tcp.stopping() && SteadyClock::now() < until && ::poll(&wake, 1, 100) == 0) {
            }
            return end("stopped reading by a script");
        }
    }
}

// ---- Public -------------------------------------------------------------------------------

MediaServer::MediaServer(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

// Destroying the server stops it first.
MediaServer::~MediaServer() { stop(); }

int MediaServer::start(int port) {
    {
        std::lock_guard lock(impl_->feedM);
        // Reset so that a server started again after stop() can run feeds.
        impl_->feedsStop = false;
    }
    return impl_->tcp.start(port);
}

void MediaServer::stop() {
    Impl& d = *impl_;
    std::vector<std::thread> feeds;
    {
        std::lock_guard lock(d.feedM);
        d.feedsStop = true;
        // The threads are taken under feedM and joined after it is released, since each feed
        // thread needs feedM to wake from sleepUntil.
        feeds.swap(d.feeds);
    }
    d.feedCv.notify_all();
    for (auto& t : feeds) t.join();
    // The TCP server stops only after every feed thread has ended.
    d.tcp.stop();
    std::lock_guard lock(d.m);
    // Channels are dropped last; the per-channel counters and feedStart then read as absent.
    d.channels.clear();
}

int MediaServer::port() const { return impl_->tcp.port(); }

void MediaServer::prepare(std::int64_t liveId) {
    auto b = impl_->options.broadcast ? impl_->options.broadcast(liveId) : std::nullopt;
    // Starts the feed ahead of any viewer, so the programme is ready when one logs in. The
    // conditions match those of a viewer login.
    if (b && b->running() && b->feed == Broadcast::Feed::Testbed) impl_->startFeed(*b);
}

void MediaServer::script(Script s) {
    std::lock_guard lock(impl_->m);
    impl_->scripts.push_back(std::move(s));
}

void MediaServer::clearScripts() {
    std::lock_guard lock(impl_->m);
    impl_->scripts.clear();
}

void MediaServer::dropConnections(std::int64_t liveId, Role role) {
    impl_->tcp.hangUp([&](const TcpServer::Connection& c) {
        const int r = c.role;
        // Connections that have not logged in are never dropped, and a liveId of 0 matches every
        // broadcast.
        if (r == kNoRole) return false;
        if (role == Role::Push && r != kPushRole) return false;
        if (role == Role::View && r != kViewRole) return false;
        return liveId == 0 || c.id == liveId;
    });
}

std::vector<MediaServer::Login> MediaServer::logins() const {
    std::lock_guard lock(impl_->m);
    // A copy taken under m, so callers get a consistent snapshot.
    return {impl_->logins.begin(), impl_->logins.end()};
}

std::vector<MediaServer::PushSession> MediaServer::pushSessions() const {
    std::lock_guard lock(impl_->m);
    std::vector<PushSession> out;
    // Each session is copied under m, as it stood at that moment.
    for (const auto& s : impl_->sessions) out.push_back(*s);
    return out;
}

void MediaServer::clearLogs() {
    std::lock_guard lock(impl_->m);
    impl_->logins.clear();
    impl_->sessions.clear();
}

std::int64_t MediaServer::videoFramesRelayed(std::int64_t liveId) const {
    std::lock_guard lock(impl_->m);
    auto it = impl_->channels.find(liveId);
    // Zero for a broadcast without a channel, including after stop().
    return it == impl_->channels.end() ? 0 : it->second->videoRelayed.load();
}

int MediaServer::viewerCount(std::int64_t liveId) const {
    std::shared_ptr<Channel> ch;
    {
        std::lock_guard lock(impl_->m);
        auto it = impl_->channels.find(liveId);
        if (it == impl_->channels.end()) return 0;
        // The pointer is copied under m and m is released before ch->m is taken, so m is never
        // held while waiting for a channel's lock.
        ch = it->second;
    }
    std::lock_guard lock(ch->m);
    return int(ch->viewers.size());
}

std::optional<SteadyClock::time_point> MediaServer::feedStart(std::int64_t liveId) const {
    std::shared_ptr<Channel> ch;
    {
        std::lock_guard lock(impl_->m);
        auto it = impl_->channels.find(liveId);
        if (it == impl_->channels.end()) return std::nullopt;
        ch = it->second;
    }
    std::lock_guard lock(ch->m);
    // nullopt until a feed has made its programme, and always nullopt for broadcasts fed only by
    // pushers.
    return ch->feedStart;
}

}  // namespace testbed
