/*
 * Answers the class posts endpoints: posts, their reviews, pictures, likes and favourites. All
 * posts and reviews live in one id-ordered map that mirrors four database tables; the constructor
 * opens the database, makes the tables (seeding demo posts when they are new) and loads them, and
 * on any failure drops the database so every call is answered with a failure. answer checks the
 * sign-in, takes the mutex and dispatches by endpoint name. Each change is written to the tables
 * first and reaches the map only after the write succeeds, so a failed write leaves memory as it
 * was.
 */
#include "testbed/PostsGroup.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "platform/foundation/Database.h"
#include "platform/foundation/Sandbox.h"
#include "testbed/AppServer.h"
#include "testbed/Images.h"
#include "testbed/LocalTime.h"
#include "testbed/Tables.h"

namespace testbed {

using platform::Value;

namespace {

// Result codes of the replies besides 200.
constexpr int kFailed = 300;
constexpr int kNotFound = 404;
constexpr int kLikersGone = 1004;
// Upper bound of PullCount; pullCount also raises 0 to 1.
constexpr std::size_t kMaxPull = 100;
// Pictures kept per post or review; storePictures refuses more, edit drops the extra ones.
constexpr std::size_t kMaxPictures = 9;
// Limit in bytes on Title and Content, checked only when adding.
constexpr std::size_t kMaxText = 20000;

struct Picture {
    std::uint64_t id = 0;
    std::string url;
    double width = 0, height = 0;
};

// A post or a review in memory; id order doubles as time order, since ids come from a growing
// serial.
struct Entry {
    std::uint64_t id = 0, parent = 0;  // parent: 0 for a post, else the post of a review
    std::int64_t author = 0;
    std::string title, content, created, videoInfo;
    std::vector<Picture> pictures;
    std::vector<std::int64_t> groups;
    std::set<std::int64_t> praisers, favoriters;
    std::int64_t views = 0, publicShares = 0;
};

// Only a whole unsigned decimal is accepted: "12a", "-1", "" and values above the 64-bit range
// give nullopt.
std::optional<std::uint64_t> parseU64(std::string_view s) {
    std::uint64_t v = 0;
    if (s.empty()) return std::nullopt;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// Splits on commas and keeps each piece that parses and is below 2^62, so it fits std::int64_t;
// "3,,x,5" gives {3, 5} and "" gives nothing.
std::vector<std::int64_t> parseIds(std::string_view s) {
    std::vector<std::int64_t> out;
    std::size_t pos = 0;
    // The <= lets the last piece after the final comma (or the whole string when there is no
    // comma) be read.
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
    // ready needs the database opened, the tables ensured (seed runs when they are made) and load
    // to succeed; otherwise db_ is reset and the map emptied, and answer replies with a failure
    // from then on.
    explicit PostsGroup(School& school) : school_(school) {
        std::string why;
        db_ = school_.openDatabase(&why);
        const bool ready = db_ &&
                           tables::ensure(
                               *db_, "posts", kSchema, [this] { return seed(); }, &why) &&
                           load();
        if (!ready) {
            std::fprintf(stderr, "testbed: the class posts are not kept: %s\n",
                         why.empty() ? db_->lastErrorMessage().c_str() : why.c_str());
            db_.reset();
            entries_.clear();
        }
        // Runs even when the database failed, so group names still come from the accounts.
        readGroupNames();
    }

    std::string_view id() const override { return "posts"; }
    std::vector<std::string> names() const override {
        return {"PostList",
                "PostReviewList",
                "PostDetails",
                "PostAdd",
                "PostEdit",
                "PostReviewAdd",
                "PostReviewEdit",
                "PostRemove",
                "PostReviewRemove",
                "PostAddPraise",
                "PostRemovePraise",
                "PostAddFavorite",
                "PostRemoveFavorite",
                "PostMyList",
                "PostGetFavoriteList",
                "UserGroupListWithLastPost",
                "PostGetFavoritePraiseUserList",
                "PostPublicShareSuccess"};
    }

    // Each call is served while holding m_, so the map and the database are never touched by two
    // calls at once.
    Value answer(std::string_view endpoint, const EndpointCall& call) override {
        Value failure;
        // Without a signed-in account the reply signedIn put into failure is returned, before the
        // lock is taken.
        auto me = call.signedIn(failure);
        if (!me) return failure;
        std::lock_guard lock(m_);
        if (!db_) return resultReply(kFailed, "服务器错误，请稍后再试");
        const auto& r = call.request;
        const std::string e(endpoint);
        if (e == "PostList") return list(r, *me);
        // Own works: the posts the account wrote; favourites: those it marked.
        if (e == "PostMyList" || e == "PostGetFavoriteList") return list(r, *me, e == "PostMyList" ? Mine : Favourites);
        if (e == "UserGroupListWithLastPost") return groupsWithLastPost(*me);
        if (e == "PostReviewList") return reviews(r, *me);
        if (e == "PostGetFavoritePraiseUserList") {
            auto* p = find(r.field("PostID"), false);
            if (!p) return resultReply(kLikersGone, "帖子不存在");
            return likers(*p);
        }
        // Both endpoints bump a counter: the row first, then memory only when the update
        // succeeded.
        if (e == "PostDetails" || e == "PostPublicShareSuccess") {
            auto* p = find(r.field("PostID"), false);
            if (!p)
                return e == "PostDetails" ? resultReply(kNotFound, "该帖子已被删除")
                                          : resultReply(kLikersGone, "帖子不存在");
            const char* sql = e == "PostDetails"
                                  ? "UPDATE posts SET ViewCount = ViewCount + 1 WHERE PostID = ?"
                                  : "UPDATE posts SET PublicShareCount = PublicShareCount + 1 WHERE PostID = ?";
            if (!db_->executeUpdate(sql, {Value(p->id)})) return resultReply(kFailed, "服务器错误，请稍后再试");
            if (e == "PostPublicShareSuccess") {
                ++p->publicShares;
                return resultReply(200);
            }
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
            // A review's removal is also allowed to the author of its post; for a post, postAuthor
            // is the post's own author.
            const std::int64_t postAuthor = p->parent ? entries_[p->parent].author : p->author;
            if (me->userId != p->author && me->userId != postAuthor) return resultReply(kFailed, "没有删除权限");
            const std::uint64_t id = p->id;
            if (!forget(id)) return resultReply(kFailed, "删除失败，请稍后再试");
            // Removing a post also takes its reviews out of memory, matching what forget deleted
            // from the tables.
            std::erase_if(entries_, [id](const auto& kv) { return kv.first == id || kv.second.parent == id; });
            return resultReply(200);
        }
        // Only the four mark endpoints reach here: the name holding "Praise" picks the like kind
        // and the "PostAdd" prefix picks adding over removing.
        const bool praise = e.find("Praise") != std::string::npos;
        const bool adding = e.starts_with("PostAdd");
        auto* p = find(r.field("PostID"), false);
        if (!p) return resultReply(kNotFound, "该帖子已被删除");
        // Marking twice or unmarking what was never marked still succeeds, both in the table and
        // in the set below.
        if (!mark(p->id, me->userId, praise ? kPraise : kFavourite, adding))
            return resultReply(kFailed, "操作失败，请稍后再试");
        auto& who = praise ? p->praisers : p->favoriters;
        if (adding)
            who.insert(me->userId);
        else
            who.erase(me->userId);
        return resultReply(200);
    }

private:
    // Null when the id does not parse, is unknown, or is of the wrong kind: a review's id given
    // where a post is wanted fails, and so does the reverse.
    Entry* find(const std::string& idText, bool review) {
        auto id = parseU64(idText);
        if (!id) return nullptr;
        auto it = entries_.find(*id);
        if (it == entries_.end() || (it->second.parent != 0) != review) return nullptr;
        return &it->second;
    }

    bool canSee(const Entry& post, const Account& a) {
        // Roster type 3 sees every post; any other account only sees posts sharing at least one of
        // its classes.
        if (a.rosterTypeId == 3) return true;
        const Value groups = school_.userGroups(a);
        for (std::size_t i = 0; i < groups.count(); ++i)
            if (std::find(post.groups.begin(), post.groups.end(), groups.at(i).get("UserGroupID").int64Value()) !=
                post.groups.end())
                return true;
        return false;
    }

    // The thumbnail and the full image share the same address and size; the author's User is an
    // empty dictionary when the account is not found.
    Value record(const Entry& p, const Account& me) {
        Value user = Value::dictionary();
        if (auto a = school_.account(p.author))
            user = Value::dictionary(
                {{"UserID", Value(a->userId)}, {"DisplayName", Value(a->displayName)}, {"HeadURL", Value(a->headUrl)}});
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
        for (auto g : p.groups)
            groups.append(Value::dictionary({{"UserGroupID", Value(g)}, {"Name", Value(groupName(g))}}));
        std::int64_t reviews = 0;
        // Reviews are counted by scanning every entry, so building each record costs one pass over
        // the map.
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
                                  {"PublicShareCount", Value(p.publicShares)},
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
        // A missing or unparsable PullCount gives the fallback; the result is held to 1..100, e.g.
        // 0 gives 1 and 500 gives 100.
        return std::clamp<std::size_t>(n ? std::size_t(*n) : fallback, 1, kMaxPull);
    }

    enum Selection { Visible, Mine, Favourites };

    // Posts newest first: MaxID > 0 the posts just above it, MinID those below.
    Value list(const ReceivedRequest& r, const Account& me, Selection which = Visible) {
        // all collects the visible posts in ascending id, oldest first; each branch below returns
        // at most n of them, newest first.
        const std::size_t n = pullCount(r, 30);
        const auto group = parseU64(r.field("UserGroupID"));
        std::vector<const Entry*> all;
        for (const auto& [id, e] : entries_) {
            if (e.parent || !canSee(e, me)) continue;
            if (which == Mine && e.author != me.userId) continue;
            if (which == Favourites && !e.favoriters.count(me.userId)) continue;
            // A UserGroupID of 0 or one that does not parse lists every class.
            if (group && *group && std::find(e.groups.begin(), e.groups.end(), std::int64_t(*group)) == e.groups.end())
                continue;
            all.push_back(&e);
        }
        std::vector<const Entry*> page;
        const auto maxId = parseU64(r.field("MaxID")).value_or(0);
        const auto minId = parseU64(r.field("MinID"));
        // MinID wins over MaxID: walking from the newest, it takes the n posts below MinID, e.g.
        // ids 1001..1010, MinID 1005, n 3 give 1004, 1003, 1002.
        if (minId && r.hasField("MinID")) {
            for (auto it = all.rbegin(); it != all.rend() && page.size() < n; ++it)
                if ((*it)->id < *minId) page.push_back(*it);
        } else if (maxId > 0) {
            // The n posts just above MaxID are taken oldest first and then reversed, e.g. MaxID
            // 1005, n 3 take 1006..1008 and return 1008, 1007, 1006.
            for (const auto* e : all)
                if (e->id > maxId && page.size() < n) page.push_back(e);
            std::reverse(page.begin(), page.end());
        } else {
            // With neither field set, the n newest posts.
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
                // The map runs in ascending id, so the last match is the class's newest post.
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
        // The reviews of one post, kept in ascending id, so oldest first.
        const std::size_t n = pullCount(r, 20);
        auto* post = find(r.field("ParentID"), false);
        if (!post) return resultReply(kNotFound, "该帖子已被删除");
        std::vector<const Entry*> all;
        for (const auto& [id, e] : entries_)
            if (e.parent == post->id) all.push_back(&e);
        std::vector<const Entry*> page;
        const auto minId = parseU64(r.field("MinID"));
        // Walking from the newest, it takes the n reviews below MinID and reverses them, e.g.
        // reviews 2001..2010, MinID 2006, n 3 give 2003, 2004, 2005.
        if (minId && r.hasField("MinID")) {
            for (auto it = all.rbegin(); it != all.rend() && page.size() < n; ++it)
                if ((*it)->id < *minId) page.push_back(*it);
            std::reverse(page.begin(), page.end());
        } else {
            // Without MinID, the first n reviews after MaxID; with no MaxID that means the n
            // oldest.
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
        // Only parts of the given name that carry a file name are used; one unknown image kind, or
        // a tenth picture, fails the whole call.
        std::vector<Picture> out;
        for (const auto& part : call.parts) {
            if (part.name != partName || part.fileName.empty()) continue;
            const std::string kind = images::kindOf(part.bytes);
            if (kind.empty() || out.size() >= kMaxPictures) return std::nullopt;
            auto pic = storePicture(part.bytes, kind, 0, 0);
            if (!pic) return std::nullopt;
            out.push_back(*pic);
        }
        return out;
    }

    // A picture file under a number never given before: an app's cache of an
    // earlier picture's address cannot show it in place of this one.
    std::optional<Picture> storePicture(const std::string& bytes, const std::string& kind, double w, double h) {
        // The number comes from its own "post-picture" serial, apart from the post ids, and names
        // both the file and the picture.
        const auto id = tables::nextSerial(*db_, "post-picture", 1);
        if (!id) return std::nullopt;
        Picture pic;
        pic.id = std::uint64_t(*id);
        const std::string file = "post_" + std::to_string(pic.id) + "." + kind;
        if (!platform::sandbox::writeFileAtomically(platform::sandbox::join(school_.headDir(), file), bytes))
            return std::nullopt;
        // The server's picture folder is served as /Upload/Head.
        pic.url = "/Upload/Head/" + file;
        // A size of 0, as uploads pass, is reported as 480 by 480.
        pic.width = w ? w : 480;
        pic.height = h ? h : 480;
        return pic;
    }

    Value add(const EndpointCall& call, const Account& me, bool review) {
        const auto& r = call.request;
        // Sizes are in bytes, so the 20000 limit holds fewer multi-byte characters.
        if (r.field("Title").size() > kMaxText || r.field("Content").size() > kMaxText)
            return resultReply(kFailed, "内容过长");
        Entry e;
        if (review) {
            auto* post = find(r.field("ParentID"), false);
            if (!post) return resultReply(kNotFound, "该帖子已被删除");
            e.parent = post->id;
            // A review takes its post's classes, so who may see it follows the post.
            e.groups = post->groups;
        } else {
            e.groups = parseIds(r.field("UserGroupIDs"));
            // A post needs at least one class that parsed; a video description is kept only on
            // posts.
            if (e.groups.empty()) return resultReply(kFailed, "请选择班级");
            e.videoInfo = r.field("VideoInfo");
        }
        // Pictures are stored before the id is taken, so a bad picture uses no post id.
        auto pictures = storePictures(call, review ? "comment" : "post");
        if (!pictures) return resultReply(kFailed, "图片格式错误");
        e.pictures = std::move(*pictures);
        const auto id = tables::nextSerial(*db_, "post", kFirstPostId);
        if (!id) return resultReply(kFailed, "发送失败，请稍后再试");
        e.id = std::uint64_t(*id);
        e.author = me.userId;
        e.title = r.field("Title");
        e.content = r.field("Content");
        e.created = localNow();
        // Memory gains the entry only once the row and its pictures are written.
        if (!save(e)) return resultReply(kFailed, "发送失败，请稍后再试");
        entries_[e.id] = e;
        Value v = resultReply(200);
        v.set("Post", record(entries_[e.id], me));
        return v;
    }

    Value edit(const EndpointCall& call, const Account& me, bool review) {
        const auto& r = call.request;
        auto* p = find(r.field("PostID"), review);
        if (!p) return resultReply(kNotFound, "该帖子已被删除");
        // Only the author may edit; unlike removal, a post's author cannot edit reviews on it.
        if (p->author != me.userId) return resultReply(kFailed, "没有编辑权限");
        auto pictures = storePictures(call, review ? "comment" : "post");
        if (!pictures) return resultReply(kFailed, "图片格式错误");
        // The change is built on a copy, so a failed save leaves the entry as it was.
        Entry edited = *p;
        edited.title = r.field("Title");
        edited.content = r.field("Content");
        if (!review) {
            // Only posts change classes, video and removed pictures; a review keeps its own.
            edited.groups = parseIds(r.field("UserGroupIDs"));
            edited.videoInfo = r.field("VideoInfo");
            for (auto id : parseIds(r.field("RemovedImageIDs")))
                std::erase_if(edited.pictures, [id](const Picture& pic) { return pic.id == std::uint64_t(id); });
        }
        // New pictures are appended after the removals up to 9 in all; any beyond are dropped
        // without an error.
        for (auto& pic : *pictures)
            if (edited.pictures.size() < kMaxPictures) edited.pictures.push_back(pic);
        if (!save(edited)) return resultReply(kFailed, "保存失败，请稍后再试");
        *p = std::move(edited);
        Value v = resultReply(200);
        v.set("Post", record(*p, me));
        return v;
    }

    // The demo posts, made with the tables. False when they cannot be written.
    bool seed() {
        // Runs through tables::ensure; without a "teacher" account or one with no classes it seeds
        // nothing and reports success.
        auto teacher = school_.accountByName("teacher");
        auto parent = school_.accountByName("parent");
        if (!teacher) return true;
        const Value groups = school_.userGroups(*teacher);
        std::vector<std::int64_t> ids;
        for (std::size_t i = 0; i < groups.count(); ++i) ids.push_back(groups.at(i).get("UserGroupID").int64Value());
        if (ids.empty()) return true;
        bool ok = true;
        std::deque<Entry> made;  // references to it stay good as it grows
        auto make = [&](std::int64_t author, std::uint64_t parentId, std::string title, std::string content,
                        std::string when) -> Entry& {
            Entry e;
            const auto id = tables::nextSerial(*db_, "post", kFirstPostId);
            // A failed serial marks the seeding failed and leaves the id 0 while the entries keep
            // being made.
            ok = ok && id;
            e.id = std::uint64_t(id.value_or(0));
            e.parent = parentId;
            e.author = author;
            e.title = std::move(title);
            e.content = std::move(content);
            e.created = std::move(when);
            e.groups = ids;
            return made.emplace_back(std::move(e));
        };
        // Photos taken outdoors, each its own.
        auto picture = [&](Entry& e, int w, int h, std::uint32_t seed) -> std::string {
            const std::string png = images::scenePng(w, h, seed);
            // Each picture is a PNG scene drawn from its size and seed; an empty image or a failed
            // store marks the seeding failed.
            ok = ok && !png.empty();
            auto pic = storePicture(png, "png", w, h);
            ok = ok && pic;
            if (!pic) return {};
            e.pictures.push_back(*pic);
            return pic->url;
        };
        Entry& outing =
            make(teacher->userId, 0, "[通知]春游安排", "下周三春游，请家长准备午餐和水。/微笑", "2026-12-12 09:30:00");
        // Seeds 11, 12 and 13 for the outing, 14 for the parent's reply and 15 for the cover, so
        // each picture differs.
        for (std::uint32_t i = 0; i < 3; ++i) picture(outing, 240, 240, 11 + i);
        // The parent's like and two replies are made only when a "parent" account exists.
        if (parent) {
            outing.praisers.insert(parent->userId);
            make(parent->userId, outing.id, "Re", "收到，谢谢老师！/鼓掌", "2026-12-12 10:02:00");
            Entry& withPicture = make(parent->userId, outing.id, "Re", "孩子准备好了", "2026-12-12 10:15:00");
            picture(withPicture, 240, 240, 14);
        }
        make(teacher->userId, outing.id, "Re", "请大家八点前到校。", "2026-12-12 11:00:00");
        Entry& video = make(teacher->userId, 0, "[开心]运动会视频", "运动会精彩瞬间", "2026-12-13 08:00:00");
        // The cover is a picture of the server's, not one of the post's.
        Entry coverHolder;
        const std::string cover = picture(coverHolder, 320, 240, 15);
        video.videoInfo = "0;320.000000;240.000000;" + cover + ";1048576;12;0;/Upload/Video/demo.mp4";
        make(teacher->userId, 0, "[作业]语文作业", "背诵第三课。", "2026-12-13 09:00:00");
        // By the class's second teacher, so that the first one's own works stay the three above.
        if (auto second = school_.accountByName("teacher2")) seedHistory(*second, ids, made);
        // Rows are written only after every entry is made, with the marks and pictures gathered
        // above.
        for (const auto& e : made) ok = ok && write(e);
        return ok;
    }

    // Older posts of the first class, below the ids of the posts above: enough
    // for the latest list (30 a page) and the class's posts (20 a page) to page.
    void seedHistory(const Account& teacher, const std::vector<std::int64_t>& ids, std::deque<Entry>& made) {
        static const char* const kTopics[] = {"[通知]班级简报", "[作业]数学练习", "[活动]读书分享", "[提醒]安全教育",
                                              "[作业]英语听写"};
        // Ids 501 to 545 come before the serial posts from 1001, so in id order this history sorts
        // older than all of them.
        std::uint64_t id = kFirstHistoryId;
        for (int i = 0; i < kHistoryPosts; ++i) {
            Entry e;
            e.id = id++;
            e.author = teacher.userId;
            e.title = std::string(kTopics[i % 5]) + "第" + std::to_string(i + 1) + "期";
            e.content = "本期内容见附件，请家长查收。";
            // Days spread over the month: i 0 gives day 1 and i 44 gives 1 + 1232 / 45 = 28.
            const int day = 1 + i * 28 / kHistoryPosts;
            char when[32];
            // Hours run 8 to 17 by i % 10, and minutes follow (i * 7) % 60.
            std::snprintf(when, sizeof when, "2026-11-%02d %02d:%02d:00", day, 8 + i % 10, (i * 7) % 60);
            e.created = when;
            e.groups = {ids[0]};
            made.push_back(std::move(e));
        }
    }

    // ---- The tables: every change is written before memory takes it.
    static constexpr const char* kSchema = R"sql(
        CREATE TABLE posts(
            PostID INTEGER PRIMARY KEY,
            ParentID INTEGER NOT NULL,
            UserID INTEGER NOT NULL,
            Title TEXT NOT NULL,
            Content TEXT NOT NULL,
            CreationDate TEXT NOT NULL,
            VideoInfo TEXT NOT NULL,
            ViewCount INTEGER NOT NULL DEFAULT 0,
            PublicShareCount INTEGER NOT NULL DEFAULT 0);
        CREATE TABLE post_groups(PostID INTEGER NOT NULL, UserGroupID INTEGER NOT NULL, Position INTEGER NOT NULL);
        CREATE TABLE post_pictures(
            PostImageID INTEGER PRIMARY KEY,
            PostID INTEGER NOT NULL,
            URL TEXT NOT NULL,
            Width REAL NOT NULL,
            Height REAL NOT NULL,
            Position INTEGER NOT NULL);
        CREATE TABLE post_marks(
            PostID INTEGER NOT NULL,
            UserID INTEGER NOT NULL,
            Kind INTEGER NOT NULL,
            PRIMARY KEY(PostID, UserID, Kind));
    )sql";

    // Marks of a post: likes and favourites.
    static constexpr int kPraise = 1, kFavourite = 2;

    // Rows are read in PostID order; classes, pictures and marks then join their entries, and rows
    // of unknown posts are skipped.
    bool load() {
        auto posts = db_->executeQuery("SELECT * FROM posts ORDER BY PostID");
        while (posts.next()) {
            Entry e;
            e.id = std::uint64_t(posts.intForColumn("PostID"));
            e.parent = std::uint64_t(posts.intForColumn("ParentID"));
            e.author = posts.intForColumn("UserID");
            e.title = posts.stringForColumn("Title");
            e.content = posts.stringForColumn("Content");
            e.created = posts.stringForColumn("CreationDate");
            e.videoInfo = posts.stringForColumn("VideoInfo");
            e.views = posts.intForColumn("ViewCount");
            e.publicShares = posts.intForColumn("PublicShareCount");
            entries_[e.id] = std::move(e);
        }
        // A failed post query stops here; the other three are checked together at the end.
        if (db_->lastErrorCode() != 0) return false;
        auto groups = db_->executeQuery("SELECT PostID, UserGroupID FROM post_groups ORDER BY PostID, Position");
        while (groups.next())
            if (auto it = entries_.find(std::uint64_t(groups.intForColumn("PostID"))); it != entries_.end())
                it->second.groups.push_back(groups.intForColumn("UserGroupID"));
        auto pictures = db_->executeQuery("SELECT * FROM post_pictures ORDER BY PostID, Position");
        while (pictures.next())
            if (auto it = entries_.find(std::uint64_t(pictures.intForColumn("PostID"))); it != entries_.end())
                it->second.pictures.push_back({std::uint64_t(pictures.intForColumn("PostImageID")),
                                               pictures.stringForColumn("URL"), pictures.doubleForColumn("Width"),
                                               pictures.doubleForColumn("Height")});
        // Each mark row's Kind of 1 adds a like and any other value adds a favourite.
        auto marks = db_->executeQuery("SELECT PostID, UserID, Kind FROM post_marks ORDER BY rowid");
        while (marks.next())
            if (auto it = entries_.find(std::uint64_t(marks.intForColumn("PostID"))); it != entries_.end())
                (marks.intForColumn("Kind") == kPraise ? it->second.praisers : it->second.favoriters)
                    .insert(marks.intForColumn("UserID"));
        return db_->lastErrorCode() == 0;
    }

    // A post or review with its classes, pictures and marks, replacing what was kept of it.
    bool write(const Entry& e) {
        // The posts row is replaced whole, and the class, picture and mark rows are deleted and
        // inserted again, so the tables end up matching the entry exactly.
        const Value id(e.id);
        bool ok = db_->executeUpdate(
            "INSERT OR REPLACE INTO posts(PostID, ParentID, UserID, Title, Content, CreationDate, VideoInfo, "
            "ViewCount, PublicShareCount) VALUES(?,?,?,?,?,?,?,?,?)",
            {id, Value(e.parent), Value(e.author), Value(e.title), Value(e.content), Value(e.created),
             Value(e.videoInfo), Value(e.views), Value(e.publicShares)});
        ok = ok && db_->executeUpdate("DELETE FROM post_groups WHERE PostID = ?", {id}) &&
             db_->executeUpdate("DELETE FROM post_pictures WHERE PostID = ?", {id}) &&
             db_->executeUpdate("DELETE FROM post_marks WHERE PostID = ?", {id});
        // Position keeps the order of classes and pictures, which load reads back by.
        for (std::size_t i = 0; ok && i < e.groups.size(); ++i)
            ok = db_->executeUpdate("INSERT INTO post_groups(PostID, UserGroupID, Position) VALUES(?,?,?)",
                                    {id, Value(e.groups[i]), Value(std::int64_t(i))});
        for (std::size_t i = 0; ok && i < e.pictures.size(); ++i) {
            const Picture& pic = e.pictures[i];
            ok = db_->executeUpdate(
                "INSERT INTO post_pictures(PostImageID, PostID, URL, Width, Height, Position) VALUES(?,?,?,?,?,?)",
                {Value(pic.id), id, Value(pic.url), Value(pic.width), Value(pic.height), Value(std::int64_t(i))});
        }
        // The ok && skips every insert after the first failure.
        for (const auto& [users, kind] : {std::pair{&e.praisers, kPraise}, std::pair{&e.favoriters, kFavourite}})
            for (auto user : *users)
                ok = ok && db_->executeUpdate("INSERT INTO post_marks(PostID, UserID, Kind) VALUES(?,?,?)",
                                              {id, Value(user), Value(kind)});
        return ok;
    }

    // write runs inside a transaction; the result is true only when it began, every write
    // succeeded and it committed.
    bool save(const Entry& e) {
        tables::Transaction t(*db_);
        return t.ok() && write(e) && t.commit();
    }

    // A post with its reviews, or a review.
    bool forget(std::uint64_t id) {
        tables::Transaction t(*db_);
        if (!t.ok()) return false;
        // The class, picture and mark rows go first because their subqueries find the post and its
        // reviews through posts; ?1 binds the same id in each place.
        const char* const statements[] = {
            "DELETE FROM post_groups WHERE PostID IN (SELECT PostID FROM posts WHERE PostID = ?1 OR ParentID = ?1)",
            "DELETE FROM post_pictures WHERE PostID IN (SELECT PostID FROM posts WHERE PostID = ?1 OR ParentID = ?1)",
            "DELETE FROM post_marks WHERE PostID IN (SELECT PostID FROM posts WHERE PostID = ?1 OR ParentID = ?1)",
            "DELETE FROM posts WHERE PostID = ?1 OR ParentID = ?1"};
        for (const char* sql : statements)
            if (!db_->executeUpdate(sql, {Value(id)})) return false;
        return t.commit();
    }

    bool mark(std::uint64_t post, std::int64_t user, int kind, bool on) {
        // INSERT OR IGNORE makes a repeated mark a success, and deleting an absent mark also
        // succeeds.
        return on ? db_->executeUpdate("INSERT OR IGNORE INTO post_marks(PostID, UserID, Kind) VALUES(?,?,?)",
                                       {Value(post), Value(user), Value(kind)})
                  : db_->executeUpdate("DELETE FROM post_marks WHERE PostID = ? AND UserID = ? AND Kind = ?",
                                       {Value(post), Value(user), Value(kind)});
    }

    // Who marked a post as a favourite and who liked it.
    Value likers(const Entry& p) {
        // Both lists are made by the school from the sets of user ids.
        auto users = [this](const std::set<std::int64_t>& ids) { return school_.namedUsers(ids); };
        Value reply = resultReply(200);
        reply.set("FavoriteUsers", users(p.favoriters));
        reply.set("PraiseUsers", users(p.praisers));
        return reply;
    }

    void readGroupNames() {
        // Names come only from the classes of the "teacher" and "parent" accounts; other classes
        // show an empty name, and a non-string name is kept as "".
        for (const char* name : {"teacher", "parent"}) {
            auto a = school_.accountByName(name);
            if (!a) continue;
            const Value groups = school_.userGroups(*a);
            for (std::size_t i = 0; i < groups.count(); ++i) {
                const Value g = groups.at(i);
                groupNames_[g.get("UserGroupID").int64Value()] = g.get("Name").isString() ? g.get("Name").string() : "";
            }
        }
    }

    static constexpr std::uint64_t kFirstHistoryId = 501;
    static constexpr int kHistoryPosts = 45;
    // First id of the "post" serial, above the history ids.
    static constexpr std::int64_t kFirstPostId = 1001;

    School& school_;
    std::mutex m_;
    std::unique_ptr<platform::Database> db_;  // nullptr: nothing is answered but a failure
    // Posts and reviews by id; the ascending order is what lists, reviews and groupsWithLastPost
    // rely on for newest and oldest.
    std::map<std::uint64_t, Entry> entries_;
    // Class names by id, filled once in the constructor.
    std::map<std::int64_t, std::string> groupNames_;
};

}  // namespace

std::unique_ptr<EndpointGroup> makePostsGroup(School& school) { return std::make_unique<PostsGroup>(school); }

}  // namespace testbed
