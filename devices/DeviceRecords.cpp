/*
 * Keeps the shared device list and reads and updates the channel dictionaries inside it.
 * storeDeviceList takes a server reply's Devices array and makes sure it is changeable.
 * prepareDeviceList then drops devices without channels and seeds each channel's Alarm and IsFav,
 * and the result is handed to the SharedManager as the video list. Channels are addressed either
 * by a global index, counted device by device, or by a device and channel position.
 * channelPosition turns the first into the second, and neighbourChannel steps between positions.
 * The probe handlers write CheckStatus, Alarm and AlarmCount straight into the channel
 * dictionaries themselves.
 */
#include "devices/DeviceRecords.h"

#include "core/AppServer.h"
#include "core/NSDictionaryHelper.h"
#include "core/SharedManager.h"
#include "platform/http/Http.h"

namespace devices {

using platform::Value;

void prepareDeviceList(const Value& devices) {
    if (!devices.isArray()) return;
    auto array = devices.arrayRef();
    std::size_t i = 0;
    // The count is read again on every pass, and i advances only for kept devices, because an
    // erase shifts the next device into slot i. With three devices where the second has no
    // channels, i stays 1 after the erase and then examines the former third device.
    while (i < devices.count()) {
        const Value device = devices.at(i);
        const Value channels = device.get("Channels");
        if (!channels.isArray() || channels.count() == 0) {
            // The erase goes through the array's mutable items, which is why storeDeviceList first
            // makes sure the array is changeable.
            array->mutableItems().erase(array->mutableItems().begin() + std::ptrdiff_t(i));
            continue;
        }
        for (std::size_t c = 0; c < channels.count(); ++c) {
            const Value channel = channels.at(c);
            // Every kept channel starts with its alarm state all false; applyCheckReply overwrites
            // these fields later.
            channel.set("Alarm", Value::dictionary(
                                     {{"Status", Value(false)}, {"Type1", Value(false)}, {"Type2", Value(false)}}));
            channel.set("IsFav", Value(false));
        }
        ++i;
    }
}

std::string deviceListUrl(const Value& session) {
    return platform::http::appendQuery(app::AppServerAPIBase() + "/VuskDeviceList",
                                       {{"ValidationUsername", app::stringForKey(session, "ValidationUsername")},
                                        {"ValidationPassword", app::stringForKey(session, "ValidationPassword")}});
}

void storeDeviceList(app::SharedManager& sm, const Value& reply) {
    Value devices = reply.get("Devices");
    // A Devices value that is not a changeable array is replaced: an array by its mutable copy,
    // anything else by a new empty array. This lets prepareDeviceList erase entries and set keys
    // in place.
    if (!devices.isArray() || !devices.isChangeable())
        devices = devices.isArray() ? devices.mutableCopy() : Value::array();
    prepareDeviceList(devices);
    sm.setVideoList(devices);
    const Value session = sm.values();
    session.set("CanRecevieAlarm", reply.get("CanRecevieAlarm"));
    session.set("ExpirationTime", reply.get("ExpirationTime"));
}

std::size_t channelCount(const Value& list) {
    std::size_t n = 0;
    for (std::size_t d = 0; d < list.count(); ++d) n += list.at(d).get("Channels").count();
    return n;
}

// Subtracts each device's channel count until the index falls inside a device. With counts 3 and
// 2, index 4 becomes 1 after the first device and gives {1, 1}; index 5 or a negative index gives
// nothing.
std::optional<ChannelPosition> channelPosition(const Value& list, std::int64_t globalIndex) {
    if (globalIndex < 0) return std::nullopt;
    std::size_t left = std::size_t(globalIndex);
    for (std::size_t d = 0; d < list.count(); ++d) {
        const std::size_t k = list.at(d).get("Channels").count();
        if (left < k) return ChannelPosition{d, left};
        left -= k;
    }
    return std::nullopt;
}

Value channelAt(const Value& list, ChannelPosition p) { return list.at(p.device).get("Channels").at(p.channel); }

Value channelAt(const Value& list, std::int64_t globalIndex) {
    const auto p = channelPosition(list, globalIndex);
    // An index outside the list yields a default Value.
    return p ? channelAt(list, *p) : Value();
}

// A linear scan over every device and channel; the first ID match wins.
Value channelWithID(const Value& list, std::uint64_t channelID) {
    for (std::size_t d = 0; d < list.count(); ++d) {
        const Value channels = list.at(d).get("Channels");
        for (std::size_t c = 0; c < channels.count(); ++c)
            if (app::unsignedIntegerForKey(channels.at(c), "ID") == channelID) return channels.at(c);
    }
    return {};
}

// Any mode of 0 or above steps forward, and any negative mode steps back.
std::optional<ChannelPosition> neighbourChannel(const Value& list, ChannelPosition current, int mode) {
    const std::size_t devices = list.count();
    if (devices == 0 || current.device >= devices) return std::nullopt;
    const std::int64_t k = std::int64_t(list.at(current.device).get("Channels").count());
    std::int64_t channel = std::int64_t(current.channel) + (mode >= 0 ? 1 : -1);
    std::size_t device = current.device;
    // Stepping past the last channel lands on channel 0 of the next device, wrapping from the last
    // device to the first. With two devices, forward from {1, 2} when device 1 has 3 channels
    // gives {0, 0}.
    if (channel >= k) {
        if (devices > 1) device = (device + 1) % devices;
        channel = 0;
    } else if (channel < 0) {
        if (devices == 1) {
            channel = k - 1;
        } else {
            // Stepping back from channel 0 goes to the last channel of the previous device,
            // wrapping from the first device to the last.
            device = device == 0 ? devices - 1 : device - 1;
            channel = std::int64_t(list.at(device).get("Channels").count()) - 1;
        }
    }
    // A target device with no channels leaves channel at -1, so no position is returned.
    if (channel < 0) return std::nullopt;
    return ChannelPosition{device, std::size_t(channel)};
}

Value liveUserData(const Value& device, const Value& channel) {
    Value u = Value::dictionary();
    // Copies only the keys that are present, renaming the device and channel ID keys on the way.
    auto copy = [&](const Value& from, const char* key, const char* as) {
        const Value v = from.get(key);
        if (!v.isAbsent()) u.set(as, v);
    };
    copy(device, "ID", "DeviceID");
    copy(channel, "ID", "ChannelID");
    copy(channel, "ChannelPort", "ChannelPort");
    copy(device, "Code", "Code");
    copy(device, "ACode", "ACode");
    copy(device, "Store", "Store");
    copy(device, "CanTalk", "CanTalk");
    copy(channel, "HasPTZ", "HasPTZ");
    copy(device, "ExpirationTime", "ExpirationTime");
    copy(channel, "bOpen", "bOpen");
    return u;
}

void applyCheckReply(const Value& device, const Value& channel, const Value& reply) {
    // A reply that is not a dictionary, or has no numeric result, leaves the channel untouched.
    if (!reply.isDictionary() || !reply.get("result").isNumber()) return;
    const bool reachable = app::intForKey(reply, "result") == 200;
    channel.set("CheckStatus", Value(reachable ? 1 : 0));
    const Value alarm = reply.get("alarm");
    // The alarm fields change only when the channel is reachable, the device has HasAlarm and the
    // reply carries an alarm dictionary.
    if (!reachable || !app::boolForKey(device, "HasAlarm") || !alarm.isDictionary()) return;
    Value state = channel.get("Alarm");
    // When Alarm is missing or cannot be changed, a fresh dictionary is put in its place before
    // its keys are set.
    if (!state.isDictionary() || !state.isChangeable()) {
        state = Value::dictionary();
        channel.set("Alarm", state);
    }
    state.set("Status", alarm.get("status"));
    const Value list = reply.get("list");
    for (std::size_t i = 0; i < list.count(); ++i) {
        const Value item = list.at(i);
        const int type = app::intForKey(item, "type");
        // Entries of type 1 and 2 feed Type1 and Type2, and other types are ignored. A later entry
        // of the same type overwrites an earlier one.
        if (type == 1)
            state.set("Type1", item.get("enable"));
        else if (type == 2)
            state.set("Type2", item.get("enable"));
    }
}

void applyCheckFailure(const Value& channel) { channel.set("CheckStatus", Value(0)); }

void applyCountReply(const Value& channel, const Value& reply) {
    if (!reply.isDictionary() || !reply.get("ResultCode").isNumber()) return;
    const bool ok = app::intForKey(reply, "ResultCode") == 200;
    // Any code other than 200 resets AlarmCount to 0.
    channel.set("AlarmCount", Value(ok ? app::integerForKey(reply, "AlarmCount") : std::int64_t(0)));
}

}  // namespace devices
