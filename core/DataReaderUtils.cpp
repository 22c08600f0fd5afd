/*
 * Keeps a shared, unchanging byte block and reads fixed-width integers, strings and byte runs from
 * a cursor over it. Every sequential read goes through take. When a read does not fit, take marks
 * overrun and parks the cursor at the end, so later reads answer 0 or empty instead of failing
 * part-way. Reading at a location uses a reader of its own and leaves the cursor where it is. skip
 * moves the cursor but keeps it within the data. The caller's buffer slot is separate state behind
 * its own mutex.
 */
#include "core/DataReaderUtils.h"

#include <cstring>
#include <string_view>

#include "platform/foundation/Text.h"

namespace app {

// Positions and counts are 64-bit; the reader's are size_t.
static_assert(sizeof(std::size_t) >= sizeof(std::uint64_t));

DataReaderUtils::DataReaderUtils(std::shared_ptr<const platform::Bytes> data)
    : data_(data ? std::move(data) : std::make_shared<const platform::Bytes>()), reader_(*data_) {}

DataReaderUtils::DataReaderUtils(platform::Bytes data)
    : data_(std::make_shared<const platform::Bytes>(std::move(data))), reader_(*data_) {}

std::shared_ptr<DataReaderUtils> DataReaderUtils::dataWithNSData(std::shared_ptr<const platform::Bytes> data) {
    return std::make_shared<DataReaderUtils>(std::move(data));
}

const std::uint8_t* DataReaderUtils::take(std::uint64_t n) {
    auto b = reader_.take(std::size_t(n));
    if (!reader_.ok()) {
        overrun_ = true;
        // Restarting at the size clears the failed state and puts the cursor at the end. With 3
        // bytes left, take(4) returns nullptr and the position becomes length.
        reader_.restart(data_->size());
        return nullptr;
    }
    return b.data();
}

bool DataReaderUtils::getBytes(std::uint8_t* destination, std::uint64_t location, std::uint64_t count) {
    // A reader of its own: the position is unchanged.
    platform::ByteReader at(*data_);
    // A location or count past the data makes at.ok() false, and the check below reports it.
    at.seek(std::size_t(location));
    auto b = at.take(std::size_t(count));
    if (!at.ok()) {
        overrun_ = true;
        // The destination is zero-filled only when there is a destination to write to.
        if (destination && count > 0) std::memset(destination, 0, count);
        return false;
    }
    // A count of 0 skips memcpy, so a null destination is accepted for an empty copy.
    if (count > 0) std::memcpy(destination, b.data(), count);
    return true;
}

std::int64_t DataReaderUtils::getInt64() {
    const std::uint8_t* p = take(8);
    // This read is little-endian, while the 32- and 16-bit reads below are big-endian. Bytes 01 00
    // 00 00 00 00 00 00 read as 1 here, and 00 00 00 01 read as 1 in getInt32.
    return p ? std::int64_t(platform::loadLE64(p)) : 0;
}

std::int32_t DataReaderUtils::getInt32() {
    const std::uint8_t* p = take(4);
    return p ? std::int32_t(platform::loadBE32(p)) : 0;
}

std::int16_t DataReaderUtils::getInt16() {
    const std::uint8_t* p = take(2);
    return p ? std::int16_t(platform::loadBE16(p)) : 0;
}

std::int8_t DataReaderUtils::getInt8() {
    const std::uint8_t* p = take(1);
    return p ? std::int8_t(*p) : 0;
}

std::optional<std::string> DataReaderUtils::getString(std::uint64_t n) {
    const std::uint8_t* p = take(n);
    // A short read gives an empty text rather than nothing. Nothing is returned only for bytes
    // that are not UTF-8.
    if (!p) return std::string();
    std::string_view bytes(reinterpret_cast<const char*>(p), n);
    // The text is cut at the first zero byte, so "ab\0c" with n 4 gives "ab". With no zero byte,
    // all n bytes are kept.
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
    const std::uint64_t position = reader_.offset();
    if (n >= 0) {
        // Moving forward past the end parks the cursor at the end and marks overrun. With length
        // 10 and position 8, skip(5) ends at 10.
        if (std::uint64_t(n) > remaining()) {
            overrun_ = true;
            reader_.restart(data_->size());
        } else {
            reader_.restart(std::size_t(position + std::uint64_t(n)));
        }
    } else {
        // Magnitude of a negative value without overflowing at INT64_MIN.
        const std::uint64_t back = std::uint64_t(-(n + 1)) + 1;
        // Moving back past the start clamps the cursor to 0 and marks overrun. From position 3,
        // skip(-5) ends at 0.
        if (back > position) {
            overrun_ = true;
            reader_.restart(0);
        } else {
            reader_.restart(std::size_t(position - back));
        }
    }
}

std::shared_ptr<const platform::Bytes> DataReaderUtils::buffer() const {
    // The lock only guards buffer_. The reads never touch it.
    std::lock_guard lock(bufferMutex_);
    return buffer_;
}

void DataReaderUtils::setBuffer(std::shared_ptr<const platform::Bytes> buffer) {
    std::lock_guard lock(bufferMutex_);
    buffer_ = std::move(buffer);
}

}  // namespace app
