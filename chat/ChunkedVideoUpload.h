#pragma once
// Uploads a video to the application server in pieces: an "Init" request with
// the cover JPEG and the video's length opens an upload session; then the file
// goes out in chunks of 1,048,576 bytes, each with its byte offset in `Start`.
// A chunk is answered 201 when stored and 202, with `VideoUrl`, when the video
// is complete. A chunk is sent at most three times; once one chunk is given up
// no other chunk is sent again, and the upload fails when the last request in
// flight has ended.
//
// The file is read one chunk at a time, never whole, with at most three chunk
// requests in flight; each chunk's bytes are kept until its request has ended so
// that a retry sends them again. The file must keep the length it had at the
// start. Success is reported only with a non-empty `VideoUrl` from a 202.
//
// Main thread only; every callback runs on the main queue, exactly one of
// onComplete and onFailure, once (neither when the session signs out meanwhile:
// its replies are dropped). The pending requests keep the upload alive: a
// caller need not hold it, and its callbacks should hold their screen weakly.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/File.h"

namespace platform::http {
class MultipartBody;
}

namespace chat {

class ChunkedVideoUpload : public std::enable_shared_from_this<ChunkedVideoUpload> {
public:
    static constexpr std::uint64_t kChunkSize = 1048576;
    static constexpr int kAttempts = 3;
    static constexpr int kMaxInFlight = 3;
    static constexpr double kTimeout = 60;
    // Longest SessionID, ImageUrl or VideoUrl taken from a reply.
    static constexpr std::size_t kMaxReplyText = 4096;

    struct Options {
        std::string url;  // empty: uploadUrl()
        // The chat and the message tab sign with the session's Validation names;
        // the post and forum screens use sendVideoUploadUrl() with AccountName/AccountPassword.
        std::string usernameField = "ValidationUsername";
        std::string passwordField = "ValidationPassword";
        std::string username, password;
        std::string videoPath;
        // The size the caller measured and described (0: any); a file of another
        // size fails as File.
        std::uint64_t expectedLength = 0;
        std::string thumbnail;  // the cover, JPEG bytes
        // The server takes kChunkSize; a stand-in for it may take smaller
        // pieces (0: kChunkSize).
        std::uint64_t chunkSize = kChunkSize;
    };

    enum class Failure {
        SignedOut,      // Init answered 10000: the sign-out has been posted
        InitRefused,    // Init answered another code: the text is the reply's Message
        InitTransport,  // Init never answered
        File,           // the video cannot be read, is empty or changed its length
        Upload,         // a chunk was given up, or no chunk brought a VideoUrl
    };

    // After a successful Init: the cover's address.
    std::function<void(const std::string& imageUrl)> onInit;
    // After each stored chunk: bytes stored of the whole.
    std::function<void(std::uint64_t stored, std::uint64_t total)> onProgress;
    std::function<void(const std::string& imageUrl, const std::string& videoUrl)> onComplete;
    // text: what a screen shows ("" for SignedOut).
    std::function<void(Failure failure, const std::string& text)> onFailure;

    static std::shared_ptr<ChunkedVideoUpload> create(Options options);
    ~ChunkedVideoUpload();
    ChunkedVideoUpload(const ChunkedVideoUpload&) = delete;
    ChunkedVideoUpload& operator=(const ChunkedVideoUpload&) = delete;

    // Sends the Init request; a second call does nothing.
    void start();
    // Ends the upload at once, with no callback: nothing more is sent and
    // replies still on their way are ignored.
    void cancel();
    bool finished() const { return finished_; }

    // The number of chunks of a video: length / chunk size rounded up, at least 1.
    static std::uint64_t chunkCount(std::uint64_t length, std::uint64_t chunkSize = kChunkSize);
    // AppServerAPIBase() + "/Upload" and + "/SendVideo/Upload".
    static std::string uploadUrl();
    static std::string sendVideoUploadUrl();
    // A VideoInfo text (eight ";"-separated fields) with field 4 set to the cover's
    // address and field 8 to the video's; an empty argument keeps that field.
    // A text without eight fields comes back unchanged.
    static std::string videoInfoWithAddresses(std::string_view videoInfo, std::string_view imageUrl,
                                              std::string_view videoUrl);

    static constexpr const char* kCoverFailedText = "上传视频封面图失败.";
    static constexpr const char* kUploadFailedText = "上传视频失败.";

private:
    struct SeekRecord {
        int reCount = kAttempts;
        int resultCode = 0;  // 0 pending, else 201 or 202
        std::string videoUrl;
        std::string bytes;  // held while the chunk is in flight
        bool inFlight = false;
    };

    explicit ChunkedVideoUpload(Options options);
    void addCommonFields(platform::http::MultipartBody& form, const char* command) const;
    void initReplied(int code, const std::string& message, const std::string& sessionId, const std::string& imageUrl);
    void pump();
    bool readChunk(std::size_t index);
    // Sends one chunk request: the chunk's bytes at its Start.
    void uploadVideoSeekWithData(std::size_t index);
    // A failed attempt: the chunk goes again, or is given up when its attempts
    // are spent or another chunk was given up (then nothing is sent again).
    void reUploadVideoSeekWithData(std::size_t index);
    void chunkReplied(std::size_t index, bool transportOk, int code, const std::string& videoUrl);
    void checkEnd();
    void fail(Failure failure, const std::string& text);
    void closeFile();

    Options options_;
    platform::File file_;
    std::uint64_t length_ = 0;
    std::string sessionId_, imageUrl_;
    std::vector<SeekRecord> records_;
    std::size_t nextToSend_ = 0;
    int inFlight_ = 0;
    std::uint64_t storedBytes_ = 0;
    bool started_ = false, givenUp_ = false, fileFailed_ = false, finished_ = false;
};

}  // namespace chat
