/*
 * Turns a script's fault name into a StreamFault and sends its broken bytes in place of the frame
 * a viewer is due, telling the stream loop what to do afterwards. A header here is one type byte
 * followed by a 32-bit little-endian length.
 */
#include "testbed/StreamFault.h"

#include <string>

#include "testbed/BroadcastMedia.h"
#include "testbed/LittleEndian.h"
#include "testbed/LiveWire.h"
#include "testbed/TcpServer.h"

namespace testbed {

std::optional<StreamFault> streamFaultNamed(std::string_view name) {
    if (name == "BadType") return StreamFault::BadType;
    if (name == "Oversized") return StreamFault::Oversized;
    if (name == "Truncated") return StreamFault::Truncated;
    return std::nullopt;
}

AfterFault sendStreamFault(const TcpServer& tcp, int fd, StreamFault fault, int type,
                           std::optional<std::uint32_t> length, const media::BroadcastFrame& due) {
    switch (fault) {
        case StreamFault::None:
            return AfterFault::GoOn;
        case StreamFault::BadType: {
            // No payload follows the zero length, so the stream can carry on; it only closes when
            // the send itself fails.
            std::string h(1, char(type));
            le::put32(h, 0);
            return TcpServer::sendAll(fd, h) ? AfterFault::GoOn : AfterFault::Close;
        }
        case StreamFault::Oversized: {
            std::string h(1, char(livewire::kVideo));
            // The header claims a payload that never comes; Silent keeps the socket open so the
            // viewer waits on it.
            le::put32(h, length.value_or(0x7FFFFFFFu));
            TcpServer::sendAll(fd, h);
            return AfterFault::Silent;
        }
        case StreamFault::Truncated: {
            const std::string& payload = *due.payload;
            // The header announces the full size but only half follows: for a 1000-byte payload it
            // says 1000 and sends 500, then finish closes the writing side.
            TcpServer::sendAll(fd, media::frameHeader(due.type, std::uint32_t(payload.size()), due.pts) +
                                       payload.substr(0, payload.size() / 2));
            tcp.finish(fd);
            return AfterFault::Close;
        }
    }
    return AfterFault::GoOn;
}

}  // namespace testbed
