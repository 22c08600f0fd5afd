#pragma once
// The device list as the camera screens keep it (SharedManager's videoList):
// DeviceRecord and ChannelRecord dictionaries changed in place, so every device
// screen sees the keys the others add. Here: the load's filtering, the global
// channel index (device by device, each device's channels in order), the next
// and previous channel, what a play is handed, and the probes' answers.
//
// DeviceRecord keys: ID, Channels, ServerIP, ServerPort, Code, ACode,
// HasCloudStore, Store, CanTalk, ExpirationTime, HasAlarm, ASIP, ASPort, RSIP,
// RSPort. ChannelRecord keys: ID, Name, ChannelPort, HasPTZ, bOpen, Alarm
// {Status, Type1, Type2}, IsFav, CheckStatus, Image, AlarmCount.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace app {
class SharedManager;
}

namespace devices {

struct ChannelPosition {
    std::size_t device = 0;
    std::size_t channel = 0;
    friend bool operator==(const ChannelPosition&, const ChannelPosition&) = default;
};

// A loaded "Devices" array, in place: every device examined once, those without
// channels removed, every kept channel given Alarm (all NO) and IsFav NO.
void prepareDeviceList(const platform::Value& devices);

// The device-list request of the signed-in user ("VuskDeviceList" with the
// session's credentials, each value encoded as a query component).
std::string deviceListUrl(const platform::Value& session);
// A reply of ResultCode 200: its Devices prepared and kept as the videoList
// (an empty list when it has none), CanRecevieAlarm and ExpirationTime copied
// into the session (a missing one removed).
void storeDeviceList(app::SharedManager& sm, const platform::Value& reply);

std::size_t channelCount(const platform::Value& list);
std::optional<ChannelPosition> channelPosition(const platform::Value& list, std::int64_t globalIndex);
platform::Value channelAt(const platform::Value& list, std::int64_t globalIndex);
platform::Value channelAt(const platform::Value& list, ChannelPosition position);
// The first channel of the list with that ID; absent when none.
platform::Value channelWithID(const platform::Value& list, std::uint64_t channelID);
// The neighbour of a position: mode 1 the next channel, -1 the previous, across
// devices and around the list's ends; a single device wraps within itself.
std::optional<ChannelPosition> neighbourChannel(const platform::Value& list, ChannelPosition current, int mode);

// What a live play of the channel hands the player: DeviceID, ChannelID,
// ChannelPort, Code, ACode, Store, CanTalk, HasPTZ, ExpirationTime, bOpen, each
// only when the record has it.
platform::Value liveUserData(const platform::Value& device, const platform::Value& channel);

// A "Check" answer (a dictionary; anything else changes nothing): CheckStatus 1
// for result 200, else 0, and the alarm states when the device takes alarms.
void applyCheckReply(const platform::Value& device, const platform::Value& channel, const platform::Value& reply);
// A failed "Check" request.
void applyCheckFailure(const platform::Value& channel);
// A "Count" answer: AlarmCount from a reply of ResultCode 200, 0 for another
// code; a reply without a ResultCode (not the server's JSON) changes nothing.
void applyCountReply(const platform::Value& channel, const platform::Value& reply);

}  // namespace devices
