#include "devices/ALPlayer.h"

#include "devices/ALawCodec.h"
#include "platform/dispatch/SequenceChecker.h"
#include "platform/foundation/Log.h"
#include "platform/media/AudioSession.h"
#include "platform/media/OpenALSource.h"

namespace devices {

using platform::media::OpenALSource;

ALPlayer::ALPlayer() { initAL(); }

ALPlayer::~ALPlayer() {
    // The queue is emptied and the source goes with its buffers.
    if (source_) source_->unqueueAll();
}

void ALPlayer::initAL() {
    source_ = OpenALSource::create();
    if (!source_) platform::log::info("devices", "no sound device: device sound plays silently");
    auto& session = platform::media::AudioSession::sharedInstance();
    session.setCategory(platform::media::AudioSessionCategory::Playback);
    session.overrideOutputAudioPort(platform::media::AudioSessionPortOverride::Speaker);
    session.setActive(true);
    canOutput_ = false;
}

void ALPlayer::playFrameData(std::span<const std::uint8_t> alaw) {
    SF_DCHECK_ON_MAIN_THREAD();
    if (!canOutput_ && !paused_) return;
    if (!source_) return;
    const bool queued = !alaw.empty();
    if (queued) {
        // A source that ran dry counts all it holds as played, and would play it
        // again from the start: the played buffers come off before the new one.
        if (source_->state() == OpenALSource::State::Stopped) source_->unqueueProcessed();
        const platform::Bytes pcm = ALawCodec::decodeWithData(alaw);
        source_->queueBuffer(pcm, platform::media::AudioFormat::voice());
    }
    service(!queued);
}

bool ALPlayer::updateQueueBuffer() { return service(true); }

bool ALPlayer::service(bool dropPlayedWhenStopped) {
    SF_DCHECK_ON_MAIN_THREAD();
    if (!source_) return !canOutput_;
    const OpenALSource::State state = source_->state();
    if (canOutput_ && state != OpenALSource::State::Playing) {
        if (dropPlayedWhenStopped && state == OpenALSource::State::Stopped) source_->unqueueProcessed();
        if (source_->queuedCount() > 0) source_->play();
        return false;
    }
    source_->unqueueProcessed();
    return true;
}

void ALPlayer::play() {
    canOutput_ = true;
    paused_ = false;
}

void ALPlayer::pause() {
    canOutput_ = false;
    paused_ = true;
    if (!source_) return;
    switch (source_->state()) {
        case OpenALSource::State::Playing:
            source_->pause();
            break;
        case OpenALSource::State::Stopped:
            // OpenAL does not pause a source that is not playing, and a stopped
            // one counts what it is given as played: what it held is played,
            // and a rewound source keeps the frames given while paused.
            source_->unqueueAll();
            source_->rewind();
            break;
        case OpenALSource::State::Initial:
        case OpenALSource::State::Paused:
            break;
    }
}

void ALPlayer::stop() {
    canOutput_ = false;
    clearQueue();
}

void ALPlayer::clearQueue() {
    paused_ = false;
    if (source_) source_->unqueueAll();
}

int ALPlayer::playStatus() const {
    if (!source_) return -1;
    if (paused_) return 2;
    switch (source_->state()) {
        case OpenALSource::State::Playing:
            return 1;
        case OpenALSource::State::Paused:
            return 2;
        case OpenALSource::State::Stopped:
            return 0;
        case OpenALSource::State::Initial:
            break;
    }
    return -1;
}

int ALPlayer::queuedCount() const { return source_ ? source_->queuedCount() : 0; }

}  // namespace devices
