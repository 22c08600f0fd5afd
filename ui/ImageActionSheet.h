#pragma once
// The one place a screen asks the user for pictures or a video: a sheet offering
// the camera, the album and (types 2 and 3) the HD recorder; it runs the chosen
// flow, turns a video into a local file with its thumbnail, rotation and
// duration, and hands the result to its delegate.
//
//   type 0  "拍照", "从相册选择"               system pickers, edited picture
//   type 1  "拍照", "从相册选择"               system pickers, original picture
//   type 2  "高清拍摄", "普通拍摄", "从相册选择"  camera stills; album: up to 9 photos
//   type 3  "高清拍摄", "普通拍摄", "从相册选择"  camera stills or a movie of at most
//                                             30 s; album: up to 9 photos or one
//                                             video shorter than 97 s
//
// Every video handed over is a file of its own (each album export gets a new
// name), so a second pick never destroys one a composer still holds. A failed
// export hides "正在压缩视频..." and shows an error; a missing camera shows a
// message.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/media/Image.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/ImagePickerController.h"
#include "ui/AVFileRecorderViewController.h"
#include "ui/PebbleAssetPickerController.h"
#include "ui/ProgressHud.h"

namespace platform::media {
class AssetExportSession;
class VideoAsset;
}  // namespace platform::media
namespace platform::ui {
class ViewController;
}

namespace ui {

// The video info dictionary: "VideoPath", "ThumbImage" (absent when no frame
// could be taken), "RotationDegress" (0, 90, 180 or 270), "VideoDuration" (s).
struct ImageActionSheetVideoInfo {
    static constexpr const char* kVideoPath = "VideoPath";
    static constexpr const char* kThumbImage = "ThumbImage";
    static constexpr const char* kRotationDegress = "RotationDegress";
    static constexpr const char* kVideoDuration = "VideoDuration";

