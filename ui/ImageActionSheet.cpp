/*
 * Runs the sheet's flows: initWithTitle sets the buttons for the type and picks the view that
 * hosts the overlay, didDismissWithButtonIndex sends a tapped title to the system picker, the
 * album picker or the HD recorder, and each of those reports back through its delegate method.
 * Pictures end in deliverImages. Videos go through didSelectedVideo, and album videos first pass
 * through an asynchronous export into a new AppFiles file; its session stays in exports_ until
 * exportEnded runs on the main queue. The presenter and the image delegate are held weakly, so
 * each step looks them up when it runs and skips its work when one is gone.
 */
#include "ui/ImageActionSheet.h"

#include <algorithm>

#include "core/CommonHelper.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/media/AssetExportSession.h"
#include "platform/media/AssetImageGenerator.h"
#include "platform/media/VideoAsset.h"
#include "platform/ui/Application.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "ui/Locations.h"
#include "ui/VideoInfo.h"
#include "ui/ViewCategories.h"

namespace ui {

using platform::media::Image;
using namespace platform::ui;
namespace media = platform::media;

namespace {

// Every delivery and cancel sets LightContent again through this; only the system album path for
// types 0 and 1 switches to Default.
void setStatusBarStyle(StatusBarStyle s) { Application::shared().setStatusBarStyle(s); }

// Null when there is no key window, so the sheet then has no presenter until setViewController
// gives it one.
std::shared_ptr<ViewController> keyRootViewController() {
    auto window = Window::keyWindow();
    return window ? window->rootViewController() : nullptr;
}

}  // namespace

// Adds no buttons, delegate or overlay; initWithTitle does all of that.
ImageActionSheet::ImageActionSheet(std::optional<std::string> title) : ActionSheet(std::move(title)) {}

ImageActionSheet::~ImageActionSheet() = default;

std::shared_ptr<ImageActionSheet> ImageActionSheet::initWithTitle(
    std::optional<std::string> title, const std::shared_ptr<ImageActionSheetDelegate>& delegate, std::int64_t type) {
    // Types 0 and 1 get two action buttons and any other value gets three; the cancel title is
    // always added last, so for type 2 the indices run 0 to 3 with cancel at 3.
    auto sheet = std::make_shared<ImageActionSheet>(std::move(title));
    if (type == 0 || type == 1) {
        sheet->addButtonWithTitle("拍照");
        sheet->addButtonWithTitle("从相册选择");
    } else {
        sheet->addButtonWithTitle("高清拍摄");
        sheet->addButtonWithTitle("普通拍摄");
        sheet->addButtonWithTitle("从相册选择");
    }
    sheet->addButtonWithTitle("取消");
    // The sheet is its own sheet delegate, so taps come back to didDismissWithButtonIndex.
    sheet->delegate = std::static_pointer_cast<ActionSheetDelegate>(sheet);
    sheet->type_ = type;
    // Taken once here; a later change of the root view controller is not followed unless
    // setViewController is called.
    sheet->viewController_ = keyRootViewController();
    sheet->imageDelegate_ = delegate;
    // The overlay lives in the delegate's view (a screen); without one, in the
    // presenter's.
    std::shared_ptr<View> host;
    if (auto screen = std::dynamic_pointer_cast<ViewController>(delegate))
        host = screen->view();
    else if (auto presenter = sheet->viewController())
        host = presenter->view();
    // With neither a screen delegate nor a presenter, hud_ stays null, the compression message is
    // never shown, and showMessage passes a null host.
    if (host)
        sheet->hud_ = ProgressHud::initWithView(host, std::static_pointer_cast<ProgressHudDelegate>(sheet), false);
    return sheet;
}

void ImageActionSheet::showActionSheet() {
    // Without a presenter the sheet is not shown.
    if (auto presenter = viewController()) showInView(presenter->view());
}

void ImageActionSheet::didDismissWithButtonIndex(ActionSheet&, long index) {
    // Routes by title rather than by index because the actions sit at different indices in the two
    // layouts; the cancel title matches no branch and does nothing.
    if (index < 0 || index >= numberOfButtons()) return;
    const std::string title = buttonTitleAtIndex(index);
    if (title == "高清拍摄")
        showCustomCamera();
    else if (title == "拍照" || title == "普通拍摄")
        showCamera();
    else if (title == "从相册选择")
        showPhotoLibrary();
}

void ImageActionSheet::showMessage(const std::string& text) {
    // Prefers the overlay's host so errors appear where the compression message was, and falls
    // back to the presenter's view.
    std::shared_ptr<View> host = hud_ ? hud_->superview() : nullptr;
    if (!host)
        if (auto presenter = viewController()) host = presenter->view();
    ProgressHud::showError(text, host);
}

// ---- System pickers -------------------------------------------------------------------

void ImageActionSheet::showCamera() { showImagePickerController(ImagePickerSourceType::Camera); }

bool ImageActionSheet::cameraSupportsMedia(const std::string& mediaType, ImagePickerSourceType sourceType) {
    // An empty type is refused before asking the platform.
    if (mediaType.empty()) return false;
    const auto types = ImagePickerController::availableMediaTypesForSourceType(sourceType);
    return std::find(types.begin(), types.end(), mediaType) != types.end();
}

bool ImageActionSheet::canUserPickPhotosFromPhotoLibrary() {
    return cameraSupportsMedia(kUTTypeImage, ImagePickerSourceType::PhotoLibrary);
}

bool ImageActionSheet::canUserPickVideosFromPhotoLibrary() {
    return cameraSupportsMedia(kUTTypeMovie, ImagePickerSourceType::PhotoLibrary);
}

bool ImageActionSheet::isPhotoLibraryAvailable() {
    return ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::PhotoLibrary);
}

