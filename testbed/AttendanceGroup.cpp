#include "testbed/AttendanceGroup.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>

#include "testbed/AppServer.h"
#include "testbed/LocalTime.h"

namespace testbed {

using platform::Value;

namespace {

constexpr int kFailed = 300;
constexpr int kBadParameter = 400;
constexpr std::size_t kMaxNotices = 1000;

std::optional<std::int64_t> parseId(std::string_view s) {
    std::int64_t v = 0;
    if (s.empty()) return std::nullopt;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || v < 0) return std::nullopt;
    return v;
}

struct Pupil {
    std::int64_t rosterId = 0, userId = 0, groupId = 0;
    std::string name;
};

class AttendanceGroup : public EndpointGroup {
public:
    explicit AttendanceGroup(School& school) : school_(school) {}

    std::string_view id() const override { return "attendance"; }
    std::vector<std::string> names() const override {
        return {"GetStudentRosterList", "StudentCheck", "GetStudentCheckingList"};
    }

    Value answer(std::string_view endpoint, const EndpointCall& call) override {
        Value failure;
        auto me = call.signedIn(failure);
        if (!me) return failure;
        const auto& r = call.request;
        std::lock_guard lock(m_);
        if (endpoint == "GetStudentRosterList") {
            const auto group = parseId(r.field("UserGroupID"));
            if (!group) return resultReply(kBadParameter, "参数错误");
            if (!manages(*me, *group)) return resultReply(kFailed, "您没有进行学生考勤的权限.");
            Value rosters = Value::array();
            for (const auto& p : pupils(*me))
                if (p.groupId == *group)
                    rosters.append(Value::dictionary({{"RosterID", Value(p.rosterId)}, {"Name", Value(p.name)}}));
            Value v = resultReply(200);
            v.set("Rosters", rosters.deepMutableCopy());
            return v;
        }
        if (endpoint == "StudentCheck") {
            const auto kind = parseId(r.field("UserCheckTypeID"));
            if (!kind) return resultReply(kBadParameter, "参数错误");
            std::vector<Pupil> chosen;
            const auto mine = pupils(*me);
            const std::string ids = r.field("RosterIDs");
            std::size_t pos = 0;
            while (pos <= ids.size()) {
                auto comma = ids.find(',', pos);
                if (comma == std::string::npos) comma = ids.size();
                const auto id = parseId(std::string_view(ids).substr(pos, comma - pos));
                auto it = std::find_if(mine.begin(), mine.end(), [&](const Pupil& p) { return id && p.rosterId == *id; });
                if (it == mine.end()) return resultReply(kFailed, "学生不存在");
                chosen.push_back(*it);
                pos = comma + 1;
            }
            for (const auto& p : chosen) {
                Value notice = Value::dictionary(
                    {{"UserCheckID", Value(nextId_++)},
                     {"UserCheckTypeID", Value(*kind)},
                     {"StudentName", Value(p.name)},
                     {"Teacher", Value::dictionary({{"DisplayName", Value(me->displayName)}, {"HeadURL", Value(me->headUrl)}})},
                     {"CreationDate", Value(localNow())}});
                auto& list = notices_[p.userId];
                list.insert(list.begin(), notice);
                if (list.size() > kMaxNotices) list.pop_back();
            }
            return resultReply(200);
        }
        // The family's notices, newest first.
        Value list = Value::array();
        for (const auto& n : notices_[me->userId]) list.append(n);
        Value v = resultReply(200);
        v.set("StudentCheckings", list.deepMutableCopy());
        return v;
    }

private:
    bool manages(const Account& a, std::int64_t group) {
        const Value groups = school_.userGroups(a);
        for (std::size_t i = 0; i < groups.count(); ++i)
            if (groups.at(i).get("UserGroupID").int64Value() == group) return a.rosterTypeId == 1 || a.rosterTypeId == 3;
        return false;
    }

    // The pupils of the classes the teacher is in: the parents' accounts, by
    // their roster id in that class.
    std::vector<Pupil> pupils(const Account& teacher) {
        std::vector<Pupil> out;
        const Value groups = school_.contacts(teacher);
        for (std::size_t i = 0; i < groups.count(); ++i) {
            const Value g = groups.at(i);
            const std::int64_t groupId = g.get("UserGroupID").int64Value();
            if (g.get("ClassID").int64Value() == 0) continue;
            const Value users = g.get("Users");
            for (std::size_t k = 0; k < users.count(); ++k) {
                const std::int64_t userId = users.at(k).get("UserID").int64Value();
                auto a = school_.account(userId);
                if (!a || a->rosterTypeId == 1 || a->rosterTypeId == 3 || a->rosterTypeId == 2) continue;
                const Value ids = school_.rosterIds(*a);
                if (ids.count() == 0) continue;
                out.push_back({ids.at(0).int64Value(), userId, groupId, a->rosterName.empty() ? a->displayName : a->rosterName});
            }
        }
        return out;
    }

    School& school_;
    std::mutex m_;
    std::map<std::int64_t, std::vector<Value>> notices_;
    std::int64_t nextId_ = 7001;
};

}  // namespace

std::unique_ptr<EndpointGroup> makeAttendanceGroup(School& school) { return std::make_unique<AttendanceGroup>(school); }

}  // namespace testbed
