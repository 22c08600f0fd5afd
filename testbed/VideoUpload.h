#pragma once
// The application server's chunked video upload: an "Init" request stores the
// cover and opens an upload session for an announced length; "Upload" requests
// store chunks at their offsets; the chunk that completes the file is answered
// 202 with the video's address, every other stored chunk 201. Files live under
// <data>/Upload/Video with names the server makes; they are served back as
// "/Upload/Video/<file>". With a database, sessions are kept there: after a
// restart an upload goes on where it stood, and a video that never became whole
// is still not served. Thread-safe.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace platform {
class Database;
}
#include "testbed/AppServer.h"

namespace testbed {

class VideoUploads {
public:
    static constexpr std::uint64_t kMaxChunk = std::uint64_t(2) << 20;
    static constexpr std::uint64_t kMaxVideo = std::uint64_t(512) << 20;
    static constexpr std::uint64_t kMaxCover = std::uint64_t(2) << 20;
    static constexpr std::size_t kMaxSessions = 256;

    // `databasePath` "" keeps the sessions in memory only.
    explicit VideoUploads(std::string dataDir, std::string databasePath = {});
    ~VideoUploads();
    VideoUploads(const VideoUploads&) = delete;
    VideoUploads& operator=(const VideoUploads&) = delete;

    std::string videoDir() const;
    // Answers a signed-in request; file is the bytes of the part "file" (null when none).
    platform::Value handle(const ReceivedRequest& r, const std::string* file);
    // The bytes and type of a stored file for a GET path; nothing for any other path.
    bool serve(std::string_view path, std::string& bytes, std::string& contentType) const;
    // The stored video of a session, "" when none.
    std::string videoPath(std::string_view sessionId) const;

private:
    struct Session;
    platform::Value init(const ReceivedRequest& r, const std::string* file);
    platform::Value chunk(const ReceivedRequest& r, const std::string* file);
    // Under m_: the session by id, from the database when it is not in memory.
    std::shared_ptr<Session> find(const std::string& id);
    // Under m_: writes what the session holds; false when it could not.
    bool keep(const Session& s);

    std::string dataDir_;
    std::unique_ptr<platform::Database> db_;
    mutable std::mutex m_;
    std::map<std::string, std::shared_ptr<Session>> sessions_;
};

}  // namespace testbed
