#include "testbed/PostsGroup.h"

#include <algorithm>
#include <cstdio>
#include <charconv>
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

constexpr int kFailed = 300;
constexpr int kNotFound = 404;
constexpr std::size_t kMaxPull = 100;
constexpr std::size_t kMaxPictures = 9;
constexpr std::size_t kMaxText = 20000;

struct Picture {
    std::uint64_t id = 0;
    std::string url;
    double width = 0, height = 0;
};

struct Entry {
    std::uint64_t id = 0, parent = 0;  // parent: 0 for a post, else the post of a review
    std::int64_t author = 0;
    std::string title, content, created, videoInfo;
    std::vector<Picture> pictures;
    std::vector<std::int64_t> groups;
    std::set<std::int64_t> praisers, favoriters;
    std::int64_t views = 0;
};

std::optional<std::uint64_t> parseU64(std::string_view s) {
    std::uint64_t v = 0;
    if (s.empty()) return std::nullopt;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

std::vector<std::int64_t> parseIds(std::string_view s) {
    std::vector<std::int64_t> out;
    std::size_t pos = 0;
    while (pos <= s.size()) {
        auto comma = s.find(',', pos);
        if (comma == std::string_view::npos) comma = s.size();
        if (auto v = parseU64(s.substr(pos, comma - pos)); v && *v < (1ull << 62)) out.push_back(std::int64_t(*v));
        pos = comma + 1;
    }
    return out;
}

class PostsGroup : public EndpointGroup {
public:
    explicit PostsGroup(School& school) : school_(school) {}

    std::string_view id() const override { return "posts"; }
    std::vector<std::string> names() const override {
        return {"PostList",         "PostReviewList",    "PostDetails",       "PostAdd",
                "PostEdit",         "PostReviewAdd",     "PostReviewEdit",    "PostRemove",
                "PostReviewRemove", "PostAddPraise",     "PostRemovePraise",  "PostAddFavorite",
                "PostRemoveFavorite", "PostMyList",      "PostGetFavoriteList",
                "UserGroupListWithLastPost"};
    }

    Value answer(std::string_view endpoint, const EndpointCall& call) override {
        Value failure;
        auto me = call.signedIn(failure);
        if (!me) return failure;
        std::lock_guard lock(m_);
        seed();
        const auto& r = call.request;
        const std::string e(endpoint);
        if (e == "PostList") return list(r, *me);
        // Own works: the posts the account wrote; favourites: those it marked.
        if (e == "PostMyList" || e == "PostGetFavoriteList") return list(r, *me, e == "PostMyList" ? Mine : Favourites);
        if (e == "UserGroupListWithLastPost") return groupsWithLastPost(*me);
        if (e == "PostReviewList") return reviews(r, *me);
        if (e == "PostDetails") {
            auto* p = find(r.field("PostID"), false);
            if (!p) return resultReply(kNotFound, "该帖子已被删除");
            ++p->views;
            Value v = resultReply(200);
            v.set("Post", record(*p, *me));
            return v;
        }
        if (e == "PostAdd" || e == "PostReviewAdd") return add(call, *me, e == "PostReviewAdd");
        if (e == "PostEdit" || e == "PostReviewEdit") return edit(call, *me, e == "PostReviewEdit");
        if (e == "PostRemove" || e == "PostReviewRemove") {
            auto* p = find(r.field("PostID"), e == "PostReviewRemove");
            if (!p) return resultReply(kNotFound, "该帖子已被删除");
            const std::int64_t postAuthor = p->parent ? entries_[p->parent].author : p->author;
            if (me->userId != p->author && me->userId != postAuthor) return resultReply(kFailed, "没有删除权限");
            const std::uint64_t id = p->id;
            std::erase_if(entries_, [id](const auto& kv) { return kv.first == id || kv.second.parent == id; });
            return resultReply(200);
        }
        const bool praise = e.find("Praise") != std::string::npos;
        const bool adding = e.starts_with("PostAdd");
        auto* p = find(r.field("PostID"), false);
        if (!p) return resultReply(kNotFound, "该帖子已被删除");
        auto& who = praise ? p->praisers : p->favoriters;
        if (adding) who.insert(me->userId);
        else who.erase(me->userId);
        return resultReply(200);
    }

private:
    Entry* find(const std::string& idText, bool review) {
        auto id = parseU64(idText);
        if (!id) return nullptr;
        auto it = entries_.find(*id);
        if (it == entries_.end() || (it->second.parent != 0) != review) return nullptr;
        return &it->second;
    }

    bool canSee(const Entry& post, const Account& a) {
        if (a.rosterTypeId == 3) return true;
        const Value groups = school_.userGroups(a);
        for (std::size_t i = 0; i < groups.count(); ++i)
            if (std::find(post.groups.begin(), post.groups.end(), groups.at(i).get("UserGroupID").int64Value()) !=
                post.groups.end())
                return true;
        return false;
    }

    Value record(const Entry& p, const Account& me) {
        Value user = Value::dictionary();
        if (auto a = school_.account(p.author))
            user = Value::dictionary({{"UserID", Value(a->userId)},
                                      {"DisplayName", Value(a->displayName)},
                                      {"HeadURL", Value(a->headUrl)}});
        Value images = Value::array();
        for (const auto& pic : p.pictures)
            images.append(Value::dictionary({{"PostImageID", Value(pic.id)},
                                             {"ThumbURL", Value(pic.url)},
                                             {"URL", Value(pic.url)},
                                             {"ThumbWidth", Value(pic.width)},
                                             {"ThumbHeight", Value(pic.height)},
                                             {"ImageWidth", Value(pic.width)},
                                             {"ImageHeight", Value(pic.height)}}));
        Value groups = Value::array();
        for (auto g : p.groups) groups.append(Value::dictionary({{"UserGroupID", Value(g)}, {"Name", Value(groupName(g))}}));
        std::int64_t reviews = 0;
        for (const auto& [id, e] : entries_) reviews += e.parent == p.id;
        return Value::dictionary({{"PostID", Value(p.id)},
                                  {"Title", Value(p.title)},
                                  {"Content", Value(p.content)},
                                  {"User", user},
                                  {"CreationDate", Value(p.created)},
                                  {"ReviewCount", Value(reviews)},
                                  {"PraiseCount", Value(std::int64_t(p.praisers.size()))},
                                  {"FavoriteCount", Value(std::int64_t(p.favoriters.size()))},
                                  {"IsPraise", Value(p.praisers.count(me.userId) != 0)},
                                  {"IsFavorite", Value(p.favoriters.count(me.userId) != 0)},
                                  {"ViewCount", Value(p.views)},
                                  {"PublicShareCount", Value(0)},
                                  {"PublicShareViewCount", Value(0)},
                                  {"ImageCount", Value(std::int64_t(p.pictures.size()))},
                                  {"Images", images},
                                  {"VideoInfo", Value(p.videoInfo)},
                                  {"UserGroups", groups}})
            .deepMutableCopy();
    }

    std::string groupName(std::int64_t id) {
        auto it = groupNames_.find(id);
        return it == groupNames_.end() ? std::string() : it->second;
    }

    std::size_t pullCount(const ReceivedRequest& r, std::size_t fallback) {
        auto n = parseU64(r.field("PullCount"));
        return std::clamp<std::size_t>(n ? std::size_t(*n) : fallback, 1, kMaxPull);
    }

    enum Selection { Visible, Mine, Favourites };

    // Posts newest first: MaxID > 0 the posts just above it, MinID those below.
    Value list(const ReceivedRequest& r, const Account& me, Selection which = Visible) {
        const std::size_t n = pullCount(r, 30);
        const auto group = parseU64(r.field("UserGroupID"));
        std::vector<const Entry*> all;
        for (const auto& [id, e] : entries_) {
            if (e.parent || !canSee(e, me)) continue;
            if (which == Mine && e.author != me.userId) continue;
            if (which == Favourites && !e.favoriters.count(me.userId)) continue;
            if (group && *group && std::find(e.groups.begin(), e.groups.end(), std::int64_t(*group)) == e.groups.end())
                continue;
            all.push_back(&e);
        }
        std::vector<const Entry*> page;
        const auto maxId = parseU64(r.field("MaxID")).value_or(0);
        const auto minId = parseU64(r.field("MinID"));
        if (minId && r.hasField("MinID")) {
            for (auto it = all.rbegin(); it != all.rend() && page.size() < n; ++it)
                if ((*it)->id < *minId) page.push_back(*it);
        } else if (maxId > 0) {
            for (const auto* e : all)
                if (e->id > maxId && page.size() < n) page.push_back(e);
            std::reverse(page.begin(), page.end());
        } else {
            for (auto it = all.rbegin(); it != all.rend() && page.size() < n; ++it) page.push_back(*it);
        }
        Value posts = Value::array();
        for (const auto* e : page) posts.append(record(*e, me));
        Value v = resultReply(200);
        v.set("Posts", posts);
        return v;
    }

    // The account's classes, each with its number of posts and its newest post
    // (an empty record when it has none).
    Value groupsWithLastPost(const Account& me) {
        const Value groups = school_.userGroups(me);
        Value out = Value::array();
        for (std::size_t i = 0; i < groups.count(); ++i) {
            const std::int64_t id = groups.at(i).get("UserGroupID").int64Value();
            std::int64_t count = 0;
            const Entry* newest = nullptr;
            for (const auto& [postId, e] : entries_) {
                if (e.parent || std::find(e.groups.begin(), e.groups.end(), id) == e.groups.end()) continue;
                ++count;
                newest = &e;
            }
            out.append(Value::dictionary({{"UserGroupID", Value(id)},
                                          {"Name", groups.at(i).get("Name")},
                                          {"PostCount", Value(count)},
                                          {"Post", newest ? record(*newest, me) : Value::dictionary()}}));
        }
        Value v = resultReply(200);
        v.set("UserGroups", out);
        return v;
    }

    // Reviews oldest first: MaxID the reviews after it, MinID those before it.
    Value reviews(const ReceivedRequest& r, const Account& me) {
        const std::size_t n = pullCount(r, 20);
        auto* post = find(r.field("ParentID"), false);
        if (!post) return resultReply(kNotFound, "该帖子已被删除");
        std::vector<const Entry*> all;
        for (const auto& [id, e] : entries_)
            if (e.parent == post->id) all.push_back(&e);
        std::vector<const Entry*> page;
        const auto minId = parseU64(r.field("MinID"));
        if (minId && r.hasField("MinID")) {
            for (auto it = all.rbegin(); it != all.rend() && page.size() < n; ++it)
                if ((*it)->id < *minId) page.push_back(*it);
            std::reverse(page.begin(), page.end());
        } else {
            const auto maxId = parseU64(r.field("MaxID")).value_or(0);
            for (const auto* e : all)
                if (e->id > maxId && page.size() < n) page.push_back(e);
        }
        Value posts = Value::array();
        for (const auto* e : page) posts.append(record(*e, me));
        Value v = resultReply(200);
        v.set("Posts", posts);
        return v;
    }

    // Picture parts ("post" or "comment") stored as files the server names.
    std::optional<std::vector<Picture>> storePictures(const EndpointCall& call, const char* partName) {
        std::vector<Picture> out;
        for (const auto& part : call.parts) {
            if (part.name != partName || part.fileName.empty()) continue;
            const std::string kind = images::kindOf(part.bytes);
            if (kind.empty() || out.size() >= kMaxPictures) return std::nullopt;
            out.push_back(storePicture(part.bytes, kind, 0, 0));
        }
        return out;
    }

    Picture storePicture(const std::string& bytes, const std::string& kind, double w, double h) {
        Picture pic;
        pic.id = nextPictureId_++;
        const std::string file = "post_" + std::to_string(pic.id) + "." + kind;
        platform::sandbox::writeFileAtomically(platform::sandbox::join(school_.headDir(), file), bytes);
        // The server's picture folder is served as /Upload/Head.
        pic.url = "/Upload/Head/" + file;
        pic.width = w ? w : 480;
        pic.height = h ? h : 480;
        return pic;
    }

    Value add(const EndpointCall& call, const Account& me, bool review) {
        const auto& r = call.request;
        if (r.field("Title").size() > kMaxText || r.field("Content").size() > kMaxText)
            return resultReply(kFailed, "内容过长");
        Entry e;
        if (review) {
            auto* post = find(r.field("ParentID"), false);
            if (!post) return resultReply(kNotFound, "该帖子已被删除");
            e.parent = post->id;
            e.groups = post->groups;
        } else {
            e.groups = parseIds(r.field("UserGroupIDs"));
            if (e.groups.empty()) return resultReply(kFailed, "请选择班级");
            e.videoInfo = r.field("VideoInfo");
        }
        auto pictures = storePictures(call, review ? "comment" : "post");
        if (!pictures) return resultReply(kFailed, "图片格式错误");
        e.pictures = std::move(*pictures);
        e.id = nextId_++;
        e.author = me.userId;
        e.title = r.field("Title");
        e.content = r.field("Content");
        e.created = localNow();
        entries_[e.id] = e;
        Value v = resultReply(200);
        v.set("Post", record(entries_[e.id], me));
        return v;
    }

    Value edit(const EndpointCall& call, const Account& me, bool review) {
        const auto& r = call.request;
        auto* p = find(r.field("PostID"), review);
        if (!p) return resultReply(kNotFound, "该帖子已被删除");
        if (p->author != me.userId) return resultReply(kFailed, "没有编辑权限");
        auto pictures = storePictures(call, review ? "comment" : "post");
        if (!pictures) return resultReply(kFailed, "图片格式错误");
        p->title = r.field("Title");
        p->content = r.field("Content");
        if (!review) {
            p->groups = parseIds(r.field("UserGroupIDs"));
            p->videoInfo = r.field("VideoInfo");
            for (auto id : parseIds(r.field("RemovedImageIDs")))
                std::erase_if(p->pictures, [id](const Picture& pic) { return pic.id == std::uint64_t(id); });
        }
        for (auto& pic : *pictures)
            if (p->pictures.size() < kMaxPictures) p->pictures.push_back(pic);
        Value v = resultReply(200);
        v.set("Post", record(*p, me));
        return v;
    }

    void seed() {
        if (seeded_) return;
        seeded_ = true;
        auto teacher = school_.accountByName("teacher");
        auto parent = school_.accountByName("parent");
        if (!teacher) return;
        const Value groups = school_.userGroups(*teacher);
        std::vector<std::int64_t> ids;
        for (std::size_t i = 0; i < groups.count(); ++i) {
            const auto id = groups.at(i).get("UserGroupID").int64Value();
            ids.push_back(id);
            groupNames_[id] = groups.at(i).get("Name").isString() ? groups.at(i).get("Name").string() : "";
        }
        if (parent) {
            const Value pg = school_.userGroups(*parent);
            for (std::size_t i = 0; i < pg.count(); ++i)
                groupNames_[pg.at(i).get("UserGroupID").int64Value()] = pg.at(i).get("Name").string();
        }
        if (ids.empty()) return;
        auto make = [&](std::int64_t author, std::uint64_t parentId, std::string title, std::string content,
                        std::string when) -> Entry& {
            Entry e;
            e.id = nextId_++;
            e.parent = parentId;
            e.author = author;
            e.title = std::move(title);
            e.content = std::move(content);
            e.created = std::move(when);
            e.groups = ids;
            return entries_[e.id] = std::move(e);
        };
        const std::uint8_t colours[][3] = {{232, 120, 90}, {90, 160, 220}, {120, 190, 110}, {230, 190, 80}};
        Entry& outing = make(teacher->userId, 0, "[通知]春游安排", "下周三春游，请家长准备午餐和水。/微笑",
                             "2026-12-12 09:30:00");
        for (int i = 0; i < 3; ++i)
            outing.pictures.push_back(storePicture(
                images::avatarPng(240, colours[i][0], colours[i][1], colours[i][2]), "png", 240, 240));
        if (parent) {
            outing.praisers.insert(parent->userId);
            make(parent->userId, outing.id, "Re", "收到，谢谢老师！/鼓掌", "2026-12-12 10:02:00");
            Entry& withPicture = make(parent->userId, outing.id, "Re", "孩子准备好了", "2026-12-12 10:15:00");
            withPicture.pictures.push_back(storePicture(
                images::avatarPng(240, colours[3][0], colours[3][1], colours[3][2]), "png", 240, 240));
        }
        make(teacher->userId, outing.id, "Re", "请大家八点前到校。", "2026-12-12 11:00:00");
        Entry& video = make(teacher->userId, 0, "[开心]运动会视频", "运动会精彩瞬间", "2026-12-13 08:00:00");
        const Picture cover = storePicture(images::avatarPng(320, 60, 60, 60), "png", 320, 240);
        video.videoInfo = "0;320.000000;240.000000;" + cover.url + ";1048576;12;0;/Upload/Video/demo.mp4";
        make(teacher->userId, 0, "[作业]语文作业", "背诵第三课。", "2026-12-13 09:00:00");
        // By the class's second teacher, so that the first one's own works stay the three above.
        if (auto second = school_.accountByName("teacher2")) seedHistory(*second, ids);
    }

    // Older posts of the first class, below the ids of the posts above: enough
    // for the latest list (30 a page) and the class's posts (20 a page) to page.
    void seedHistory(const Account& teacher, const std::vector<std::int64_t>& ids) {
        static const char* const kTopics[] = {"[通知]班级简报", "[作业]数学练习", "[活动]读书分享", "[提醒]安全教育",
                                              "[作业]英语听写"};
        std::uint64_t id = kFirstHistoryId;
        for (int i = 0; i < kHistoryPosts; ++i) {
            Entry e;
            e.id = id++;
            e.author = teacher.userId;
            e.title = std::string(kTopics[i % 5]) + "第" + std::to_string(i + 1) + "期";
            e.content = "本期内容见附件，请家长查收。";
            const int day = 1 + i * 28 / kHistoryPosts;
            char when[32];
            std::snprintf(when, sizeof when, "2026-11-%02d %02d:%02d:00", day, 8 + i % 10, (i * 7) % 60);
            e.created = when;
            e.groups = {ids[0]};
            entries_[e.id] = std::move(e);
        }
    }

    static constexpr std::uint64_t kFirstHistoryId = 501;
    static constexpr int kHistoryPosts = 45;

    School& school_;
    std::mutex m_;
    bool seeded_ = false;
    std::map<std::uint64_t, Entry> entries_;
    std::map<std::int64_t, std::string> groupNames_;
    std::uint64_t nextId_ = 1001;
    std::uint64_t nextPictureId_ = 1;
};

}  // namespace

std::unique_ptr<EndpointGroup> makePostsGroup(School& school) { return std::make_unique<PostsGroup>(school); }

}  // namespace testbed
