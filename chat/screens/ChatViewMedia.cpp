// The chat screen's media: hold-to-talk voice messages and their playback,
// pictures from the library and the camera, HD clips and videos, the
// full-size picture and the records of a time span.
#include <algorithm>
#include <filesystem>

#include "chat/ChatEntry.h"
#include "chat/ChatFiles.h"
#include "chat/ChatRequests.h"
#include "chat/PlayerManager.h"
#include "chat/RecorderManager.h"
#include "chat/screens/ChatViewController.h"
#include "chat/screens/ChattingViewController.h"
#include "chat/screens/ImageViewerViewController.h"
#include "core/CommonHelper.h"
#include "core/NSDictionaryHelper.h"
#include "core/SharedManager.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Callbacks.h"
#include "platform/foundation/Sandbox.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "ui/ImageActionSheet.h"
#include "ui/MyImageView.h"
#include "ui/ProgressHud.h"
#include "ui/UIImageHelper.h"
#include "ui/VideoInfo.h"

namespace chat {

namespace pui = platform::ui;
using platform::Value;
using platform::media::Image;

// The reports of the recorder, the player and the picture sheet. The recorder
// and the player speak from threads of their own: their reports are moved to
// the main queue and the reporting thread never waits.
struct ChatViewController::Bridge : RecordingDelegate, PlayingDelegate, ::ui::ImageActionSheetDelegate {
    // Weak, so the bridge never keeps the screen alive: each report needs the owner to still exist
    // before it reaches the controller.
    std::weak_ptr<ChatViewController> owner;

    // Posts f to run later on the main queue, bound to the weak owner, so the reporting thread
    // returns at once and the controller's handler runs on the main thread.
    template <class F>
    void onMain(F&& f) {
        platform::dispatch::mainQueue()->async(platform::bindWeak(owner, std::forward<F>(f)));
    }

