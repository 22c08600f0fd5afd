#pragma once
// The school's camera servers on loopback, one TCP connection per request:
//   device server  "GET /PlayE/<ID>/<ChannelPort>/0/1/<Code>/<ACode>?t HTTP/1.1" live video,
//                  "GET /ChatA/<ID>/<Code>/<ACode>?t HTTP/1.1" talk (raw A-law both ways),
//                  HTTP GET /PTZ/<ID>/<ChannelPort>/<command>/<Code>/<ACode>?t and
//                  /Check/<ID>/<ChannelPort>/<Code>/<ACode>?t with JSON replies;
//   record server  the binary cloud playback request (command 0x30000008) for a period;
//   alarm server   HTTP GET /Count/<ID>/<ChannelPort>/<MaxAlarmID>/<Code>/<ACode>?t.
// A play is answered with the 25-byte stream reply, then frames paced in real
// time: a looped H.264 clip (MediaClips.h) with its frame number stamped in, and
// 40 ms A-law frames of a 1 kHz tone when the camera has sound; a cloud play ends
// with the end marker when the period has been sent. Requests and talk sound are
// kept for tests, which script faults per camera.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testbed/Camera.h"

namespace testbed {

class DeviceServer {
public:
    struct Options {
        // The device behind an id; nullopt for an unknown one.
        std::function<std::optional<CameraDevice>(std::int64_t id)> device;
        std::string mediaDir;  // where clips are cached ("" keeps them in memory)
        bool log = false;      // one line per request on stderr
    };

    struct Ports {
        int device = 0, record = 0, alarm = 0;
    };

    enum class Kind { Any, Live, Cloud, Talk, Ptz, Check, Count, Unknown };
    static const char* kindName(Kind kind);
    static std::optional<Kind> kindNamed(std::string_view name);

    // A frame the stream sends in place of (or before) a regular one.
    enum class FrameFault {
        None,
        UnknownType,     // type 7, 5 bytes
        ShortAudio,      // audio, 319 bytes
        LongAudio,       // audio, 321 bytes
        ShortVideo,      // P-frame, 4 bytes
        Oversized,       // P-frame, 512,001 bytes
        NegativeLength,  // key frame whose length has the top bit set, nothing after it
        MinimalVideo,    // P-frame of 5 bytes (a filler unit): accepted
        MaximalVideo,    // the due frame padded with zeros to 512,000 bytes: accepted
    };
    static std::optional<FrameFault> faultNamed(std::string_view name);

    // What a camera does, kept until changed or cleared. device or channel 0: all.
    struct CameraSettings {
        std::optional<int> width, height;  // picture size streamed (a clip made for it)
        std::optional<int> frameRate;      // sent in the reply; paced at least 1 per second
        std::optional<bool> audio;         // sound frames and the reply's flag
        std::optional<bool> online;        // offline answers 400
        std::optional<int> checkResult;    // "result" of the Check probe
        std::optional<bool> alarmStatus, alarmType1, alarmType2;
        std::optional<int> alarms;  // alarms recorded (Count answers those above MaxAlarmID)
    };

    // How the next requests of a camera misbehave.
    struct Script {
        std::int64_t device = 0;        // 0: any
        int channel = 0;                // 0: any (talk requests have none)
        Kind kind = Kind::Any;          // Any: every play and talk (not the HTTP probes)
        std::optional<int> resultCode;  // answered instead of checking the request
        double delaySeconds = 0;        // before the reply
        // Reply fields sent as given (the stream keeps the camera's own picture).
        std::optional<int> width, height, frameRate, audioFlag;
        std::optional<std::uint32_t> magic, length, command;
        int stopAfterFrames = -1;  // hang up after this many video frames (talk: sound chunks)
        int endAfterFrames = -1;   // send the end marker after this many video frames
        FrameFault fault = FrameFault::None;
        int faultAfterFrames = 0;  // video frames sent before the fault
        bool echo = false;         // talk: send the client's own sound back instead of the tone
        int times = 1;             // requests it applies to (<= 0: until cleared)
    };

    // One request as received.
    struct Request {
        std::string server;  // "device", "record", "alarm"
        Kind kind = Kind::Unknown;
        std::int64_t device = 0;
        int channel = 0;
        std::string bytes;  // the request line and headers, or the binary request
        int result = 0;     // result answered (0: none)
    };

    // The sound a talk client sent.
    struct TalkSession {
        std::int64_t device = 0;
        std::string received;  // the first kMaxTalkBytes of it
        std::size_t total = 0;
        bool open = true;
    };
    static constexpr std::size_t kMaxTalkBytes = std::size_t(1) << 20;

    explicit DeviceServer(Options options);
    ~DeviceServer();
    DeviceServer(const DeviceServer&) = delete;
    DeviceServer& operator=(const DeviceServer&) = delete;

    // Listens on 127.0.0.1 (0 picks a free port); false when a port cannot be
    // had. `freeWhereTaken`: a port something else holds gives way to a free one,
    // for that server only.
    bool start(Ports ports, bool freeWhereTaken = false);
    bool start() { return start(Ports{}); }
    void stop();
    Ports ports() const;

    void setCamera(std::int64_t device, int channel, const CameraSettings& settings);  // merged into what is set
    void script(Script s);
    void clearScripts();  // scripts and camera settings

    std::vector<Request> requests() const;
    std::vector<TalkSession> talkSessions() const;
    void clearRequests();  // requests and talk sessions
    int connectionCount() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace testbed
