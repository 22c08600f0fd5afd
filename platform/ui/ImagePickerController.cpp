/*
 * A view controller that lets the user pick a photo or movie from a camera or the photo library
 * and reports the result to its delegate. viewDidLoad builds either the camera screen (one still
 * preview, a shutter and a record toggle as the wanted media types allow) or a thumbnail grid
 * filled by library enumeration, then a cancel button. Stills are captured synchronously;
 * recordings go through a movie recorder whose completion hops to the main queue and either hands
 * over the file or deletes it. capturing_ and discardRecording_ are shared between start, that
 * completion, cancel and viewWillDisappear, and decide whether a finished clip is delivered.
 */
#include "platform/ui/ImagePickerController.h"

#include <algorithm>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Callbacks.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/Text.h"
#include "platform/media/CaptureSource.h"
#include "platform/media/MovieFileRecorder.h"
#include "platform/media/VideoCaptureSource.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

namespace platform::ui {

namespace {

// The setting defaults to true when absent.
bool cameraAllowed() { return settings::boolean("CameraAvailable", true); }

std::shared_ptr<media::VideoCaptureSource> openCamera(platform::Error* error) {
    // When disallowed, no capture source is opened and a no-camera error is reported if asked for.
    if (!cameraAllowed()) {
        if (error)
            *error =
                platform::Error::make(media::kVideoErrorDomain, media::kVideoErrorNoCamera, "No camera is available.");
        return nullptr;
    }
    return media::openVideoCaptureSourceFromSettings(error);
}

// A file of its own for each recording, so a second one never replaces a clip a
// caller still holds.
std::string uniqueMoviePath() { return sandbox::uniqueFile(sandbox::tmp(), "capture-", ".mp4").path; }

// The system editor's result: the largest centred square.
media::Image squareCrop(const media::Image& image) {
    // An empty image is returned unchanged.
    if (!image) return image;
    const auto n = image.normalized();
    const int w = n.pixelWidth(), h = n.pixelHeight();
    const int side = std::min(w, h);
    if (side <= 0) return image;
    // 400×300 gives side 300 and origin (50, 0); integer division rounds an odd margin down, so
    // 301×300 starts at x 0.
    return n.cropped({double((w - side) / 2), double((h - side) / 2), double(side), double(side)});
}

}  // namespace

ImagePickerController::ImagePickerController() = default;

ImagePickerController::~ImagePickerController() {
    // The completion holds the controller only weakly, so a clip finished after destruction is
    // deleted.
    if (recorder_) recorder_->stopRecording();
}

bool ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType type) {
    // Sources other than the camera are always reported available; the camera is probed by opening
    // a source that is then dropped.
    if (type != ImagePickerSourceType::Camera) return true;
    return openCamera(nullptr) != nullptr;
}

std::vector<std::string> ImagePickerController::availableMediaTypesForSourceType(ImagePickerSourceType type) {
    if (!isSourceTypeAvailable(type)) return {};
    // Both media types for any available source.
    return {kUTTypeImage, kUTTypeMovie};
}

bool ImagePickerController::wants(const char* mediaType) const {
    // An empty list wants nothing: no shutter, no record button and no library assets.
    return std::find(mediaTypes_.begin(), mediaTypes_.end(), mediaType) != mediaTypes_.end();
}

void ImagePickerController::loadView() {
    // A fixed starting frame that autoresizing stretches to the container.
    auto v = View::create({0, 0, 320, 568});
    v->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    v->setBackgroundColor(Color::black());
    setView(v);
}

void ImagePickerController::viewDidLoad() {
    if (sourceType_ == ImagePickerSourceType::Camera)
        buildCamera();
    else
        buildLibrary();
    // Added after the source's views so it sits above them.
    auto cancelButton = Button::create({10, 20, 60, 44});
    cancelButton->setTitle("取消");
    cancelButton->setTitleColor(Color::white());
    cancelButton->addTarget(this, ControlEvent::TouchUpInside,
                            bindWeak(weakSelf<ImagePickerController>(), &ImagePickerController::cancel));
    view()->addSubview(cancelButton);
}

// Leaving mid-recording keeps nothing: the clip was never handed over.
void ImagePickerController::viewWillDisappear(bool) {
    // The flag is set before stopping so the completion deletes the clip instead of delivering it.
    if (!isCapturingVideo()) return;
    discardRecording_ = true;
    stopVideoCapture();
}

