/*
 * Answers the attendance endpoints for a signed-in account: the pupils of one class, one notice
 * per chosen pupil, the signed-in family's notice list, and a pupil's move to another class.
 * Pupils are worked out again on each request from the School's contacts and accounts, and none
 * are stored here. Notices live in the attendance_notices table, which is opened at construction.
 * If that fails, the group still answers, but sending fails and notice lists come back empty.
 * answer runs every endpoint except the class move under one mutex, so sends and reads of the
 * table never overlap.
 */
#include "testbed/AttendanceGroup.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <mutex>

#include "platform/foundation/Database.h"
#include "testbed/AppServer.h"
#include "testbed/HttpRequests.h"
#include "testbed/LocalTime.h"
#include "testbed/Tables.h"

namespace testbed {

using platform::Value;

namespace {

// Result codes carried in resultReply; 200 is success.
constexpr int kFailed = 300;
constexpr int kBadParameter = 400;
// Per-family cap, used both to trim on send and to limit the list query.
constexpr std::size_t kMaxNotices = 1000;

// Accepts only a whole, non-negative decimal: "12" gives 12, while "", "12a", " 12" and "-3" give
// nullopt, as does a value past int64.
std::optional<std::int64_t> parseId(std::string_view s) {
    std::int64_t v = 0;
    if (s.empty()) return std::nullopt;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || v < 0) return std::nullopt;
    return v;
}

// A pupil as the teacher sees it. rosterId is what clients send in RosterIDs, and userId is the
// family account whose notice list receives the notice.
struct Pupil {
    std::int64_t rosterId = 0, userId = 0, groupId = 0;
    std::string name;
};

class AttendanceGroup : public EndpointGroup {
public:
    // A database or schema failure is only logged, and db_ is left null.
    explicit AttendanceGroup(School& school) : school_(school) {
        std::string why;
        db_ = school_.openDatabase(&why);
        if (!db_ || !tables::ensure(*db_, "attendance_notices", kSchema, nullptr, &why)) {
            std::fprintf(stderr, "testbed: attendance notices are not kept: %s\n", why.c_str());
            db_.reset();
        }
    }

    std::string_view id() const override { return "attendance"; }
    std::vector<std::string> names() const override {
        return {"GetStudentRosterList", "StudentCheck", "GetStudentCheckingList"};
    }

    // Any endpoint name other than the first two falls through to the notice list at the end.
    Value answer(std::string_view endpoint, const EndpointCall& call) override {
        Value failure;
        auto me = call.signedIn(failure);
        if (!me) return failure;
        const auto& r = call.request;
        // StudentCheck also moves a pupil to another class.
        if (endpoint == "StudentCheck" && r.hasField("UpdatingAccountName")) return movePupil(*me, r);
        // Checked before the lock, so a StudentCheck with neither field is refused without
        // touching the pupils.
        if (endpoint == "StudentCheck" && !r.hasField("UserCheckTypeID")) return resultReply(kBadParameter, "参数错误");
        std::lock_guard lock(m_);
        if (endpoint == "GetStudentRosterList") {
            const auto group = parseId(r.field("UserGroupID"));
            if (!group) return resultReply(kBadParameter, "参数错误");
            // Refused unless manages() finds the group among the caller's groups and accepts the
            // caller's roster type.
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
            // The kind is stored as given: any non-negative integer is accepted.
            const auto kind = parseId(r.field("UserCheckTypeID"));
            if (!kind) return resultReply(kBadParameter, "参数错误");
            std::vector<Pupil> chosen;
            const auto mine = pupils(*me);
            const std::string ids = r.field("RosterIDs");
            std::size_t pos = 0;
            // Splits RosterIDs on commas. Every piece must be one of the teacher's roster ids from
            // any of the teacher's classes, so "", "3," or "3,,4" fail as unknown pupils. One bad
            // id rejects the request before anything is sent, and a repeated id gives that pupil
            // two notices.
            while (pos <= ids.size()) {
                auto comma = ids.find(',', pos);
                if (comma == std::string::npos) comma = ids.size();
                const auto id = parseId(std::string_view(ids).substr(pos, comma - pos));
                auto it =
                    std::find_if(mine.begin(), mine.end(), [&](const Pupil& p) { return id && p.rosterId == *id; });
                if (it == mine.end()) return resultReply(kFailed, "学生不存在");
                chosen.push_back(*it);
                pos = comma + 1;
            }
            if (!send(*me, *kind, chosen)) return resultReply(kFailed, "考勤发送失败，请稍后再试");
            return resultReply(200);
        }
        // The family's notices, newest first.
        Value list = Value::array();
        // Without a database the reply is still 200, with an empty list.
        if (db_) {
            auto rs =
                db_->executeQuery("SELECT * FROM attendance_notices WHERE UserID = ? ORDER BY UserCheckID DESC LIMIT ?",
                                  {Value(me->userId), Value(std::int64_t(kMaxNotices))});
            while (rs.next())
                list.append(Value::dictionary(
                    {{"UserCheckID", Value(rs.intForColumn("UserCheckID"))},
                     {"UserCheckTypeID", Value(rs.intForColumn("UserCheckTypeID"))},
                     {"StudentName", Value(rs.stringForColumn("StudentName"))},
                     {"Teacher", Value::dictionary({{"DisplayName", Value(rs.stringForColumn("TeacherName"))},
                                                    {"HeadURL", Value(rs.stringForColumn("TeacherHead"))}})},
                     {"CreationDate", Value(rs.stringForColumn("CreationDate"))}}));
        }
        Value v = resultReply(200);
        v.set("StudentCheckings", list.deepMutableCopy());
        return v;
    }

private:
    static constexpr const char* kSchema = R"sql(
        CREATE TABLE attendance_notices(
            UserCheckID INTEGER PRIMARY KEY,
            UserID INTEGER NOT NULL,
            UserCheckTypeID INTEGER NOT NULL,
            StudentName TEXT NOT NULL,
            TeacherName TEXT NOT NULL,
            TeacherHead TEXT NOT NULL,
            CreationDate TEXT NOT NULL);
        CREATE INDEX attendance_by_user ON attendance_notices(UserID, UserCheckID);
    )sql";

