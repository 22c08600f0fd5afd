// The video of an own message goes to the application server before the
// message goes to the chat server.
//
// A small first form of the upload operations: the screen needs the entry
// point now; the per-chunk records and their effects on the message may be
// reworked behind it.
#include "app/core/NSDictionaryHelper.h"
#include "app/core/SharedManager.h"
#include "chat/ChatSession.h"
#include "chat/ChunkedVideoUpload.h"

namespace chat {

void ChatSession::initVideoUpload(const std::string& videoPath, const platform::Bytes& imageData,
                                  const std::shared_ptr<Message>& msg, std::uint64_t /*videoLength*/) {
    if (!msg) return;
    const platform::Value& values = sm_->values();
    ChunkedVideoUpload::Options o;
    o.username = app::stringForKey(values, "ValidationUsername");
    o.password = app::stringForKey(values, "ValidationPassword");
    o.videoPath = videoPath;
    o.thumbnail.assign(imageData.begin(), imageData.end());
    auto upload = ChunkedVideoUpload::create(std::move(o));
    std::weak_ptr<ChatSession> weak = weak_from_this();
    upload->onInit = [weak, msg](const std::string& imageUrl) {
        msg->setContent(ChunkedVideoUpload::videoInfoWithAddresses(msg->content(), imageUrl, {}));
        if (auto s = weak.lock()) s->refreshList(false, false);
    };
    upload->onComplete = [weak, msg](const std::string&, const std::string& videoUrl) {
        // The status decides: a message the user already sees as failed stays so.
        if (msg->status() != Message::kSending) return;
        msg->setContent(ChunkedVideoUpload::videoInfoWithAddresses(msg->content(), {}, videoUrl));
        msg->setStatus(Message::kWaiting);
        if (auto s = weak.lock()) s->refreshList(false, false);
    };
    upload->onFailure = [weak, msg](ChunkedVideoUpload::Failure failure, const std::string&) {
        // A sign-out keeps the message as it is; the app signs the user out.
        if (failure == ChunkedVideoUpload::Failure::SignedOut) return;
        if (msg->status() == Message::kSending) msg->setStatus(Message::kFailed);
        if (auto s = weak.lock()) s->refreshList(false, false);
    };
    upload->start();
}

}  // namespace chat
