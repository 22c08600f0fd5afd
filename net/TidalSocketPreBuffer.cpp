/*
 * Holds bytes in one malloc'd block as a first-in, first-out store: callers write at the write
 * pointer and call didWrite, and read at the read pointer and call didRead. Making room first
 * compacts unread bytes to the front and only then grows the block. Whenever the buffer empties, a
 * block grown beyond both 64 KiB and its first capacity is reallocated back to that capacity.
 */
#include "net/TidalSocketPreBuffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace net {

namespace {
// A burst may grow the block; above this it is given back once drained.
constexpr std::size_t kKeepCapacity = 64 * 1024;
}  // namespace

TidalSocketPreBuffer::TidalSocketPreBuffer(std::size_t capacity) : capacity_(capacity), initialCapacity_(capacity) {
    // A zero capacity still allocates one byte, so block_ is never null, while capacity_ stays 0.
    block_ = static_cast<std::uint8_t*>(std::malloc(capacity ? capacity : 1));
    if (!block_) throw std::bad_alloc();
    readPointer_ = writePointer_ = block_;
}

TidalSocketPreBuffer::~TidalSocketPreBuffer() { std::free(block_); }

void TidalSocketPreBuffer::ensureCapacityForWrite(std::size_t n) {
    if (n <= availableSpace()) return;
    std::size_t unread = availableBytes();
    if (readPointer_ != block_) {
        // Reuse the consumed front before growing.
        std::memmove(block_, readPointer_, unread);
        readPointer_ = block_;
        writePointer_ = block_ + unread;
        if (n <= availableSpace()) return;
    }
    // Grows to exactly the size needed: e.g. 100 unread bytes in a 4096-byte block, asked for 5000
    // more, become a 5100-byte block with no spare room.
    std::size_t newCapacity = unread + n;
    auto* p = static_cast<std::uint8_t*>(std::realloc(block_, newCapacity));
    if (!p) throw std::bad_alloc();
    block_ = p;
    capacity_ = newCapacity;
    readPointer_ = block_;
    writePointer_ = block_ + unread;
}

void TidalSocketPreBuffer::getReadBuffer(std::uint8_t** buffer, std::size_t* available) const {
    if (buffer) *buffer = readPointer_;
    if (available) *available = availableBytes();
}

void TidalSocketPreBuffer::didRead(std::size_t n) {
    readPointer_ += n;
    // Once every byte is consumed, both pointers return to the start, so the next write has the
    // whole block.
    if (readPointer_ == writePointer_) {
        readPointer_ = writePointer_ = block_;
        shrinkIfDrained();
    }
}

void TidalSocketPreBuffer::getWriteBuffer(std::uint8_t** buffer, std::size_t* space) const {
    if (buffer) *buffer = writePointer_;
    if (space) *space = availableSpace();
}

void TidalSocketPreBuffer::reset() {
    readPointer_ = writePointer_ = block_;
    shrinkIfDrained();
}

void TidalSocketPreBuffer::shrinkIfDrained() {
    if (capacity_ <= kKeepCapacity || capacity_ <= initialCapacity_) return;
    // If realloc fails, the larger block is kept; the pointers are already at its start.
    if (auto* p = static_cast<std::uint8_t*>(std::realloc(block_, initialCapacity_ ? initialCapacity_ : 1))) {
        block_ = p;
        capacity_ = initialCapacity_;
        readPointer_ = writePointer_ = block_;
    }
}

}  // namespace net
