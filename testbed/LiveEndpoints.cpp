#include "testbed/LiveEndpoints.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <mutex>
#include <set>

#include "platform/foundation/Sandbox.h"
#include "testbed/AppServer.h"
#include "testbed/Images.h"
#include "testbed/LocalTime.h"

namespace testbed {

using platform::Value;

namespace {

constexpr int kDefaultPullCount = 20;
constexpr int kMaxPullCount = 100;

struct LiveType {
    std::int64_t id;
    const char* name;
};
const LiveType kLiveTypes[] = {{1, "校园活动"}, {2, "课堂直播"}};
std::int64_t typeOf(std::int64_t liveId) { return liveId == 150 || liveId == 1002 || liveId == 1005 ? 1 : 2; }
// Offered on the discover tab.
bool sharedOnDiscover(std::int64_t liveId) { return liveId == 150 || liveId == 1001 || liveId == 1002; }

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

Value ok() { return Value::dictionary({{"ResultCode", Value(200)}}); }
Value refused(int code, const char* message) {
    return Value::dictionary({{"ResultCode", Value(code)}, {"Message", Value(message)}});
}

class LiveEndpoints : public EndpointGroup {
public:
    explicit LiveEndpoints(School& school) : school_(school) {
        // One broadcast that starts later, owned by the first teacher.
        Broadcast later;
        later.liveId = 1005;
        later.title = "期末汇报演出";
        later.ownerId = 1001;
        later.beginTime = localTextIn(2 * 3600);
        later.endTime = localTextIn(4 * 3600);
        later.token = "c2e9a4f07b3d6158e0a9c4f27b1d3e65";
        school_.addBroadcast(later);
        for (const auto& b : school_.broadcasts()) writeCover(b.liveId);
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
                "PostGetFavoritePraiseUserList",
                "PostPublicShareSuccess",
                "LiveApi/Device/Remove",
                "LiveApi/Device/Complete"};
    }

    Value answer(std::string_view endpoint, const EndpointCall& call) override {
        Value failure;
        auto account = call.signedIn(failure);
        if (!account) return failure;
        const ReceivedRequest& r = call.request;
        const std::string e(endpoint);
        std::lock_guard lock(m_);
        if (e == "LiveApi/Client/GetLiveTypeList") return liveTypes();
        if (e == "LiveApi/Client/GetList" || e == "LiveApi/Client/GetFavoriteList")
            return page(r, *account, e == "LiveApi/Client/GetFavoriteList");
        if (e == "LiveApi/Client/GetMyList") return page(r, *account, false, true);
        if (e == "PostGetFavoritePraiseUserList" || e == "PostPublicShareSuccess") {
            auto postId = idField(r.field("PostID"));
            if (!postId) return refused(1004, "帖子不存在");
            if (e == "PostPublicShareSuccess") {
                ++postShares_[*postId];
                return ok();
            }
            return likers(postFavorites_[*postId], postPraises_[*postId]);
        }
        if (e == "LiveApi/Client/RemoveFavoritePoint") {
            auto pointId = idField(r.field("LiveFavoritePointID"));
            auto it = pointId ? points_.find(*pointId) : points_.end();
            if (it == points_.end() || it->second.userId != account->userId) return refused(1004, "标签不存在");
            points_.erase(it);
            return ok();
        }
        auto liveId = idField(r.field("LiveID"));
        auto broadcast = liveId ? school_.broadcast(*liveId) : std::nullopt;
        if (!broadcast) return refused(1004, "直播不存在");
        const std::int64_t id = broadcast->liveId, user = account->userId;
        if (e == "LiveApi/Client/GetDetails") {
            ++plays_[id];
            Value reply = ok();
            reply.set("Live", record(*broadcast, user));
            return reply;
        }
        if (e == "LiveApi/Client/AddFavorite") return toggle(favorites_[id], user, true);
        if (e == "LiveApi/Client/RemoveFavorite") return toggle(favorites_[id], user, false);
        if (e == "LiveApi/Client/AddPraise") return toggle(praises_[id], user, true);
        if (e == "LiveApi/Client/RemovePraise") return toggle(praises_[id], user, false);
        if (e == "LiveApi/Client/Share") {
            const std::string groups = r.field("UserGroupIDs");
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
            const std::int64_t pointId = nextPointId_++;
            points_[pointId] = Point{id, user, *time};
            Value reply = ok();
            reply.set("FavoritePoint", pointRecord(pointId, points_[pointId]));
            return reply;
        }
        if (e == "LiveApi/Client/GetFavoritePraiseUserList") return likers(favorites_[id], praises_[id]);
        if (e == "LiveApi/Client/PublicShareSuccess") {
            ++publicShares_[id];
            return ok();
        }
        if (broadcast->ownerId != user) return refused(1003, "只能操作自己的直播");
        if (e == "LiveApi/Device/Remove") {
            school_.removeBroadcast(id);
            return ok();
        }
        if (e == "LiveApi/Device/Complete") {
            if (!broadcast->running()) return refused(1006, "直播已结束");
            school_.setBroadcastEnd(id, localNow());
            return ok();
        }
        return refused(404, "unknown");
    }

private:
    struct Point {
        std::int64_t liveId, userId, time;
    };

