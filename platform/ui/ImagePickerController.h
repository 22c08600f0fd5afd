#pragma once
// The system picker for pictures and movies: from the camera (the video capture
// source stands in for it) or from the photo library. A still picture comes back
// as an image (with a square crop as the edited picture when editing is on); a
// movie is recorded from the capture sources into a file of its own in the
// temporary folder and comes back as a file URL. The delegate dismisses the
// picker; the picker never dismisses itself.
//
// The camera exists when the setting "CameraAvailable" (default true) allows it
// and the capture source opens. A picker opened on a missing camera shows a
// message and its cancel button instead of a preview.
//
// Movies record in real time as a camera does; the setting "CameraRealTime"
// false makes them as fast as the encoder runs (tests, tools).

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/media/Image.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/ui/ViewController.h"

namespace platform::media {
class MovieFileRecorder;
class VideoCaptureSource;
}  // namespace platform::media

namespace platform::ui {

class Button;
class ImageView;
class Label;
class ImagePickerController;

enum class ImagePickerSourceType { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };

inline constexpr const char* kUTTypeImage = "public.image";
inline constexpr const char* kUTTypeMovie = "public.movie";

// What a finished pick hands over (the platform's info dictionary).
struct ImagePickerMediaInfo {
    std::string mediaType;       // kUTTypeImage or kUTTypeMovie
    media::Image originalImage;  // pictures
    media::Image editedImage;    // pictures, when editing is on
    std::string mediaURL;        // movies: "file://..." of the recorded or chosen file
};

class ImagePickerControllerDelegate {
public:
    virtual ~ImagePickerControllerDelegate() = default;
    virtual void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController&,
                                                                    const ImagePickerMediaInfo&) {}
    virtual void imagePickerControllerDidCancel(ImagePickerController&) {}
};

class ImagePickerController : public ViewController {
public:
    static constexpr const char* kCameraUnavailableMessage = "摄像头不可用";

    ImagePickerController();
    ~ImagePickerController() override;
    static std::shared_ptr<ImagePickerController> create() { return std::make_shared<ImagePickerController>(); }

    static bool isSourceTypeAvailable(ImagePickerSourceType type);
    // Camera: pictures and movies when it exists, nothing otherwise; the library:
    // pictures and movies.
    static std::vector<std::string> availableMediaTypesForSourceType(ImagePickerSourceType type);

    ImagePickerSourceType sourceType() const { return sourceType_; }
    void setSourceType(ImagePickerSourceType t) { sourceType_ = t; }
    const std::vector<std::string>& mediaTypes() const { return mediaTypes_; }
    void setMediaTypes(std::vector<std::string> t) { mediaTypes_ = std::move(t); }
    bool allowsEditing() const { return allowsEditing_; }
    void setAllowsEditing(bool e) { allowsEditing_ = e; }
    double videoMaximumDuration() const { return videoMaximumDuration_; }
    void setVideoMaximumDuration(double s) { videoMaximumDuration_ = s; }
    std::shared_ptr<ImagePickerControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ImagePickerControllerDelegate> d) { delegate_ = std::move(d); }

    // ---- What the user does (the buttons call these).
    // Takes a still picture from the camera and finishes with it.
    void takePicture();
    // Starts recording a movie; it stops at videoMaximumDuration or stopVideoCapture,
    // then finishes with the file. False when the camera or movies are unavailable.
    bool startVideoCapture();
    void stopVideoCapture();
    bool isCapturingVideo() const;
    // Finishes with an asset of the library.
    void pickAsset(const media::PhotoAsset& asset);
    void cancel();
    // The last recording failure (a message is shown for it too).
    const platform::Error& lastError() const { return lastError_; }
    // The library's assets the picker offers (filtered by mediaTypes).
    const std::vector<media::PhotoAssetPtr>& offeredAssets() const { return assets_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;
    StatusBarStyle preferredStatusBarStyle() const override { return StatusBarStyle::LightContent; }
    const char* className() const override { return "ImagePickerController"; }

    // The message label (camera missing, recording failed); null until needed.
    const std::shared_ptr<Label>& messageLabel() const { return messageLabel_; }

private:
    bool wants(const char* mediaType) const;
    void finish(const ImagePickerMediaInfo& info);
    void showMessage(const std::string& text);
    // Opens the camera when not yet open; says so on screen when there is none.
    bool ensureCamera();
    void buildCamera();
    void buildLibrary();

    ImagePickerSourceType sourceType_ = ImagePickerSourceType::PhotoLibrary;
    std::vector<std::string> mediaTypes_{kUTTypeImage};
    bool allowsEditing_ = false;
    double videoMaximumDuration_ = 600;
    std::weak_ptr<ImagePickerControllerDelegate> delegate_;
    std::shared_ptr<media::VideoCaptureSource> camera_;
    std::shared_ptr<media::MovieFileRecorder> recorder_;
    std::shared_ptr<ImageView> preview_;
    std::shared_ptr<Label> messageLabel_;
    std::shared_ptr<Button> recordButton_;
    std::vector<media::PhotoAssetPtr> assets_;
    platform::Error lastError_;
    bool discardRecording_ = false;
    bool capturing_ = false;
};

}  // namespace platform::ui
