/*
 * Answers the "live" endpoint group: broadcast types, paged lists, details, favourites and
 * praises, time points, shares, and a teacher's add, edit, remove and complete. The broadcasts
 * themselves live in School. This group keeps what lies beyond them (type, discover sharing, class
 * groups, cover file, counts, marks and points) in maps that are loaded from the database at
 * construction and written through on each change, all under one mutex. When the database cannot
 * be opened, seeded or loaded, `db_` is dropped and every signed-in call gets a 500. Seeding runs
 * once per data folder; the existence of the live_details table marks it done.
 */
#include "testbed/LiveEndpoints.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "platform/foundation/Database.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Settings.h"
#include "testbed/AppServer.h"
#include "testbed/Images.h"
#include "testbed/LocalTime.h"
#include "testbed/Tables.h"

namespace testbed {

using platform::Value;

namespace {

// A missing or zero PullCount means 20, and any larger request is cut to 100.
constexpr int kDefaultPullCount = 20;
constexpr int kMaxPullCount = 100;

struct LiveType {
    std::int64_t id;
    const char* name;
};
// The ids are 1 to 4 in array order. record() looks a name up as kLiveTypes[type - 1], so the two
// must stay aligned.
const LiveType kLiveTypes[] = {{1, "校园活动"}, {2, "课堂直播"}, {3, "家长课堂"}, {4, "体育赛事"}};
constexpr std::int64_t kLiveTypeCount = std::int64_t(sizeof kLiveTypes / sizeof kLiveTypes[0]);
// Fixed types and sharing for seeded broadcasts that have no entry in types_ or shared_.
std::int64_t seededTypeOf(std::int64_t liveId) { return liveId == 150 || liveId == 1002 || liveId == 1005 ? 1 : 2; }
// Offered on the discover tab.
bool seededShared(std::int64_t liveId) { return liveId == 150 || liveId == 1001 || liveId == 1002; }

// The archive of ended broadcasts the testbed program adds (setting
// "TestbedHistoryBroadcasts", a count; none in tests that do not ask): enough
// to page, of every type, each an hour long, all ended before the seeded ones.
const char* const kHistoryTitles[] = {"升旗仪式",   "数学公开课", "家长学校讲座", "校园篮球赛", "语文朗读会",
                                      "科学实验课", "安全教育课", "春季运动会",   "英语角",     "美术作品展"};

// A cover upload bigger than this is refused.
constexpr std::size_t kMaxCoverBytes = 4 << 20;

// Exactly 19 characters, read as local time. tm_isdst = -1 lets mktime work out daylight saving.
// The seconds are only used to compare begin with end.
std::optional<std::int64_t> parseTime(const std::string& text) {
    std::tm tm{};
    if (text.size() != 19 || !strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &tm)) return std::nullopt;
    tm.tm_isdst = -1;
    return std::int64_t(mktime(&tm));
}

// 2024-09-19 at the hour, `daysBefore` days earlier.
std::string historyTime(int daysBefore, int hour) {
    std::tm tm{};
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 8;
    tm.tm_mday = 19 - daysBefore;
    tm.tm_hour = hour;
    tm.tm_isdst = -1;
    mktime(&tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

// The local time `seconds` from now, in the same text form the forms use.
std::string localTextIn(long seconds) {
    std::time_t t = std::time(nullptr) + seconds;
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

// Unsigned decimal text; nullopt for anything else.
std::optional<std::int64_t> idField(const std::string& text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

// Replies carry ResultCode; refusals add a Message.
Value ok() { return Value::dictionary({{"ResultCode", Value(200)}}); }
Value refused(int code, const char* message) {
    return Value::dictionary({{"ResultCode", Value(code)}, {"Message", Value(message)}});
}

class LiveEndpoints : public EndpointGroup {
public:
    // A database that cannot be opened, seeded or loaded is reported once and dropped. When the
    // failure left no reason, the database's own last error is printed. Covers are written either
    // way.
    explicit LiveEndpoints(School& school) : school_(school) {
        std::string why;
        db_ = school_.openDatabase(&why);
        if (!db_ || !seedOnce(&why) || !load()) {
            std::fprintf(stderr, "testbed: the broadcasts' marks are not kept: %s\n",
                         why.empty() && db_ ? db_->lastErrorMessage().c_str() : why.c_str());
            db_.reset();
        }
        for (const auto& b : school_.broadcasts()) writeCover(b);
    }

    std::string_view id() const override { return "live"; }

    std::vector<std::string> names() const override {
        return {"LiveApi/Client/GetLiveTypeList",
                "LiveApi/Client/GetList",
                "LiveApi/Client/GetFavoriteList",
                "LiveApi/Client/GetMyList",
                "LiveApi/Client/GetDetails",
                "LiveApi/Client/AddFavorite",
                "LiveApi/Client/RemoveFavorite",
                "LiveApi/Client/AddPraise",
                "LiveApi/Client/RemovePraise",
                "LiveApi/Client/Share",
                "LiveApi/Client/GetFavoritePointList",
                "LiveApi/Client/AddFavoritePoint",
                "LiveApi/Client/RemoveFavoritePoint",
                "LiveApi/Client/GetFavoritePraiseUserList",
                "LiveApi/Client/PublicShareSuccess",
                "LiveApi/Device/Remove",
                "LiveApi/Device/Complete",
                "LiveApi/Device/GetLiveTypeList",
                "LiveApi/Device/Add",
                "LiveApi/Device/Edit"};
    }

    // Sign-in is checked first, then the lock is taken, then the database. The dispatch order
    // matters: type lists, Add, the lists and RemoveFavoritePoint need no LiveID. Every later
    // endpoint needs an existing broadcast, and only Edit, Remove and Complete also require the
    // caller to own it.
    Value answer(std::string_view endpoint, const EndpointCall& call) override {
        Value failure;
        auto account = call.signedIn(failure);
        if (!account) return failure;
        const ReceivedRequest& r = call.request;
        const std::string e(endpoint);
        std::lock_guard lock(m_);
        if (!db_) return refused(500, "服务器错误，请稍后再试");
        // Anything but "false", including a missing field, counts every broadcast of the type, not
        // only the shared ones.
        if (e == "LiveApi/Client/GetLiveTypeList") return liveTypes(r.field("IsMine") != "false");
        if (e == "LiveApi/Device/GetLiveTypeList") return deviceLiveTypes();
        if (e == "LiveApi/Device/Add") return save(call, *account, std::nullopt);
        if (e == "LiveApi/Client/GetList" || e == "LiveApi/Client/GetFavoriteList")
            return page(r, *account, e == "LiveApi/Client/GetFavoriteList");
        if (e == "LiveApi/Client/GetMyList") return page(r, *account, false, true);
        if (e == "LiveApi/Client/RemoveFavoritePoint") {
            auto pointId = idField(r.field("LiveFavoritePointID"));
            // A point that belongs to another user is reported as missing, just like an unknown
            // id.
            auto it = pointId ? points_.find(*pointId) : points_.end();
            if (it == points_.end() || it->second.userId != account->userId) return refused(1004, "标签不存在");
            if (!db_->executeUpdate("DELETE FROM live_points WHERE LiveFavoritePointID = ?", {Value(it->first)}))
                return refused(500, "删除失败，请稍后再试");
            points_.erase(it);
            return ok();
        }
        auto liveId = idField(r.field("LiveID"));
        auto broadcast = liveId ? school_.broadcast(*liveId) : std::nullopt;
        if (!broadcast) return refused(1004, "直播不存在");
        const std::int64_t id = broadcast->liveId, user = account->userId;
        if (e == "LiveApi/Client/GetDetails") {
            // Each GetDetails counts as a play, and the new count is written with the details row.
            ++plays_[id];
            keepDetails(id);
            Value reply = ok();
            reply.set("Live", record(*broadcast, user));
            return reply;
        }
        if (e == "LiveApi/Client/AddFavorite") return toggle(id, kFavourite, user, true);
        if (e == "LiveApi/Client/RemoveFavorite") return toggle(id, kFavourite, user, false);
        if (e == "LiveApi/Client/AddPraise") return toggle(id, kPraise, user, true);
        if (e == "LiveApi/Client/RemovePraise") return toggle(id, kPraise, user, false);
        if (e == "LiveApi/Client/Share") {
            const std::string groups = r.field("UserGroupIDs");
            // Only checks that some groups were named; nothing is stored.
            if (groups.empty()) return refused(1005, "请选择班级");
            return ok();
        }
        if (e == "LiveApi/Client/GetFavoritePointList") {
            Value list = Value::array();
            for (const auto& [pointId, p] : points_)
                if (p.liveId == id && p.userId == user) list.append(pointRecord(pointId, p));
            Value reply = ok();
            reply.set("FavoritePoints", list);
            return reply;
        }
        if (e == "LiveApi/Client/AddFavoritePoint") {
            auto time = idField(r.field("Time"));
            if (!time) return refused(1005, "时间无效");
            // The point id comes from the "live-point" serial. The map entry is made only once the
            // row is stored.
            const auto pointId = tables::nextSerial(*db_, "live-point", 1);
            if (!pointId || !db_->executeUpdate(
                                "INSERT INTO live_points(LiveFavoritePointID, LiveID, UserID, Time) VALUES(?,?,?,?)",
                                {Value(*pointId), Value(id), Value(user), Value(*time)}))
                return refused(500, "保存失败，请稍后再试");
            points_[*pointId] = Point{id, user, *time};
            Value reply = ok();
            reply.set("FavoritePoint", pointRecord(*pointId, points_[*pointId]));
            return reply;
        }
        // operator[] makes empty sets for a broadcast with no marks, so both lists come back
        // empty.
        if (e == "LiveApi/Client/GetFavoritePraiseUserList") return likers(favorites_[id], praises_[id]);
        if (e == "LiveApi/Client/PublicShareSuccess") {
            ++publicShares_[id];
            if (!keepDetails(id)) return refused(500, "保存失败，请稍后再试");
            return ok();
        }
        if (broadcast->ownerId != user) return refused(1003, "只能操作自己的直播");
        if (e == "LiveApi/Device/Edit") return save(call, *account, *broadcast);
        if (e == "LiveApi/Device/Remove") {
            if (!school_.removeBroadcast(id)) return refused(500, "删除失败，请稍后再试");
            return ok();
        }
        if (e == "LiveApi/Device/Complete") {
            // A broadcast that is no longer running cannot be completed again; its end is set to
            // the present local time.
            if (!broadcast->running()) return refused(1006, "直播已结束");
            if (!school_.setBroadcastEnd(id, localNow())) return refused(500, "保存失败，请稍后再试");
            return ok();
        }
        return refused(404, "unknown");
    }

private:
    // A marked moment of a broadcast, kept per user. `time` is the Time field as given.
    struct Point {
        std::int64_t liveId, userId, time;
    };

    // A picture of the broadcast's own clip, each broadcast at its own moment of it.
    void writeCover(const Broadcast& b) {
        // An existing file is kept, so each cover is drawn at most once per file.
        const std::string path = platform::sandbox::join(school_.headDir(), coverFile(b.liveId));
        if (platform::sandbox::fileExists(path)) return;
        // The frame index lies within the first 2 * fps pictures. For LiveID 1001 at 25 fps it is
        // 13013 % 50 = 13. An fps of 0 gives index 0.
        const int index = int((b.liveId * 13) % std::max(1, 2 * b.fps));
        const std::string png = images::clipPicturePng(b.width, b.height, b.fps, index, 320, 180);
        // A cover that cannot be written is drawn again at the next ask (it is
        // looked for first).
        if (!png.empty()) (void)platform::sandbox::writeFileAtomically(path, png);
    }
    // The drawn cover's name. coverOf prefers an uploaded cover's name from covers_ when one was
    // saved.
    static std::string coverFile(std::int64_t liveId) { return "live_cover_" + std::to_string(liveId) + ".png"; }
    std::string coverOf(std::int64_t liveId) const {
        auto it = covers_.find(liveId);
        return it != covers_.end() ? it->second : coverFile(liveId);
    }

    // The form's or loaded type, else the seeded fixed one.
    std::int64_t typeOf(std::int64_t liveId) const {
        auto it = types_.find(liveId);
        return it != types_.end() ? it->second : seededTypeOf(liveId);
    }
    bool sharedOnDiscover(std::int64_t liveId) const {
        auto it = shared_.find(liveId);
        return it != shared_.end() ? it->second : seededShared(liveId);
    }

    // The broadcasts this group adds to the demo school, once per data folder:
    // the school's rows first (again after a crash, they are added only once),
    // then the tables, whose making marks the seeding done.
    bool seedOnce(std::string* why) {
        // The details table is what marks seeding done, so a restart after it finds this and adds
        // nothing.
        if (db_->tableExists("live_details")) return true;
        // One broadcast that starts later, owned by the first teacher.
        Broadcast later;
        later.liveId = 1005;
        later.title = "期末汇报演出";
        later.ownerId = 1001;
        later.beginTime = localTextIn(2 * 3600);
        later.endTime = localTextIn(4 * 3600);
        later.token = "c2e9a4f07b3d6158e0a9c4f27b1d3e65";
        school_.addBroadcast(later);
        // The setting is clamped to 0 to 500 broadcasts.
        const int count =
            int(std::clamp<std::int64_t>(platform::settings::integer("TestbedHistoryBroadcasts", 0), 0, 500));
        for (int i = 0; i < count; ++i) {
            Broadcast b;
            b.liveId = 501 + i;
            // Titles cycle through the ten names, and the number in brackets counts rounds of ten:
            // i = 13 is the fourth title in its second round.
            b.title = std::string(kHistoryTitles[i % 10]) + "（第" + std::to_string(i / 10 + 1) + "期）";
            // Owners alternate between users 1001 and 1006.
            b.ownerId = i % 2 ? 1006 : 1001;
            // Newer ids ended later; all before 2024-09-20.
            b.beginTime = historyTime(count - 1 - i, 9);
            b.endTime = historyTime(count - 1 - i, 10);
            b.token = "history-" + std::to_string(b.liveId);
            school_.addBroadcast(b);
            // Types cycle 1 to 4 and every third broadcast is shared. These map entries become the
            // details rows that the callback below writes.
            types_[b.liveId] = 1 + i % kLiveTypeCount;
            shared_[b.liveId] = i % 3 == 0;
        }
        return tables::ensure(
            *db_, "live_details", kSchema,
            [&] {
                // Writes a row for each broadcast in types_ and stops at the first failed write.
                // Broadcast 1005 has no entry, so it keeps its seeded values.
                bool written = true;
                for (const auto& [liveId, type] : types_) written = written && keepDetails(liveId);
                return written;
            },
            why);
    }

    // live_marks' primary key lets a user hold at most one mark of each kind on a broadcast, which
    // is what makes INSERT OR IGNORE in toggle idempotent.
    static constexpr const char* kSchema = R"sql(
        CREATE TABLE live_details(
            LiveID INTEGER PRIMARY KEY,
            LiveTypeID INTEGER,
            IsShared INTEGER,
            IsPublicShareEnable INTEGER,
            UserGroupIDs TEXT,
            Cover TEXT,
            PlayCount INTEGER NOT NULL DEFAULT 0,
            PublicShareCount INTEGER NOT NULL DEFAULT 0);
        CREATE TABLE live_marks(
            LiveID INTEGER NOT NULL,
            UserID INTEGER NOT NULL,
            Kind INTEGER NOT NULL,
            PRIMARY KEY(LiveID, UserID, Kind));
        CREATE TABLE live_points(
            LiveFavoritePointID INTEGER PRIMARY KEY,
            LiveID INTEGER NOT NULL,
            UserID INTEGER NOT NULL,
            Time INTEGER NOT NULL);
    )sql";

    // Marks of a broadcast.
    static constexpr int kPraise = 1, kFavourite = 2;

    // NULL columns leave no map entry, so seeded fallbacks still apply. Zero counts are not
    // stored, and absence already reads as zero. Success is judged by the database's last error
    // code after all three queries.
    bool load() {
        auto details = db_->executeQuery("SELECT * FROM live_details");
        while (details.next()) {
            const std::int64_t id = details.intForColumn("LiveID");
            if (Value v = details.value("LiveTypeID"); v.isNumber()) types_[id] = v.int64Value();
            if (Value v = details.value("IsShared"); v.isNumber()) shared_[id] = v.int64Value() != 0;
            if (Value v = details.value("IsPublicShareEnable"); v.isNumber())
                publicShareEnabled_[id] = v.int64Value() != 0;
            if (Value v = details.value("UserGroupIDs"); v.isString()) groups_[id] = idList(v.string());
            if (Value v = details.value("Cover"); v.isString()) covers_[id] = v.string();
            if (auto n = details.intForColumn("PlayCount")) plays_[id] = n;
            if (auto n = details.intForColumn("PublicShareCount")) publicShares_[id] = n;
        }
        auto marks = db_->executeQuery("SELECT LiveID, UserID, Kind FROM live_marks");
        // Any Kind other than kPraise is filed as a favourite.
        while (marks.next())
            (marks.intForColumn("Kind") == kPraise ? praises_ : favorites_)[marks.intForColumn("LiveID")].insert(
                marks.intForColumn("UserID"));
        auto points = db_->executeQuery("SELECT * FROM live_points");
        while (points.next())
            points_[points.intForColumn("LiveFavoritePointID")] =
                Point{points.intForColumn("LiveID"), points.intForColumn("UserID"), points.intForColumn("Time")};
        return db_->lastErrorCode() == 0;
    }

    // Empty or non-numeric items are skipped here, unlike the form's list in save(), which refuses
    // them.
    static std::vector<std::int64_t> idList(const std::string& text) {
        std::vector<std::int64_t> out;
        for (std::size_t pos = 0; pos < text.size();) {
            auto comma = text.find(',', pos);
            if (comma == std::string::npos) comma = text.size();
            if (auto id = idField(text.substr(pos, comma - pos))) out.push_back(*id);
            pos = comma + 1;
        }
        return out;
    }

    // What this group knows of a broadcast beyond the school's record; absent
    // fields stay NULL (a seeded broadcast's fixed values).
    bool keepDetails(std::int64_t id) {
        auto field = [id](const auto& map, auto make) {
            auto it = map.find(id);
            return it == map.end() ? Value::null() : make(it->second);
        };
        auto count = [id](const std::map<std::int64_t, std::int64_t>& map) {
            auto it = map.find(id);
            return Value(it == map.end() ? std::int64_t(0) : it->second);
        };
        const Value groups = field(groups_, [](const std::vector<std::int64_t>& ids) {
            std::string text;
            for (auto g : ids) text += (text.empty() ? "" : ",") + std::to_string(g);
            return Value(text);
        });
        return db_->executeUpdate(
            "INSERT OR REPLACE INTO live_details(LiveID, LiveTypeID, IsShared, IsPublicShareEnable, UserGroupIDs, "
            "Cover, PlayCount, PublicShareCount) VALUES(?,?,?,?,?,?,?,?)",
            {Value(id), field(types_, [](std::int64_t t) { return Value(t); }),
             field(shared_, [](bool b) { return Value(b); }),
             field(publicShareEnabled_, [](bool b) { return Value(b); }), groups,
             field(covers_, [](const std::string& c) { return Value(c); }), count(plays_), count(publicShares_)});
    }

    // Every type, with no counts or pictures.
    Value deviceLiveTypes() {
        Value types = Value::array();
        for (const auto& t : kLiveTypes)
            types.append(Value::dictionary({{"LiveTypeID", Value(t.id)}, {"Name", Value(t.name)}}));
        Value reply = ok();
        reply.set("LiveTypes", types);
        return reply;
    }

    // Add (no record yet) or Edit (the owner's record): the form's fields, and
    // the cover as the part "live" (required for a new broadcast).
    Value save(const EndpointCall& call, const Account& a, std::optional<Broadcast> old) {
        const ReceivedRequest& r = call.request;
        const std::string title = r.field("Title");
        if (title.empty()) return refused(1005, "请输入直播标题");
        auto begin = parseTime(r.field("BeginTime")), end = parseTime(r.field("EndTime"));
        if (!begin || !end || *end <= *begin) return refused(1005, "直播时间无效");
        auto type = idField(r.field("LiveTypeID"));
        if (!type || *type < 1 || *type > kLiveTypeCount) return refused(1005, "请选择直播类型");
        std::vector<std::int64_t> groups;
        const std::string ids = r.field("UserGroupIDs");
        // `<=` makes an empty field produce one empty item, so at least one group is required. A
        // doubled comma such as "11,,12" or a trailing comma is refused.
        for (std::size_t pos = 0; pos <= ids.size();) {
            auto comma = ids.find(',', pos);
            if (comma == std::string::npos) comma = ids.size();
            auto id = idField(ids.substr(pos, comma - pos));
            if (!id) return refused(1005, "请选择班级");
            groups.push_back(*id);
            pos = comma + 1;
        }
        const UploadedPart* cover = nullptr;
        for (const auto& p : call.parts)
            if (p.name == "live" && !p.fileName.empty()) cover = &p;
        if (cover && (cover->bytes.empty() || cover->bytes.size() > kMaxCoverBytes))
            return refused(1005, "直播图片无效");
        if (!old && !cover) return refused(1005, "请选择直播图片");
        // Only roster types 1 and 3 may add or edit broadcasts.
        const bool teaches = a.rosterTypeId == 1 || a.rosterTypeId == 3;
        if (!teaches) return refused(1003, "没有创建直播的权限");

        Broadcast b = old ? *old : Broadcast{};
        if (!old) {
            // A removed broadcast's id is not given again: its marks and chat stay its own.
            std::int64_t first = 3001;
            for (const auto& x : school_.broadcasts()) first = std::max(first, x.liveId + 1);
            const auto next = tables::nextSerial(*db_, "broadcast", first);
            if (!next) return refused(500, "保存失败");
            b.liveId = std::max(*next, first);
            b.ownerId = a.userId;
            b.token = "made-" + std::to_string(b.liveId);
        }
        b.title = title;
        b.beginTime = r.field("BeginTime");
        b.endTime = r.field("EndTime");
        std::optional<std::string> coverFile;
        if (cover) {
            const auto serial = tables::nextSerial(*db_, "live-cover", 1);
            if (!serial) return refused(500, "保存失败");
            // Each upload gets its own file name through the "live-cover" serial.
            coverFile = "live_cover_" + std::to_string(b.liveId) + "_" + std::to_string(*serial) + ".jpg";
            if (!platform::sandbox::writeFileAtomically(platform::sandbox::join(school_.headDir(), *coverFile),
                                                        cover->bytes))
                return refused(500, "保存失败");
        }
        // The details first: without its record they are never read.
        const auto before = std::tuple(types_, shared_, publicShareEnabled_, groups_, covers_);
        types_[b.liveId] = *type;
        shared_[b.liveId] = r.field("IsShared") == "true";
        // Public sharing stays on unless the form says "false", while IsShared is on only for
        // "true".
        publicShareEnabled_[b.liveId] = r.field("IsPublicShareEnable") != "false";
        groups_[b.liveId] = groups;
        if (coverFile) covers_[b.liveId] = *coverFile;
        if (!keepDetails(b.liveId) || !(old ? school_.replaceBroadcast(b) : school_.addBroadcast(b))) {
            std::tie(types_, shared_, publicShareEnabled_, groups_, covers_) = before;
            return refused(500, "保存失败");
        }
        // A broadcast that never had an uploaded cover gets one drawn from its clip.
        if (!coverFile && !covers_.count(b.liveId)) writeCover(b);
        Value reply = ok();
        // Read back from School, so the reply shows the record as stored.
        reply.set("Live", record(*school_.broadcast(b.liveId), a.userId));
        return reply;
    }

    // The picture is the last broadcast of the type in School's order. A type with no broadcasts
    // shows the first broadcast's cover, or 150 when there are no broadcasts at all.
    Value liveTypes(bool mine) {
        Value types = Value::array();
        auto all = school_.broadcasts();
        for (const auto& t : kLiveTypes) {
            std::int64_t count = 0;
            for (const auto& b : all) count += typeOf(b.liveId) == t.id && (mine || sharedOnDiscover(b.liveId));
            // The type's picture: the cover of one of its broadcasts.
            std::int64_t pictured = all.empty() ? 150 : all.front().liveId;
            for (const auto& b : all)
                if (typeOf(b.liveId) == t.id) pictured = b.liveId;
            types.append(Value::dictionary({{"LiveTypeID", Value(t.id)},
                                            {"Name", Value(t.name)},
                                            {"ImageURL", Value("/Upload/Head/" + coverOf(pictured))},
                                            {"LiveCount", Value(count)}}));
        }
        Value reply = ok();
        reply.set("LiveTypes", types);
        return reply;
    }

    // ownOnly: the account's own broadcasts, of every type.
    Value page(const ReceivedRequest& r, const Account& a, bool favouritesOnly, bool ownOnly = false) {
        auto maxId = idField(r.field("MaxID"));
        auto minId = idField(r.field("MinID"));
        auto pull = idField(r.field("PullCount"));
        const std::int64_t count = std::min<std::int64_t>(pull && *pull > 0 ? *pull : kDefaultPullCount, kMaxPullCount);
        auto typeId = idField(r.field("LiveTypeID"));
        const bool sharedOnly = r.field("IsShared") == "true";
        auto all = school_.broadcasts();
        std::sort(all.begin(), all.end(), [](const auto& x, const auto& y) { return x.liveId > y.liveId; });
        Value lives = Value::array();
        for (const auto& b : all) {
            // The loop stops once the page is full, after at most `count` records.
            if (std::int64_t(lives.count()) >= count) break;
            if (minId && !(b.liveId < *minId)) continue;
            if (!minId && maxId && *maxId > 0 && !(b.liveId > *maxId)) continue;
            if (favouritesOnly && !favorites_[b.liveId].count(a.userId)) continue;
            if (ownOnly && b.ownerId != a.userId) continue;
            if (!favouritesOnly && !ownOnly && typeId && typeOf(b.liveId) != *typeId) continue;
            if (!favouritesOnly && !ownOnly && sharedOnly && !sharedOnDiscover(b.liveId)) continue;
            lives.append(record(b, a.userId));
        }
        Value reply = ok();
        reply.set("Lives", lives);
        return reply;
    }

    // Groups default to {11}. Class names are known only for 11 and 12, and any other id gets the
    // generic name.
    Value record(const Broadcast& b, std::int64_t user) {
        Value owner = school_.userInfo(b.ownerId);
        Value groups = Value::array();
        auto chosen = groups_.find(b.liveId);
        const std::vector<std::int64_t> ids = chosen != groups_.end() ? chosen->second : std::vector<std::int64_t>{11};
        for (auto id : ids)
            groups.append(Value::dictionary({{"UserGroupID", Value(id)},
                                             {"Name", Value(id == 11   ? "一年级一班"
                                                            : id == 12 ? "一年级二班"
                                                                       : "班级")}}));
        const std::int64_t type = typeOf(b.liveId);
        return Value::dictionary({
            {"LiveID", Value(b.liveId)},
            {"Title", Value(b.title)},
            {"BeginTime", Value(b.beginTime)},
            {"EndTime", Value(b.endTime)},
            {"User", Value::dictionary({{"UserID", Value(b.ownerId)},
                                        {"DisplayName", owner.get("DisplayName")},
                                        {"HeadURL", owner.get("HeadURL")}})},
            {"CoverURL", Value("/Upload/Head/" + coverOf(b.liveId))},
            {"PlayCount", Value(plays_[b.liveId])},
            {"FavoriteCount", Value(std::int64_t(favorites_[b.liveId].size()))},
            {"PraiseCount", Value(std::int64_t(praises_[b.liveId].size()))},
            {"PublicShareCount", Value(publicShares_[b.liveId])},
            {"PublicSharePlayCount", Value(publicShares_[b.liveId] * 3)},
            {"IsFavorite", Value(favorites_[b.liveId].count(user) > 0)},
            {"IsPraise", Value(praises_[b.liveId].count(user) > 0)},
            {"IsShared", Value(sharedOnDiscover(b.liveId))},
            {"IsPublicShareEnable", Value(!publicShareEnabled_.count(b.liveId) || publicShareEnabled_.at(b.liveId))},
            {"LiveType", Value::dictionary({{"LiveTypeID", Value(type)}, {"Name", Value(kLiveTypes[type - 1].name)}})},
            {"UserGroups", groups},
        });
    }

    // The database change comes first, and the in-memory sets change only if it succeeds. Adding
    // twice or removing an absent mark still answers ok.
    Value toggle(std::int64_t liveId, int kind, std::int64_t user, bool on) {
        const bool kept =
            on ? db_->executeUpdate("INSERT OR IGNORE INTO live_marks(LiveID, UserID, Kind) VALUES(?,?,?)",
                                    {Value(liveId), Value(user), Value(kind)})
               : db_->executeUpdate("DELETE FROM live_marks WHERE LiveID = ? AND UserID = ? AND Kind = ?",
                                    {Value(liveId), Value(user), Value(kind)});
        if (!kept) return refused(500, "操作失败，请稍后再试");
        auto& users = (kind == kPraise ? praises_ : favorites_)[liveId];
        if (on)
            users.insert(user);
        else
            users.erase(user);
        return ok();
    }

    Value likers(const std::set<std::int64_t>& favourites, const std::set<std::int64_t>& praises) {
        // Both lists are resolved to named users by School.
        auto users = [this](const std::set<std::int64_t>& ids) { return school_.namedUsers(ids); };
        Value reply = ok();
        reply.set("FavoriteUsers", users(favourites));
        reply.set("PraiseUsers", users(praises));
        return reply;
    }

    static Value pointRecord(std::int64_t pointId, const Point& p) {
        return Value::dictionary({{"LiveFavoritePointID", Value(pointId)}, {"Time", Value(p.time)}});
    }

    School& school_;
    // Guards `db_` and every map below across concurrent requests; answer() holds it for the whole
    // call.
    std::mutex m_;
    std::unique_ptr<platform::Database> db_;  // nullptr: nothing is answered but a failure
    // Loaded at start, written through: what the database holds.
    std::map<std::int64_t, std::set<std::int64_t>> favorites_, praises_;
    // plays_ and publicShares_ hold counts by LiveID, with absence meaning zero.
    std::map<std::int64_t, std::int64_t> plays_, publicShares_;
    std::map<std::int64_t, Point> points_;
    // What the form set, by LiveID (seeded broadcasts keep their fixed values).
    std::map<std::int64_t, std::int64_t> types_;
    // shared_ and publicShareEnabled_ hold the form's switches by LiveID, with seeded or default
    // values used when absent.
    std::map<std::int64_t, bool> shared_, publicShareEnabled_;
    std::map<std::int64_t, std::vector<std::int64_t>> groups_;
    // covers_ holds uploaded cover file names by LiveID. A broadcast without an entry uses its
    // drawn cover.
    std::map<std::int64_t, std::string> covers_;
};

}  // namespace

// The group's constructor opens, seeds and loads its data and writes any missing covers, so it
// does all of that here.
std::unique_ptr<EndpointGroup> makeLiveEndpoints(School& school) { return std::make_unique<LiveEndpoints>(school); }

}  // namespace testbed
