#pragma once
// The picture or video thumbnail of the post details page. It shows a picture
// from an address and keeps the address and size of the full picture for the
// photo browser; as a video thumbnail (type 1) it shows a cover, the video's size
// and duration, plays the video full screen, and saves it to the photo album
// through its own button, with the download's progress under it.
//
// The download goes to a file of its own in the temporary folder, removed once
// the album has its copy (or the save failed or was cancelled). Addresses come
// from the server: http(s) and server-relative ones are used, a local path never.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/media/Image.h"
#include "platform/ui/ImageView.h"

namespace platform::http {
class Download;
}
namespace platform::media {
class VideoAsset;
}
namespace platform::ui {
class Button;
class Label;
class ProgressView;
class TapGestureRecognizer;
class ViewController;
}  // namespace platform::ui

namespace ui {

class UIImageViewThurmb : public platform::ui::ImageView {
public:
    static constexpr const char* kCoverImage = "UIImageViewThurmbVideoCover.png";
    static constexpr const char* kPlaceholderImage = "UIImageViewThurmbPlaceholderImage.png";
    static constexpr const char* kBrokenImage = "ImagePlaceholderImage.png";
    static constexpr const char* kSaveTitle = "保存到相册";
    static constexpr const char* kCancelTitle = "取消";
    static constexpr const char* kSavedTitle = "已成功保存";
    static constexpr const char* kFailedTitle = "保存失败,重试?";
    static constexpr double kControlBarHeight = 24;
    static constexpr double kSaveStripHeight = 40;

    UIImageViewThurmb(platform::Rect frame, std::int64_t type);
    ~UIImageViewThurmb() override;
    static std::shared_ptr<UIImageViewThurmb> create(platform::Rect frame, std::int64_t type) {
        return std::make_shared<UIImageViewThurmb>(frame, type);
    }

    std::int64_t type() const { return type_; }
    double imageWidth() const { return imageWidth_; }
    void setImageWidth(double w) { imageWidth_ = w; }
    double imageHeight() const { return imageHeight_; }
    void setImageHeight(double h) { imageHeight_ = h; }
    double rawWidth() const { return rawWidth_; }
    void setRawWidth(double w) { rawWidth_ = w; }
    double rawHeight() const { return rawHeight_; }
    void setRawHeight(double h) { rawHeight_ = h; }
    std::uint64_t dataID() const { return dataID_; }
    void setDataID(std::uint64_t id) { dataID_ = id; }
    std::int64_t videoRotation() const { return videoRotation_; }
    void setVideoRotation(std::int64_t r) { videoRotation_ = r; }
    const std::string& videoInfo() const { return videoInfo_; }

    // The address of the thumbnail picture; loads it (placeholder meanwhile).
    const std::string& imageURL() const { return imageURL_; }
    void setImageURL(std::string address);
    // The full picture's address, or the video's for type 1 (a URL text: "http..."
    // or "file://...").
    const std::string& rawURL() const { return rawURL_; }
    void setRawURL(std::string url) { rawURL_ = std::move(url); }
    std::int64_t videoSize() const { return videoSize_; }
    void setVideoSize(std::int64_t bytes);
    std::int32_t videoDuration() const { return videoDuration_; }
    void setVideoDuration(std::int32_t seconds);

    // Keeps the text; with resetParams parses it. Other than eight fields: no
    // addresses, size and duration 0, the "ImagePlaceholderImage.png" picture.
    void setVideoInfo(std::string text, bool resetParams);
    // "%ld;%f;%f;%@;%llu;%d;%ld;%@" from the fields.
    std::string videoInfoFromParams() const;

    // A tap sends the action with the view; on a video, not in the bottom 40
    // points (the save button's strip).
    using Action = std::function<void(UIImageViewThurmb& sender)>;
    void addTarget(const void* target, Action action);
    // Where a tap at the point (in the view) goes: false in a video's save strip.
    bool tapReachesTarget(platform::Point p) const;

    void playVideo();

    // ---- Saving the video to the album.
    void actionSaveVideo();
    void saveVideo();
    void saveVideoCancel();
    void saveVideoBeginHandle();
    void saveVideoSuccessHandle();
    void saveVideoErrorHandle();
    void saveVideoCancelHandle();
    // The address the save downloads: rawURL with ".m3u8" made ".mp4".
    std::string downloadURL() const;
    // The running download's file ("" when none).
    std::string downloadPath() const;

    const std::shared_ptr<platform::ui::ImageView>& videoCoverImageView() const { return cover_; }
    const std::shared_ptr<platform::ui::View>& videoControlView() const { return controlBar_; }
    const std::shared_ptr<platform::ui::Label>& videoDurationLabel() const { return durationLabel_; }
    const std::shared_ptr<platform::ui::Label>& videoSizeLabel() const { return sizeLabel_; }
    const std::shared_ptr<platform::ui::Button>& videoSaveButton() const { return saveButton_; }
    const std::shared_ptr<platform::ui::ProgressView>& videoSaveProgressView() const { return progress_; }

    void layoutSubviews() override;
    const char* className() const override { return "UIImageViewThurmb"; }

private:
    void downloadProgress(std::uint64_t generation, std::uint64_t total, std::uint64_t expected);
    void downloadEnded(std::uint64_t generation, long errorCode);
    void endDownload();

    std::int64_t type_ = 0;
    double imageWidth_ = 0, imageHeight_ = 0, rawWidth_ = 0, rawHeight_ = 0;
    std::string imageURL_, rawURL_, videoInfo_;
    std::uint64_t dataID_ = 0;
    std::int64_t videoSize_ = 0;
    std::int32_t videoDuration_ = 0;
    std::int64_t videoRotation_ = 0;
    Action action_;
    const void* target_ = nullptr;
    std::shared_ptr<platform::ui::TapGestureRecognizer> tap_;
    std::shared_ptr<platform::ui::ImageView> cover_;
    std::shared_ptr<platform::ui::View> controlBar_;
    std::shared_ptr<platform::ui::Label> sizeLabel_, durationLabel_;
    std::shared_ptr<platform::ui::Button> saveButton_;
    std::shared_ptr<platform::ui::ProgressView> progress_;
    std::unique_ptr<platform::http::Download> download_;
    std::uint64_t generation_ = 0;
};

// The source sheet's video operations, for any screen.
class VideoUtils {
public:
    VideoUtils() = delete;
    // The frame at 1 s with the track's transform applied; nothing on failure.
    static std::optional<platform::media::Image> extractImageFromVideoFileWithAsset(
        const platform::media::VideoAsset& asset);
    static std::optional<platform::media::Image> extractImageFromVideoFileWithURL(const std::string& url);
    static std::optional<platform::media::Image> extractImageFromVideoFileWithPath(const std::string& path);
    static unsigned long degressFromVideoFileWithAsset(const platform::media::VideoAsset& asset);
    static unsigned long degressFromVideoFileWithURL(const std::string& url);
    static unsigned long degressFromVideoFileWithPath(const std::string& text);
    // A camera sample: 32-bit BGRA (premultiplied alpha first, little-endian) of
    // the given size and row stride. The null image when the sizes do not fit.
    static platform::media::Image imageFromSampleBuffer(const std::uint8_t* baseAddress, int width, int height,
                                                        int bytesPerRow);
};

}  // namespace ui
