/*
 * Start and stop only queue work on worker_ and return; the worker runs the writer's calls and the
 * queue in the order they were asked. Reports of a failed start reach the main thread through the
 * shared Link, never through this object. Each start raises Link's generation, so a late failure
 * from an earlier start cannot clear `running` for a newer one. Destruction marks the Link closed,
 * so reports still queued for the main thread find it closed and call no handler.
 */
#include "chat/AudioQueueRecorder.h"

#include <cmath>

#include "chat/VoiceFileWriter.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/media/CaptureSource.h"

namespace chat {

using platform::media::AudioBuffer;
using platform::media::AudioFormat;
using platform::media::AudioInputQueue;
using platform::media::AudioInputWorker;
using platform::media::AudioStatus;

// 0.1f is a little above 0.1, so at 8000 Hz the product is just over 800 and ceil gives 801
// frames; at 2 bytes per frame that is 1602 bytes.
std::uint32_t AudioQueueRecorder::bufferByteSize(const AudioFormat& format) {
    const auto frames =
        static_cast<std::uint32_t>(std::ceil(static_cast<double>(kBufferDurationSeconds) * format.sampleRate));
    return frames * static_cast<std::uint32_t>(format.bytesPerFrame());
}

AudioQueueRecorder::AudioQueueRecorder() = default;

AudioQueueRecorder::~AudioQueueRecorder() {
    // The Link may outlive this object inside a pending `done` callback; marking it closed under
    // its mutex stops that report from calling a handler after destruction.
    std::lock_guard lock(link_->mutex);
    link_->closed = true;
    link_->startFailed = nullptr;
}

bool AudioQueueRecorder::start(std::shared_ptr<Encapsulator> encapsulator, std::string fileName) {
    if (link_->running) return false;
    link_->running = true;
    encapsulator_ = encapsulator;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(link_->mutex);
        // Raised under the Link mutex, because `done` reads the generation on the main queue to
        // decide whether `running` is still its own.
        generation = ++link_->generation;
    }
    SourceFactory factory;
    {
        std::lock_guard lock(mutex_);
        factory = sourceFactory_;
    }

    // The writer's calls go first on the worker: a stop still on its way there
    // ends the last file before this one is named and begun.
    worker_.async([encapsulator, fileName] {
        // Without a writer the queue still runs; its buffers are re-enqueued and nothing is
        // written.
        if (!encapsulator) return;
        if (!fileName.empty()) encapsulator->resetWithFileName(fileName);
        encapsulator->prepareForEncapsulating();
    });

    AudioInputWorker::Request r;
    r.format = AudioFormat::voice();
    r.makeSource = factory;
    // The input thread's callback holds the writer it was made with, nothing of
    // this object.
    r.callback = [encapsulator](AudioInputQueue& queue, AudioBuffer* buffer) {
        if (buffer->byteSize > 0 && encapsulator) encapsulator->inputPCMDataFromBuffer(buffer->data, buffer->byteSize);
        // Buffers are handed back only while the queue runs, so no buffer goes back into a queue
        // that is stopping.
        if (queue.isRunning()) queue.enqueueBuffer(buffer);
    };
    r.bufferCount = kNumberBuffers;
    r.bufferBytes = &AudioQueueRecorder::bufferByteSize;
    r.metering = true;
    r.done = [link = link_, encapsulator, fileName, generation](AudioStatus status) {
        if (status == AudioStatus::Ok) return;
        // Nothing was recorded: the file is abandoned, not completed.
        if (encapsulator) encapsulator->stopEncapsulating(true);
        platform::dispatch::mainQueue()->async([link, fileName, generation] {
            StartFailedHandler handler;
            {
                std::lock_guard lock(link->mutex);
                if (link->closed) return;
                // A later start has already taken `running` over, so only a failure of the newest
                // start clears it.
                if (link->generation == generation) link->running = false;
                handler = link->startFailed;
            }
            // Called outside the lock, so a handler that calls setStartFailedHandler does not lock
            // the non-recursive mutex twice.
            if (handler) handler(fileName);
        });
    };
    worker_.start(std::move(r));
    return true;
}

void AudioQueueRecorder::stop(bool cancel) {
    link_->running = false;
    // Moved out, so a second stop finds no writer and ends nothing twice.
    std::shared_ptr<Encapsulator> encapsulator = std::move(encapsulator_);
    // Queued before worker_.stop, so the writer is told to abandon the file before it hears the
    // normal end.
    if (cancel && encapsulator) worker_.async([encapsulator] { encapsulator->stopEncapsulating(true); });
    // The buffer being filled reaches the writer before it hears of the end.
    worker_.stop([encapsulator](std::uint64_t) {
        if (encapsulator) encapsulator->stopEncapsulating(false);
    });
}

AudioStatus AudioQueueRecorder::lastStatus() const { return worker_.lastStatus(); }

void AudioQueueRecorder::setStartFailedHandler(StartFailedHandler handler) {
    std::lock_guard lock(link_->mutex);
    link_->startFailed = std::move(handler);
}

float AudioQueueRecorder::peakPower() const { return worker_.currentLevelMeter(0).peakPower; }

double AudioQueueRecorder::recordedSeconds() const {
    // For example, 16000 captured frames at 8000 Hz give 2 seconds.
    return static_cast<double>(worker_.capturedFrames()) / AudioFormat::voice().sampleRate;
}

void AudioQueueRecorder::waitUntilIdle() { worker_.waitUntilIdle(); }

void AudioQueueRecorder::setCaptureSourceFactory(SourceFactory factory) {
    std::lock_guard lock(mutex_);
    sourceFactory_ = std::move(factory);
}

}  // namespace chat
