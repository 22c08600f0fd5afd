#pragma once
// What the live and the replay clients play alike: the server lookup, one
// socket at a time to the server found (a frame longer than kMaxFrameRead
// closes it), the frame pacer with its 2 ms tick, the sound decoded to the
// audio output unless muted, and the pictures to the renderer (held weakly).
// Main queue only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "live/engine/EngineLookup.h"
#include "live/engine/FramePacer.h"
#include "live/engine/LiveParams.h"
#include "net/TidalSocketDelegate.h"

namespace platform::dispatch {
class Timer;
}

namespace live::engine {

class AudioUnitPlayer;
class FFmpegAAC2PCMConverter;
class VideoItemRenderer;

class FrameClient : public net::TidalSocketDelegate {
public:
    static constexpr double kTickInterval = 0.002;
    static constexpr double kConnectTimeout = 10;

    void setRenderer(std::weak_ptr<VideoItemRenderer> renderer) { renderer_ = std::move(renderer); }
    bool isMute() const { return mute_; }
    void setMute(bool mute) { mute_ = mute; }

    // For tests and measures.
    const FramePacer& pacer() const { return pacer_; }
    AudioUnitPlayer& audioPlayer() { return *audioPlayer_; }
    // The connection to the server now (null between connections).
    const std::shared_ptr<net::TidalSocket>& socket() const { return socket_; }
    // Video frames read from the servers and handed to the renderer, counted
    // from creation (a step that gives up says where its pictures stopped).
    std::uint64_t videoFramesRead() const { return videoRead_; }
    std::uint64_t videoFramesRendered() const { return videoRendered_; }

protected:
    // A client's read tags for frame bodies, by the frame's type.
    struct BodyTags {
        long audio, keyVideo, video;
    };

    // `audio` null: a player of its own on the sound device.
    FrameClient(FramePacer::Options queues, std::shared_ptr<AudioUnitPlayer> audio, BodyTags bodyTags);
    ~FrameClient() override;

    // The tag to read a body of a frame of this type with; -1 for a type
    // that has no body to play.
    long bodyTag(std::uint8_t frameType) const;
    // The frame type of a body read with this tag.
    std::optional<std::uint8_t> bodyFrameType(long tag) const;

    // A socket of its own to `server`, its messages to `self` on the main
    // queue. Refused at once: false, no socket, and the disconnect code.
    bool openSocket(net::TidalSocketDelegateRef self, const ServerAddress& server, std::int64_t& failureCode);
    // Closed and forgotten: none of its messages comes any more.
    void closeSocket();
    // Ends the lookup, the socket, the tick, the queues and the sound;
    // `clear` blanks the picture.
    void halt(bool clear);
    // The tick calling `output`, unless it runs already.
    void startTick(std::function<void()> output);
    // Into the pacer, as read at `now`.
    void queueRead(std::uint8_t type, FrameRecord record, double now);
    void renderVideo(const FrameRecord& frame);
    void playAudio(const FrameRecord& frame);

    std::shared_ptr<net::TidalSocket> socket_;
    std::unique_ptr<platform::dispatch::Timer> playTimer_;
    EngineLookup lookup_;
    FramePacer pacer_;
    std::shared_ptr<AudioUnitPlayer> audioPlayer_;

private:
    BodyTags bodyTags_;
    std::weak_ptr<VideoItemRenderer> renderer_;
    std::unique_ptr<FFmpegAAC2PCMConverter> audioDecoder_;
    bool mute_ = false;
    std::uint64_t videoRead_ = 0, videoRendered_ = 0;
};

}  // namespace live::engine
