#include "core/DataReaderUtils.h"

#include <cstring>
#include <string_view>

#include "platform/foundation/Text.h"

namespace app {

DataReaderUtils::DataReaderUtils(std::shared_ptr<const platform::Bytes> data)
    : data_(data ? std::move(data) : std::make_shared<const platform::Bytes>()) {}

DataReaderUtils::DataReaderUtils(platform::Bytes data)
    : data_(std::make_shared<const platform::Bytes>(std::move(data))) {}

std::shared_ptr<DataReaderUtils> DataReaderUtils::dataWithNSData(std::shared_ptr<const platform::Bytes> data) {
    return std::make_shared<DataReaderUtils>(std::move(data));
}

const std::uint8_t* DataReaderUtils::take(std::uint64_t n) {
    if (n > remaining()) {
        overrun_ = true;
        position_ = length();
        return nullptr;
    }
    const std::uint8_t* p = data_->data() + position_;
    position_ += n;
    return p;
}

bool DataReaderUtils::getBytes(std::uint8_t* destination, std::uint64_t location, std::uint64_t count) {
    if (location > length() || count > length() - location) {
        overrun_ = true;
        if (destination && count > 0) std::memset(destination, 0, count);
        return false;
    }
    if (count > 0) std::memcpy(destination, data_->data() + location, count);
    return true;
}

std::int64_t DataReaderUtils::getInt64() {
    const std::uint8_t* p = take(8);
    if (!p) return 0;
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return std::int64_t(v);
}

std::int32_t DataReaderUtils::getInt32() {
    const std::uint8_t* p = take(4);
    if (!p) return 0;
    return std::int32_t((std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3]);
}

std::int16_t DataReaderUtils::getInt16() {
    const std::uint8_t* p = take(2);
    if (!p) return 0;
    return std::int16_t(std::uint16_t((p[0] << 8) | p[1]));
}

std::int8_t DataReaderUtils::getInt8() {
    const std::uint8_t* p = take(1);
    return p ? std::int8_t(*p) : 0;
}

std::optional<std::string> DataReaderUtils::getString(std::uint64_t n) {
    const std::uint8_t* p = take(n);
    if (!p) return std::string();
    std::string_view bytes(reinterpret_cast<const char*>(p), n);
    bytes = bytes.substr(0, bytes.find('\0'));
    if (!platform::text::isValidUtf8(bytes)) return std::nullopt;
    return std::string(bytes);
}

platform::Bytes DataReaderUtils::getBytes(std::uint64_t n) {
    const std::uint8_t* p = take(n);
    if (!p) return {};
    return platform::Bytes(p, p + n);
}

void DataReaderUtils::skip(std::int64_t n) {
    if (n >= 0) {
        if (std::uint64_t(n) > remaining()) {
            overrun_ = true;
            position_ = length();
        } else {
            position_ += std::uint64_t(n);
        }
    } else {
        // Magnitude of a negative value without overflowing at INT64_MIN.
        const std::uint64_t back = std::uint64_t(-(n + 1)) + 1;
        if (back > position_) {
            overrun_ = true;
            position_ = 0;
        } else {
            position_ -= back;
        }
    }
}

std::shared_ptr<const platform::Bytes> DataReaderUtils::buffer() const {
    std::lock_guard lock(bufferMutex_);
    return buffer_;
}

void DataReaderUtils::setBuffer(std::shared_ptr<const platform::Bytes> buffer) {
    std::lock_guard lock(bufferMutex_);
    buffer_ = std::move(buffer);
}

}  // namespace app
