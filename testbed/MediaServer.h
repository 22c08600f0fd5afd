#pragma once
// The broadcasts' media server on loopback, one TCP port for both sides:
//   push login (0x13000001, reply 0x31000001): a pusher then sends MediaFrames
//     one after another and reads nothing more;
//   viewer login (0x43000001, reply 0x34000001): a viewer then gets MediaParams
//     and the frames, starting at the latest key frame, relayed to every viewer.
// A broadcast fed by the testbed (Broadcast::Feed::Testbed) plays a looping clip
// in real time from its first viewer on; its pictures carry their number in the
// loop (FrameStamp.h) and its pts grow from media::kFirstPts. Logins must name a
// running broadcast and carry its scheduling token. Tests script the replies and
// the streams per broadcast and read back the logins and what pushers sent.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testbed/Broadcast.h"
#include "testbed/StreamFault.h"

namespace testbed {

class MediaServer {
public:
    struct Options {
        // The broadcast behind an id; nullopt for an unknown one.
        std::function<std::optional<Broadcast>(std::int64_t liveId)> broadcast;
        std::string mediaDir;   // where clips are cached ("" keeps them in memory)
        std::string pushedDir;  // where what pushers send is written ("": nowhere)
        bool log = false;       // one line per login on stderr
    };

    enum class Role { Any, Push, View };
    static const char* roleName(Role role);
    static std::optional<Role> roleNamed(std::string_view name);

    // A frame a viewer's stream sends in place of the due one.
    using Fault = StreamFault;
    static std::optional<Fault> faultNamed(std::string_view name) { return streamFaultNamed(name); }

    // How the next logins of a broadcast misbehave.
    struct Script {
        std::int64_t liveId = 0;  // 0: any
        Role role = Role::Any;
        std::optional<int> resultCode;  // answered instead of the checks' result (200 accepts anyway)
        std::optional<std::uint32_t> magic, length, command;  // reply header fields as given
        double delaySeconds = 0;                              // before the reply
        int stopAfterFrames =
            -1;  // nothing more sent (viewer) or read (pusher) after this many video frames; the connection stays
        int dropAfterFrames = -1;  // hang up after this many video frames (a pusher: received)
        Fault fault = Fault::None;
        int faultAfterFrames = 0;  // video frames sent before the fault
        int faultType = 7;
        std::optional<std::uint32_t> faultLength;
        int times = 1;  // logins it applies to (<= 0: until cleared)
    };

    // One login as received (also those refused before a reply).
    struct Login {
        std::uint64_t connection = 0;
        Role role = Role::Any;
        std::int64_t liveId = 0;
        std::string bytes;  // the whole packet (what arrived of it when it was refused)
        std::string token;
        int result = 0;       // sent (0: refused without a reply)
        std::string refusal;  // why there was no reply
    };

    // What a pusher sent.
    struct PushSession {
        std::uint64_t connection = 0;
        std::int64_t liveId = 0;
        int videoType = 0, fps = 0, width = 0, height = 0, audioType = 0;  // its MediaParams
        bool open = true;
        std::int64_t videoFrames = 0, keyFrames = 0, audioFrames = 0, bytes = 0;
        std::uint64_t firstVideoPts = 0, lastVideoPts = 0, firstAudioPts = 0, lastAudioPts = 0;
        bool videoPtsInOrder = true, audioPtsInOrder = true;
        std::string error;  // why the server ended it ("" when the pusher did)
        // The frames' payloads, each stream in one file: "<liveId>-<n>.h264" and
        // ".aac" (ADTS) in the pushed folder; "" when kept nowhere.
        std::string videoFile, audioFile;
    };

    explicit MediaServer(Options options);
    ~MediaServer();
    MediaServer(const MediaServer&) = delete;
    MediaServer& operator=(const MediaServer&) = delete;

    // Listens on 127.0.0.1 (0 picks a free port); the port, or -1.
    int start(int port = 0);
    void stop();
    int port() const;

    // Starts a testbed-fed broadcast's clip now (made in the background), so its
    // first viewer need not wait; nothing for other broadcasts.
    void prepare(std::int64_t liveId);

    void script(Script s);
    void clearScripts();
    // Hangs up the connections of a broadcast (0: all) in a role.
    void dropConnections(std::int64_t liveId, Role role);

    std::vector<Login> logins() const;
    std::vector<PushSession> pushSessions() const;
    void clearLogs();
    int viewerCount(std::int64_t liveId) const;
    // Video frames sent to the broadcast's viewers so far, all of them together.
    std::int64_t videoFramesRelayed(std::int64_t liveId) const;
    // When the testbed's feed of a broadcast was due to send pts media::kFirstPts
    // (a frame of pts p goes out at this time + p - kFirstPts, unless late);
    // nullopt before the feed runs.
    std::optional<std::chrono::steady_clock::time_point> feedStart(std::int64_t liveId) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace testbed