    std::string videoPath;
    // The file at videoPath was made for this pick alone (the HD recorder's
    // copy in tmp, an album video's compressed copy in AppFiles): whoever takes
    // it removes it when done.
    bool videoPathIsCopy = false;
    std::optional<platform::media::Image> thumbImage;
    unsigned long rotationDegress = 0;
    double videoDuration = 0;
};

class ImageActionSheetDelegate {
public:
    virtual ~ImageActionSheetDelegate() = default;
    virtual void didSelectedImagesCallback(const std::vector<platform::media::Image>& images) {}
    virtual void didRecordVideoCallback(const ImageActionSheetVideoInfo& videoInfo) {}
};

class ImageActionSheet : public platform::ui::ActionSheet,
                         public platform::ui::ActionSheetDelegate,
                         public platform::ui::ImagePickerControllerDelegate,
                         public PebbleAssetPickerControllerDelegate,
                         public AVFileRecorderViewControllerDelegate,
                         public ProgressHudDelegate {
public:
    static constexpr const char* kCompressingMessage = "正在压缩视频...";
    static constexpr const char* kCompressionFailedMessage = "视频压缩失败";
    static constexpr double kVideoSelectionLimit = 97.0;
    static constexpr double kVideoMaximumDuration = 30.0;
    static constexpr std::int64_t kMaximumNumberOfSelection = 9;

    // The delegate receives the results; when it is a view controller its view
    // hosts the progress overlay (else the presenter's view does). The presenter
    // is the key window's root view controller until setViewController.
    static std::shared_ptr<ImageActionSheet> initWithTitle(std::optional<std::string> title,
                                                           const std::shared_ptr<ImageActionSheetDelegate>& delegate,
                                                           std::int64_t type);
    // The plain sheet (no buttons, no flows), for callers that only carry userData.
    ImageActionSheet(std::optional<std::string> title);
    ~ImageActionSheet() override;

    std::shared_ptr<ImageActionSheetDelegate> imageDelegate() const { return imageDelegate_.lock(); }
    void setImageDelegate(std::weak_ptr<ImageActionSheetDelegate> d) { imageDelegate_ = std::move(d); }
    std::shared_ptr<platform::ui::ViewController> viewController() const { return viewController_.lock(); }
    void setViewController(std::weak_ptr<platform::ui::ViewController> c) { viewController_ = std::move(c); }
    std::int64_t type() const { return type_; }
    void setType(std::int64_t t) { type_ = t; }
    // Free for the caller (a record); the sheet never reads it.
    const platform::Value& userData() const { return userData_; }
    void setUserData(platform::Value d) { userData_ = std::move(d); }
    const std::shared_ptr<ProgressHud>& progressHud() const { return hud_; }
    const std::shared_ptr<AVFileRecorderViewController>& recorder() const { return recorder_; }

    void showActionSheet();
    void showCamera();
    void showPhotoLibrary();
    void showCustomCamera();
    void showImagePickerController(platform::ui::ImagePickerSourceType sourceType);

    static bool cameraSupportsMedia(const std::string& mediaType, platform::ui::ImagePickerSourceType sourceType);
    static bool canUserPickPhotosFromPhotoLibrary();
    static bool canUserPickVideosFromPhotoLibrary();
    static bool isPhotoLibraryAvailable();

    // Thumbnail at 1 s with the track's transform applied; nothing when no frame.
    static std::optional<platform::media::Image> extractImageFromVideoFileWithAsset(
        const platform::media::VideoAsset& asset);
    // 0, 90, 180 or 270 from the first video track's transform (0 without one).
    static unsigned long degressFromVideoFileWithAsset(const platform::media::VideoAsset& asset);
    // Fill duration, thumbnail and rotation; an unreadable file gives 0 and no thumbnail.
    static void getInfoFromVideoFileWithUrl(const std::string& fileUrl, ImageActionSheetVideoInfo& info);
    static void getInfoFromVideoFileWithPath(const std::string& path, ImageActionSheetVideoInfo& info);

    // Exports the video into a new file in AppFiles, then delivers it.
    void compressionVideoWithUrl(const std::string& assetUrl);
    // The common end of every video flow: describe the file and deliver it.
    void didSelectedVideo(const std::string& fileUrl, bool isCopy = false);
    // Exports still running.
    std::size_t runningExports() const { return exports_.size(); }

    // ---- Sheet, picker and recorder messages.
    void didDismissWithButtonIndex(platform::ui::ActionSheet&, long index) override;
    void imagePickerControllerDidFinishPickingMediaWithInfo(platform::ui::ImagePickerController& picker,
                                                            const platform::ui::ImagePickerMediaInfo& info) override;
    void imagePickerControllerDidCancel(platform::ui::ImagePickerController& picker) override;
    void didFinishPickingAssets(PebbleAssetPickerController& picker, const PebbleAssets& assets) override;
    void assetPickerControllerDidCancel(PebbleAssetPickerController& picker) override;
    void avFileRecorderViewControllerCancelCallback(AVFileRecorderViewController& recorder) override;
    void avFileRecorderViewControllerFinishedCallback(AVFileRecorderViewController& recorder,
                                                      const std::string& path) override;
    void avFileRecorderViewControllerErrorCallback(AVFileRecorderViewController&, std::uint64_t,
                                                   const std::string&) override {}
    // An image-cropping screen's two messages (no screen opens one).
    void imageCropperDidFinished(platform::ui::ViewController& cropper, const platform::media::Image& image);
    void imageCropperDidCancel(platform::ui::ViewController& cropper);

    const char* className() const override { return "ImageActionSheet"; }

private:
    void deliverImages(const std::vector<platform::media::Image>& images);
    void deliverVideo(const ImageActionSheetVideoInfo& info);
    void exportEnded(const std::shared_ptr<platform::media::AssetExportSession>& session);
    void showMessage(const std::string& text);

    std::weak_ptr<ImageActionSheetDelegate> imageDelegate_;
    std::weak_ptr<platform::ui::ViewController> viewController_;
    std::int64_t type_ = 0;
    platform::Value userData_;
    std::shared_ptr<ProgressHud> hud_;
    std::shared_ptr<AVFileRecorderViewController> recorder_;
    std::vector<std::shared_ptr<platform::media::AssetExportSession>> exports_;
};

// A system picker that turns with the device: all four orientations, portrait
// first.
class MyUIImagePickerController : public platform::ui::ImagePickerController {
public:
    bool shouldAutorotate() const override { return true; }
    unsigned supportedInterfaceOrientations() const override { return platform::ui::InterfaceOrientationMaskAll; }
    platform::ui::InterfaceOrientation preferredInterfaceOrientationForPresentation() const override {
        return platform::ui::InterfaceOrientation::Portrait;
    }
    bool shouldAutorotateToInterfaceOrientation(platform::ui::InterfaceOrientation) const { return true; }
    const char* className() const override { return "MyUIImagePickerController"; }
};

}  // namespace ui
