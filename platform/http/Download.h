#pragma once
// A file download: the body goes straight into a new file of its own (a unique
// name in the temporary folder, so two downloads never share one), with
// progress and cancel. The file belongs to the Download: it is removed when the
// Download goes (or on removeFile()), unless the caller takes it with
// releaseFile() first.
//
// Downloads run on the HTTP client's thread beside its requests (Http.h), with
// the same connection setup and idle time-out. Progress and the completion run
// on the request's completion queue (the main queue unless it says otherwise),
// progress always before the completion; the completion runs exactly once,
// after the file is closed, unless the Download is dropped first: dropping it
// lets go of its blocks (drop it on its queue and none runs afterwards).
// Errors are those of Http.h (kErrorDomain): kCancelled after cancel(),
// kBadServerResponse for a status outside 200-299, kDataLengthExceedsMaximum
// past maxBytes, kUnsupportedURL for anything but http and https (a peer never
// makes us read a local file). Nothing here logs the URL.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Error.h"

namespace platform::http {

struct DownloadRequest {
    std::string url;
    // The folder of the file; empty: the sandbox's temporary folder.
    std::string directory;
    // The file name is "<prefix>XXXXXX<suffix>" with a unique middle.
    std::string prefix = "download-";
    std::string suffix;
    // Seconds without any byte moving (connecting included) before kTimedOut.
    double timeout = 60;
    std::uint64_t maxBytes = std::uint64_t(2) << 30;
    // Bytes of this piece, bytes so far, bytes expected (0 when the server did
    // not say).
    std::function<void(std::uint64_t bytesRead, std::uint64_t totalBytesRead, std::uint64_t totalBytesExpected)>
        progress;
    // The error's code is 0 on success; status is the HTTP status (0 when none).
    std::function<void(const Error& error, long status)> completion;
    // Where progress and the completion run; nullptr: the HTTP thread (Http.h).
    dispatch::QueueRef completionQueue = dispatch::mainQueue();
};

class Download {
public:
    // Creates the file and starts at once. A file that cannot be created ends in
    // the completion with kCannotCreateFile.
    static std::unique_ptr<Download> start(DownloadRequest request);
    // Cancels a transfer still running and removes the file.
    ~Download();
    Download(const Download&) = delete;
    Download& operator=(const Download&) = delete;

    // Ends the transfer with kCancelled (unless it already ended). Returns at once.
    void cancel();
    // Blocks until the completion has run (tests, shutdown). On the main thread,
    // with the main queue as its queue, it runs main-queue work meanwhile; from
    // inside its own completion, or on its own serial queue, it returns at once.
    void wait();
    bool isFinished() const;

    // The unique file the body is written to ("" after removeFile/releaseFile).
    const std::string& path() const { return path_; }
    // Removes the file now (cancelling first if still running).
    void removeFile();
    // The caller takes the file: it is no longer removed with the Download.
    std::string releaseFile();

    struct State;

private:
    Download() = default;
    std::shared_ptr<State> state_;
    std::string path_;
};

inline constexpr int kCannotCreateFile = -3000;

}  // namespace platform::http
