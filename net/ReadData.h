#pragma once
// The bytes of a completed read, handed over without a copy: a view of the read's
// buffer that keeps the buffer alive. When the socket made the buffer, buffer()
// holds exactly these bytes and may be kept or moved from; when the caller gave the
// buffer, the view covers the read's part of it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "platform/foundation/Value.h"

namespace net {

class ReadData {
public:
    ReadData() = default;
    ReadData(std::shared_ptr<platform::Bytes> buffer, std::size_t offset, std::size_t length)
        : buffer_(std::move(buffer)), offset_(offset), length_(length) {}

    const std::uint8_t* data() const { return buffer_ ? buffer_->data() + offset_ : nullptr; }
    std::size_t size() const { return length_; }
    bool empty() const { return length_ == 0; }
    const std::uint8_t* begin() const { return data(); }
    const std::uint8_t* end() const { return data() + length_; }
    std::uint8_t operator[](std::size_t i) const { return data()[i]; }
    std::span<const std::uint8_t> span() const { return {data(), length_}; }
    std::string_view text() const { return {reinterpret_cast<const char*>(data()), length_}; }
    // A copy of the bytes.
    platform::Bytes bytes() const { return platform::Bytes(begin(), end()); }

    const std::shared_ptr<platform::Bytes>& buffer() const { return buffer_; }
    std::size_t offset() const { return offset_; }

private:
    std::shared_ptr<platform::Bytes> buffer_;
    std::size_t offset_ = 0;
    std::size_t length_ = 0;
};

}  // namespace net
