#pragma once
// The broken frames the media and replay servers send a viewer in place of the
// due one, when a script asks.

#include <cstdint>
#include <optional>
#include <string_view>

namespace testbed {

class TcpServer;
namespace media {
struct BroadcastFrame;
}

enum class StreamFault {
    None,
    BadType,    // a header of the fault's type (7 unless set) and length 0, then the stream goes on
    Oversized,  // a video header of the fault's length (0x7FFFFFFF unless set); nothing more is sent, the connection
                // stays
    Truncated,  // the due frame cut in half, then the connection closes
};
std::optional<StreamFault> streamFaultNamed(std::string_view name);

// What the stream does after its fault.
enum class AfterFault { GoOn, Silent, Close };

// Sends the fault in place of `due` (`type` and `length` as the script gives them).
AfterFault sendStreamFault(const TcpServer& tcp, int fd, StreamFault fault, int type,
                           std::optional<std::uint32_t> length, const media::BroadcastFrame& due);

}  // namespace testbed
