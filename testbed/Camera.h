#pragma once
// A camera device as its device server knows it: the codes a client must
// present, whether it keeps recordings, and what each channel streams.

#include <cstdint>
#include <string>
#include <vector>

namespace testbed {

struct CameraChannel {
    std::int64_t id = 0;  // ChannelRecord ID
    int port = 0;         // ChannelPort
    int width = 640, height = 360;
    int frameRate = 25;
    bool audio = true;
    int alarms = 0;  // alarms recorded so far, ids 1..alarms
};

struct CameraDevice {
    std::int64_t id = 0;
    std::string code, acode;
    bool cloudStore = false;  // recordings can be played back
    bool hasAlarm = false;
    std::vector<CameraChannel> channels;

    const CameraChannel* channel(int port) const {
        for (const auto& c : channels)
            if (c.port == port) return &c;
        return nullptr;
    }
};

}  // namespace testbed
