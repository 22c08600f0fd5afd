#pragma once
// Inside platform/media only: the buffers an audio queue allocates and owns until
// it is gone, and the check that a buffer handed back is one of its own.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/media/AudioQueue.h"

namespace platform::media::detail {

struct OwnedAudioBuffer : AudioBuffer {
    std::vector<std::uint8_t> storage;
    bool enqueued = false;
};

class AudioBufferStore {
public:
    OwnedAudioBuffer* allocate(std::uint32_t capacityBytes) {
        auto b = std::make_unique<OwnedAudioBuffer>();
        b->storage.assign(capacityBytes, 0);
        b->data = b->storage.data();
        b->capacity = capacityBytes;
        buffers_.push_back(std::move(b));
        return buffers_.back().get();
    }
    // The queue's own buffer, or nullptr for anything else.
    OwnedAudioBuffer* find(const AudioBuffer* b) const {
        for (auto& own : buffers_)
            if (own.get() == b) return own.get();
        return nullptr;
    }

private:
    std::vector<std::unique_ptr<OwnedAudioBuffer>> buffers_;
};

}  // namespace platform::media::detail
