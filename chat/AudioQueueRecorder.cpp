#include "chat/AudioQueueRecorder.h"

#include <cmath>

#include "chat/VoiceFileWriter.h"
#include "platform/media/CaptureSource.h"

namespace chat {

using platform::media::AudioBuffer;
using platform::media::AudioFormat;
using platform::media::AudioInputQueue;
using platform::media::AudioStatus;

std::uint32_t AudioQueueRecorder::bufferByteSize(const AudioFormat& format) {
    const auto frames = static_cast<std::uint32_t>(std::ceil(static_cast<double>(kBufferDurationSeconds) * format.sampleRate));
    return frames * static_cast<std::uint32_t>(format.bytesPerFrame());
}

bool AudioQueueRecorder::start(std::shared_ptr<Encapsulator> encapsulator) {
    std::unique_lock lock(mutex_);
    encapsulator_ = encapsulator;
    if (encapsulator) encapsulator->prepareForEncapsulating();

    const AudioFormat format = AudioFormat::voice();
    auto source = sourceFactory_ ? sourceFactory_() : nullptr;
    // The callback runs on the queue's thread; it holds the writer it was made
    // with, so it never needs this object's lock.
    auto callback = [this, encapsulator](AudioInputQueue& queue, AudioBuffer* buffer) {
        if (buffer->byteSize > 0 && encapsulator) encapsulator->inputPCMDataFromBuffer(buffer->data, buffer->byteSize);
        if (running_) queue.enqueueBuffer(buffer);
    };
    AudioStatus status = AudioStatus::Ok;
    if (sourceFactory_ && !source)
        status = AudioStatus::NoSource;
    else
        queue_ = AudioInputQueue::create(format, callback, source, &status);
    lastStatus_ = status;
    if (!queue_) return false;
    queue_->setLevelMeteringEnabled(true);
    recordedSeconds_ = 0;

    const std::uint32_t bytes = bufferByteSize(queue_->format());
    for (int i = 0; i < kNumberBuffers; ++i) {
        AudioBuffer* b = queue_->allocateBuffer(bytes, &lastStatus_);
        if (b) lastStatus_ = queue_->enqueueBuffer(b);
    }
    running_ = true;
    lastStatus_ = queue_->start();
    if (lastStatus_ != AudioStatus::Ok) {
        running_ = false;
        queue_.reset();
        return false;
    }
    return true;
}

void AudioQueueRecorder::stop() {
    running_ = false;
    std::unique_ptr<AudioInputQueue> queue;
    std::shared_ptr<Encapsulator> encapsulator;
    {
        std::lock_guard lock(mutex_);
        queue = std::move(queue_);
        encapsulator = std::move(encapsulator_);
    }
    if (queue) {
        // The buffer being filled comes back with its part before stop returns.
        queue->stop();
        queue->dispose();
        std::lock_guard lock(mutex_);
        recordedSeconds_ = static_cast<double>(queue->capturedFrames()) / queue->format().sampleRate;
    }
    if (encapsulator) encapsulator->stopEncapsulating(false);
}

AudioStatus AudioQueueRecorder::lastStatus() const {
    std::lock_guard lock(mutex_);
    return lastStatus_;
}

float AudioQueueRecorder::peakPower() const {
    std::lock_guard lock(mutex_);
    return queue_ ? queue_->currentLevelMeter(0).peakPower : 0.0f;
}

double AudioQueueRecorder::recordedSeconds() const {
    std::lock_guard lock(mutex_);
    if (queue_) return static_cast<double>(queue_->capturedFrames()) / queue_->format().sampleRate;
    return recordedSeconds_;
}

void AudioQueueRecorder::setCaptureSourceFactory(SourceFactory factory) {
    std::lock_guard lock(mutex_);
    sourceFactory_ = std::move(factory);
}

}  // namespace chat
