/*
 * Answers the two device-list endpoints of the app server's "devices" group. VuskDeviceList takes
 * the signed-in account's device records from the School and sets each record's device, record and
 * alarm addresses to the host and ports the ServerDirectory reports, then adds alarm rights and an
 * expiry. ManagerApi/DeviceList answers the devices of one member group, checking credentials only
 * when some are sent. The group holds references to the School and the ServerDirectory, so both
 * must outlive it.
 */
#include "testbed/DeviceListGroup.h"

#include "testbed/AppServer.h"
#include "testbed/HttpRequests.h"
#include "testbed/ServerDirectory.h"

namespace testbed {

using platform::Value;

namespace {

// Result codes for a group with no devices and for an unknown endpoint name; success answers 200.
constexpr int kFailed = 300;
constexpr int kBadParameter = 400;

class DeviceListGroup : public EndpointGroup {
public:
    DeviceListGroup(School& school, const ServerDirectory& servers) : school_(school), servers_(servers) {}

    std::string_view id() const override { return "devices"; }
    bool ownPaths() const override { return true; }
    std::vector<std::string> names() const override { return {"VuskDeviceList", "ManagerApi/DeviceList"}; }

    // Dispatches on the endpoint name; when signedIn fails, it has filled `failure`, and that
    // Value is answered as it stands.
    Value answer(std::string_view e, const EndpointCall& call) override {
        Value failure;
        if (e == "VuskDeviceList") {
            auto a = call.signedIn(failure);
            if (!a) return failure;
            Value devices = school_.deviceRecords(*a);
            // Every device is served by this testbed's device, record and alarm servers.
            const auto where = servers_.devices();
            // Every record gets the same host for all three servers, with the directory's device,
            // record and alarm ports.
            for (std::size_t i = 0; i < devices.count(); ++i) {
                Value d = devices.at(i);
                d.set("ServerIP", Value(where.host));
                d.set("ServerPort", Value(where.device));
                d.set("RSIP", Value(where.host));
                d.set("RSPort", Value(where.record));
                d.set("ASIP", Value(where.host));
                d.set("ASPort", Value(where.alarm));
            }
            Value v = resultReply(200);
            v.set("Devices", devices);
            // Teachers and administrators take alarms; every account's service runs to the end of 2099.
            v.set("CanRecevieAlarm", Value(a->rosterTypeId == 1 || a->rosterTypeId == 3));
            v.set("ExpirationTime", Value("2099-12-31 23:59:59"));
            return v;
        }
        if (e == "ManagerApi/DeviceList") {
            // The app sends session keys that sign-in never fills: empty credentials
            // get the list; given ones must be right.
            const auto& r = call.request;
            // Credentials are checked only when either field is non-empty, and signedIn then reads
            // them from these two fields.
            if (!r.field("VerifyUsername").empty() || !r.field("VerifyPassword").empty())
                if (!call.signedIn(failure, "VerifyUsername", "VerifyPassword")) return failure;
            // A missing or unparsable MemberGroupID gives a default Value, which the check below
            // answers with kFailed, as it does a list that groupDevices leaves empty.
            const auto group = spacedId(r.field("MemberGroupID"));
            Value devices = group ? school_.groupDevices(*group) : Value();
            if (!devices) return resultReply(kFailed, "分店不存在");
            Value v = resultReply(200);
            v.set("Devices", devices);
            return v;
        }
        return resultReply(kBadParameter, "参数错误");
    }

private:
    School& school_;
    const ServerDirectory& servers_;
};

}  // namespace

// The only way to build the group; the School and ServerDirectory references it keeps must outlive
// it.
std::unique_ptr<EndpointGroup> makeDeviceListGroup(School& school, const ServerDirectory& servers) {
    return std::make_unique<DeviceListGroup>(school, servers);
}

}  // namespace testbed
