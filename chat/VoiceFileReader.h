#pragma once
// Reads voice message files (see VoiceFileFormat.h) back into PCM.
//
// VoiceFileReader checks a whole file before it hands out any sound: one Ogg
// stream with nothing skipped or cut off, a narrowband mono speex header, a
// comment packet, and audio packets no longer than the decoder's work buffer.
// A file that fails is refused with an error and gives no samples. Then the
// caller pulls PCM: frame by frame or into buffers of any size.
//
// Decapsulator plays one file: it decodes on a queue of its own and pushes the
// PCM into a RawAudioDataSink (the audio output), then tells its delegate once
// when the sink has played everything.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "chat/VoiceFileFormat.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"

namespace chat {

class VoiceFileReader {
public:
    enum class Error {
        None,
        Unreadable,    // the file could not be read
        TooLarge,      // far longer than any voice message
        Empty,         // no bytes at all
        NotOgg,        // bytes that are not Ogg pages
        NotSpeex,      // an Ogg stream of another codec
        Unsupported,   // speex, but not narrowband mono with one frame a packet
        Truncated,     // the stream stops inside a page, a packet or its headers
        Damaged,       // pages skipped, lost or of a second stream
        FrameTooLong,  // an audio packet longer than the decoder takes
        BadFrame,      // the decoder refused an audio packet
    };

    // The whole file in memory.
    explicit VoiceFileReader(const platform::Bytes& fileBytes);
    static VoiceFileReader fromFile(const std::string& path);
    // A minute of speech takes about 60 KB; anything past this is not a message.
    static constexpr std::size_t kMaxFileBytes = 8u << 20;

    bool ok() const { return error_ == Error::None; }
    Error error() const { return error_; }
    const std::string& errorText() const { return errorText_; }
    const voicefile::SpeexHeaderFields& header() const { return header_; }

    std::size_t packetCount() const { return offsets_.empty() ? 0 : offsets_.size() - 1; }
    std::size_t totalSamples() const { return packetCount() * voicefile::kFrameSamples; }
    std::size_t framesRead() const { return next_; }

    // The next frame into `out` (room for 160 samples): 160, 0 at the end, or
    // -1 on an error (also for a refused file).
    int readFrame(std::int16_t* out);
    // Up to `maxSamples` samples; what is left of a frame waits for the next
    // call. 0 at the end or on an error (error() tells which).
    std::size_t read(std::int16_t* out, std::size_t maxSamples);

    VoiceFileReader(VoiceFileReader&&) noexcept;
    VoiceFileReader& operator=(VoiceFileReader&&) noexcept;
    ~VoiceFileReader();

private:
    VoiceFileReader() = default;
    void parse(const platform::Bytes& bytes);
    void fail(Error e, std::string text);

    Error error_ = Error::None;
    std::string errorText_;
    voicefile::SpeexHeaderFields header_;
    platform::Bytes packets_;           // the audio packets back to back
    std::vector<std::size_t> offsets_;  // packet i is [offsets_[i], offsets_[i + 1])
    std::size_t next_ = 0;
    struct Decoder;
    std::unique_ptr<Decoder> decoder_;   // one decoder for the whole stream
    std::vector<std::int16_t> pending_;  // rest of a frame read in part
    std::size_t pendingAt_ = 0;
};

inline constexpr std::string_view kPlayingOverNotification = "playingOver";

// The audio output a Decapsulator feeds: 8000 Hz mono 16-bit PCM. It posts
// "playingOver" (postPlayingOver) when it cannot start, or when input is over
// and everything has been played.
class RawAudioDataSink {
public:
    virtual ~RawAudioDataSink() = default;
    virtual void startPlay() = 0;
    virtual void stopPlay() = 0;
    // The decoding thread hands over PCM as it is decoded.
    virtual void inputNewDataFromBuffer(const std::uint8_t* bytes, std::size_t size) = 0;
    virtual void setIsDataInputOver(bool over) = 0;

protected:
    // The sender is the sink itself, so only the Decapsulator it belongs to ends.
    void postPlayingOver() const;
};

class DecapsulatingDelegate {
public:
    virtual ~DecapsulatingDelegate() = default;
    virtual void decapsulatingAndPlayingOver() = 0;
};

class Decapsulator : public std::enable_shared_from_this<Decapsulator> {
public:
    using PlayerFactory = std::function<std::shared_ptr<RawAudioDataSink>()>;

    static std::shared_ptr<Decapsulator> initWithFileName(const std::string& fileName);
    ~Decapsulator();
    Decapsulator(const Decapsulator&) = delete;
    Decapsulator& operator=(const Decapsulator&) = delete;

    // Starts the player (made by the factory at the first play unless one was
    // set) and decodes the file on a new queue. Main thread.
    void play();
    // Stops decoding and sound at once; the delegate is not told.
    void stopPlaying();

    // The decoding, run on the queue play() makes: every frame goes to the
    // player; at the end, at a stop or on an error the player's input is over.
    void convertOggToPCMWithData(platform::Bytes data);
    void packetDecoded(const std::uint8_t* pcm, std::size_t size);
    // Keeps the reason a file could not be played.
    void error(const std::string& text);
    std::string lastError() const;

    std::shared_ptr<RawAudioDataSink> player() const;
    void setPlayer(std::shared_ptr<RawAudioDataSink> player);
    std::shared_ptr<DecapsulatingDelegate> delegate() const;
    void setDelegate(std::weak_ptr<DecapsulatingDelegate> delegate);

    const std::string& mFileName() const { return mFileName_; }
    bool isPlaying() const { return isPlaying_; }
    // 0 before the header, 1 before the comment, then 2 + audio packets decoded.
    int packetNo() const { return packetNo_; }

    // The player every Decapsulator makes at its first play (the audio output
    // registers it). Answers the factory it replaces, so a caller that swaps
    // it for a while can put it back.
    static PlayerFactory setPlayerFactory(PlayerFactory factory);

    // Returns once the decoding started by the last play() is done (tests).
    void waitUntilDecoded();

private:
    explicit Decapsulator(std::string fileName);
    void decodeToPlayer(VoiceFileReader& reader);
    void playingingOver();

    const std::string mFileName_;
    std::atomic<bool> isPlaying_{false};
    std::atomic<int> packetNo_{0};
    std::atomic<bool> ended_{false};  // the end has been told (or silenced by a stop)
    mutable std::mutex mutex_;        // guards player_, delegate_, lastError_, operationQueue_
    std::shared_ptr<RawAudioDataSink> player_;
    std::weak_ptr<DecapsulatingDelegate> delegate_;
    std::string lastError_;
    platform::dispatch::QueueRef operationQueue_;
    platform::NotificationCenter::Token observer_ = 0;
};

}  // namespace chat
