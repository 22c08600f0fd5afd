/*
 * Keeps chunked video uploads. Init checks the announced length, writes the cover and creates the
 * video file at its full size. Each Upload chunk is then written at its own offset with pwrite. A
 * session records the byte ranges stored so far and becomes complete once they cover the announced
 * length. Sessions live in a map under m_, capped at kMaxSessions. With a database, each change is
 * written to video_uploads before the reply, so find can rebuild a session the map lacks.
 */
#include "testbed/VideoUpload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/foundation/Database.h"
#include "platform/foundation/Sandbox.h"
#include "testbed/Passwords.h"
#include "testbed/Tables.h"

namespace testbed {

using platform::Value;

namespace {

constexpr int kFailed = 300;
constexpr int kBadParameter = 400;
constexpr const char* kServedPrefix = "/Upload/Video/";

// A decimal without sign or spaces that fits 64 bits.
std::optional<std::uint64_t> parseU64(std::string_view s) {
    if (s.empty() || s.size() > 19) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + std::uint64_t(c - '0');
    }
    return v;
}

// Accepts only 1 to 64 lowercase hex digits. serve, find and videoPath check ids with it before
// building a file name, so no "/" or "." can reach a path.
bool isServerName(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

// fd stays open for the session's whole life and is closed by the destructor. chunk holds a
// shared_ptr, so a session evicted from the map mid-write keeps its file open.
struct VideoUploads::Session {
    std::string id;
    std::uint64_t length = 0;
    int fd = -1;
    std::map<std::uint64_t, std::uint64_t> stored;  // start -> end, disjoint, merged
    std::uint64_t storedBytes = 0;
    bool complete = false;

    ~Session() {
        if (fd >= 0) ::close(fd);
    }

    // "start-end,..." as kept in the database, and back.
    std::string storedText() const {
        std::string out;
        for (const auto& [a, b] : stored) out += (out.empty() ? "" : ",") + std::to_string(a) + "-" + std::to_string(b);
        return out;
    }
    // length must be set first, since each end is checked against it. For example, "0-100,200-300"
    // is read back into stored. An item without a dash, with a start not below its end, or with an
    // end past length rejects the whole text, and find then gives up on the session.
    bool readStored(std::string_view text) {
        while (!text.empty()) {
            auto comma = text.find(',');
            const std::string_view item = text.substr(0, comma);
            const auto dash = item.find('-');
            if (dash == std::string_view::npos) return false;
            const auto a = parseU64(item.substr(0, dash)), b = parseU64(item.substr(dash + 1));
            if (!a || !b || *a >= *b || *b > length) return false;
            add(*a, *b);
            text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        }
        return true;
    }

    // Merges [start,end) with every range it overlaps or touches. Take {0-10, 20-30}: add(10,20)
    // steps back to 0-10 because its end 10 >= 10, then folds in both ranges. That leaves {0-30}
    // with storedBytes 30, so a chunk sent twice counts only once.
    void add(std::uint64_t start, std::uint64_t end) {
        auto it = stored.upper_bound(start);
        if (it != stored.begin() && std::prev(it)->second >= start) --it;
        while (it != stored.end() && it->first <= end) {
            start = std::min(start, it->first);
            end = std::max(end, it->second);
            storedBytes -= it->second - it->first;
            it = stored.erase(it);
        }
        stored.emplace(start, end);
        storedBytes += end - start;
    }
};

// The video directory is made even without a database. A database that fails to open or to get its
// table is dropped with a message, and sessions then stay in memory only.
VideoUploads::VideoUploads(std::string dataDir, std::string databasePath) : dataDir_(std::move(dataDir)) {
    platform::sandbox::createDirectories(videoDir());
    if (databasePath.empty()) return;
    std::string why;
    db_ = tables::open(databasePath, &why);
    if (!db_ || !tables::ensure(*db_, "video_uploads", R"sql(
            CREATE TABLE video_uploads(
                SessionID TEXT PRIMARY KEY,
                Length INTEGER NOT NULL,
                Stored TEXT NOT NULL,
                Complete INTEGER NOT NULL);
        )sql",
                                nullptr, &why)) {
        std::fprintf(stderr, "testbed: video uploads are not kept: %s\n", why.c_str());
        db_.reset();
    }
}

VideoUploads::~VideoUploads() = default;

std::string VideoUploads::videoDir() const { return platform::sandbox::join(dataDir_, "Upload/Video"); }

Value VideoUploads::handle(const ReceivedRequest& r, const std::string* file) {
    const std::string command = r.field("Command");
    if (command == "Init") return init(r, file);
    if (command == "Upload") return chunk(r, file);
    return resultReply(kBadParameter, "参数错误");
}

Value VideoUploads::init(const ReceivedRequest& r, const std::string* file) {
    const auto length = parseU64(r.field("VideoLength"));
    if (!length || *length > kMaxVideo) return resultReply(kBadParameter, "视频大小不正确");
    if (!file || file->empty() || file->size() > kMaxCover) return resultReply(kFailed, "请上传视频封面图");

    auto s = std::make_shared<Session>();
    s->id = passwords::randomHex(16);
    s->length = *length;
    const std::string cover = platform::sandbox::join(videoDir(), s->id + ".jpg");
    if (!platform::sandbox::writeFileAtomically(cover, *file)) return resultReply(kFailed, "封面保存失败");
    const std::string video = platform::sandbox::join(videoDir(), s->id + ".mp4");
    // ftruncate sizes the file to the full length up front. Chunks can then land at any offset in
    // any order, and find can reopen the file without knowing what was written.
    s->fd = ::open(video.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (s->fd < 0 || ::ftruncate(s->fd, off_t(s->length)) != 0) return resultReply(kFailed, "视频保存失败");
    {
        std::lock_guard lock(m_);
        // The session is written to the database before it joins the map. If that fails, s and its
        // fd go away when this returns.
        if (!keep(*s)) return resultReply(kFailed, "视频保存失败");
        // At the cap, the map drops the session whose id sorts first, which is not necessarily the
        // oldest. With a database, find can load it again.
        if (sessions_.size() >= kMaxSessions) sessions_.erase(sessions_.begin());
        sessions_[s->id] = s;
    }
    Value v = resultReply(200);
    v.set("SessionID", Value(s->id));
    v.set("ImageUrl", Value(std::string(kServedPrefix) + s->id + ".jpg"));
    return v;
}

Value VideoUploads::chunk(const ReceivedRequest& r, const std::string* file) {
    const auto start = parseU64(r.field("Start"));
    const auto length = parseU64(r.field("VideoLength"));
    if (!start || !length) return resultReply(kBadParameter, "参数错误");
    if (!file || file->empty() || file->size() > kMaxChunk) return resultReply(kFailed, "分块大小不正确");

    std::shared_ptr<Session> session;
    {
        std::lock_guard lock(m_);
        session = find(r.field("SessionID"));
        if (!session) return resultReply(kFailed, "上传会话不存在");
    }
    Session& s = *session;
    if (*length != s.length) return resultReply(kBadParameter, "视频大小不一致");
    // Take length 100 and start 90: 10 bytes pass and 11 are refused. Comparing against length -
    // start avoids adding start + size, which could overflow.
    if (*start >= s.length || file->size() > s.length - *start) return resultReply(kBadParameter, "分块超出视频大小");

    // Chunks of one video land at their own offsets, so they are written side by
    // side; only the record of what is stored takes the lock.
    std::size_t done = 0;
    // pwrite may write fewer bytes than asked, so it loops. Each write names an absolute offset,
    // so threads share no file position.
    while (done < file->size()) {
        const auto n = ::pwrite(s.fd, file->data() + done, file->size() - done, off_t(*start + done));
        if (n <= 0) return resultReply(kFailed, "视频保存失败");
        done += std::size_t(n);
    }
    std::lock_guard lock(m_);
    s.add(*start, *start + file->size());
    // Once the video is whole, a chunk sent again (its reply was lost) hears 202 again.
    s.complete = s.storedBytes >= s.length;
    // Kept before the answer: an upload a restart cuts short goes on from here.
    if (!keep(s)) return resultReply(kFailed, "视频保存失败");
    if (!s.complete) return resultReply(201);
    Value v = resultReply(202);
    v.set("VideoUrl", Value(std::string(kServedPrefix) + s.id + ".mp4"));
    return v;
}

// Only "/Upload/Video/<hex>.jpg" or ".mp4" pass. The name splits at its first dot, so "a.mp4.jpg"
// has the extension "mp4.jpg" and fails. A video in memory must be complete. One not in memory is
// refused only when its database row says incomplete, so a file with no row is still served.
bool VideoUploads::serve(std::string_view path, std::string& bytes, std::string& contentType) const {
    const std::string_view prefix = kServedPrefix;
    if (path.size() <= prefix.size() || path.substr(0, prefix.size()) != prefix) return false;
    const std::string_view name = path.substr(prefix.size());
    const auto dot = name.find('.');
    if (dot == std::string_view::npos || !isServerName(name.substr(0, dot))) return false;
    const std::string_view ext = name.substr(dot + 1);
    if (ext != "mp4" && ext != "jpg") return false;
    if (ext == "mp4") {
        std::lock_guard lock(m_);
        auto it = sessions_.find(std::string(name.substr(0, dot)));
        if (it != sessions_.end() && !it->second->complete) return false;  // only whole videos
        if (it == sessions_.end() && db_) {
            auto rs = db_->executeQuery("SELECT Complete FROM video_uploads WHERE SessionID = ?",
                                        {Value(name.substr(0, dot))});
            if (rs.next() && rs.intForColumn("Complete") == 0) return false;
        }
    }
    if (!platform::sandbox::readFile(platform::sandbox::join(videoDir(), name), bytes)) return false;
    contentType = ext == "mp4" ? "video/mp4" : "image/jpeg";
    return true;
}

// Runs under m_. A miss needs a hex id before the query. An unreadable Stored text or a missing
// video file gives null, which chunk answers as an unknown session.
std::shared_ptr<VideoUploads::Session> VideoUploads::find(const std::string& id) {
    if (auto it = sessions_.find(id); it != sessions_.end()) return it->second;
    if (!db_ || !isServerName(id)) return nullptr;
    auto rs = db_->executeQuery("SELECT Length, Stored, Complete FROM video_uploads WHERE SessionID = ?", {Value(id)});
    if (!rs.next()) return nullptr;
    auto s = std::make_shared<Session>();
    s->id = id;
    s->length = std::uint64_t(rs.intForColumn("Length"));
    if (!s->readStored(rs.stringForColumn("Stored"))) return nullptr;
    s->complete = rs.intForColumn("Complete") != 0;
    // The file was made at its full length at Init; it is opened as it stands.
    const std::string video = platform::sandbox::join(videoDir(), id + ".mp4");
    s->fd = ::open(video.c_str(), O_RDWR | O_CLOEXEC);
    if (s->fd < 0) return nullptr;
    if (sessions_.size() >= kMaxSessions) sessions_.erase(sessions_.begin());
    sessions_[id] = s;
    return s;
}

// INSERT OR REPLACE rewrites the whole row each time, so the last call wins. Without a database it
// reports success.
bool VideoUploads::keep(const Session& s) {
    if (!db_) return true;
    return db_->executeUpdate(
        "INSERT OR REPLACE INTO video_uploads(SessionID, Length, Stored, Complete) VALUES(?,?,?,?)",
        {Value(s.id), Value(s.length), Value(s.storedText()), Value(s.complete)});
}

std::string VideoUploads::videoPath(std::string_view sessionId) const {
    if (!isServerName(sessionId)) return {};
    return platform::sandbox::join(videoDir(), std::string(sessionId) + ".mp4");
}

}  // namespace testbed