    // Arguments are captured by value because the reporter's string reference need not outlive the
    // hop to the main queue.
    void recordingFinishedWithFileName(const std::string& filePath, double interval) override {
        onMain([filePath, interval](ChatViewController& c) { c.recordingFinishedWithFileName(filePath, interval); });
    }
    void recordingTimeout() override {
        onMain([](ChatViewController& c) { c.recordingTimeout(); });
    }
    void recordingStopped() override {
        onMain([](ChatViewController& c) { c.recordingStopped(); });
    }
    void recordingFailed(const std::string& info, const std::string& filePath) override {
        onMain([info, filePath](ChatViewController& c) { c.recordingFailed(info, filePath); });
    }
    void levelMeterChanged(float level) override {
        onMain([level](ChatViewController& c) { c.levelMeterChanged(level); });
    }
    void playingStoped() override {
        onMain([](ChatViewController& c) { c.playingStoped(); });
    }
    // Picture-sheet reports are not moved to the main queue: they call straight through, and only
    // while the owner is alive.
    void didSelectedImagesCallback(const std::vector<Image>& images) override {
        if (auto self = owner.lock()) self->didSelectedImagesCallback(images);
    }
    void didRecordVideoCallback(const ::ui::ImageActionSheetVideoInfo& info) override {
        if (auto self = owner.lock()) self->didRecordVideoCallback(info);
    }
};

// The bridge is a separate object so its link back to the controller can be weak; owner must
// already be held by a shared_ptr.
std::shared_ptr<ChatViewController::Bridge> ChatViewController::makeBridge(
    const std::shared_ptr<ChatViewController>& owner) {
    auto b = std::make_shared<Bridge>();
    b->owner = owner;
    return b;
}

std::shared_ptr<::ui::ImageActionSheet> ChatViewController::makeImageSheet() {
    // The bridge is the sheet's delegate, so chosen pictures reach didSelectedImagesCallback and
    // recorded videos reach didRecordVideoCallback.
    auto sheet = ::ui::ImageActionSheet::initWithTitle(std::nullopt, bridge_, 2);
    // Pickers are presented from this screen, their overlay shown on it.
    sheet->setViewController(std::static_pointer_cast<pui::ViewController>(shared_from_this()));
    return sheet;
}

namespace {

// A file that may be deleted: our own "Chat-" files only.
void removeOwnFile(const std::string& path) {
    // Any other path, such as one named by a message, stays on disk.
    if (ChatFiles::isOwnFile(path)) app::CommonHelper::removeFileAtPath(path);
}

}  // namespace

// ---- Voice messages.

void ChatViewController::actionTalkBegin() {
    // Playback is stopped before recording starts, so the player and the recorder never run at the
    // same time.
    if (isPlaying_) {
        isPlaying_ = false;
        PlayerManager::sharedManager()->stopPlaying();
    }
    // A repeated press during a recording does nothing, so the running recording is not restarted.
    if (isRecording_) return;
    muteNotify(true);
    isRecording_ = true;
    // Cleared so that an error from the previous recording does not make
    // recordingFinishedWithFileName discard this recording's file.
    hasRecordError_ = false;
    startTalk();
}

// Only stops and unmutes: the file arrives later through recordingFinishedWithFileName, which
// decides whether it is sent.
void ChatViewController::actionTalkEnd() {
    stopTalk();
    muteNotify(false);
}

// Letting go off the button sends the recording too.
void ChatViewController::actionTalkEndOutSide() { actionTalkEnd(); }

void ChatViewController::startTalk() {
    // The player is stopped here even when isPlaying_ is false.
    PlayerManager::sharedManager()->stopPlaying();
    auto recorder = RecorderManager::sharedManager();
    // The recorder is shared, so its delegate is set on every start to send its reports to this
    // screen's bridge.
    recorder->setDelegate(std::static_pointer_cast<RecordingDelegate>(bridge_));
    // The meter is reset and the panel shown before recording starts, so the first level report
    // draws on a visible panel that starts from zero.
    levelMeter_ = 0;
    showRecording(true);
    recorder->startRecording();
}

void ChatViewController::stopTalk() {
    isRecording_ = false;
    showRecording(false);
    RecorderManager::sharedManager()->stopRecording();
}

// Handled like letting go: the file is then judged by recordingFinishedWithFileName, where
// anything over kMaximumSeconds is dropped.
void ChatViewController::recordingTimeout() { stopTalk(); }

// Only the state and the panel change here; no file is handled.
void ChatViewController::recordingStopped() {
    isRecording_ = false;
    showRecording(false);
}

// The writer may report the last recording's file, done or failed, while the
// next one runs: that recording is still on, its panel and its state stay.
bool ChatViewController::reportsAnEarlierRecording(const std::string& filePath) const {
    // Example: recording A ends and recording B starts at once. A's report carries A's path while
    // filename() is B's, so the result is true and B's panel stays. While nothing is recording the
    // result is always false.
    return isRecording_ && RecorderManager::sharedManager()->filename() != filePath;
}

void ChatViewController::recordingFailed(const std::string&, const std::string& filePath) {
    // Only a failure of the current recording sets hasRecordError_, so that its finished report,
    // if one comes, discards the file. The message is shown for earlier recordings too.
    if (!reportsAnEarlierRecording(filePath)) {
        isRecording_ = false;
        hasRecordError_ = true;
        showRecording(false);
    }
    hud()->showMsg(kRecordFailedText);
    hud()->hideMsgDelay2();
}

void ChatViewController::levelMeterChanged(float level) {
    levelMeter_ = level;
    if (auto meter = outlets_.recordingView ? outlets_.recordingView->viewWithTag(kLevelMeterTag) : nullptr) {
        // Width is (superview width − 40) × level, with level clamped to [0, 1], but never under
        // 2. Example: superview 300 and level 0.5 give 130; level 0 or no superview gives 2.
        const double full = meter->superview() ? meter->superview()->bounds().size.width - 40 : 0;
        auto f = meter->frame();
        meter->setFrame({f.x(), f.y(), std::max(2.0, full * std::clamp(double(level), 0.0, 1.0)), f.height()});
    }
}

void ChatViewController::showRecording(bool recording) {
    if (auto& v = outlets_.recordingView) {
        v->setHidden(!recording);
        // Showing the panel also resets the meter to its smallest width.
        if (recording) levelMeterChanged(0);
    }
    if (auto& talk = outlets_.btnTalk) talk->setSelected(recording);
}

void ChatViewController::recordingFinishedWithFileName(const std::string& filePath, double interval) {
    // Checks run in order: the current recording's error, too short (with a message), too long
    // (silently), otherwise send. An earlier recording's file skips the error check, because
    // hasRecordError_ belongs to the current recording, and is judged only by its length.
    const bool earlier = reportsAnEarlierRecording(filePath);
    if (!earlier) {
        isRecording_ = false;
        showRecording(false);
    }
    if (hasRecordError_ && !earlier) {
        removeOwnFile(filePath);
        return;
    }
    if (interval < RecorderManager::kMinimumSeconds) {
        hud()->showMsg(kRecordTooShortText);
        hud()->hideMsgDelay2();
        removeOwnFile(filePath);
        return;
    }
    if (interval > RecorderManager::kMaximumSeconds) {
        removeOwnFile(filePath);
        return;
    }
    sendTalk(filePath, interval);
}

void ChatViewController::sendTalk(const std::vector<Value>& pathAndSeconds) {
    // Expects exactly [path, seconds]; a list of any other size is ignored.
    if (pathAndSeconds.size() != 2) return;
    sendTalk(pathAndSeconds[0].string(), pathAndSeconds[1].doubleValue());
}

void ChatViewController::sendTalk(const std::string& path, double seconds) {
    // A userID of 0 counts as not signed in.
    if (userID() == 0) {
        hud()->showMsgThenHide(kNotSignedInText);
        return;
    }
    session_->sendVoice(path, seconds);
    refreshList(true, true);
}

void ChatViewController::playVoiceCallback(const std::string& path) {
    // Only a file of our own making is played, whatever a message says.
    if (!ChatFiles::isOwnFile(path)) return;
    muteNotify(true);
    playVoice(path);
}

void ChatViewController::playVoice(const std::string& path) {
    // Nothing plays while recording. A running playback is stopped before the new one starts, and
    // the bridge receives the end report so that playingStoped runs on the main queue.
    if (isRecording_) return;
    if (isPlaying_) {
        isPlaying_ = false;
        PlayerManager::sharedManager()->stopPlaying();
    }
    isPlaying_ = true;
    PlayerManager::sharedManager()->playAudioWithFileName(path, std::static_pointer_cast<PlayingDelegate>(bridge_));
}

void ChatViewController::playingStoped() {
    isPlaying_ = false;
    // Undoes the mute set by playVoiceCallback.
    muteNotify(false);
}

void ChatViewController::muteNotify(bool mute) {
    // Does nothing once the delegate is gone.
    if (auto d = delegate_.lock()) d->muteCallback(mute);
}

// ---- Pictures.

void ChatViewController::actionPic() {
    // The sheet exists only after makeImageSheet; before that the button does nothing.
    if (imageSheet_) imageSheet_->showPhotoLibrary();
}

void ChatViewController::actionCamera() {
    if (imageSheet_) imageSheet_->showCamera();
}

void ChatViewController::didSelectedImagesCallback(const std::vector<Image>& images) {
    if (userID() == 0) {
        hud()->showMsgThenHide(kNotSignedInText);
        return;
    }
    // Each picture is scaled to kPictureWidth, encoded as JPEG at kJpegQuality and sent as its own
    // message. The list is refreshed once after all of them, even when the list of pictures is
    // empty.
    for (const Image& image : images) {
        const auto jpeg = ::ui::scaleToWidth(image, kPictureWidth).jpegData(kJpegQuality);
        session_->sendPicture(platform::Bytes(jpeg.begin(), jpeg.end()));
    }
    refreshList(true, true);
}

// ---- HD clips and videos.

void ChatViewController::actionHD() {
    // The recorder screen is made on first use and reused; its maximum duration and delegate are
    // set only then.
    if (!recorder_) {
        recorder_ = ::ui::AVFileRecorderViewController::create();
        recorder_->setVideoMaximumDuration(kHDMaximumDuration);
        recorder_->setDelegate(std::static_pointer_cast<::ui::AVFileRecorderViewControllerDelegate>(
            std::static_pointer_cast<ChatViewController>(shared_from_this())));
    }
    presentViewController(recorder_, true);
}

void ChatViewController::avFileRecorderViewControllerCancelCallback(::ui::AVFileRecorderViewController& recorder) {
    recorder.dismissViewControllerAnimated(true);
}

void ChatViewController::avFileRecorderViewControllerFinishedCallback(::ui::AVFileRecorderViewController& recorder,
                                                                      const std::string& path) {
    recorder.dismissViewControllerAnimated(true);
    // An empty path means nothing was recorded, so nothing is sent.
    if (path.empty()) return;
    ::ui::ImageActionSheetVideoInfo info;
    getInfoFromVideoFileWithUrl(::ui::fileUrlForPath(path), info);
    // The recorder's copy is this chat's: it goes with the message.
    info.videoPathIsCopy = true;
    didRecordVideoCallback(info);
}

void ChatViewController::getInfoFromVideoFileWithUrl(const std::string& fileUrl,
                                                     ::ui::ImageActionSheetVideoInfo& videoInfo) {
    ::ui::ImageActionSheet::getInfoFromVideoFileWithUrl(fileUrl, videoInfo);
    // The sheet fills the info from the URL; the plain path is stored afterwards so that the size
    // lookup and the send both work on a file path.
    videoInfo.videoPath = ::ui::pathForFileUrl(fileUrl);
}

void ChatViewController::didRecordVideoCallback(const ::ui::ImageActionSheetVideoInfo& info) {
    if (userID() == 0) {
        hud()->showMsgThenHide(kNotSignedInText);
        // Nothing will carry the copy made for this message.
        if (info.videoPathIsCopy) ChatFiles::removeTemporaryFile(info.videoPath);
        return;
    }
    std::vector<std::uint8_t> jpeg;
    platform::Size thumb;
    // The thumbnail is encoded only if there is one. Its size is recorded only if encoding
    // produced bytes; otherwise width and height keep a default-constructed Size.
    if (info.thumbImage) {
        jpeg = info.thumbImage->jpegData(kJpegQuality);
        if (!jpeg.empty()) thumb = info.thumbImage->size();
    }
    // The error_code form does not throw, so a missing or unreadable file gives a size of 0.
    std::error_code ec;
    const auto size = std::filesystem::file_size(info.videoPath, ec);
    ::ui::VideoInfoFields fields;
    fields.thumbnailBytes = long(jpeg.size());
    fields.width = thumb.width;
    fields.height = thumb.height;
    fields.videoSize = ec ? 0 : std::int64_t(size);
    // The cast drops the fraction, so 12.8 seconds becomes 12.
    fields.videoDuration = std::int32_t(info.videoDuration);
    fields.videoRotation = long(info.rotationDegress);
    fields.videoUrl = info.videoPath;
    ChatSession::OwnVideo video;
    video.path = info.videoPath;
    video.size = std::uint64_t(fields.videoSize);
    // formatVideoInfo packs the fields into the message's video description, and the path and size
    // go along for the upload.
    video.videoInfo = ::ui::formatVideoInfo(fields);
    video.thumbnail.assign(jpeg.begin(), jpeg.end());
    // An album video's compressed copy goes once the message is sent or given up.
    video.temporary = info.videoPathIsCopy;
    session_->sendVideo(video);
    refreshList(true, true);
}

void ChatViewController::playVideoCallback(const std::shared_ptr<Message>& message) {
    if (!message) return;
    auto player = ::ui::MyImageView::create({}, ::ui::MyImageView::LargeVideo);
    // An own message may still name its local file; a peer's never does.
    player->setVideoInfo(message->content(), message->from() == 0);
    // No URL means there is nothing to play.
    if (player->videoUrl().empty()) return;
    player->playVideo(std::static_pointer_cast<pui::ViewController>(shared_from_this()));
}

// ---- The full-size picture.

void ChatViewController::showRawImageCallback(const std::shared_ptr<Message>& message) {
    if (!message) return;
    // The request combines the session's host and port with a body built from the session code,
    // the current entry's crType and crid, the message id and the user id. The container presents
    // it; without a delegate the request is dropped.
    const ChatEntry entry = ChatEntry::current(sm()->values());
    ImageViewerRequest request;
    request.message = message;
    request.hostname = session_->hostname();
    request.port = session_->port();
    request.requestData = chatFullSizePictureRequest(session_->code(), entry.crType, std::int64_t(entry.crid),
                                                     std::int64_t(message->messageID()), userID());
    if (auto d = delegate_.lock()) d->showRawImageCallback(request);
}

// ---- Records of a time span.

void ChatViewController::showRecordsByTime(const Value& item, const std::shared_ptr<ChattingViewController>& other) {
    // other must be a running chat container. This screen becomes its delegate, so the span's
    // reply comes back through that container's getRecordsByTimeCallback. The span's bounds come
    // from the item's "BeginTime" and "EndTime" keys.
    if (!other) return;
    hud()->showIndeterminate();
    other->setDelegate(std::static_pointer_cast<ChattingViewControllerDelegate>(
        std::static_pointer_cast<ChatViewController>(shared_from_this())));
    other->getRecordsByTime(app::stringForKey(item, "BeginTime"), app::stringForKey(item, "EndTime"));
}

}  // namespace chat
