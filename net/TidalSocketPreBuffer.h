#pragma once
// Read-ahead store between the descriptor (or the TLS layer) and the current read.
// Bytes are appended at the write pointer and consumed at the read pointer. Making
// room first moves unread bytes to the front, so consumed space is reused; a block
// grown for a burst goes back to its first capacity once drained.

#include <cstddef>
#include <cstdint>

namespace net {

class TidalSocketPreBuffer {
public:
    explicit TidalSocketPreBuffer(std::size_t capacity);
    ~TidalSocketPreBuffer();
    TidalSocketPreBuffer(const TidalSocketPreBuffer&) = delete;
    TidalSocketPreBuffer& operator=(const TidalSocketPreBuffer&) = delete;

    // Makes room for n more bytes behind the write pointer.
    void ensureCapacityForWrite(std::size_t n);

    std::size_t availableBytes() const { return std::size_t(writePointer_ - readPointer_); }
    std::uint8_t* readBuffer() const { return readPointer_; }
    void getReadBuffer(std::uint8_t** buffer, std::size_t* available) const;
    void didRead(std::size_t n);

    std::size_t availableSpace() const { return capacity_ - std::size_t(writePointer_ - block_); }
    std::uint8_t* writeBuffer() const { return writePointer_; }
    void getWriteBuffer(std::uint8_t** buffer, std::size_t* space) const;
    void didWrite(std::size_t n) { writePointer_ += n; }

    void reset();
    std::size_t capacity() const { return capacity_; }

private:
    void shrinkIfDrained();

    std::uint8_t* block_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t initialCapacity_ = 0;
    std::uint8_t* readPointer_ = nullptr;
    std::uint8_t* writePointer_ = nullptr;
};

}  // namespace net