void ImagePickerController::showMessage(const std::string& text) {
    // Created once on first use and reused.
    if (!messageLabel_) {
        messageLabel_ = Label::create({20, 240, 280, 40});
        messageLabel_->setTextColor(Color::white());
        messageLabel_->setTextAlignment(TextAlignment::Center);
        messageLabel_->setFont(Font::systemFont(16));
        messageLabel_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleTopMargin |
                                           AutoresizingFlexibleBottomMargin);
        view()->addSubview(messageLabel_);
    }
    messageLabel_->setText(text);
    messageLabel_->setHidden(false);
}

void ImagePickerController::buildCamera() {
    // On failure only the message is shown; lastError_ keeps openCamera's error.
    camera_ = openCamera(&lastError_);
    if (!camera_) {
        showMessage(kCameraUnavailableMessage);
        return;
    }
    const Size size = view()->bounds().size;
    // Fills the space between a 64-point top and a 96-point bottom bar: a 568-point view gives a
    // 408-point preview.
    preview_ = ImageView::create({0, 64, size.width, size.height - 64 - 96});
    preview_->setContentMode(ContentMode::ScaleAspectFit);
    // One still frame, not a live feed.
    preview_->setImage(media::captureStillImage(*camera_, 0));
    view()->addSubview(preview_);

    std::weak_ptr<ImagePickerController> weak = weakSelf<ImagePickerController>();
    const double barY = size.height - 96;
    if (wants(kUTTypeImage)) {
        auto shutter = Button::create({size.width / 2 - 40, barY + 26, 80, 44});
        shutter->setTitle("拍照");
        shutter->setTitleColor(Color::white());
        shutter->addTarget(this, ControlEvent::TouchUpInside, bindWeak(weak, &ImagePickerController::takePicture));
        view()->addSubview(shutter);
    }
    if (wants(kUTTypeMovie)) {
        recordButton_ = Button::create({size.width - 90, barY + 26, 80, 44});
        recordButton_->setTitle("录像");
        // The selected title shows while recording, since start and the completion set and clear
        // selection.
        recordButton_->setTitle("停止", ControlState::Selected);
        recordButton_->setTitleColor(Color::white());
        // One button toggles on capturing_, so it also stops a recording begun in code.
        auto toggle = [](ImagePickerController& self) {
            if (self.isCapturingVideo())
                self.stopVideoCapture();
            else
                self.startVideoCapture();
        };
        recordButton_->addTarget(this, ControlEvent::TouchUpInside, bindWeak(weak, toggle));
        view()->addSubview(recordButton_);
    }
}

void ImagePickerController::buildLibrary() {
    // Every album's assets of the wanted kinds, newest first, without repeats.
    media::PhotoLibrary library;
    std::weak_ptr<ImagePickerController> weak = weakSelf<ImagePickerController>();
    const bool photos = wants(kUTTypeImage), movies = wants(kUTTypeMovie);
    // Called once per album, then once with a null album to mark the end.
    auto addGroup = [weak, photos, movies](ImagePickerController& self, const media::PhotoAlbumPtr& group, bool&) {
        if (group) {
            for (const auto& a : group->assets()) {
                // A video is skipped unless movies are wanted, a photo unless images are wanted.
                if (a->isVideo() ? !movies : !photos) continue;
                bool seen = false;
                // Repeats across albums are found by path.
                for (const auto& b : self.assets_) seen = seen || b->path() == a->path();
                if (!seen) self.assets_.push_back(a);
            }
            return;
        }
        // The end: lay the thumbnails out, four a row.
        auto scroll = std::make_shared<ScrollView>(Rect{0, 64, 320, self.view()->bounds().size.height - 64});
        const double side = 77, gap = 2.4;
        for (std::size_t i = 0; i < self.assets_.size(); ++i) {
            auto asset = self.assets_[i];
            // Four to a row: index 5 sits in column 1, row 1, at (81.8, 81.8).
            auto b =
                Button::create({gap + double(i % 4) * (side + gap), gap + double(i / 4) * (side + gap), side, side});
            b->setImage(asset->thumbnail());
            b->addTarget(&self, ControlEvent::TouchUpInside,
                         bindWeak(weak, [asset](ImagePickerController& s) { s.pickAsset(*asset); }));
            scroll->addSubview(b);
        }
        // Rows round up: 5 assets make 2 rows, a content height of 2.4 + 2 × 79.4 = 161.2.
        scroll->setContentSize({320, gap + double((self.assets_.size() + 3) / 4) * (side + gap)});
        self.view()->addSubview(scroll);
    };
    // A failed enumeration only shows a message; no grid is built.
    auto failed = [](ImagePickerController& self) { self.showMessage("无法访问相册"); };
    library.enumerateGroups(media::AssetsGroupAll, bindWeak(weak, addGroup), bindWeak(weak, failed));
}

