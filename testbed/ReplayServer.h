#pragma once
// The recordings' replay server on loopback. A client logs in (0x86000001 from
// the start or after a frame it already has, 0x8600000A at a second, or the
// time-range login 0x8B000001), gets the reply, the 23-byte ReplayParamsHeader
// and then MediaFrames paced in real time a little ahead of play (the lead),
// and steers them with pause, resume and seek (answered by a type-13 frame and
// 8 bytes, the pts the stream goes on from); heartbeats are kept. The stream
// starts at key frames (one a second), its pts grow from media::kFirstPts, and a
// type-0 frame ends the data. Logins must name a recorded broadcast and carry
// its replay token. Tests script replies and streams and read back every packet.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testbed/Broadcast.h"

namespace testbed {

class ReplayServer {
public:
    struct Options {
        // The broadcast behind an id; nullopt for an unknown one.
        std::function<std::optional<Broadcast>(std::int64_t videoId)> broadcast;
        std::string mediaDir;      // where clips are cached ("" keeps them in memory)
        double leadSeconds = 1.0;  // how far the stream runs ahead of play
        bool log = false;
    };

    enum class Kind { Any, Login, LoginSeek, RangeLogin };
    static const char* kindName(Kind kind);
    static std::optional<Kind> kindNamed(std::string_view name);

    // A frame the stream sends in place of the due one.
    enum class Fault {
        None,
        BadType,    // a header of faultType (7 unless set) and length 0, then the stream goes on
        Oversized,  // a video header of faultLength (0x7FFFFFFF unless set); nothing more is sent
        Truncated,  // the due frame cut in half, then the connection closes
    };
    static std::optional<Fault> faultNamed(std::string_view name);

    // How the next logins misbehave.
    struct Script {
        std::int64_t videoId = 0;  // 0: any
        Kind kind = Kind::Any;
        std::optional<int> resultCode;  // answered instead of the checks' result (200 plays anyway)
        std::optional<std::uint32_t> magic, length, command;  // reply header fields as given
        std::optional<std::uint32_t> durationMs;              // in the ReplayParamsHeader
        double delaySeconds = 0;                              // before the reply
        int stopAfterFrames = -1;  // nothing more after this many video frames (seeks unanswered); the connection stays
        int dropAfterFrames = -1;  // hang up after this many video frames
        int endAfterFrames = -1;   // the end-of-data frame after this many video frames
        Fault fault = Fault::None;
        int faultAfterFrames = 0;
        int faultType = 7;
        std::optional<std::uint32_t> faultLength;
        int times = 1;  // logins it applies to (<= 0: until cleared)
    };

    // One packet as received, in order across connections.
    struct Packet {
        std::uint64_t connection = 0;
        std::uint32_t command = 0;
        std::string name;   // "login", "loginSeek", "rangeLogin", "heartbeat", "pause", "resume", "seek",
                            // "unknown", "malformed"
        std::string bytes;  // the whole packet (the header alone when it was malformed)
        std::int64_t videoId = 0;
        int lastFrameType = 0;  // logins that continue after a frame
        std::uint64_t lastFramePts = 0;
        std::int64_t seconds = 0;  // seeks, login-seeks; heartbeats: the frames the client holds
        std::string token;
        int result = 0;  // logins: what was answered
        double at = 0;   // seconds since the server started
    };

    explicit ReplayServer(Options options);
    ~ReplayServer();
    ReplayServer(const ReplayServer&) = delete;
    ReplayServer& operator=(const ReplayServer&) = delete;

    int start(int port = 0);
    void stop();
    int port() const;

    // Makes a recording's media now, in the background, so its first login need not wait.
    void prepare(std::int64_t videoId);
    void setLead(double seconds);

    void script(Script s);
    void clearScripts();
    void dropConnections(std::int64_t videoId);  // 0: all

    std::vector<Packet> packets() const;
    void clearPackets();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace testbed
