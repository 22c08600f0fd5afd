#pragma once
// The forum's request addresses under AppServerAPIBase and the fields of its
// multipart sends. Every value goes into the query escaped as a component;
// addresses carry the account's credentials and are never logged.

#include <cstdint>
#include <string>
#include <string_view>

#include "chat/ChunkedVideoUpload.h"
#include "platform/foundation/Value.h"
#include "platform/http/Http.h"

namespace posts {

class ForumRequests {
public:
    ForumRequests() = delete;

    static constexpr double kTimeout = 10;

    // GetInfoList for the catalog type: 5 no school or class; 1 the school;
    // any other the school and CurClassItem's class.
    static std::string infoListUrl(const platform::Value& session, std::int64_t typeID);
    // The kept list address with one more bound ("MaxID" / "MinID").
    static std::string withBound(const std::string& url, std::string_view key, const std::string& id);
    static std::string deletePostUrl(const platform::Value& session, const std::string& postID);
    static std::string postContentUrl(const platform::Value& session, const std::string& postID);
    // getCommentList: boundKey "MaxCommentID", "MinCommentID" or empty for none.
    static std::string commentListUrl(const std::string& postID, const std::string& replyCounts,
                                      std::string_view boundKey, const std::string& commentID);
    static std::string deleteCommentUrl(const platform::Value& session, const std::string& commentID);
    // A multipart endpoint ("SendPost", "SendComment", "UpdatePost", ...).
    static std::string sendUrl(std::string_view endpoint);
    // The chunked video upload of the forum.
    static std::string videoUploadUrl();
    // Its options for a composed item: the address, the account's credentials
    // under the Account names, VideoPath and Thumbnail.
    static chat::ChunkedVideoUpload::Options videoUploadOptions(const platform::Value& session,
                                                                const platform::Value& outItem);
    // AccountName / AccountPassword of a multipart send, as a changeable dictionary.
    static platform::Value credentialFields(const platform::Value& session);
};

}  // namespace posts
