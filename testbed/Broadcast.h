#pragma once
// A broadcast as the scheduling, media and replay servers know it: whether it is
// running, who feeds it, the picture it carries, the tokens its logins must
// present, and its recording once it has ended.

#include <cstdint>
#include <string>

namespace testbed {

struct Broadcast {
    enum class Feed {
        Testbed,  // the testbed sends a looping clip itself; pushers are refused
        Pusher,   // frames come from a push client only
    };

    std::int64_t liveId = 0;
    std::string title;
    std::int64_t ownerId = 0;        // the teacher who made it
    std::string beginTime, endTime;  // "yyyy-MM-dd HH:mm:ss", local time
    Feed feed = Feed::Pusher;
    int width = 1280, height = 720, fps = 25;
    std::int64_t netType = 1;
    // The scheduling token: GetSS hands it out, and the GetMS lookups and the
    // media-server logins must carry it.
    std::string token;
    // A recording of durationSeconds (0: none), behind the replay token that GetRS
    // hands out.
    int durationSeconds = 0;
    std::string replayToken;

    // Its end lies ahead (it may not have begun yet): running, not recorded.
    bool running() const;
    bool recorded() const { return durationSeconds > 0; }
};

}  // namespace testbed
