#pragma once
// Inside the output queue: where its buffers' audio goes. Used by one thread at a
// time (the queue's audio thread, under the queue's lock).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/media/AudioQueue.h"

namespace platform::media::detail {

class OutputSink {
public:
    virtual ~OutputSink() = default;
    // Queues one buffer's bytes (copied) behind the ones already submitted.
    virtual void submit(const std::uint8_t* data, std::uint32_t bytes) = 0;
    // How many submitted buffers have finished playing since the last call, oldest first.
    virtual std::size_t collectFinished() = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // Silences at once and forgets everything submitted.
    virtual void flush() = 0;
    virtual void setVolume(float volume) = 0;
    // Seconds the audio thread may sleep before asking collectFinished again.
    virtual double pollInterval() const = 0;
    virtual bool isSilent() const = 0;
};

// Null when no OpenAL device opens (or the setting "AudioOutput" is "silent").
std::unique_ptr<OutputSink> makeOpenALSink(const AudioFormat& format);

// The process's OpenAL playback device and context, open while a holder keeps
// it (null when none opens), and the lock every OpenAL call goes under.
std::shared_ptr<void> acquireOpenALPlayback();
// The gain (0..1) of everything the app plays, now and on a device opened later.
void setOutputGain(float gain);
std::mutex& openALMutex();
// True once the process is ending (read under openALMutex()): OpenAL Soft tears
// its lists down in its own exit handler and any call after that aborts, so a
// thread still letting go of a source then must not call into it.
bool openALEnded();
// A streaming source heard as it is (no position, no fall-off, no loop); 0 when
// none is made. The caller holds openALMutex().
unsigned makeOpenALStreamingSource();
std::unique_ptr<OutputSink> makeSilentSink(const AudioFormat& format, double timeScale);

// The setting "AudioTimeScale": how much faster than real time the silent output
// and the synthetic capture sources run (tests). 1 unless set; kept within 0.01 to 1000.
double audioTimeScale();

}  // namespace platform::media::detail
