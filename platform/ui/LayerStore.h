#pragma once
// The memory a canvas draws through besides its target: one block per nesting depth
// of transparency layers and one for shadow masks. A renderer keeps its store from
// frame to frame, so a steady frame maps none of this memory anew. Blocks grow to the
// largest size asked for and stay until the store goes.

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <vector>

namespace platform::ui {

class LayerStore {
public:
    LayerStore();
    ~LayerStore();
    LayerStore(const LayerStore&) = delete;
    LayerStore& operator=(const LayerStore&) = delete;

    // At least `bytes` of memory (64-byte aligned) for the layer at the depth; the same
    // block comes back for the same depth while it is large enough. Null when memory is
    // short. Its contents are whatever was drawn there last.
    unsigned char* layerMemory(std::size_t depth, std::size_t bytes);
    unsigned char* maskMemory(std::size_t bytes);
    // Bytes held over all blocks.
    std::size_t bytesHeld() const;

private:
    struct Free {
        void operator()(unsigned char* p) const { std::free(p); }
    };
    struct Block {
        std::unique_ptr<unsigned char[], Free> data;
        std::size_t size = 0;
    };
    static unsigned char* reserve(Block& block, std::size_t bytes);

    std::vector<Block> layers_;
    Block mask_;
};

}  // namespace platform::ui
