/*
 * Wraps one OpenAL streaming source, which create() builds on the playback device acquired through
 * the detail helpers. Every method holds detail::openALMutex. Once detail::openALEnded() reports
 * true, each method does nothing and answers Stopped, zero or false. queueBuffer generates one
 * buffer per call. unqueueProcessed, unqueueAll and the destructor delete buffers as they take
 * them off. The device handle is kept for the source's whole lifetime.
 */
#include "platform/media/OpenALSource.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <vector>

#include "platform/foundation/Settings.h"
#include "platform/media/AudioOutputSink.h"

namespace platform::media {

namespace {

// Takes count buffers off the source and deletes them only if the unqueue succeeded; the final
// alGetError clears any error so the next call starts clean.
void deleteProcessed(ALuint source, ALint count) {
    if (count <= 0) return;
    std::vector<ALuint> names(static_cast<std::size_t>(count));
    alSourceUnqueueBuffers(source, count, names.data());
    if (alGetError() == AL_NO_ERROR) alDeleteBuffers(count, names.data());
    alGetError();
}

ALint sourceInt(ALuint source, ALenum what) {
    ALint v = 0;
    alGetSourcei(source, what, &v);
    return v;
}

}  // namespace

std::unique_ptr<OpenALSource> OpenALSource::create() {
    // The setting is read before any device is touched, so "silent" never acquires one.
    if (settings::string("AudioOutput", "openal") == "silent") return nullptr;
    auto device = detail::acquireOpenALPlayback();
    if (!device) return nullptr;
    // The device is acquired before this lock is taken; the source is then made under the lock.
    std::lock_guard lk(detail::openALMutex());
    if (detail::openALEnded()) return nullptr;
    const ALuint source = detail::makeOpenALStreamingSource();
    if (!source) return nullptr;
    return std::unique_ptr<OpenALSource>(new OpenALSource(std::move(device), source));
}

OpenALSource::OpenALSource(std::shared_ptr<void> device, unsigned source)
    : device_(std::move(device)), source_(source) {}

OpenALSource::~OpenALSource() {
    std::lock_guard lk(detail::openALMutex());
    if (detail::openALEnded()) return;
    alSourceStop(source_);
    // Stopping makes every queued buffer processed, so all of them can be unqueued and deleted;
    // the source's buffer is then detached before the source is deleted.
    const ALint queued = sourceInt(source_, AL_BUFFERS_QUEUED);
    deleteProcessed(source_, queued);
    alSourcei(source_, AL_BUFFER, 0);
    alDeleteSources(1, &source_);
    alGetError();
}

bool OpenALSource::queueBuffer(std::span<const std::uint8_t> pcm, const AudioFormat& format) {
    // Only 16-bit mono or stereo has a matching AL_FORMAT_MONO16 or AL_FORMAT_STEREO16.
    if (format.bitsPerChannel != 16 || (format.channels != 1 && format.channels != 2) || !format.isValid())
        return false;
    // Empty data, or a size that is not a whole number of frames, is refused before OpenAL is
    // called.
    if (pcm.empty() || pcm.size() % std::size_t(format.bytesPerFrame()) != 0) return false;
    std::lock_guard lk(detail::openALMutex());
    if (detail::openALEnded()) return false;
    // Clears any earlier error so the checks below see only this call's errors.
    alGetError();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    if (alGetError() != AL_NO_ERROR) return false;
    alBufferData(buffer, format.channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, pcm.data(),
                 static_cast<ALsizei>(pcm.size()), static_cast<ALsizei>(format.sampleRate));
    if (alGetError() == AL_NO_ERROR) {
        alSourceQueueBuffers(source_, 1, &buffer);
        if (alGetError() == AL_NO_ERROR) return true;
    }
    // Reached when filling or queuing failed; the buffer is deleted so none is left behind.
    alDeleteBuffers(1, &buffer);
    alGetError();
    return false;
}

int OpenALSource::unqueueProcessed() {
    std::lock_guard lk(detail::openALMutex());
    if (detail::openALEnded()) return 0;
    // The count is read and those buffers are removed under one lock, so the number returned
    // matches what was deleted.
    const ALint processed = sourceInt(source_, AL_BUFFERS_PROCESSED);
    deleteProcessed(source_, processed);
    return processed;
}

void OpenALSource::unqueueAll() {
    std::lock_guard lk(detail::openALMutex());
    if (detail::openALEnded()) return;
    alSourceStop(source_);
    // A stopped source counts every queued buffer as processed.
    deleteProcessed(source_, sourceInt(source_, AL_BUFFERS_QUEUED));
}

void OpenALSource::play() {
    std::lock_guard lk(detail::openALMutex());
    if (detail::openALEnded()) return;
    alSourcePlay(source_);
    alGetError();
}

void OpenALSource::pause() {
    std::lock_guard lk(detail::openALMutex());
    if (detail::openALEnded()) return;
    alSourcePause(source_);
    alGetError();
}

void OpenALSource::stop() {
    std::lock_guard lk(detail::openALMutex());
    if (detail::openALEnded()) return;
    alSourceStop(source_);
    alGetError();
}

void OpenALSource::rewind() {
    std::lock_guard lk(detail::openALMutex());
    if (detail::openALEnded()) return;
    alSourceRewind(source_);
    alGetError();
}

OpenALSource::State OpenALSource::state() const {
    std::lock_guard lk(detail::openALMutex());
    if (detail::openALEnded()) return State::Stopped;
    switch (sourceInt(source_, AL_SOURCE_STATE)) {
        case AL_PLAYING:
            return State::Playing;
        case AL_PAUSED:
            return State::Paused;
        case AL_STOPPED:
            return State::Stopped;
        // AL_INITIAL, and any value not listed above, maps to Initial.
        default:
            return State::Initial;
    }
}

int OpenALSource::queuedCount() const {
    std::lock_guard lk(detail::openALMutex());
    if (detail::openALEnded()) return 0;
    return sourceInt(source_, AL_BUFFERS_QUEUED);
}

int OpenALSource::processedCount() const {
    std::lock_guard lk(detail::openALMutex());
    if (detail::openALEnded()) return 0;
    return sourceInt(source_, AL_BUFFERS_PROCESSED);
}

}  // namespace platform::media
