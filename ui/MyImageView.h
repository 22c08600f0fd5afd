#pragma once
// The thumbnail of an attached picture or video in chats, posts and composers:
// a picture from an address, a server-relative path or a local file; for a
// video a play icon and a bar with the file's size and duration. Turns its
// fields into a VideoInfo text and back, and plays the video full screen.
//
// Addresses read from a VideoInfo text (setVideoInfo) came from a peer: they are
// shown or played only as http(s) or server-relative addresses, never as a local
// file. The app's own fields (setThumbUrl, setVideoUrl, or setVideoInfo with
// trustLocalPaths) may name local files.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TextLayout.h"
#include "ui/VideoInfo.h"

namespace platform::ui {
class ActivityIndicatorView;
class Label;
class TapGestureRecognizer;
class ViewController;
}  // namespace platform::ui

namespace ui {

// ---- Playing a movie -------------------------------------------------------------
// Every play request of the video views goes through here. The factory makes
// the movie player screen: the platform's MoviePlayerViewController unless
// another factory is installed; the request is always recorded, so screens can
// be checked without a player.
struct MoviePlayerRequest {
    std::string contentUrl;    // http(s) address or file URL
    long rotationDegrees = 0;  // as asked; the player screen turns its picture
    bool embedded = false;     // inside a host view rather than presented
    bool showsControls = true;
};
using MoviePlayerFactory = std::function<std::shared_ptr<platform::ui::ViewController>(const MoviePlayerRequest&)>;
void setMoviePlayerFactory(MoviePlayerFactory factory);
const std::vector<MoviePlayerRequest>& recordedMoviePlayerRequests();
void clearRecordedMoviePlayerRequests();
// Presents the player screen (animated) from the presenter; answers it, or null
// when no player exists or the presenter is gone.
std::shared_ptr<platform::ui::ViewController> presentMoviePlayer(
    const std::shared_ptr<platform::ui::ViewController>& presenter, MoviePlayerRequest request);

// The degrees a video picture is turned by: nothing for 0 and 360, negative
// values brought into 0..360, values above 360 reduced. -90 turns like 270, 450
// like 90.
std::optional<long> normalizedVideoRotation(long degrees);
// Turns the player's video picture: its view's subview tagged 1002, when that is
// an "MPVideoView", gets the rotation and the player view's bounds.
void rotateVideoViewWithDegrees(long degrees, platform::ui::ViewController& playVC);

class MyImageView : public platform::ui::ImageView {
public:
    enum Type : std::int64_t { Picture = 0, LargeVideo = 1, SmallVideo = 2 };
    static constexpr const char* kTemplateImage = "内容图片模板.png";
    static constexpr const char* kPlayIcon = "播放白.png";

    MyImageView(platform::Rect frame, std::int64_t type);
    ~MyImageView() override;
    static std::shared_ptr<MyImageView> create(platform::Rect frame, std::int64_t type) {
        return std::make_shared<MyImageView>(frame, type);
    }

    void setFrame(const platform::Rect& frame) override;
    // Copies the picture's size into imageWidth and imageHeight (not for null).
    void setImage(platform::media::Image image);

    std::int64_t type() const { return type_; }
    double imageWidth() const { return fields_.width; }
    void setImageWidth(double w) { fields_.width = w; }
    double imageHeight() const { return fields_.height; }
    void setImageHeight(double h) { fields_.height = h; }
    const std::string& thumbUrl() const { return fields_.thumbUrl; }
    void setThumbUrl(std::string s);
    const std::string& imagePath() const { return imagePath_; }
    void setImagePath(std::string s) { imagePath_ = std::move(s); }
    const platform::Value& imageViewID() const { return imageViewID_; }
    void setImageViewID(platform::Value v) { imageViewID_ = std::move(v); }
    std::int64_t videoSize() const { return fields_.videoSize; }
    void setVideoSize(std::int64_t bytes);
    std::int32_t videoDuration() const { return fields_.videoDuration; }
    void setVideoDuration(std::int32_t seconds);
    std::int64_t videoRotation() const { return fields_.videoRotation; }
    void setVideoRotation(std::int64_t degrees) { fields_.videoRotation = long(degrees); }
    const std::string& videoUrl() const { return fields_.videoUrl; }
    void setVideoUrl(std::string s);

    // Builds the text anew from the fields (writing the thumbnail file when
    // thumbUrl is empty), keeps it and returns it.
    std::string videoInfo();
    // The last text set or built.
    const std::string& lastVideoInfo() const { return videoInfo_; }
    // Parses the text; other than eight fields: template picture, size and
    // duration 0, the other fields kept. Loads no picture (showThumbImage does).
    void setVideoInfo(std::string text, bool trustLocalPaths = false);

    // A tap sends the action with the view; taps do not cancel touches in it.
    using Action = std::function<void(MyImageView& sender)>;
    void addTarget(const void* target, Action action);

    void showIndeterminate();
    void hideIndeterminate();
    void showThumbImage();
    // Plays videoUrl full screen, presented by the controller.
    void playVideo(const std::shared_ptr<platform::ui::ViewController>& presenter);
    // Embeds a player for the address in the host view, as a child of the parent.
    static std::shared_ptr<platform::ui::ViewController> playVideo(
        const std::shared_ptr<platform::ui::ViewController>& parent, const std::shared_ptr<platform::ui::View>& host,
        const std::string& videoUrl, bool showControl);
    // The address the player is given, or "" when there is nothing safe to play.
    std::string playableUrl() const;

    // The extras of the video types (null for pictures).
    const std::shared_ptr<platform::ui::ImageView>& playIcon() const { return playIcon_; }
    const std::shared_ptr<platform::ui::View>& infoBar() const { return infoBar_; }
    const std::shared_ptr<platform::ui::Label>& sizeLabel() const { return sizeLabel_; }
    const std::shared_ptr<platform::ui::Label>& durationLabel() const { return durationLabel_; }
    const std::shared_ptr<platform::ui::ActivityIndicatorView>& spinner() const { return spinner_; }

    static std::shared_ptr<platform::ui::Label> createLabel(platform::Rect frame, platform::ui::TextAlignment alignment,
                                                            double fontSize);
    const char* className() const override { return "MyImageView"; }

private:
    void layoutExtras();

    std::int64_t type_ = Picture;
    // Everything the VideoInfo text carries (thumbnailBytes is set as it is built).
    VideoInfoFields fields_;
    std::string imagePath_, videoInfo_;
    bool thumbTrusted_ = true, videoTrusted_ = true;
    platform::Value imageViewID_;
    Action action_;
    const void* target_ = nullptr;
    std::shared_ptr<platform::ui::TapGestureRecognizer> tap_;
    std::shared_ptr<platform::ui::ImageView> playIcon_;
    std::shared_ptr<platform::ui::View> infoBar_;
    std::shared_ptr<platform::ui::Label> sizeLabel_, durationLabel_;
    std::shared_ptr<platform::ui::ActivityIndicatorView> spinner_;
};

}  // namespace ui
