// The video of an own message goes to the application server before the
// message goes to the chat server: the chunked upload carries the file, and
// the message follows it (status 2 while it travels, its cover's address after
// Init, the video's address and status 1 at the end, status 3 when it cannot
// succeed). The upload does not look at the message's status: a chat that stops
// meanwhile marks the message failed, and a completed upload still hands it to
// the send queue, so the user's video is not thrown away.
#include <algorithm>

#include "chat/ChatFiles.h"
#include "chat/ChatSession.h"
#include "chat/ChunkedVideoUpload.h"
#include "core/NSDictionaryHelper.h"
#include "core/SharedManager.h"
#include "platform/dispatch/SequenceChecker.h"
#include "platform/foundation/Callbacks.h"

namespace chat {

void ChatSession::initVideoUpload(const std::string& videoPath, const platform::Bytes& imageData,
                                  const std::shared_ptr<Message>& msg, std::uint64_t videoLength) {
    SF_DCHECK_ON_MAIN_THREAD();
    if (!msg) return;
    const platform::Value& values = sm_->values();
    ChunkedVideoUpload::Options o;
    o.username = app::stringForKey(values, "ValidationUsername");
    o.password = app::stringForKey(values, "ValidationPassword");
    o.videoPath = videoPath;
    o.expectedLength = videoLength;
    o.thumbnail.assign(imageData.begin(), imageData.end());
    auto upload = ChunkedVideoUpload::create(std::move(o));
    std::weak_ptr<ChatSession> weak = weak_from_this();
    upload->onInit = [weak, msg](const std::string& imageUrl) {
        msg->setContent(ChunkedVideoUpload::videoInfoWithAddresses(msg->content(), imageUrl, {}));
        if (auto s = weak.lock()) s->refreshList(false, false);
    };
    upload->onComplete =
        platform::bindWeak(weak, [msg](ChatSession& s, const std::string&, const std::string& videoUrl) {
            s.addVideoMessageToSeq(msg, videoUrl);
        });
    upload->onFailure =
        platform::bindWeak(weak, [msg](ChatSession& s, ChunkedVideoUpload::Failure failure, const std::string&) {
            // The sign-out is posted; the message stays as it is until the app signs out.
            if (failure == ChunkedVideoUpload::Failure::SignedOut) {
                s.takeUpload(*msg);
                if (msg->status() == Message::kFailed) s.messageEnded(*msg);
                return;
            }
            s.checkFailedUploadAll(msg);
        });
    if (auto earlier = takeUpload(*msg)) earlier->cancel();
    uploads_.emplace_back(msg.get(), upload);
    upload->start();
}

void ChatSession::addVideoMessageToSeq(const std::shared_ptr<Message>& msg, const std::string& videoUrl) {
    if (!msg) return;
    takeUpload(*msg);
    if (msg->status() != Message::kSending && msg->status() != Message::kFailed) return;
    msg->setContent(ChunkedVideoUpload::videoInfoWithAddresses(msg->content(), {}, videoUrl));
    msg->setStatus(Message::kWaiting);
    refreshList(false, false);
}

void ChatSession::checkFailedUploadAll(const std::shared_ptr<Message>& msg) {
    if (!msg) return;
    takeUpload(*msg);
    if (msg->status() == Message::kSending) msg->setStatus(Message::kFailed);
    // Failed for good now: a failed message is never sent again.
    if (msg->status() == Message::kFailed) messageEnded(*msg);
    refreshList(false, false);
}

bool ChatSession::isUploading(const Message& message) const {
    return std::any_of(uploads_.begin(), uploads_.end(), [&](const auto& entry) { return entry.first == &message; });
}

std::shared_ptr<ChunkedVideoUpload> ChatSession::takeUpload(const Message& message) {
    for (auto it = uploads_.begin(); it != uploads_.end(); ++it) {
        if (it->first != &message) continue;
        auto upload = std::move(it->second);
        uploads_.erase(it);
        return upload;
    }
    return nullptr;
}

void ChatSession::messageEnded(Message& message) {
    if (auto upload = takeUpload(message)) upload->cancel();
    if (message.temporaryFile().empty()) return;
    ChatFiles::removeTemporaryFile(message.temporaryFile());
    message.setTemporaryFile({});
}

}  // namespace chat