void ImagePickerController::finish(const ImagePickerMediaInfo& info) {
    // With no delegate the result is dropped.
    if (auto d = delegate()) d->imagePickerControllerDidFinishPickingMediaWithInfo(*this, info);
}

bool ImagePickerController::ensureCamera() {
    // Opened lazily for a library source or after an earlier failure.
    if (!camera_) camera_ = openCamera(&lastError_);
    // The message is shown only once the view exists, so a call before loading does not load it.
    if (!camera_ && isViewLoaded()) showMessage(kCameraUnavailableMessage);
    return camera_ != nullptr;
}

void ImagePickerController::takePicture() {
    if (!ensureCamera()) return;
    ImagePickerMediaInfo info;
    info.mediaType = kUTTypeImage;
    info.originalImage = media::captureStillImage(*camera_, 0);
    // A failed capture reports nothing.
    if (!info.originalImage) return;
    // The original image is always set; the square crop only when editing is allowed.
    if (allowsEditing_) info.editedImage = squareCrop(info.originalImage);
    finish(info);
}

bool ImagePickerController::startVideoCapture() {
    // Refuses while already recording or when movies are not wanted.
    if (isCapturingVideo() || !wants(kUTTypeMovie)) return false;
    if (!ensureCamera()) return false;
    const std::string path = uniqueMoviePath();
    // An empty path means no file could be reserved.
    if (path.empty()) return false;
    // Cleared so an earlier cancel does not discard this clip.
    discardRecording_ = false;
    recorder_ = std::make_shared<media::MovieFileRecorder>(camera_, media::makeToneCaptureSource());
    media::MovieRecordingOptions options;
    // Zero or below means 600.
    options.maximumDuration = videoMaximumDuration_ > 0 ? videoMaximumDuration_ : 600;
    options.realTime = settings::boolean("CameraRealTime", true);
    std::weak_ptr<ImagePickerController> weak = weakSelf<ImagePickerController>();
    const bool started = recorder_->startRecording(
        path, options, [weak](const std::string& file, const std::optional<platform::Error>& error) {
            // The completion may come on another thread; the controller's state is touched only on
            // the main queue.
            dispatch::mainQueue()->async([weak, file, error] {
                auto self = weak.lock();
                // capturing_ is cleared only here, so isCapturingVideo stays true until the file
                // has been handled.
                if (self) self->capturing_ = false;
                // With the controller gone or the clip discarded, the file is deleted.
                if (!self || self->discardRecording_) {
                    sandbox::removeItem(file);
                    return;
                }
                if (self->recordButton_) self->recordButton_->setSelected(false);
                if (error) {
                    self->lastError_ = *error;
                    sandbox::removeItem(file);
                    if (self->isViewLoaded()) self->showMessage("录制失败");
                    return;
                }
                ImagePickerMediaInfo info;
                info.mediaType = kUTTypeMovie;
                info.mediaURL = text::fileUrlFromPath(file);
                self->finish(info);
            });
        });
    // A failed start deletes the reserved file and leaves capturing_ false.
    if (!started) {
        sandbox::removeItem(path);
        return false;
    }
    capturing_ = true;
    if (recordButton_) recordButton_->setSelected(true);
    return true;
}

void ImagePickerController::stopVideoCapture() {
    // Without a recorder this does nothing; delivery or deletion happens in the completion.
    if (recorder_) recorder_->stopRecording();
}

// Until its file is handed over, not merely until the recorder's thread is done.
bool ImagePickerController::isCapturingVideo() const { return capturing_; }

// A video is handed over by URL, a photo as its full-screen image.
void ImagePickerController::pickAsset(const media::PhotoAsset& asset) {
    ImagePickerMediaInfo info;
    if (asset.isVideo()) {
        info.mediaType = kUTTypeMovie;
        info.mediaURL = asset.url();
    } else {
        info.mediaType = kUTTypeImage;
        info.originalImage = asset.fullScreenImage();
        if (allowsEditing_) info.editedImage = squareCrop(info.originalImage);
    }
    finish(info);
}

void ImagePickerController::cancel() {
    // A recording still on its way is dropped too.
    discardRecording_ = true;
    stopVideoCapture();
    // The delegate is told at once, without waiting for the recording's completion.
    if (auto d = delegate()) d->imagePickerControllerDidCancel(*this);
}

}  // namespace platform::ui