void ImageActionSheet::showImagePickerController(ImagePickerSourceType sourceType) {
    auto presenter = viewController();
    if (!presenter) return;
    // Opening a camera that is not there would leave the user before an empty
    // screen: say so instead.
    if (sourceType == ImagePickerSourceType::Camera && !ImagePickerController::isSourceTypeAvailable(sourceType)) {
        showMessage(ImagePickerController::kCameraUnavailableMessage);
        return;
    }
    auto picker = ImagePickerController::create();
    picker->setSourceType(sourceType);
    std::vector<std::string> types;
    // Type 0 always asks for images with editing on, which is why the finish handler takes the
    // edited picture for that type. Other types ask for images only when the album reports photos
    // or videos.
    if (type_ == 0) {
        types.push_back(kUTTypeImage);
        picker->setAllowsEditing(true);
    } else if (canUserPickVideosFromPhotoLibrary() || canUserPickPhotosFromPhotoLibrary()) {
        types.push_back(kUTTypeImage);
    }
    // Only the system camera for type 3 also records movies, capped at kVideoMaximumDuration (30
    // s), and only when the album reports video support.
    if (sourceType == ImagePickerSourceType::Camera && type_ == 3) {
        picker->setVideoMaximumDuration(kVideoMaximumDuration);
        if (canUserPickVideosFromPhotoLibrary()) types.push_back(kUTTypeMovie);
    }
    picker->setMediaTypes(std::move(types));
    // The picker's finish and cancel messages come back to this sheet.
    picker->setDelegate(std::static_pointer_cast<ImagePickerControllerDelegate>(self<ImageActionSheet>()));
    showViewController(*presenter, picker);
}

void ImageActionSheet::imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController&,
                                                                          const ImagePickerMediaInfo& info) {
    // The picker is dismissed without animation before delivery; a media type other than image or
    // movie is dropped.
    if (auto presenter = viewController()) presenter->dismissViewControllerAnimated(false);
    if (info.mediaType == kUTTypeImage) {
        const Image& picture = type_ == 0 ? info.editedImage : info.originalImage;
        deliverImages({picture});
    } else if (info.mediaType == kUTTypeMovie) {
        didSelectedVideo(info.mediaURL);
    }
}

void ImageActionSheet::imagePickerControllerDidCancel(ImagePickerController&) {
    setStatusBarStyle(StatusBarStyle::LightContent);
    // The dismissal asks the screens for their style again; the sheet's style is
    // the one that stays.
    if (auto presenter = viewController())
        presenter->dismissViewControllerAnimated(false, [] { setStatusBarStyle(StatusBarStyle::LightContent); });
}

// ---- The album ---------------------------------------------------------------------------