    void writeCover(std::int64_t liveId) {
        const std::string path = platform::sandbox::join(school_.headDir(), coverFile(liveId));
        if (platform::sandbox::fileExists(path)) return;
        const std::uint8_t shade = std::uint8_t(40 + (liveId * 37) % 160);
        platform::sandbox::writeFileAtomically(path, images::avatarPng(180, shade, 120, std::uint8_t(220 - shade / 2)));
    }
    static std::string coverFile(std::int64_t liveId) { return "live_cover_" + std::to_string(liveId) + ".png"; }

    Value liveTypes() {
        Value types = Value::array();
        auto all = school_.broadcasts();
        for (const auto& t : kLiveTypes) {
            std::int64_t count = 0;
            for (const auto& b : all) count += typeOf(b.liveId) == t.id;
            types.append(Value::dictionary({{"LiveTypeID", Value(t.id)},
                                            {"Name", Value(t.name)},
                                            {"ImageURL", Value("/Upload/Head/" + coverFile(all.empty() ? 150 : all.front().liveId))},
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

    Value record(const Broadcast& b, std::int64_t user) {
        Value owner = school_.userInfo(b.ownerId);
        Value groups = Value::array();
        groups.append(Value::dictionary({{"UserGroupID", Value(std::int64_t(11))}, {"Name", Value("一年级一班")}}));
        const std::int64_t type = typeOf(b.liveId);
        return Value::dictionary({
            {"LiveID", Value(b.liveId)},
            {"Title", Value(b.title)},
            {"BeginTime", Value(b.beginTime)},
            {"EndTime", Value(b.endTime)},
            {"User", Value::dictionary({{"UserID", Value(b.ownerId)},
                                        {"DisplayName", owner.get("DisplayName")},
                                        {"HeadURL", owner.get("HeadURL")}})},
            {"CoverURL", Value("/Upload/Head/" + coverFile(b.liveId))},
            {"PlayCount", Value(plays_[b.liveId])},
            {"FavoriteCount", Value(std::int64_t(favorites_[b.liveId].size()))},
            {"PraiseCount", Value(std::int64_t(praises_[b.liveId].size()))},
            {"PublicShareCount", Value(publicShares_[b.liveId])},
            {"PublicSharePlayCount", Value(publicShares_[b.liveId] * 3)},
            {"IsFavorite", Value(favorites_[b.liveId].count(user) > 0)},
            {"IsPraise", Value(praises_[b.liveId].count(user) > 0)},
            {"IsShared", Value(sharedOnDiscover(b.liveId))},
            {"IsPublicShareEnable", Value(true)},
            {"LiveType", Value::dictionary({{"LiveTypeID", Value(type)}, {"Name", Value(kLiveTypes[type - 1].name)}})},
            {"UserGroups", groups},
        });
    }

    Value toggle(std::set<std::int64_t>& users, std::int64_t user, bool on) {
        if (on)
            users.insert(user);
        else
            users.erase(user);
        return ok();
    }

    Value likers(const std::set<std::int64_t>& favourites, const std::set<std::int64_t>& praises) {
        auto users = [this](const std::set<std::int64_t>& ids) {
            Value list = Value::array();
            for (auto userId : ids) {
                Value info = school_.userInfo(userId);
                if (!info.isAbsent())
                    list.append(Value::dictionary({{"UserID", Value(userId)}, {"DisplayName", info.get("DisplayName")}}));
            }
            return list;
        };
        Value reply = ok();
        reply.set("FavoriteUsers", users(favourites));
        reply.set("PraiseUsers", users(praises));
        return reply;
    }

    static Value pointRecord(std::int64_t pointId, const Point& p) {
        return Value::dictionary({{"LiveFavoritePointID", Value(pointId)}, {"Time", Value(p.time)}});
    }

    School& school_;
    std::mutex m_;
    std::map<std::int64_t, std::set<std::int64_t>> favorites_, praises_, postFavorites_, postPraises_;
    std::map<std::int64_t, std::int64_t> plays_, publicShares_, postShares_;
    std::map<std::int64_t, Point> points_;
    std::int64_t nextPointId_ = 1;
};

}  // namespace

std::unique_ptr<EndpointGroup> makeLiveEndpoints(School& school) { return std::make_unique<LiveEndpoints>(school); }

}  // namespace testbed
