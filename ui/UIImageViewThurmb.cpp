/*
 * Shows a server thumbnail with aspect-fill clipping. When type_ is 1 it adds a video overlay: a
 * cover picture and a bottom control bar with size and duration labels, a save button and a
 * progress bar. setVideoInfo parses a record into the thumbnail address, dimensions, video
 * address, rotation, duration and size; playVideo presents that video, and addTarget sends taps
 * outside the save strip to one action. Saving downloads the video to a temporary file and then
 * copies it into the photo library. Each save bumps generation_, so callbacks from an earlier
 * download or album save are ignored. VideoUtils turns a video frame, its rotation or a pixel
 * buffer into results.
 */
#include "ui/UIImageViewThurmb.h"

#include <algorithm>

#include "platform/foundation/Callbacks.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Sandbox.h"
#include "platform/http/Download.h"
#include "platform/http/Http.h"
#include "platform/media/AssetImageGenerator.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/media/VideoAsset.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "ui/HeadImage.h"
#include "ui/Locations.h"
#include "ui/MyImageView.h"
#include "ui/VideoInfo.h"

namespace ui {

using platform::media::Image;
using namespace platform::ui;
namespace media = platform::media;

namespace {

// The full address a server record's text stands for, or "" for anything that
// would open a local file.
std::string serverAddress(const std::string& text) {
    // Http text is used as is, and server-relative text gets serverBase() in front. Every other
    // kind gives an empty string, which callers treat as no address.
    switch (addressKind(text)) {
        case AddressKind::Http:
            return text;
        case AddressKind::ServerRelative:
            return serverBase() + text;
        default:
            return {};
    }
}

// rfind from position 0 matches only a prefix, so "file:" must start the text.
bool isFileUrl(const std::string& url) { return url.rfind("file:", 0) == 0; }

}  // namespace

UIImageViewThurmb::UIImageViewThurmb(Rect frame, std::int64_t type) : ImageView(frame), type_(type) {
    setClipsToBounds(true);
    setUserInteractionEnabled(true);
    setContentMode(ContentMode::ScaleAspectFill);
    // Any type other than 1 is a plain picture with no overlay subviews; layoutSubviews and the
    // setters check type_ before touching them.
    if (type_ != 1) return;

    cover_ = ImageView::create(Image::named(kCoverImage));
    cover_->setContentMode(ContentMode::Center);
    cover_->setUserInteractionEnabled(false);
    addSubview(cover_);

    controlBar_ = View::create();
    controlBar_->setBackgroundColor(Color::fromWhite(0.0, 0.6));
    addSubview(controlBar_);

    auto label = [](TextAlignment alignment) {
        auto l = Label::create();
        l->setFont(Font::systemFont(12));
        l->setTextColor(Color::white());
        l->setTextAlignment(alignment);
        return l;
    };
    sizeLabel_ = label(TextAlignment::Left);
    durationLabel_ = label(TextAlignment::Right);
    controlBar_->addSubview(sizeLabel_);
    controlBar_->addSubview(durationLabel_);

    saveButton_ = Button::create({}, ButtonType::Custom);
    saveButton_->setTitle(kSaveTitle);
    saveButton_->titleLabel()->setFont(Font::systemFont(14));
    saveButton_->setTitleColor(Color::redColor());
    saveButton_->addTarget(this, ControlEvent::TouchUpInside, [this](Control&, ControlEvent) {
        // The button lives in this view; it never outlives it.
        actionSaveVideo();
    });
    controlBar_->addSubview(saveButton_);

    // Hidden until saveVideoBeginHandle shows it.
    progress_ = std::make_shared<ProgressView>();
    progress_->setProgressTintColor(Color::greenColor());
    progress_->setTrackTintColor(Color::lightGray());
    progress_->setProgress(0);
    progress_->setHidden(true);
    controlBar_->addSubview(progress_);
    setNeedsLayout();
}

// Stops any image load still aimed at this view.
UIImageViewThurmb::~UIImageViewThurmb() { cancelImageLoad(*this); }

void UIImageViewThurmb::layoutSubviews() {
    ImageView::layoutSubviews();
    if (type_ != 1) return;
    const double w = bounds().size.width, h = bounds().size.height;
    cover_->setFrame(bounds());
    // The bar spans the bottom kControlBarHeight points. Its children are placed in bar
    // coordinates and centred on the bar's middle line: size at the left, duration at the right
    // and the button in the middle.
    controlBar_->setFrame({0, h - kControlBarHeight, w, kControlBarHeight});
    const double mid = kControlBarHeight / 2;
    const Size sizeFit = sizeLabel_->sizeThatFits({w, kControlBarHeight});
    sizeLabel_->setFrame({4, mid - sizeFit.height / 2, sizeFit.width, sizeFit.height});
    const Size durationFit = durationLabel_->sizeThatFits({w, kControlBarHeight});
    durationLabel_->setFrame(
        {w - 1 - durationFit.width, mid - durationFit.height / 2, durationFit.width, durationFit.height});
    const Size buttonFit = saveButton_->sizeThatFits({w, kControlBarHeight});
    saveButton_->setFrame({w / 2 - buttonFit.width / 2, mid - buttonFit.height / 2, buttonFit.width, buttonFit.height});
    // At least 2 points tall, along the bar's bottom edge across the full width.
    const double ph = std::max(2.0, progress_->sizeThatFits({w, kControlBarHeight}).height);
    progress_->setFrame({0, kControlBarHeight - ph, w, ph});
}

void UIImageViewThurmb::setImageURL(std::string address) {
    imageURL_ = std::move(address);
    const std::string url = serverAddress(imageURL_);
    // An address that gives no server address cancels any earlier load and shows the placeholder
    // at once.
    if (url.empty()) {
        cancelImageLoad(*this);
        setImage(Image::named(kPlaceholderImage));
        return;
    }
    // The placeholder shows while the load runs.
    loadImage(*this, url, Image::named(kPlaceholderImage), 0);
}

void UIImageViewThurmb::setVideoSize(std::int64_t bytes) {
    videoSize_ = bytes;
    // The value is stored for every type, but only a video has labels to update.
    if (type_ == 1) {
        sizeLabel_->setText(videoSizeText(bytes));
        setNeedsLayout();
    }
}

void UIImageViewThurmb::setVideoDuration(std::int32_t seconds) {
    videoDuration_ = seconds;
    if (type_ == 1) {
        durationLabel_->setText(videoDurationText(seconds));
        setNeedsLayout();
    }
}

void UIImageViewThurmb::setVideoInfo(std::string text, bool resetParams) {
    videoInfo_ = std::move(text);
    // Without resetParams only the text is kept, and no field or label changes.
    if (!resetParams) return;
    if (auto f = parseVideoInfo(videoInfo_)) {
        setImageURL(f->thumbUrl);
        // The raw dimensions start equal to the record's dimensions.
        imageWidth_ = rawWidth_ = f->width;
        imageHeight_ = rawHeight_ = f->height;
        // A server's video address; a path is the server's too, never a local file.
        rawURL_ = serverAddress(f->videoUrl);
        videoRotation_ = f->videoRotation;
        setVideoDuration(f->videoDuration);
        setVideoSize(f->videoSize);
    } else {
        rawURL_.clear();
        imageURL_.clear();
        setVideoDuration(0);
        setVideoSize(0);
        setImage(Image::named(kBrokenImage));
    }
}

std::string UIImageViewThurmb::videoInfoFromParams() const {
    // The fields are joined by ';': the current image's JPEG byte count at quality 0.8, width,
    // height, image address, video size, duration, rotation and video address.
    return platform::stringWithFormat(
        "%ld;%f;%f;%@;%llu;%d;%ld;%@",
        {long(image().jpegData(0.8).size()), imageWidth_, imageHeight_, imageURL_,
         static_cast<unsigned long long>(videoSize_), videoDuration_, long(videoRotation_), rawURL_});
}

// A later call replaces the target and action but reuses the single recognizer.
void UIImageViewThurmb::addTarget(const void* target, Action action) {
    target_ = target;
    action_ = std::move(action);
    if (tap_) return;
    tap_ = TapGestureRecognizer::create(
        platform::bindWeak(weakSelf<UIImageViewThurmb>(), [](UIImageViewThurmb& self, GestureRecognizer& g) {
            if (!self.action_ || !self.tapReachesTarget(g.locationInView(&self))) return;
            self.action_(self);
        }));
    // Touches still reach the view and its subviews, so the save button keeps working alongside
    // the recognizer.
    tap_->setCancelsTouchesInView(false);
    addGestureRecognizer(tap_);
}

bool UIImageViewThurmb::tapReachesTarget(Point p) const {
    // Only a video has a save button; a picture takes taps over its whole area.
    if (type_ != 1) return true;
    const double w = bounds().size.width, h = bounds().size.height;
    // The strip is the full width of the bottom kSaveStripHeight points, in the view's own
    // coordinates.
    const Rect strip{0, h - kSaveStripHeight, w, kSaveStripHeight};
    return !strip.contains(p);
}

void UIImageViewThurmb::playVideo() {
    // Only a video with a video address plays, and the rotation goes with the request as whole
    // degrees.
    if (type_ != 1 || rawURL_.empty()) return;
    auto window = Window::keyWindow();
    MoviePlayerRequest r;
    r.contentUrl = rawURL_;
    r.rotationDegrees = long(videoRotation_);
    // With no key window the player is given no presenting controller.
    presentMoviePlayer(window ? window->rootViewController() : nullptr, std::move(r));
}

// ---- Saving --------------------------------------------------------------------------------

std::string UIImageViewThurmb::downloadURL() const {
    std::string url = rawURL_;
    constexpr std::string_view from = ".m3u8", to = ".mp4";
    // Every ".m3u8" becomes ".mp4", and the search resumes after the inserted text; e.g.
    // "a.m3u8?b.m3u8" becomes "a.mp4?b.mp4".
    for (std::size_t at = url.find(from); at != std::string::npos; at = url.find(from, at + to.size()))
        url.replace(at, from.size(), to);
    return url;
}

// Empty when no download is held.
std::string UIImageViewThurmb::downloadPath() const { return download_ ? download_->path() : std::string(); }

void UIImageViewThurmb::actionSaveVideo() {
    // Saving needs a video whose address is not a file URL.
    if (type_ != 1 || rawURL_.empty() || isFileUrl(rawURL_)) return;
    // Selected means a save is running, so the tap cancels it; the flag flips after either call.
    if (saveButton_->isSelected())
        saveVideoCancel();
    else
        saveVideo();
    saveButton_->setSelected(!saveButton_->isSelected());
}

void UIImageViewThurmb::saveVideoBeginHandle() {
    saveButton_->setTitle(kCancelTitle);
    // The button stays disabled until the first progress report enables it.
    saveButton_->setEnabled(false);
    progress_->setProgress(0, false);
    progress_->setHidden(false);
    setNeedsLayout();
}

void UIImageViewThurmb::saveVideo() {
    saveVideoBeginHandle();
    // Drops any earlier download before the new one starts.
    endDownload();
    // The callbacks below carry this number and do nothing once a later save has bumped
    // generation_.
    const std::uint64_t generation = ++generation_;
    std::weak_ptr<UIImageViewThurmb> weak = weakSelf<UIImageViewThurmb>();
    platform::http::DownloadRequest request;
    request.url = downloadURL();
    // The temporary file's name gets this prefix and the .mp4 suffix.
    request.prefix = "UIImageViewThurmbTemp-";
    request.suffix = ".mp4";
    request.progress = platform::bindWeak(
        weak, [generation](UIImageViewThurmb& self, std::uint64_t, std::uint64_t total, std::uint64_t expected) {
            self.downloadProgress(generation, total, expected);
        });
    auto ended = [generation](UIImageViewThurmb& self, const platform::Error& error, long) {
        self.downloadEnded(generation, error.code);
    };
    request.completion = platform::bindWeak(weak, ended);
    // download_ holds the running download and its file until endDownload.
    download_ = platform::http::Download::start(std::move(request));
}

void UIImageViewThurmb::downloadProgress(std::uint64_t generation, std::uint64_t total, std::uint64_t expected) {
    if (generation != generation_) return;
    // Any report from the current download re-enables the button so it can cancel; e.g. 512 of
    // 2048 bytes shows 0.25.
    saveButton_->setEnabled(true);
    // An unknown total shows no progress rather than dividing by zero.
    if (expected > 0) progress_->setProgress(float(total) / float(expected), true);
}

void UIImageViewThurmb::downloadEnded(std::uint64_t generation, long errorCode) {
    // A stale generation, or a download already released, is ignored.
    if (generation != generation_ || !download_) return;
    // A cancelled download restores the Save title rather than showing a failure.
    if (errorCode == platform::http::kCancelled) {
        endDownload();
        saveVideoCancelHandle();
        return;
    }
    if (errorCode != 0) {
        endDownload();
        saveVideoErrorHandle();
        return;
    }
    const std::string path = download_->path();
    // A file the album cannot take fails without being saved.
    if (!media::PhotoLibrary::videoAtPathIsCompatibleWithSavedPhotosAlbum(path)) {
        endDownload();
        saveVideoErrorHandle();
        return;
    }
    auto saved = [generation](UIImageViewThurmb& self, const std::string&,
                              const std::optional<platform::Error>& error) {
        // A save started in the meantime makes this result stale.
        if (generation != self.generation_) return;
        // The album holds its own copy now.
        self.endDownload();
        if (error)
            self.saveVideoErrorHandle();
        else
            self.saveVideoSuccessHandle();
    };
    // The downloaded file stays held in download_ until the album save reports back.
    media::PhotoLibrary().saveVideo(path, platform::bindWeak(weakSelf<UIImageViewThurmb>(), saved));
}

void UIImageViewThurmb::endDownload() {
    if (!download_) return;
    // Cancelling first stops a running transfer before the download is released.
    download_->cancel();
    download_.reset();  // removes the file
}

void UIImageViewThurmb::saveVideoCancel() {
    // The button is reset later, when downloadEnded sees the cancelled code.
    progress_->setHidden(true);
    if (download_) download_->cancel();
}

namespace {
void finishButton(Button& b, ProgressView& p, const char* title, bool enabled) {
    p.setHidden(true);
    // Clearing selected makes the next tap start a save again in actionSaveVideo.
    b.setSelected(false);
    b.setTitle(title);
    b.setEnabled(enabled);
}
}  // namespace

void UIImageViewThurmb::saveVideoSuccessHandle() {
    // After a save the button stays disabled, showing the saved title.
    finishButton(*saveButton_, *progress_, kSavedTitle, false);
    setNeedsLayout();
}

void UIImageViewThurmb::saveVideoErrorHandle() {
    // A failure re-enables the button so the save can be tried again.
    finishButton(*saveButton_, *progress_, kFailedTitle, true);
    setNeedsLayout();
}

void UIImageViewThurmb::saveVideoCancelHandle() {
    finishButton(*saveButton_, *progress_, kSaveTitle, true);
    setNeedsLayout();
}

// ---- VideoUtils ----------------------------------------------------------------------------

std::optional<Image> VideoUtils::extractImageFromVideoFileWithAsset(const media::VideoAsset& asset) {
    platform::Error error;
    // Takes the frame at 1 second.
    auto image = media::copyImageAtTime(asset, 1.0, true, &error);
    // An error, no image or a null image all give no result.
    if (error || !image || image->isNull()) return std::nullopt;
    return image;
}

std::optional<Image> VideoUtils::extractImageFromVideoFileWithURL(const std::string& url) {
    auto asset = media::VideoAsset::open(url);
    if (!asset) return std::nullopt;
    return extractImageFromVideoFileWithAsset(*asset);
}

std::optional<Image> VideoUtils::extractImageFromVideoFileWithPath(const std::string& path) {
    // The path becomes a file URL first.
    return extractImageFromVideoFileWithURL(fileUrlForPath(path));
}

unsigned long VideoUtils::degressFromVideoFileWithAsset(const media::VideoAsset& asset) {
    // An asset without a video track reports 0 degrees.
    if (!asset.hasVideo()) return 0;
    return static_cast<unsigned long>(media::rotationDegreesForTransform(asset.preferredTransform()));
}

unsigned long VideoUtils::degressFromVideoFileWithURL(const std::string& url) {
    auto asset = media::VideoAsset::open(url);
    // An address that does not open gives 0.
    return asset ? degressFromVideoFileWithAsset(*asset) : 0;
}

unsigned long VideoUtils::degressFromVideoFileWithPath(const std::string& text) {
    // URL text (a file URL's absolute text); a plain path reads the same file.
    return degressFromVideoFileWithURL(text);
}

Image VideoUtils::imageFromSampleBuffer(const std::uint8_t* baseAddress, int width, int height, int bytesPerRow) {
    // Refuses null data and sizes outside 1 to 16384 pixels per side.
    if (!baseAddress || width <= 0 || height <= 0 || width > 16384 || height > 16384) return {};
    // Each row needs at least 4 bytes per pixel and a whole number of 32-bit words; e.g. 640
    // pixels wide needs at least 2560 bytes.
    if (bytesPerRow < width * 4 || bytesPerRow % 4 != 0) return {};
    // Little-endian BGRA with alpha first is the native 32-bit ARGB word.
    return Image::fromPixels(width, height, reinterpret_cast<const std::uint32_t*>(baseAddress), bytesPerRow);
}

}  // namespace ui