void ImageActionSheet::showPhotoLibrary() {
    // Types 0 and 1 use the system album; when it is unavailable nothing happens and no message is
    // shown.
    if (type_ == 0 || type_ == 1) {
        if (!isPhotoLibraryAvailable()) return;
        showImagePickerController(ImagePickerSourceType::PhotoLibrary);
        setStatusBarStyle(StatusBarStyle::Default);
        return;
    }
    auto presenter = viewController();
    if (!presenter) return;
    // Types 2 and 3 use the multi-select album with at most 9 items, and only type 3 lists videos.
    auto picker = PebbleAssetPickerController::create();
    picker->setMaximumNumberOfSelection(kMaximumNumberOfSelection);
    picker->setAssetsFilter(type_ == 3 ? media::AssetsFilter::AllAssets : media::AssetsFilter::AllPhotos);
    picker->setShowEmptyGroups(false);
    picker->setDelegate(std::static_pointer_cast<PebbleAssetPickerControllerDelegate>(self<ImageActionSheet>()));
    picker->setSelectionFilter(
        [](const media::PhotoAsset& asset) { return !asset.isVideo() || asset.duration() < kVideoSelectionLimit; });
    auto& bar = *picker->navigationBar();
    bar.setTintColor(Color::white());
    // A dark grey bar (white level 36/255), with white items and a 17-point bold title.
    bar.setBarTintColor(Color::fromWhite(36.0 / 255.0, 1.0));
    bar.setTitleTextAttributes(TextAttributes::withFont(Font::boldSystemFont(17), Color::white()));
    showViewController(*presenter, picker);
}

void ImageActionSheet::didFinishPickingAssets(PebbleAssetPickerController&, const PebbleAssets& assets) {
    // Null assets are skipped. Each video starts its own export and shows the compression message,
    // while pictures are gathered and delivered once after the loop; picking 3 photos and a video
    // delivers a list of 3 now and the video later.
    std::vector<Image> pictures;
    for (const auto& asset : assets) {
        if (!asset) continue;
        if (asset->isVideo()) {
            if (hud_) hud_->showMsg(kCompressingMessage);
            compressionVideoWithUrl(asset->url());
        } else {
            pictures.push_back(asset->fullScreenImage());
        }
    }
    if (!pictures.empty()) deliverImages(pictures);
}

void ImageActionSheet::assetPickerControllerDidCancel(PebbleAssetPickerController&) {
    // Only the status bar is restored; nothing is delivered.
    setStatusBarStyle(StatusBarStyle::LightContent);
}

// ---- The HD recorder ---------------------------------------------------------------------

void ImageActionSheet::showCustomCamera() {
    auto presenter = viewController();
    // The recorder is made once and reused for later HD picks; without a presenter it is still
    // made but not shown.
    if (!recorder_) {
        recorder_ = AVFileRecorderViewController::create();
        recorder_->setVideoMaximumDuration(kVideoMaximumDuration);
        recorder_->setDelegate(
            std::static_pointer_cast<AVFileRecorderViewControllerDelegate>(self<ImageActionSheet>()));
    }
    if (presenter) presenter->presentViewController(recorder_, true, [] {});
}

void ImageActionSheet::avFileRecorderViewControllerCancelCallback(AVFileRecorderViewController&) {
    if (auto presenter = viewController()) presenter->dismissViewControllerAnimated(true);
}

void ImageActionSheet::avFileRecorderViewControllerFinishedCallback(AVFileRecorderViewController&,
                                                                    const std::string& path) {
    // The recorder is dismissed before the clip is delivered.
    if (auto presenter = viewController()) presenter->dismissViewControllerAnimated(true);
    // The recorder hands over a copy of its own for this clip alone.
    didSelectedVideo(fileUrlForPath(path), true);
}

void ImageActionSheet::imageCropperDidFinished(ViewController& cropper, const Image& image) {
    // The cropper dismisses itself, and the image is delivered as a one-item list.
    cropper.dismissViewControllerAnimated(true);
    deliverImages({image});
}

void ImageActionSheet::imageCropperDidCancel(ViewController& cropper) {
    setStatusBarStyle(StatusBarStyle::LightContent);
    cropper.dismissViewControllerAnimated(true);
}

// ---- Videos ----------------------------------------------------------------------------------

std::optional<Image> ImageActionSheet::extractImageFromVideoFileWithAsset(const media::VideoAsset& asset) {
    platform::Error error;
    // Takes the frame at 1 s. An error, a missing image or a null image all give nothing, so the
    // info then has no thumbnail rather than a blank one.
    auto image = media::copyImageAtTime(asset, 1.0, true, &error);
    if (error || !image || image->isNull()) return std::nullopt;
    return image;
}

unsigned long ImageActionSheet::degressFromVideoFileWithAsset(const media::VideoAsset& asset) {
    // An asset without a video track gives 0 without reading a transform.
    if (!asset.hasVideo()) return 0;
    return static_cast<unsigned long>(media::rotationDegreesForTransform(asset.preferredTransform()));
}

