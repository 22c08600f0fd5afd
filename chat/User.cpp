/*
 * Builds the bundle's head image file names from a head number, zero-padded to three digits.
 */
#include "chat/User.h"

#include "platform/foundation/Format.h"

namespace chat {
namespace {
constexpr std::uint64_t kLastHeadID = 10;
}

std::string User::getUserHeadName(std::uint64_t headID) {
    if (headID > kLastHeadID) return "H000L.png";
    // Head 7 gives "H007L.png". Any head above 10 falls back to 000.
    return platform::stringWithFormat("H%.3luL.png", {headID});
}

std::string User::getUserHeadForChatName(bool right, std::uint64_t headID) {
    const char* side = right ? "R" : "L";
    if (headID > kLastHeadID) return platform::stringWithFormat("H000%@.png", {side});
    return platform::stringWithFormat("H%.3lu%@.png", {headID, side});
}

}  // namespace chat
