#pragma once
// A cursor over a block of bytes offered for parsing.
//
// Byte order: 64-bit values are read little-endian, 32- and 16-bit values
// big-endian (so a 32-bit value packed with rw_appendInt32 reads back with its
// bytes reversed). The reader never reads outside its data (it reads through
// the platform's bounded reader, platform/foundation/ByteReader.h): a read that
// does not fit answers 0 / empty, sets overrun() and leaves the position at the end.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/ByteReader.h"
#include "platform/foundation/Value.h"

namespace app {

class DataReaderUtils {
public:
    // The data is kept, not copied.
    explicit DataReaderUtils(std::shared_ptr<const platform::Bytes> data);
    explicit DataReaderUtils(platform::Bytes data);
    static std::shared_ptr<DataReaderUtils> dataWithNSData(std::shared_ptr<const platform::Bytes> data);

    const std::shared_ptr<const platform::Bytes>& data() const { return data_; }
    const std::uint8_t* bytes() const { return data_->data(); }
    std::uint64_t length() const { return data_->size(); }
    std::uint64_t position() const { return reader_.offset(); }
    std::uint64_t remaining() const { return length() - position(); }
    // Whether any read or skip so far went outside the data.
    bool overrun() const { return overrun_; }

    // Copies [location, location+count) into destination; the position is
    // unchanged. Out of range: the destination is zero-filled and false returned.
    bool getBytes(std::uint8_t* destination, std::uint64_t location, std::uint64_t count);

    std::int64_t getInt64();
    std::int32_t getInt32();
    std::int16_t getInt16();
    std::int8_t getInt8();
    // The next n bytes as UTF-8 text up to the first zero byte; nothing when they
    // are not UTF-8. The position moves by n either way.
    std::optional<std::string> getString(std::uint64_t n);
    platform::Bytes getBytes(std::uint64_t n);
    // Moves by n either way; kept within [0, length].
    void skip(std::int64_t n);
    void reset() { reader_.restart(0); }

    // A slot for the caller; the reads never use it. Safe to use from any thread.
    std::shared_ptr<const platform::Bytes> buffer() const;
    void setBuffer(std::shared_ptr<const platform::Bytes> buffer);

private:
    // The next n bytes, or nullptr (overrun, position to the end) when they do not fit.
    const std::uint8_t* take(std::uint64_t n);

    std::shared_ptr<const platform::Bytes> data_;
    // Over *data_ (kept alive and never changed); never left failed: an overrun
    // restarts it at the end.
    platform::ByteReader reader_;
    bool overrun_ = false;
    mutable std::mutex bufferMutex_;
    std::shared_ptr<const platform::Bytes> buffer_;
};

}  // namespace app
