#pragma once
// The application server's controls over HTTP, for a running testbed program:
//   GET  /control/status                 {"app": port, "control": port[, "device", "record", "alarm"]}
//   POST /control/script                 {"endpoint": "Login", "resultCode": 10000, "message": "...",
//                                         "delay": 9.5, "contentType": "...", "body": "...",
//                                         "httpStatus": 500, "drop": true, "times": 1}
//   POST /control/scripts/clear
//   GET  /control/requests[?endpoint=E]  {"requests": [...]} with passwords masked
//   POST /control/requests/clear
//   GET  /control/sms?mobile=M           {"mobile": M, "code": "123456"} (the SMS inbox)
//   POST /control/chat                   {"host": "...", "port": N}
//   POST /control/reset                  scripts and request log cleared (chat and device ones too)
// With a chat server attached:
//   POST /control/chat/result            {"command": N, "result": R, "alert": "...", "times": 1}
//   POST /control/chat/heartbeats        {"answer": false}
//   POST /control/chat/drop              {"user": id}   (0 or absent: every connection)
//   POST /control/chat/malformed         {"user": id, "kind": "BadMagic" | "Oversized" | "TopBitLength" |
//                                         "EmptyBody" | "UnknownCommand" | "RecordPastEnd"}
//   POST /control/chat/raw               {"user": id, "hex": "87654321..."}
//   POST /control/chat/message           {"from": id, "to": id, "type": 0, "content": "..."} → {"id": N}
//                                        ("hex" instead of "content": bytes, a picture or a voice message)
//   GET  /control/chat/received          {"commands": [...], "connections": N}
//   POST /control/devices                {"host": "...", "port": N, "recordPort": N, "alarmPort": N}
//                                        (where the device lists send the players)
// With a device server attached (device 0 or absent: every device; channel 0 or
// absent: every channel):
//   POST /control/device/camera          {"device": 301, "channel": 1, "resolution": "1280x720" | "720p" |
//                                         "360p", "frameRate": 25, "audio": true, "online": true,
//                                         "checkResult": 200, "alarmStatus": false, "alarmType1": false,
//                                         "alarmType2": false, "alarms": 3}   kept until cleared
//   POST /control/device/script          {"device": 301, "channel": 1, "kind": "any" | "live" | "cloud" |
//                                         "talk" | "ptz" | "check" | "count", "resultCode": 401,
//                                         "delay": 11, "width": -1, "height": 2001, "frameRate": 0,
//                                         "audioFlag": 2, "magic": N, "length": 24, "command": N,
//                                         "stopAfterFrames": 10, "endAfterFrames": 10,
//                                         "fault": "UnknownType" | "ShortAudio" | "LongAudio" | "ShortVideo" |
//                                         "Oversized" | "NegativeLength" | "MinimalVideo" | "MaximalVideo",
//                                         "faultAfterFrames": 3, "echo": true, "times": 1}
//   POST /control/device/clear           scripts and camera settings cleared
//   GET  /control/device/requests[?kind=K]  {"requests": [{"server", "kind", "device", "channel",
//                                         "line", "hex", "result"}]}
//   GET  /control/device/talk            {"sessions": [{"device", "bytes", "hex", "open"}]}
//   POST /control/device/requests/clear  requests and talk sound cleared
// With the broadcast servers attached (liveId / videoId 0 or absent: every broadcast):
//   /control/script, /control/requests?endpoint=E and their clears also reach the
//                                        scheduling server for "LiveApi/Client/GetMS" and "LiveApi/Device/GetMS"
//   GET  /control/live/broadcasts        {"broadcasts": [{"liveId", "title", "running", "feed": "testbed" | "pusher",
//                                         "width", "height", "fps", "netType", "token", "durationSeconds",
//                                         "replayToken", "loopPictures", "firstPts", "viewers"[, "feedStartMicros"]}]}
//                                        feedStartMicros: CLOCK_MONOTONIC µs at which the testbed's feed was due
//                                        to send firstPts (a frame of pts p goes out p - firstPts later)
//   POST /control/live/script            {"server": "media", "liveId": 150, "role": "any" | "push" | "view", ...}
//                                        {"server": "replay", "videoId": 1002, "kind": "any" | "login" |
//                                         "loginSeek" | "rangeLogin", "durationMs": 60000, "endAfterFrames": 10, ...}
//                                        both: "resultCode", "magic", "length", "command", "delay",
//                                         "stopAfterFrames", "dropAfterFrames", "fault": "BadType" | "Oversized" |
//                                         "Truncated", "faultAfterFrames", "faultType", "faultLength", "times"
//   POST /control/live/clear             media and replay scripts cleared
//   POST /control/live/drop              {"server": "media" | "replay", "liveId": N, "role": "any" | "push" | "view"}
//   POST /control/live/replay            {"lead": 1.0}  seconds the replay stream runs ahead of play
//   GET  /control/live/logins            {"logins": [{"connection", "role", "liveId", "hex", "token", "result",
//                                         "refusal"}]}
//   GET  /control/live/pushes            {"pushes": [{"connection", "liveId", "open", "videoType", "fps", "width",
//                                         "height", "audioType", "videoFrames", "keyFrames", "audioFrames", "bytes",
//                                         "firstVideoPts", "lastVideoPts", "firstAudioPts", "lastAudioPts",
//                                         "videoPtsInOrder", "audioPtsInOrder", "error", "videoFile", "audioFile"}]}
//   GET  /control/live/packets           {"packets": [{"connection", "command", "name", "hex", "videoId",
//                                         "lastFrameType", "lastFramePts", "seconds", "token", "result", "at"}]}
//   POST /control/live/log/clear         logins, pushes and replay packets cleared

#include <memory>

namespace testbed {

class AppServer;
class ChatServer;
class DeviceServer;
class MediaServer;
class ReplayServer;
class SchedulingServer;

class ControlServer {
public:
    explicit ControlServer(AppServer& app);
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // 127.0.0.1:port (0 picks a free one); answers the port or -1.
    int start(int port = 0);
    void stop();
    int port() const;
    // Adds the chat server's controls; the server must outlive this one.
    void attachChat(ChatServer* chat);
    // Adds the device servers' controls; the server must outlive this one.
    void attachDevices(DeviceServer* devices);
    // Adds the broadcast servers' controls; they must outlive this one.
    void attachLive(SchedulingServer* scheduling, MediaServer* media, ReplayServer* replay);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace testbed
