/*
 * Builds the forum's request addresses by joining an endpoint to AppServerAPIBase and appending
 * query fields in order, with credentials first where a request needs them. List, content and
 * delete requests carry AccountName and AccountPassword from the session, while comment lists
 * carry none. Multipart sends and the chunked video upload get a bare address and pass the
 * credentials as form fields instead.
 */
#include "posts/ForumRequests.h"

#include "core/AppServer.h"
#include "core/NSDictionaryHelper.h"
#include "posts/ForumRecords.h"

namespace posts {

using platform::Value;
using platform::http::Fields;

namespace {

// Both fields are always added, even when the session lacks them and they come back empty.
Fields credentials(const Value& session) {
    return {{"AccountName", ForumSession::accountName(session)},
            {"AccountPassword", ForumSession::accountPassword(session)}};
}

std::string api(std::string_view endpoint, const Fields& query) {
    return platform::http::appendQuery(platform::http::joinUrl(app::AppServerAPIBase(), endpoint), query);
}

}  // namespace

std::string ForumRequests::infoListUrl(const Value& session, std::int64_t typeID) {
    Fields q = credentials(session);
    q.emplace_back("TypeID", std::to_string(typeID));
    // Type 5 sends only TypeID and type 1 adds SchoolID; any other type adds SchoolID and ClassID.
    // Type 3, for example, yields AccountName, AccountPassword, TypeID, SchoolID and ClassID.
    if (typeID != kOpenCatalog) q.emplace_back("SchoolID", ForumSession::schoolID(session));
    if (typeID != kOpenCatalog && typeID != kSchoolCatalog)
        q.emplace_back("ClassID", ForumSession::currentClassID(session));
    return api("GetInfoList", q);
}

std::string ForumRequests::withBound(const std::string& url, std::string_view key, const std::string& id) {
    // An empty bound is sent as 0, the same value the board screen uses when its list is empty.
    return platform::http::appendQuery(url, {{std::string(key), id.empty() ? "0" : id}});
}

std::string ForumRequests::deletePostUrl(const Value& session, const std::string& postID) {
    Fields q = credentials(session);
    q.emplace_back("PostID", postID);
    return api("DeletePost", q);
}

std::string ForumRequests::postContentUrl(const Value& session, const std::string& postID) {
    Fields q = credentials(session);
    q.emplace_back("PostID", postID);
    return api("GetPostContent", q);
}

std::string ForumRequests::commentListUrl(const std::string& postID, const std::string& replyCounts,
                                          std::string_view boundKey, const std::string& commentID) {
    // Unlike the other list and delete requests, this one carries no credentials.
    Fields q{{"PostID", postID}, {"ReplyCounts", replyCounts}};
    if (!boundKey.empty()) q.emplace_back(std::string(boundKey), commentID);
    return api("getCommentList", q);
}

std::string ForumRequests::deleteCommentUrl(const Value& session, const std::string& commentID) {
    Fields q = credentials(session);
    q.emplace_back("CommentID", commentID);
    return api("DeleteComment", q);
}

std::string ForumRequests::sendUrl(std::string_view endpoint) {
    // There is no query, because the credentials travel in the multipart body through
    // credentialFields.
    return platform::http::joinUrl(app::AppServerAPIBase(), endpoint);
}

std::string ForumRequests::videoUploadUrl() { return sendUrl("SendVideo/Upload"); }

chat::ChunkedVideoUpload::Options ForumRequests::videoUploadOptions(const Value& session, const Value& outItem) {
    chat::ChunkedVideoUpload::Options options;
    options.url = videoUploadUrl();
    // These field names match those of credentials(), so the upload authenticates the same way as
    // the query requests.
    options.usernameField = "AccountName";
    options.passwordField = "AccountPassword";
    options.username = ForumSession::accountName(session);
    options.password = ForumSession::accountPassword(session);
    options.videoPath = app::stringForKey(outItem, "VideoPath");
    options.thumbnail = app::stringForKey(outItem, "Thumbnail");
    return options;
}

Value ForumRequests::credentialFields(const Value& session) {
    return Value::dictionary({{"AccountName", Value(ForumSession::accountName(session))},
                              {"AccountPassword", Value(ForumSession::accountPassword(session))}});
}

}  // namespace posts
