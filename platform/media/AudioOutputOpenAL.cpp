// Output through OpenAL Soft: one playback device and context for the process,
// opened while some queue uses it, one streaming source per queue.

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/foundation/Settings.h"
#include "platform/media/AudioOutputSink.h"

namespace platform::media::detail {

namespace {

// OpenAL's error state is per context, not per thread: every call goes under one lock.
std::mutex& alMutex() {
    static std::mutex m;
    return m;
}

bool gEnded = false;       // under alMutex()
float gOutputGain = 1.0f;  // under alMutex(): the app's playback volume

// Registered with the first device, so it runs before OpenAL Soft's own exit
// handler (the library's are the last to run).
void markEnded() {
    std::lock_guard lk(alMutex());
    if (gEnded) return;
    gEnded = true;
}

class Device {
public:
    Device(ALCdevice* d, ALCcontext* c) : device_(d), context_(c) {}
    ~Device() {
        std::lock_guard lk(alMutex());
        if (gEnded) return;  // the system takes the device back
        // A newer device may already be current.
        if (alcGetCurrentContext() == context_) alcMakeContextCurrent(nullptr);
        alcDestroyContext(context_);
        alcCloseDevice(device_);
    }

private:
    ALCdevice* device_;
    ALCcontext* context_;
};

// The device stays open while some sink holds it, so a wave-file device writes a
// complete file when the last queue goes. A device that failed to open is not
// tried again: probing absent sound servers is slow.
std::shared_ptr<Device> acquireDevice() {
    static std::mutex m;
    static std::weak_ptr<Device> open;
    static bool unavailable = false;
    std::lock_guard lk(m);
    if (auto d = open.lock()) return d;
    if (unavailable) return nullptr;
    std::lock_guard al(alMutex());
    if (gEnded) return nullptr;
    static const bool exitMarked = std::atexit(markEnded) == 0;
    (void)exitMarked;
    ALCdevice* device = alcOpenDevice(nullptr);
    if (!device) {
        unavailable = true;
        return nullptr;
    }
    ALCcontext* context = alcCreateContext(device, nullptr);
    if (!context || !alcMakeContextCurrent(context)) {
        if (context) alcDestroyContext(context);
        alcCloseDevice(device);
        unavailable = true;
        return nullptr;
    }
    alListenerf(AL_GAIN, gOutputGain);
    auto d = std::make_shared<Device>(device, context);
    open = d;
    return d;
}

class OpenALSink final : public OutputSink {
public:
    OpenALSink(std::shared_ptr<Device> device, ALuint source, const AudioFormat& f)
        : device_(std::move(device)),
          source_(source),
          format_(f.channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16),
          rate_(static_cast<ALsizei>(f.sampleRate)) {}

    ~OpenALSink() override {
        std::lock_guard lk(alMutex());
        if (gEnded) return;
        alSourceStop(source_);
        alSourcei(source_, AL_BUFFER, 0);
        alDeleteSources(1, &source_);
        for (ALuint b : queued_)
            if (b != kRefused) free_.push_back(b);
        if (!free_.empty()) alDeleteBuffers(static_cast<ALsizei>(free_.size()), free_.data());
        alGetError();
    }

    void submit(const std::uint8_t* data, std::uint32_t bytes) override {
        std::lock_guard lk(alMutex());
        if (gEnded) return;
        const ALuint buffer = takeName();
        alBufferData(buffer, format_, data, static_cast<ALsizei>(bytes), rate_);
        alSourceQueueBuffers(source_, 1, &buffer);
        if (alGetError() != AL_NO_ERROR) {
            // A buffer OpenAL refused still comes back to its owner, in its turn.
            free_.push_back(buffer);
            queued_.push_back(kRefused);
            return;
        }
        // insert, not push_back: GCC 12 at -O2 takes the deque's copy for a dangling pointer to the local.
        queued_.insert(queued_.end(), 1, buffer);
    }

    std::size_t collectFinished() override {
        std::lock_guard lk(alMutex());
        if (gEnded) return 0;
        unqueueProcessed();
        std::size_t n = backlog_;
        backlog_ = 0;
        return n;
    }

