/*
 * Serves the forum's catalogs: post lists, a post with its comments, and sending, editing and
 * deleting posts and comments, each checked against per-account right codes. Posts, comments and
 * their pictures are kept in three database tables and mirrored in an in-memory map of posts keyed
 * by id. The map is read once at construction, after the tables are made and, when new, seeded
 * with demo posts. Every change is written to the tables in a transaction before the in-memory
 * copy takes it, so a failed write leaves memory as it was. All requests but the comment list need
 * the account name and password, and all work on the map and database runs under one mutex.
 */
#include "testbed/ForumEndpoints.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/Database.h"
#include "platform/foundation/Sandbox.h"
#include "testbed/AppServer.h"
#include "testbed/HttpRequests.h"
#include "testbed/Images.h"
#include "testbed/Tables.h"

namespace testbed {

using platform::Value;

namespace {

// Page size of post lists and of comment lists with no bounds; kMostComments caps every comment
// list, whatever its bounds.
constexpr int kPage = 20;
constexpr int kMostComments = 200;
constexpr int kFailed = 300;
constexpr int kForbidden = 403;
constexpr int kPostGone = 601;
constexpr int kDeleteGone = 605;
constexpr int kNotFound = 404;
// Limit, in bytes as std::string counts them, on a title, a post's content or a comment's text.
constexpr std::size_t kMaxText = 20000;

// The catalog types the demo school has.
const std::int64_t kTypes[] = {0, 1, 2, 3, 5, 6, 100};

// Uploaded pictures get the same path as original and thumbnail and a size of 0 by 0; only demo
// pictures carry a size.
struct Picture {
    std::string original, thumbnail;
    int width = 0, height = 0;
};

// parentId is kept only when the parent was a comment of the same post at the time this one was
// sent.
struct Comment {
    std::int64_t id = 0, accountId = 0;
    std::string content, createTime, videoInfo;
    std::optional<std::int64_t> parentId;
    std::vector<Picture> pictures;
};

// A deleted post stays in the map and in its row with the flag set, and post() still returns it,
// so its callers check the flag; a deleted comment is removed outright.
struct Post {
    std::int64_t id = 0, typeId = 0, classId = 0, owner = 0;
    std::string title, content, createTime, videoInfo;
    std::vector<Picture> pictures;
    std::vector<Comment> comments;  // oldest first
    bool deleted = false;
};

// Local time as "YYYY-MM-DD HH:MM:SS", the form CreateTime is stored and answered in.
std::string timeText(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// The time text for a moment `seconds` before now, used to date demo records.
std::string ago(std::int64_t seconds) { return timeText(std::time(nullptr) - seconds); }

// Codes of a catalog line: post delete, post edit, comment delete, comment edit
// (own, other), reply. "" marks a right that is off.
struct Line {
    // Each pair holds the code for the account's own record at index 0 and for another's at index
    // 1.
    const char* postDelete[2];
    const char* postEdit[2];
    const char* commentDelete[2];
    const char* commentEdit[2];
    const char* reply;
};

// Chooses the code set by catalog type: 1 school, 3 class (split by whether the account is in the
// post's class), 5 open, 100, and one shared set for 0, 2, 6 and any other type. Example: editing
// one's own post in one's own class catalog needs "24"; in another class, "29".
const Line& lineFor(std::int64_t typeId, bool ownClass) {
    static const Line school{{"2", "3"}, {"4", "5"}, {"7", "8"}, {"9", "10"}, "6"};
    static const Line classOwn{{"22", "23"}, {"24", "25"}, {"32", "33"}, {"34", "35"}, "31"};
    static const Line classOther{{"27", "28"}, {"29", "30"}, {"37", "38"}, {"39", "40"}, "36"};
    // Posts in the open catalog can be neither deleted, edited nor replied to by anyone, because
    // allowed() refuses an empty code.
    static const Line open{{"", ""}, {"", ""}, {"62", "63"}, {"64", "65"}, ""};
    static const Line l100{{"67", "68"}, {"69", "70"}, {"72", "73"}, {"74", "75"}, "71"};
    static const Line other{{"12", "13"}, {"14", "15"}, {"17", "18"}, {"19", "20"}, "16"};
    switch (typeId) {
        case 1:
            return school;
        case 3:
            return ownClass ? classOwn : classOther;
        case 5:
            return open;
        case 100:
            return l100;
        default:
            return other;
    }
}

// The staff account holds no codes, checked first whatever its roster type. Roster types 1 and 3
// hold every code from "1" to "75", and everyone else holds the fixed parent list. The set is
// recomputed on each check; forumPermissions() sends the same set.
std::set<std::string> codesOf(const Account& a) {
    std::set<std::string> codes;
    if (forumAccountType(a) == 11) return codes;
    if (a.rosterTypeId == 1 || a.rosterTypeId == 3) {
        for (int i = 1; i <= 75; ++i) codes.insert(std::to_string(i));
        return codes;
    }
    // Parents: their own posts and comments, replies and new posts.
    for (const char* c : {"2",  "4",  "7",  "9",  "6",  "66", "12", "14", "17", "19", "16", "22",
                          "24", "32", "34", "31", "41", "62", "64", "67", "69", "72", "74", "71"})
        codes.insert(c);
    return codes;
}

class ForumEndpoints : public EndpointGroup {
public:
    // tables::ensure is handed the schema and seed(); load() runs only when it succeeds, so memory
    // is filled from the tables whether the demo posts were written now or earlier.
    explicit ForumEndpoints(School& school) : school_(school) {
        std::string why;
        db_ = school_.openDatabase(&why);
        const bool ready = db_ &&
                           tables::ensure(
                               *db_, "forum_posts", kSchema, [this] { return seed(); }, &why) &&
                           load();
        if (!ready) {
            // The reason is `why` when it was set, else the database's own last error.
            std::fprintf(stderr, "testbed: the forum is not kept: %s\n",
                         why.empty() && db_ ? db_->lastErrorMessage().c_str() : why.c_str());
            // With no database, every request that gets past sign-in is answered 404. The map is
            // emptied so nothing half loaded is served.
            db_.reset();
            posts_.clear();
        }
    }

    std::string_view id() const override { return "forum"; }

    std::vector<std::string> names() const override {
        return {"API/GetInfoList", "API/DeletePost", "API/GetPostContent", "API/getCommentList", "API/DeleteComment",
                "API/SendComment", "API/UpdatePost", "API/UpdateComment",  "API/SendPost"};
    }

    Value answer(std::string_view endpoint, const EndpointCall& call) override {
        const auto& r = call.request;
        // The endpoint name after its first folder, in lower case: "API/GetInfoList" gives
        // "getinfolist". A name without '/' is taken whole, since npos plus one wraps to 0.
        const std::string e = lower(endpoint.substr(endpoint.find('/') + 1));
        // commentList takes the mutex itself, because it returns before the lock below is taken.
        if (e == "getcommentlist") return commentList(r);  // no credentials, as the app asks
        Value failure;
        // This group reads credentials from AccountName and AccountPassword, not the default
        // fields; sign-in runs outside the mutex.
        auto account = call.signedIn(failure, "AccountName", "AccountPassword");
        if (!account) return failure;
        // answer() runs on several server threads at once, so this one lock serializes every read
        // and change of posts_ and db_.
        std::lock_guard lock(m_);
        if (!db_) return resultReply(kNotFound, "服务器错误，请稍后再试");
        if (e == "getinfolist") return infoList(r);
        if (e == "deletepost") return deletePost(r, *account);
        if (e == "getpostcontent") return postContent(r);
        if (e == "deletecomment") return deleteComment(r, *account);
        if (e == "sendcomment") return sendComment(r, call.parts, *account);
        if (e == "updatepost") return updatePost(r, call.parts, *account);
        if (e == "updatecomment") return updateComment(r, call.parts, *account);
        if (e == "sendpost") return sendPost(r, call.parts, *account);
        return resultReply(kNotFound, "未知请求");
    }

private:
    // ---- Records -----------------------------------------------------------------
    Value pictures(const std::vector<Picture>& list) const {
        Value out = Value::array();
        for (const auto& p : list)
            out.append(Value::dictionary({{"ImageWidth", Value(p.width)},
                                          {"ImageHeight", Value(p.height)},
                                          {"OriginalPath", Value(p.original)},
                                          {"ThumbnailPath", Value(p.thumbnail)}}));
        return out;
    }

    // nullopt for an id the school does not know; the records then send null names and head paths.
    std::optional<Account> author(std::int64_t id) { return school_.account(id); }

    // The list summary of a post: ReplyCounts is the number of its comments in memory, and HeadID
    // repeats the owner's id.
    Value infoRecord(const Post& p) {
        auto a = author(p.owner);
        return Value::dictionary({{"PostID", Value(p.id)},
                                  {"PostTitle", Value(p.title)},
                                  {"ReplyCounts", Value(std::int64_t(p.comments.size()))},
                                  {"VideoInfo", Value(p.videoInfo)},
                                  {"ExistImage", Value(!p.pictures.empty())},
                                  {"OwnerAccountID", Value(p.owner)},
                                  {"HeadID", Value(p.owner)},
                                  {"HeadPath", a ? Value(a->headUrl) : Value::null()},
                                  {"NickName", a ? Value(a->displayName) : Value::null()},
                                  {"CreateTime", Value(p.createTime)}});
    }

    // ImageList is null rather than an empty array when the post has no pictures; updatePost
    // overrides it with an array.
    Value fullPost(const Post& p) {
        auto a = author(p.owner);
        Value v = Value::dictionary({{"PostID", Value(p.id)},
                                     {"PostTitle", Value(p.title)},
                                     {"PostContent", Value(p.content)},
                                     {"ReplyCounts", Value(std::int64_t(p.comments.size()))},
                                     {"VideoInfo", Value(p.videoInfo)},
                                     {"ExistImage", Value(!p.pictures.empty())},
                                     {"ImageList", p.pictures.empty() ? Value::null() : pictures(p.pictures)},
                                     {"OwnerAccountID", Value(p.owner)},
                                     {"OwnerHeadID", Value(p.owner)},
                                     {"OwnerHeadPath", a ? Value(a->headUrl) : Value::null()},
                                     {"OwnerNickName", a ? Value(a->displayName) : Value::null()},
                                     {"CreateTime", Value(p.createTime)}});
        return v;
    }

    // ParentContent and ParentAccountNickName are added only while the parent is still among the
    // post's comments, so a reply whose parent was deleted carries neither. An unknown parent
    // author gets a placeholder nickname ending in the account id.
    Value commentRecord(const Post& p, const Comment& c) {
        auto a = author(c.accountId);
        Value v = Value::dictionary({{"CommentID", Value(c.id)},
                                     {"CommentContent", Value(c.content)},
                                     {"AccountID", Value(c.accountId)},
                                     {"NickName", a ? Value(a->displayName) : Value::null()},
                                     {"HeadPath", a ? Value(a->headUrl) : Value::null()},
                                     {"CreateTime", Value(c.createTime)},
                                     {"ImageList", pictures(c.pictures)}});
        if (!c.videoInfo.empty()) v.set("VideoInfo", Value(c.videoInfo));
        if (c.parentId) {
            for (const auto& parent : p.comments)
                if (parent.id == *c.parentId) {
                    auto pa = author(parent.accountId);
                    v.set("ParentContent", Value(parent.content));
                    v.set("ParentAccountNickName",
                          pa ? Value(pa->displayName) : Value("昵称" + std::to_string(parent.accountId)));
                }
        }
        return v;
    }

    // Comments oldest first: up to `upTo` inclusive plus a page after it, or from
    // `from` onward, or the first page.
    Value comments(const Post& p, std::optional<std::int64_t> minBound, std::optional<std::int64_t> maxBound) {
        Value list = Value::array();
        int after = 0;
        for (const auto& c : p.comments) {
            // maxBound acts as `from`: comments with smaller ids are skipped, and once it is set
            // no page limit applies, only kMostComments. Example: a maxBound of 0 skips nothing,
            // so sendComment and deleteComment get the whole list, up to 200.
            if (maxBound && c.id < *maxBound) continue;
            // minBound acts as `upTo`: every comment up to it is kept, and `after` counts the ones
            // past it, stopping at the 21st. Example: with 51 comments and minBound set to the
            // fifth one's id, 25 are returned.
            if (minBound && c.id > *minBound && ++after > kPage) break;
            // With neither bound this gives the first page of 20.
            if (!minBound && !maxBound && int(list.count()) >= kPage) break;
            if (int(list.count()) >= kMostComments) break;
            list.append(commentRecord(p, c));
        }
        return list;
    }

    // ReplyCounts is the post's total number of comments, not the length of the list sent.
    Value withComments(const Post& p, Value list) {
        Value v = resultReply(200);
        v.set("CommentList", std::move(list));
        v.set("ReplyCounts", Value(std::int64_t(p.comments.size())));
        return v;
    }

    // ---- Rights ------------------------------------------------------------------
    bool ownClass(const Account& a, std::int64_t classId) {
        if (forumAccountType(a) == 8) return true;
        Value groups = school_.userGroups(a);
        for (std::size_t i = 0; i < groups.count(); ++i)
            if (groups.at(i).get("ClassID").int64Value() == classId && classId > 0) return true;
        return false;
    }

    // A null or empty code means the right is off for everyone.
    bool allowed(const Account& a, const char* code) { return code && *code && codesOf(a).count(code) > 0; }

    // Class membership is looked up only for class catalog posts, the one type whose codes depend
    // on it.
    const Line& line(const Account& a, const Post& p) {
        return lineFor(p.typeId, p.typeId == 3 && ownClass(a, p.classId));
    }

    // ---- Lookups -----------------------------------------------------------------
    Post* post(const std::string& idText) {
        auto id = decimalId(idText);
        if (!id) return nullptr;
        auto it = posts_.find(*id);
        return it == posts_.end() ? nullptr : &it->second;
    }

    // Searches every post for the comment id, skipping deleted posts. The index holds only until
    // that post's comments change.
    std::pair<Post*, std::size_t> comment(const std::string& idText) {
        auto id = decimalId(idText);
        if (!id) return {nullptr, 0};
        for (auto& [pid, p] : posts_)
            for (std::size_t i = 0; i < p.comments.size(); ++i)
                if (p.comments[i].id == *id && !p.deleted) return {&p, i};
        return {nullptr, 0};
    }

    // ---- Endpoints ---------------------------------------------------------------
    Value page(std::int64_t typeId, const std::string& classText, std::optional<std::int64_t> maxId,
               std::optional<std::int64_t> minId) {
        auto classId = decimalId(classText);
        Value items = Value::array();
        // Newest first; MaxID asks for newer posts, MinID for older ones.
        for (auto it = posts_.rbegin(); it != posts_.rend() && int(items.count()) < kPage; ++it) {
            const Post& p = it->second;
            if (p.deleted || p.typeId != typeId) continue;
            // Only catalogs other than school (1) and open (5) filter by class, and only when
            // ClassID parses to a positive number.
            if (typeId != 1 && typeId != 5 && classId && *classId > 0 && p.classId != *classId) continue;
            // A MaxID above 0 keeps only posts newer than it, and a MinID above 0 keeps only older
            // ones. A bound of 0, which is also what an unparsable one becomes, filters nothing.
            // Example: MinID 5000000010 gives up to 20 posts with smaller ids, newest first.
            if (maxId && *maxId > 0 && p.id <= *maxId) continue;
            if (minId && *minId > 0 && p.id >= *minId) continue;
            items.append(infoRecord(p));
        }
        return items;
    }

    // TypeID must be one of kTypes; a missing or unparsable one is answered like an unknown
    // catalog.
    Value infoList(const ReceivedRequest& r) {
        auto type = decimalId(r.field("TypeID"));
        if (!type || std::find(std::begin(kTypes), std::end(kTypes), *type) == std::end(kTypes))
            return resultReply(kNotFound, "该论坛版块不存在");
        Value v = resultReply(200);
        std::optional<std::int64_t> maxId, minId;
        if (r.hasField("MaxID")) maxId = decimalId(r.field("MaxID")).value_or(0);
        if (r.hasField("MinID")) minId = decimalId(r.field("MinID")).value_or(0);
        v.set("Items", page(*type, r.field("ClassID"), maxId, minId));
        return v;
    }

    // The post is only marked deleted: the Deleted column is set first, and the in-memory flag
    // only after that write succeeds. Deleting it again answers 605.
    Value deletePost(const ReceivedRequest& r, const Account& a) {
        Post* p = post(r.field("PostID"));
        if (!p || p->deleted) return resultReply(kDeleteGone, "该帖子已被删除");
        if (!allowed(a, line(a, *p).postDelete[p->owner == a.userId ? 0 : 1]))
            return resultReply(kForbidden, "没有删除该帖子的权限");
        if (!db_->executeUpdate("UPDATE forum_posts SET Deleted = 1 WHERE PostID = ?", {Value(p->id)}))
            return resultReply(kFailed, "删除失败，请稍后再试");
        p->deleted = true;
        return resultReply(200);
    }

    // The post comes with the first page of its comments.
    Value postContent(const ReceivedRequest& r) {
        Post* p = post(r.field("PostID"));
        if (!p || p->deleted) return resultReply(kPostGone, "该帖子已被删除");
        Value full = fullPost(*p);
        full.set("CommentList", comments(*p, std::nullopt, std::nullopt));
        Value v = resultReply(200);
        v.set("PostContent", full);
        return v;
    }

    // A MinCommentID or MaxCommentID that is sent but does not parse counts as 0. MinCommentID 0
    // gives the first page; MaxCommentID 0 gives the whole list, up to 200.
    Value commentList(const ReceivedRequest& r) {
        std::lock_guard lock(m_);
        if (!db_) return resultReply(kNotFound, "服务器错误，请稍后再试");
        Post* p = post(r.field("PostID"));
        if (!p || p->deleted) return resultReply(kPostGone, "该帖子已被删除");
        std::optional<std::int64_t> minBound, maxBound;
        if (r.hasField("MinCommentID")) minBound = decimalId(r.field("MinCommentID")).value_or(0);
        if (r.hasField("MaxCommentID")) maxBound = decimalId(r.field("MaxCommentID")).value_or(0);
        return withComments(*p, comments(*p, minBound, maxBound));
    }

    Value deleteComment(const ReceivedRequest& r, const Account& a) {
        // Rights follow the comment's author, not the post's owner.
        auto [p, index] = comment(r.field("CommentID"));
        if (!p) return resultReply(kDeleteGone, "该评论已被删除");
        const Comment& c = p->comments[index];
        if (!allowed(a, line(a, *p).commentDelete[c.accountId == a.userId ? 0 : 1]))
            return resultReply(kForbidden, "没有删除该评论的权限");
        {
            // The comment's pictures and its row are deleted in one transaction. If any step or
            // the commit fails, memory keeps the comment.
            tables::Transaction t(*db_);
            if (!t.ok() || !db_->executeUpdate("DELETE FROM forum_pictures WHERE CommentID = ?", {Value(c.id)}) ||
                !db_->executeUpdate("DELETE FROM forum_comments WHERE CommentID = ?", {Value(c.id)}) || !t.commit())
                return resultReply(kFailed, "删除失败，请稍后再试");
        }
        p->comments.erase(p->comments.begin() + std::ptrdiff_t(index));
        // The reply lists every remaining comment (maxBound 0), up to 200.
        return withComments(*p, comments(*p, std::nullopt, std::int64_t(0)));
    }

    // Keeps only parts named `name` that carry a file name and bytes images::kindOf recognizes;
    // the kind becomes the file extension. Each kept file takes the next forum-picture serial and
    // is written into the school's head directory. A part that fails any step is dropped without
    // failing the request.
    std::vector<Picture> storePictures(const std::vector<UploadedPart>& parts, const char* name) {
        std::vector<Picture> out;
        for (const auto& part : parts) {
            if (part.name != name || part.fileName.empty()) continue;
            const std::string kind = images::kindOf(part.bytes);
            if (kind.empty()) continue;
            const auto serial = tables::nextSerial(*db_, "forum-picture", 1);
            if (!serial) continue;
            const std::string file = "forum-" + std::to_string(*serial) + "." + kind;
            if (!platform::sandbox::writeFileAtomically(platform::sandbox::join(school_.headDir(), file), part.bytes))
                continue;
            out.push_back({"/Upload/Head/" + file, "/Upload/Head/" + file, 0, 0});
        }
        return out;
    }

    Value sendComment(const ReceivedRequest& r, const std::vector<UploadedPart>& parts, const Account& a) {
        Post* p = post(r.field("PostID"));
        if (!p || p->deleted) return resultReply(kPostGone, "该帖子已被删除");
        if (!allowed(a, line(a, *p).reply)) return resultReply(kForbidden, "没有回帖的权限");
        const std::string text = r.field("CommentContent");
        if (text.size() > kMaxText) return resultReply(kForbidden, "内容过长");
        // Comment ids come from their own series, which starts at kFirstComment.
        const auto id = tables::nextSerial(*db_, "forum-comment", kFirstComment);
        if (!id) return resultReply(kFailed, "回帖失败，请稍后再试");
        Comment c{*id, a.userId, text, timeText(std::time(nullptr)), r.field("VideoInfo"), {}, {}};
        // A ParentCommentID is kept only if it names a comment of this post; otherwise the comment
        // is stored as a plain one.
        if (auto parent = decimalId(r.field("ParentCommentID")))
            for (const auto& other : p->comments)
                if (other.id == *parent) c.parentId = *parent;
        c.pictures = storePictures(parts, "comment");
        // The comment is saved before it joins memory, so a failed write leaves the post
        // unchanged.
        if (!saveComment(p->id, c)) return resultReply(kFailed, "回帖失败，请稍后再试");
        p->comments.push_back(std::move(c));
        return withComments(*p, comments(*p, std::nullopt, std::int64_t(0)));
    }

    // Parses a comma-separated list of indexes and erases those pictures highest first, through
    // the descending set, so earlier erases do not shift later ones. Example: "0,2" on four
    // pictures erases index 2 and then 0, leaving the second and fourth. Duplicates collapse, and
    // unparsable, negative and out-of-range entries are ignored. An empty list is a single empty
    // item and removes nothing.
    static void removeIndexes(std::vector<Picture>& pictures, const std::string& list) {
        std::set<std::int64_t, std::greater<>> indexes;
        std::size_t pos = 0;
        while (pos <= list.size()) {
            auto comma = list.find(',', pos);
            if (comma == std::string::npos) comma = list.size();
            if (auto i = decimalId(list.substr(pos, comma - pos))) indexes.insert(*i);
            pos = comma + 1;
        }
        for (auto i : indexes)
            if (i >= 0 && std::size_t(i) < pictures.size()) pictures.erase(pictures.begin() + std::ptrdiff_t(i));
    }

    Value updatePost(const ReceivedRequest& r, const std::vector<UploadedPart>& parts, const Account& a) {
        Post* p = post(r.field("PostID"));
        if (!p || p->deleted) return resultReply(kPostGone, "该帖子已被删除");
        if (!allowed(a, line(a, *p).postEdit[p->owner == a.userId ? 0 : 1]))
            return resultReply(kForbidden, "没有编辑该帖子的权限");
        // Edits go to a copy, which replaces the post only after savePost succeeds.
        Post edited = *p;
        if (r.hasField("PostTitle")) edited.title = r.field("PostTitle");
        if (r.hasField("PostContent")) edited.content = r.field("PostContent");
        // Removal comes before new pictures are appended, so the indexes refer to the list the
        // client saw.
        removeIndexes(edited.pictures, r.field("RemoveImageIndexIDs"));
        if (r.hasField("VideoInfo")) edited.videoInfo = r.field("VideoInfo");
        for (auto& pic : storePictures(parts, "post")) edited.pictures.push_back(std::move(pic));
        if (!savePost(edited)) return resultReply(kFailed, "保存失败，请稍后再试");
        *p = std::move(edited);
        Value v = resultReply(200);
        Value ins = fullPost(*p);
        // Always an array here, where fullPost would send null for a post without pictures.
        ins.set("ImageList", pictures(p->pictures));
        v.set("PostIns", ins);
        return v;
    }

    Value updateComment(const ReceivedRequest& r, const std::vector<UploadedPart>& parts, const Account& a) {
        auto [p, index] = comment(r.field("CommentID"));
        if (!p) return resultReply(kDeleteGone, "该评论已被删除");
        // Rights follow the comment's author.
        if (!allowed(a, line(a, *p).commentEdit[p->comments[index].accountId == a.userId ? 0 : 1]))
            return resultReply(kForbidden, "没有编辑该评论的权限");
        Comment edited = p->comments[index];
        if (r.hasField("CommentContent")) edited.content = r.field("CommentContent");
        removeIndexes(edited.pictures, r.field("RemoveImageIndexIDs"));
        if (r.hasField("VideoInfo")) edited.videoInfo = r.field("VideoInfo");
        // New pictures are taken from parts named "post", as updatePost does.
        for (auto& pic : storePictures(parts, "post")) edited.pictures.push_back(std::move(pic));
        if (!saveComment(p->id, edited)) return resultReply(kFailed, "保存失败，请稍后再试");
        // Stores the saved copy and binds c to the stored comment.
        const Comment& c = p->comments[index] = std::move(edited);
        Value v = resultReply(200);
        v.set("CommentIns", Value::dictionary({{"CommentID", Value(c.id)},
                                               {"CommentContent", Value(c.content)},
                                               {"ImageList", pictures(c.pictures)}}));
        return v;
    }

    Value sendPost(const ReceivedRequest& r, const std::vector<UploadedPart>& parts, const Account& a) {
        auto type = decimalId(r.field("TypeID"));
        if (!type || std::find(std::begin(kTypes), std::end(kTypes), *type) == std::end(kTypes))
            return resultReply(kNotFound, "该论坛版块不存在");
        const auto classId = decimalId(r.field("ClassID")).value_or(0);
        // The staff account never posts, and nobody posts to the open catalog (5). The class
        // catalog needs code 41, the school catalog 66, and the other catalogs need no code.
        const bool may = forumAccountType(a) != 11 && *type != 5 &&
                         (*type == 3   ? allowed(a, "41")
                          : *type == 1 ? allowed(a, "66")
                                       : true);
        if (!may) return resultReply(kForbidden, "没有发帖的权限");
        const std::string title = r.field("PostTitle");
        // An empty title is refused with 403, like the other content checks.
        if (title.empty()) return resultReply(kForbidden, "标题不能为空");
        if (title.size() > kMaxText || r.field("PostContent").size() > kMaxText)
            return resultReply(kForbidden, "内容过长");
        const auto id = tables::nextSerial(*db_, "forum-post", kFirstPost);
        if (!id) return resultReply(kFailed, "发帖失败，请稍后再试");
        Post p;
        p.id = *id;
        p.typeId = *type;
        p.classId = classId;
        p.owner = a.userId;
        p.title = title;
        p.content = r.field("PostContent");
        p.createTime = timeText(std::time(nullptr));
        p.videoInfo = r.field("VideoInfo");
        p.pictures = storePictures(parts, "post");
        if (!savePost(p)) return resultReply(kFailed, "发帖失败，请稍后再试");
        posts_.emplace(p.id, std::move(p));
        Value v = resultReply(200);
        // The reply is the first page of the catalog the post went to, filtered by the same
        // ClassID field.
        v.set("Items", page(*type, r.field("ClassID"), std::nullopt, std::nullopt));
        return v;
    }

    // ---- Demo --------------------------------------------------------------------
    // A photo, or a child's drawing, drawn at a quarter of the size the post gives it.
    Picture demoPicture(bool drawing, int width, int height) {
        const auto n = serial("forum-picture", 1);
        const std::string file = "forum-" + std::to_string(n) + ".png";
        // The file is drawn at a quarter of the size, while the record keeps the full width and
        // height. An empty image or a failed write clears seedOk_.
        const std::string png = drawing ? images::drawingPng(width / 4, height / 4, std::uint32_t(n))
                                        : images::scenePng(width / 4, height / 4, std::uint32_t(n));
        seedOk_ = seedOk_ && !png.empty() &&
                  platform::sandbox::writeFileAtomically(platform::sandbox::join(school_.headDir(), file), png);
        return {"/Upload/Head/" + file, "/Upload/Head/" + file, width, height};
    }

    // A number of a series while seeding; a failure fails the seeding.
    std::int64_t serial(const char* series, std::int64_t first) {
        const auto n = tables::nextSerial(*db_, series, first);
        // seedOk_ stays false once any serial fails; the 0 returned is then still used as an id.
        seedOk_ = seedOk_ && n;
        return n.value_or(0);
    }

    // Dated secondsAgo before now. The returned reference stays valid while later posts are added,
    // and seed() relies on this when it fills in posts made earlier.
    Post& add(std::int64_t typeId, std::int64_t classId, std::int64_t owner, std::string title, std::string content,
              std::int64_t secondsAgo) {
        Post p;
        p.id = serial("forum-post", kFirstPost);
        p.typeId = typeId;
        p.classId = classId;
        p.owner = owner;
        p.title = std::move(title);
        p.content = std::move(content);
        p.createTime = ago(secondsAgo);
        return posts_.emplace(p.id, std::move(p)).first->second;
    }

    void addComment(Post& p, std::int64_t account, std::string text, std::int64_t secondsAgo,
                    std::optional<std::int64_t> parent = std::nullopt) {
        // Fields in Comment's order: id, author, text, time, no video, parent, no pictures.
        p.comments.push_back(
            {serial("forum-comment", kFirstComment), account, std::move(text), ago(secondsAgo), {}, parent, {}});
    }

    // The demo catalogs, made with the tables.
    bool seed() {
        // Post ids beyond 32 bits: a client that cuts them to "%d" asks for the wrong post.
        const std::int64_t day = 86400;
        // Every catalog type gets two posts: class 0 for the school and open catalogs, class 11
        // for the rest.
        for (std::int64_t type : kTypes) {
            const std::int64_t cls = type == 1 || type == 5 ? 0 : 11;
            add(type, cls, 1002, "学期安排通知", "本学期安排如下，请各位家长留意。", 3 * day);
            add(type, cls, 1003, "周末亲子活动报名", "周末组织亲子活动，欢迎报名[微笑]", day + 3600);
        }
        // The class catalog of the first class, the richest one.
        Post& pics = add(3, 11, 1001, "春游照片", "春游的照片来啦，大家看看有没有自己的孩子。", 5 * 3600);
        pics.pictures = {demoPicture(false, 800, 600), demoPicture(false, 800, 600), demoPicture(false, 600, 800),
                         demoPicture(false, 800, 800)};
        addComment(pics, 1003, "拍得真好！", 4 * 3600);
        addComment(pics, 1004, "第三张有我家孩子[大笑]", 3 * 3600);
        addComment(pics, 9999, "谢谢老师", 2 * 3600);
        // A reply to the first comment, so the parent fields appear in its record.
        addComment(pics, 1001, "不客气", 3000, pics.comments[0].id);
        Post& one = add(3, 11, 1003, "孩子的画", "孩子在家画的画，分享给大家。", 1800 + 600);
        one.pictures = {demoPicture(true, 1200, 900)};
        addComment(one, 1001, "画得很棒，继续加油！", 1200);
        add(3, 12, 1006, "二班家长会通知", "周五下午召开家长会，请准时参加。", 2 * day);
        // Its 51 comments fill three pages of 20.
        Post& hot = add(1, 0, 1001, "学校运动会", "运动会圆满结束，感谢各位家长的支持。", 40);
        for (int i = 0; i < 51; ++i)
            addComment(hot, i % 2 ? 1003 : 1004, "支持！第" + std::to_string(i + 1) + "条", 3000 - i * 10);
        // Nothing is written until the end: each post with its pictures, then its comments; any
        // failure makes the seeding fail.
        for (const auto& [id, p] : posts_) {
            seedOk_ = seedOk_ && writePost(p);
            for (const auto& c : p.comments) seedOk_ = seedOk_ && writeComment(id, c);
        }
        posts_.clear();  // read back with the rest
        return seedOk_;
    }

    // ---- The tables: every change is written before memory takes it.
    static constexpr const char* kSchema = R"sql(
        CREATE TABLE forum_posts(
            PostID INTEGER PRIMARY KEY,
            TypeID INTEGER NOT NULL,
            ClassID INTEGER NOT NULL,
            Owner INTEGER NOT NULL,
            Title TEXT NOT NULL,
            Content TEXT NOT NULL,
            CreateTime TEXT NOT NULL,
            VideoInfo TEXT NOT NULL,
            Deleted INTEGER NOT NULL DEFAULT 0);
        CREATE TABLE forum_comments(
            CommentID INTEGER PRIMARY KEY,
            PostID INTEGER NOT NULL,
            AccountID INTEGER NOT NULL,
            Content TEXT NOT NULL,
            CreateTime TEXT NOT NULL,
            VideoInfo TEXT NOT NULL,
            ParentID INTEGER);
        -- A post's own pictures have CommentID 0.
        CREATE TABLE forum_pictures(
            PostID INTEGER NOT NULL,
            CommentID INTEGER NOT NULL,
            Position INTEGER NOT NULL,
            Original TEXT NOT NULL,
            Thumbnail TEXT NOT NULL,
            Width INTEGER NOT NULL,
            Height INTEGER NOT NULL);
    )sql";

    // Reads posts, then comments, then pictures, each in id order, so comments stay oldest first
    // and pictures follow their Position. Comments of unknown posts are dropped, and so are
    // pictures of unknown posts or comments. Succeeds when the database reports no error at the
    // end.
    bool load() {
        auto rs = db_->executeQuery("SELECT * FROM forum_posts ORDER BY PostID");
        while (rs.next()) {
            Post p;
            p.id = rs.intForColumn("PostID");
            p.typeId = rs.intForColumn("TypeID");
            p.classId = rs.intForColumn("ClassID");
            p.owner = rs.intForColumn("Owner");
            p.title = rs.stringForColumn("Title");
            p.content = rs.stringForColumn("Content");
            p.createTime = rs.stringForColumn("CreateTime");
            p.videoInfo = rs.stringForColumn("VideoInfo");
            p.deleted = rs.intForColumn("Deleted") != 0;
            posts_.emplace(p.id, std::move(p));
        }
        std::map<std::int64_t, Comment*> byId;
        auto cs = db_->executeQuery("SELECT * FROM forum_comments ORDER BY CommentID");
        while (cs.next()) {
            auto it = posts_.find(cs.intForColumn("PostID"));
            if (it == posts_.end()) continue;
            Comment c;
            c.id = cs.intForColumn("CommentID");
            c.accountId = cs.intForColumn("AccountID");
            c.content = cs.stringForColumn("Content");
            c.createTime = cs.stringForColumn("CreateTime");
            c.videoInfo = cs.stringForColumn("VideoInfo");
            if (Value parent = cs.value("ParentID"); parent.isNumber()) c.parentId = parent.int64Value();
            it->second.comments.push_back(std::move(c));
        }
        // Pointers are taken only after every comment has been pushed, because push_back can move
        // a vector's elements.
        for (auto& [id, p] : posts_)
            for (auto& c : p.comments) byId[c.id] = &c;
        auto pics = db_->executeQuery("SELECT * FROM forum_pictures ORDER BY PostID, CommentID, Position");
        while (pics.next()) {
            Picture pic{pics.stringForColumn("Original"), pics.stringForColumn("Thumbnail"),
                        int(pics.intForColumn("Width")), int(pics.intForColumn("Height"))};
            const std::int64_t commentId = pics.intForColumn("CommentID");
            // CommentID 0 marks a post's own picture.
            if (commentId == 0) {
                if (auto it = posts_.find(pics.intForColumn("PostID")); it != posts_.end())
                    it->second.pictures.push_back(std::move(pic));
            } else if (auto it = byId.find(commentId); it != byId.end()) {
                it->second->pictures.push_back(std::move(pic));
            }
        }
        return db_->lastErrorCode() == 0;
    }

    // Replaces all picture rows of one post or comment (commentId 0 for the post) with the list,
    // numbering Position from 0.
    bool writePictures(std::int64_t postId, std::int64_t commentId, const std::vector<Picture>& list) {
        if (!db_->executeUpdate("DELETE FROM forum_pictures WHERE PostID = ? AND CommentID = ?",
                                {Value(postId), Value(commentId)}))
            return false;
        for (std::size_t i = 0; i < list.size(); ++i)
            if (!db_->executeUpdate(
                    "INSERT INTO forum_pictures(PostID, CommentID, Position, Original, Thumbnail, Width, "
                    "Height) VALUES(?,?,?,?,?,?,?)",
                    {Value(postId), Value(commentId), Value(std::int64_t(i)), Value(list[i].original),
                     Value(list[i].thumbnail), Value(list[i].width), Value(list[i].height)}))
                return false;
        return true;
    }

    // A post's own fields and pictures (its comments are written one by one).
    bool writePost(const Post& p) {
        // INSERT OR REPLACE lets the same call create a post and save an edit.
        return db_->executeUpdate(
                   "INSERT OR REPLACE INTO forum_posts(PostID, TypeID, ClassID, Owner, Title, Content, "
                   "CreateTime, VideoInfo, Deleted) VALUES(?,?,?,?,?,?,?,?,?)",
                   {Value(p.id), Value(p.typeId), Value(p.classId), Value(p.owner), Value(p.title), Value(p.content),
                    Value(p.createTime), Value(p.videoInfo), Value(p.deleted)}) &&
               writePictures(p.id, 0, p.pictures);
    }

    bool writeComment(std::int64_t postId, const Comment& c) {
        return db_->executeUpdate(
                   "INSERT OR REPLACE INTO forum_comments(CommentID, PostID, AccountID, Content, "
                   "CreateTime, VideoInfo, ParentID) VALUES(?,?,?,?,?,?,?)",
                   {Value(c.id), Value(postId), Value(c.accountId), Value(c.content), Value(c.createTime),
                    Value(c.videoInfo), c.parentId ? Value(*c.parentId) : Value::null()}) &&
               writePictures(postId, c.id, c.pictures);
    }

    // The post row and its pictures are committed together or not at all; saveComment does the
    // same for a comment.
    bool savePost(const Post& p) {
        tables::Transaction t(*db_);
        return t.ok() && writePost(p) && t.commit();
    }

    bool saveComment(std::int64_t postId, const Comment& c) {
        tables::Transaction t(*db_);
        return t.ok() && writeComment(postId, c) && t.commit();
    }

    // Both series start above the 32-bit range.
    static constexpr std::int64_t kFirstPost = 5000000001;
    static constexpr std::int64_t kFirstComment = 7000000001;

    School& school_;
    std::mutex m_;
    std::unique_ptr<platform::Database> db_;  // nullptr: nothing is answered but a failure
    std::map<std::int64_t, Post> posts_;      // by id, oldest first
    // Cleared by any failed step while seeding and never set back.
    bool seedOk_ = true;
};

}  // namespace

// Each held code maps to "Y"; the map is empty for the staff account.
Value forumPermissions(const Account& a) {
    Value v = Value::dictionary();
    for (const auto& code : codesOf(a)) v.set(code, Value("Y"));
    return v;
}

// The staff account name wins over any roster type; roster type 3 gives 8, type 1 gives 1, and any
// other type gives 2.
std::int64_t forumAccountType(const Account& a) {
    if (a.accountName == "staff") return 11;
    if (a.rosterTypeId == 3) return 8;
    return a.rosterTypeId == 1 ? 1 : 2;
}

std::unique_ptr<EndpointGroup> makeForumEndpoints(School& school) { return std::make_unique<ForumEndpoints>(school); }

}  // namespace testbed