    // NewClassID is read with spacedId, and School::movePupil decides the outcome, which is mapped
    // to a result code and message here.
    Value movePupil(const Account& me, const ReceivedRequest& r) {
        const auto cls = spacedId(r.field("NewClassID"));
        if (!cls) return resultReply(kBadParameter, "参数错误");
        switch (school_.movePupil(me, r.field("UpdatingAccountName"), *cls)) {
            case School::Move::Moved:
                return resultReply(200);
            case School::Move::SameClass:
                return resultReply(kFailed, "学生已在该班级");
            case School::Move::NotAllowed:
                return resultReply(kFailed, "您没有调班的权限");
            case School::Move::NoSuchClass:
                return resultReply(kFailed, "班级不存在");
            case School::Move::NoSuchPupil:
                return resultReply(kFailed, "学生不存在");
        }
        // Reached only for a Move value outside the five cases above.
        return resultReply(kFailed, "学生不存在");
    }

    // One notice per pupil to the pupil's family, all or none; each family
    // keeps its newest kMaxNotices.
    bool send(const Account& teacher, std::int64_t kind, const std::vector<Pupil>& pupils) {
        // Any false return below skips commit, so the transaction does not commit.
        if (!db_) return false;
        tables::Transaction t(*db_);
        if (!t.ok()) return false;
        const std::string when = localNow();
        for (const auto& p : pupils) {
            // Each notice gets its id from tables::nextSerial inside the same transaction.
            const auto id = tables::nextSerial(*db_, "attendance", 7001);
            if (!id || !db_->executeUpdate("INSERT INTO attendance_notices(UserCheckID, UserID, UserCheckTypeID, "
                                           "StudentName, TeacherName, TeacherHead, CreationDate) VALUES(?,?,?,?,?,?,?)",
                                           {Value(*id), Value(p.userId), Value(kind), Value(p.name),
                                            Value(teacher.displayName), Value(teacher.headUrl), Value(when)}))
                return false;
            // Keeps the family's newest kMaxNotices by UserCheckID. With the cap at 1000, the
            // 1001st notice deletes the family's oldest one.
            if (!db_->executeUpdate("DELETE FROM attendance_notices WHERE UserID = ?1 AND UserCheckID NOT IN "
                                    "(SELECT UserCheckID FROM attendance_notices WHERE UserID = ?1 "
                                    "ORDER BY UserCheckID DESC LIMIT ?2)",
                                    {Value(p.userId), Value(std::int64_t(kMaxNotices))}))
                return false;
        }
        return t.commit();
    }

    // True only when the group is among the account's groups and the account's roster type is 1 or
    // 3. Membership alone is not enough.
    bool manages(const Account& a, std::int64_t group) {
        const Value groups = school_.userGroups(a);
        for (std::size_t i = 0; i < groups.count(); ++i)
            if (groups.at(i).get("UserGroupID").int64Value() == group)
                return a.rosterTypeId == 1 || a.rosterTypeId == 3;
        return false;
    }

    // The pupils of the classes the teacher is in: the parents' accounts, by
    // their roster id in that class.
    std::vector<Pupil> pupils(const Account& teacher) {
        // A family in two classes yields two Pupils, one per groupId, each with the same first
        // roster id.
        std::vector<Pupil> out;
        const Value groups = school_.contacts(teacher);
        for (std::size_t i = 0; i < groups.count(); ++i) {
            const Value g = groups.at(i);
            const std::int64_t groupId = g.get("UserGroupID").int64Value();
            // Groups with ClassID 0 are not classes and are skipped.
            if (g.get("ClassID").int64Value() == 0) continue;
            const Value users = g.get("Users");
            for (std::size_t k = 0; k < users.count(); ++k) {
                const std::int64_t userId = users.at(k).get("UserID").int64Value();
                auto a = school_.account(userId);
                // Accounts of roster type 1, 2 or 3 are not taken as pupils, and neither are users
                // the School has no account for.
                if (!a || a->rosterTypeId == 1 || a->rosterTypeId == 3 || a->rosterTypeId == 2) continue;
                const Value ids = school_.rosterIds(*a);
                // Accounts without a roster id are left out. Otherwise the first roster id is
                // used, and the name falls back to displayName when rosterName is empty.
                if (ids.count() == 0) continue;
                out.push_back(
                    {ids.at(0).int64Value(), userId, groupId, a->rosterName.empty() ? a->displayName : a->rosterName});
            }
        }
        return out;
    }

    School& school_;
    std::mutex m_;
    std::unique_ptr<platform::Database> db_;
};

}  // namespace

std::unique_ptr<EndpointGroup> makeAttendanceGroup(School& school) { return std::make_unique<AttendanceGroup>(school); }

}  // namespace testbed
