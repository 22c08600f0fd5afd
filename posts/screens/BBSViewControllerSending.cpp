// The board's sending side: a composed post goes out as a multipart SendPost
// with its pictures; a video is first uploaded in chunks while a placeholder row
// with a spinner stands at the top of the list.
#include "chat/ChunkedVideoUpload.h"
#include "core/CommonHelper.h"
#include "core/NSDictionaryHelper.h"
#include "core/ServerReply.h"
#include "core/SharedManager.h"
#include "platform/foundation/Callbacks.h"
#include "platform/http/Http.h"
#include "posts/ForumRecords.h"
#include "posts/ForumRequests.h"
#include "posts/screens/BBSViewController.h"
#include "posts/screens/ForumReply.h"

namespace posts {

using app::ServerReply;
using platform::Value;

// Picks the path by VideoPath. An empty path sends at once with the board's hud and the given
// pictures. Otherwise the post goes through sendVideoPost, which takes no picture list, so a video
// post carries no pictures.
void BBSViewController::sendPostCallback(const Value& outItem, const std::vector<std::string>& imageList) {
    if (app::stringForKey(outItem, "VideoPath").empty()) {
        doSendPost(hud_, outItem, imageList, std::nullopt);
        return;
    }
    sendVideoPost(outItem);
}

// Puts a placeholder row at index 0 and reloads before any network work starts. The row is marked
// bSendingPost, so the cell shows a spinner and disabled buttons until the row is replaced or
// removed.
void BBSViewController::sendVideoPost(const Value& outItem) {
    const Value s = session();
    Value placeholder = Value::dictionary({{"PostTitle", Value(app::stringForKey(outItem, "Title"))},
                                           {"PostContent", Value(app::stringForKey(outItem, "Content"))},
                                           {"ReplyCounts", Value(0)},
                                           {"VideoInfo", Value(app::stringForKey(outItem, "VideoInfo"))},
                                           {"CreateTime", Value(app::CommonHelper::getCurTimeByAddingTimeInterval(0))},
                                           {"bSendingPost", Value(true)}});
    // OwnerAccountID is set only when the session yields an account ID.
    if (auto id = ForumSession::accountID(s)) placeholder.set("OwnerAccountID", Value(*id));
    auto& rows = infoList_.arrayRef()->mutableItems();
    rows.insert(rows.begin(), placeholder);
    tableView_->reloadData();

    auto options = ForumRequests::videoUploadOptions(s, outItem);
    // The expected length comes from VideoSize and is 0 if the key is absent.
    options.expectedLength = app::unsignedLongLongForKey(outItem, "VideoSize");
    auto upload = chat::ChunkedVideoUpload::create(std::move(options));
    // The callbacks hold the board weakly. If the board is closed during the upload, completion
    // sends nothing and failure changes nothing.
    auto weak = weakSelf<BBSViewController>();
    const std::string info = app::stringForKey(outItem, "VideoInfo");
    // Sends without a hud, so no indeterminate spinner appears, and without pictures. VideoInfo
    // carries the uploaded cover and video addresses. The placeholder stays until a successful
    // reply replaces infoList_ wholesale.
    upload->onComplete = [weak, outItem, info](const std::string& imageUrl, const std::string& videoUrl) {
        if (auto self = weak.lock())
            self->doSendPost(nullptr, outItem, {},
                             chat::ChunkedVideoUpload::videoInfoWithAddresses(info, imageUrl, videoUrl));
    };
    // Keeps its own copy of the placeholder for matching. An empty failure text removes the row
    // without showing a message.
    upload->onFailure = [weak, placeholder](chat::ChunkedVideoUpload::Failure, const std::string& text) {
        auto self = weak.lock();
        if (!self) return;
        if (!text.empty()) self->hud_->showMsgThenHide(text);
        self->removePlaceholder(placeholder);
    };
    upload->start();
}

// Matches by isIdentical rather than by equal fields, so another row with the same title and
// content stays. If a reply has already replaced the list, nothing matches and nothing happens.
void BBSViewController::removePlaceholder(const Value& placeholder) {
    auto& rows = infoList_.arrayRef()->mutableItems();
    for (auto it = rows.begin(); it != rows.end(); ++it)
        if (it->isIdentical(placeholder)) {
            rows.erase(it);
            tableView_->reloadData();
            return;
        }
}

void BBSViewController::doSendPost(const std::shared_ptr<::ui::ProgressHud>& hud, const Value& outItem,
                                   const std::vector<std::string>& imageList, std::optional<std::string> videoInfo) {
    if (hud) hud->showIndeterminate();
    const Value s = session();
    Value params = ForumRequests::credentialFields(s);
    params.set("PostTitle", Value(app::stringForKey(outItem, "Title")));
    params.set("PostContent", Value(app::stringForKey(outItem, "Content")));
    params.set("SchoolID", Value(ForumSession::schoolID(s)));
    // ClassID is the current class only in a class catalog; in other catalogs it is sent as an
    // empty string.
    params.set("ClassID", Value(typeID_ == kClassCatalog ? ForumSession::currentClassID(s) : std::string()));
    params.set("TypeID", Value(typeID_));
    if (videoInfo) params.set("VideoInfo", Value(*videoInfo));
    auto weak = weakSelf<BBSViewController>();
    app::CommonHelper::postData(
        ForumRequests::sendUrl("SendPost"), params,
        [imageList](platform::http::MultipartBody& body) {
            // Each JPEG goes as its own part named "post", in list order.
            for (const auto& jpeg : imageList) body.addData("post", "post.jpg", "image/jpg", jpeg);
        },
        forumReply(weak,
                   [](BBSViewController& self, const ServerReply::Outcome& o, const Value& reply) {
                       if (o.kind != ServerReply::Kind::Success) {
                           self.hud_->showMsgThenHide(forumCodeText(o));
                           return;
                       }
                       self.hud_->showMsgThenHide("发帖成功.");
                       Value items = reply.get("Items");
                       // The reply's Items become the whole list, which also drops any
                       // placeholder. A reply whose Items is not an array empties the board.
                       self.infoList_ = items.isArray() ? items.mutableCopy() : Value::array();
                       self.tableView_->reloadData();
                       self.updateLastPost();
                   }),
        platform::bindWeak(weak, [](BBSViewController& self) { self.hud_->showMsgThenHide("发帖失败,请重试."); }));
}

}  // namespace posts