    void play() override {
        std::lock_guard lk(alMutex());
        if (gEnded) return;
        ALint state = 0;
        alGetSourcei(source_, AL_SOURCE_STATE, &state);
        if (state == AL_PLAYING) return;
        // A source that ran dry would play its processed buffers again: take them
        // off first (they are reported at the next collectFinished).
        if (state != AL_PAUSED) unqueueProcessed();
        ALint onSource = 0;
        alGetSourcei(source_, AL_BUFFERS_QUEUED, &onSource);
        if (onSource > 0) alSourcePlay(source_);
    }

    void pause() override {
        std::lock_guard lk(alMutex());
        if (gEnded) return;
        alSourcePause(source_);
    }

    void flush() override {
        std::lock_guard lk(alMutex());
        if (gEnded) return;
        alSourceStop(source_);
        alSourcei(source_, AL_BUFFER, 0);
        for (ALuint b : queued_)
            if (b != kRefused) free_.push_back(b);
        queued_.clear();
        backlog_ = 0;
        alGetError();
    }

    void setVolume(float volume) override {
        std::lock_guard lk(alMutex());
        if (gEnded) return;
        alSourcef(source_, AL_GAIN, volume);
    }

    double pollInterval() const override { return 0.005; }
    bool isSilent() const override { return false; }

private:
    ALuint takeName() {
        if (free_.empty()) {
            ALuint fresh = 0;
            alGenBuffers(1, &fresh);
            return fresh;
        }
        ALuint name = free_.back();
        free_.pop_back();
        return name;
    }

    void unqueueProcessed() {
        ALint processed = 0;
        alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
        if (processed > 0) {
            std::vector<ALuint> names(static_cast<std::size_t>(processed));
            alSourceUnqueueBuffers(source_, processed, names.data());
            if (alGetError() != AL_NO_ERROR) processed = 0;
        }
        while (!queued_.empty() && (queued_.front() == kRefused || processed > 0)) {
            if (queued_.front() != kRefused) {
                free_.push_back(queued_.front());
                --processed;
            }
            queued_.pop_front();
            ++backlog_;
        }
    }

    std::shared_ptr<Device> device_;
    ALuint source_;
    ALenum format_;
    ALsizei rate_;
    static constexpr ALuint kRefused = 0;  // OpenAL never names a buffer 0
    std::deque<ALuint> queued_;            // on the source, oldest first
    std::vector<ALuint> free_;
    std::size_t backlog_ = 0;  // finished, not yet collected
};

}  // namespace

std::unique_ptr<OutputSink> makeOpenALSink(const AudioFormat& format) {
    if (settings::string("AudioOutput", "openal") == "silent") return nullptr;
    auto device = acquireDevice();
    if (!device) return nullptr;
    std::lock_guard lk(alMutex());
    if (gEnded) return nullptr;
    const ALuint source = makeOpenALStreamingSource();
    if (!source) return nullptr;
    return std::make_unique<OpenALSink>(std::move(device), source, format);
}

std::shared_ptr<void> acquireOpenALPlayback() { return acquireDevice(); }

void setOutputGain(float gain) {
    std::lock_guard lk(alMutex());
    gOutputGain = gain;
    // The listener's gain scales every source of the context: all the app's sound.
    if (!gEnded && alcGetCurrentContext()) alListenerf(AL_GAIN, gain);
}

std::mutex& openALMutex() { return alMutex(); }

bool openALEnded() { return gEnded; }

unsigned makeOpenALStreamingSource() {
    alGetError();
    ALuint source = 0;
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR) return 0;
    alSourcef(source, AL_PITCH, 1.0f);
    alSourcef(source, AL_GAIN, 1.0f);
    alSourcei(source, AL_LOOPING, AL_FALSE);
    // Heard as it is: no position, no distance fall-off.
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(source, AL_POSITION, 0, 0, 0);
    alSourcei(source, AL_SOURCE_TYPE, AL_STREAMING);
    alGetError();
    return source;
}

double audioTimeScale() {
    double s = settings::number("AudioTimeScale", 1.0);
    if (!(s > 0)) return 1.0;
    return std::clamp(s, 0.01, 1000.0);
}

}  // namespace platform::media::detail
