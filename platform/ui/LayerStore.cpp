#include "platform/ui/LayerStore.h"

#include <algorithm>

namespace platform::ui {

LayerStore::LayerStore() = default;
LayerStore::~LayerStore() = default;

unsigned char* LayerStore::reserve(Block& block, std::size_t bytes) {
    if (bytes <= block.size) return block.data.get();
    // A layer that grows a little each frame (a view animating its size) would otherwise
    // come back for new memory every frame.
    std::size_t size = std::max(bytes, block.size + block.size / 2);
    size = (size + 63) / 64 * 64;
    block.data.reset();
    block.size = 0;
    auto* p = static_cast<unsigned char*>(std::aligned_alloc(64, size));
    if (!p) return nullptr;
    block.data.reset(p);
    block.size = size;
    return p;
}

unsigned char* LayerStore::layerMemory(std::size_t depth, std::size_t bytes) {
    if (layers_.size() <= depth) layers_.resize(depth + 1);
    return reserve(layers_[depth], bytes);
}

unsigned char* LayerStore::maskMemory(std::size_t bytes) { return reserve(mask_, bytes); }

std::size_t LayerStore::bytesHeld() const {
    std::size_t n = mask_.size;
    for (const auto& b : layers_) n += b.size;
    return n;
}

}  // namespace platform::ui