void ImageActionSheet::getInfoFromVideoFileWithUrl(const std::string& fileUrl, ImageActionSheetVideoInfo& info) {
    auto asset = media::VideoAsset::open(fileUrl);
    // An unreadable file resets all three fields, so an info that is reused keeps no stale values.
    if (!asset) {
        info.videoDuration = 0;
        info.thumbImage.reset();
        info.rotationDegress = 0;
        return;
    }
    info.videoDuration = asset->duration();
    info.thumbImage = extractImageFromVideoFileWithAsset(*asset);
    info.rotationDegress = degressFromVideoFileWithAsset(*asset);
}

void ImageActionSheet::getInfoFromVideoFileWithPath(const std::string& path, ImageActionSheetVideoInfo& info) {
    getInfoFromVideoFileWithUrl(fileUrlForPath(path), info);
}

void ImageActionSheet::compressionVideoWithUrl(const std::string& assetUrl) {
    // A new file for each export: a composer may still hold the previous one.
    const std::string target = appFilePath("compression-video-" + app::CommonHelper::stringWithUUID() + ".mp4");
    // Clears the target path before the export writes to it.
    app::CommonHelper::removeFileAtPath(target);

    platform::Error error;
    auto asset = media::VideoAsset::open(assetUrl, &error);
    // An asset that cannot be opened fails at once: the compression message is hidden and the
    // error is shown.
    if (!asset) {
        if (hud_) hud_->hideMsg();
        showMessage(kCompressionFailedMessage);
        return;
    }
    auto session = std::make_shared<media::AssetExportSession>(asset, media::AVAssetExportPresetMediumQuality);
    session->outputFileType = media::AVFileTypeQuickTimeMovie;
    session->shouldOptimizeForNetworkUse = true;
    session->outputURL = target;
    // exports_ keeps the session alive while it runs; the callbacks capture only weak pointers, so
    // they keep neither the sheet nor the session alive.
    exports_.push_back(session);
    std::weak_ptr<ImageActionSheet> weak = self<ImageActionSheet>();
    std::weak_ptr<media::AssetExportSession> weakSession = session;
    session->exportAsynchronously([weak, weakSession] {
        // exportEnded touches the overlay and the delegate, so the end is handed to the main
        // queue; if the sheet is gone by then, the result is dropped.
        platform::dispatch::mainQueue()->async([weak, weakSession] {
            auto self = weak.lock();
            auto ended = weakSession.lock();
            if (self && ended) self->exportEnded(ended);
        });
    });
}

void ImageActionSheet::exportEnded(const std::shared_ptr<media::AssetExportSession>& session) {
    // The session is removed first, so runningExports goes down whether or not the export
    // succeeded.
    exports_.erase(std::remove(exports_.begin(), exports_.end(), session), exports_.end());
    if (session->status() == media::AssetExportSession::Status::Completed) {
        // A completed export is delivered as a copy, so the delegate takes over the file and
        // removes it.
        didSelectedVideo(fileUrlForPath(session->outputURL), true);
        return;
    }
    // Never leave the compression message up for an export that will not come.
    app::CommonHelper::removeFileAtPath(session->outputURL);
    if (hud_) hud_->hideMsg();
    showMessage(kCompressionFailedMessage);
}

void ImageActionSheet::didSelectedVideo(const std::string& fileUrl, bool isCopy) {
    // Hides any compression message, then fills duration, thumbnail and rotation. The path comes
    // from the URL, and isCopy stays false for system picker movies.
    if (hud_) hud_->hideMsg();
    ImageActionSheetVideoInfo info;
    getInfoFromVideoFileWithUrl(fileUrl, info);
    info.videoPath = pathForFileUrl(fileUrl);
    info.videoPathIsCopy = isCopy;
    deliverVideo(info);
}

// ---- Delivery ----------------------------------------------------------------------------------

void ImageActionSheet::deliverImages(const std::vector<Image>& images) {
    // The status bar is reset first; when the delegate is gone, the result is dropped.
    setStatusBarStyle(StatusBarStyle::LightContent);
    if (auto d = imageDelegate()) d->didSelectedImagesCallback(images);
}

void ImageActionSheet::deliverVideo(const ImageActionSheetVideoInfo& info) {
    setStatusBarStyle(StatusBarStyle::LightContent);
    if (auto d = imageDelegate()) d->didRecordVideoCallback(info);
}

}  // namespace ui
