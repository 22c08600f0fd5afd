#pragma once
// Decodes a movie for the movie player: a local file (path or "file://" URL) or an
// http(s) address. Opening and decoding run on the decoder's own serial queue;
// pictures come out as RGBA images with their times into a small bounded queue
// that the player takes from at its own pace, and the sound, converted to 16-bit
// interleaved PCM, plays through an AudioOutputQueue (silent when no device).
//
// Nothing here waits for the network on the caller's thread: destroying the
// decoder cancels what runs and returns at once. Damaged or truncated input ends
// in an error (VideoErrorDomain), never in a crash.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/media/Image.h"
#include "platform/media/VideoAsset.h"  // the error domain and codes

namespace platform::media {

struct MovieFrame {
    Image image;
    double time = 0;  // seconds from the start of the movie
};

struct MovieInfo {
    double duration = 0;        // seconds; 0 when unknown (live streams)
    int width = 0, height = 0;  // natural size of the picture, as stored
    int rotationDegrees = 0;    // clockwise, from the track's display matrix
    bool hasVideo = false;
    bool hasAudio = false;
};

class MovieDecoder {
public:
    struct Options {
        bool playsAudio = true;
        int maxQueuedFrames = 6;       // pictures decoded ahead
        int maxPictureSide = 1280;     // larger pictures are scaled down to this
        double maxQueuedAudio = 4.0;   // seconds of sound decoded ahead
        double networkTimeout = 15.0;  // seconds a read may wait
        // https peers are verified against the system's authorities, or this file's.
        std::string caFile;
    };

    // nullptr (and the error) for an address that is neither a local file nor
    // http(s). Nothing is opened yet.
    static std::shared_ptr<MovieDecoder> create(const std::string& url, Options options,
                                                platform::Error* error = nullptr);
    static std::shared_ptr<MovieDecoder> create(const std::string& url, platform::Error* error = nullptr) {
        return create(url, Options{}, error);
    }
    ~MovieDecoder();
    MovieDecoder(const MovieDecoder&) = delete;
    MovieDecoder& operator=(const MovieDecoder&) = delete;

    // Opens on the decoder's queue and starts decoding ahead. The completion runs
    // on the main queue, with nullptr on success; not at all once the decoder is gone.
    void open(std::function<void(const platform::Error* error)> completion);
    bool isOpen() const;
    // Valid once open has succeeded.
    MovieInfo info() const;

    // Called on the decoder's queue whenever pictures arrive, the end is reached
    // or decoding fails. Set before open().
    void setProgressHandler(std::function<void()> handler);

    // The latest queued picture whose time is at most `seconds`; the ones before it
    // are dropped. Nothing when no queued picture is due yet.
    std::optional<MovieFrame> takeFrame(double seconds);
    std::size_t queuedFrameCount() const;
    // Decoding has reached the end of the input (or failed) and no picture is left.
    bool isFinished() const;
    // Where the decoded movie ends: the last picture's time plus its length, or
    // the end of the sound, whichever is later.
    double endTime() const;
    // Set when opening or decoding failed.
    std::optional<platform::Error> error() const;

    // The sound. Before startAudio nothing plays; pause holds it, stop drops it.
    void startAudio();
    void pauseAudio();
    void stopAudio();
    bool isPlayingAudio() const;
    // Whether the sound goes to a device (false: silent, or no sound at all).
    bool hasAudibleOutput() const;

    // Stops decoding for good (also done by the destructor).
    void cancel();

    struct Impl;

private:
    explicit MovieDecoder(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

// "file:///a%20b.mp4" and "/a b.mp4" -> the path; "http(s)://..." -> the address;
// anything else (other schemes, relative paths) -> "".
std::string movieSourceForUrl(const std::string& url, bool* isNetwork = nullptr);

}  // namespace platform::media
