#pragma once
// Hex building blocks for chat packets, written apart from the code under test
// so that a mistake in one is not repeated in the other.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/HexUtils.h"
#include "platform/foundation/Value.h"

namespace chatfix {

// Little-endian i32 as hex.
inline std::string le(std::int64_t v) {
    const auto u = std::uint32_t(v);
    std::string s;
    for (int i = 0; i < 4; ++i) s += app::HexUtils::stringFromByte(std::uint8_t(u >> (8 * i)));
    return s + " ";
}
inline std::string u8(unsigned v) { return app::HexUtils::stringFromByte(std::uint8_t(v)) + " "; }
// The bytes of a text as hex.
inline std::string txt(std::string_view s) {
    return app::HexUtils::hexStringfromData(platform::Bytes(s.begin(), s.end())) + " ";
}
// A counted text: i32 byte count, then the bytes.
inline std::string str32(std::string_view s) { return le(std::int64_t(s.size())) + txt(s); }
inline std::size_t hexBytes(std::string_view hex) {
    std::size_t digits = 0;
    for (char c : hex) digits += c != ' ';
    return digits / 2;
}
// A record whose i32 length (counting itself) precedes its fields.
inline std::string rec(const std::string& fields) { return le(std::int64_t(4 + hexBytes(fields))) + fields; }

inline platform::Bytes bytes(std::string_view hex) { return app::HexUtils::dataFromHexString(hex).value(); }

// Message record fields (without the length): time, userID, messageID, type,
// counted content, userData.
inline std::string msgFields(std::string_view time, int userID, int messageID, int type, const std::string& contentHex,
                             int userData) {
    return txt(time) + le(userID) + le(messageID) + u8(unsigned(type)) + le(std::int64_t(hexBytes(contentHex))) +
           contentHex + le(userData);
}
inline std::string msgRec(std::string_view time, int userID, int messageID, int type, const std::string& contentHex,
                          int userData, const std::string& extra = "") {
    return rec(msgFields(time, userID, messageID, type, contentHex, userData) + extra);
}
// User record fields: userID, userType, headID, counted nick, isManager.
inline std::string userRec(int userID, int userType, int headID, std::string_view nick, int manager,
                           const std::string& extra = "") {
    return rec(le(userID) + le(userType) + le(headID) + str32(nick) + u8(unsigned(manager)) + extra);
}

}  // namespace chatfix
