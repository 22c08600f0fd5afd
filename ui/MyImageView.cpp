/*
 * Implements the attachment thumbnail view and the shared movie-player path. Every play request,
 * full screen or embedded, is appended to a static list before the static factory builds a screen,
 * so requests are listed even with no presenter or factory. The view keeps its VideoInfo fields in
 * fields_ together with two trust flags. The app's setters set those flags, and setVideoInfo takes
 * them from its argument. showThumbImage and playableUrl consult them to decide whether a local
 * path may be opened. Video types get a play icon and an info bar, laid out again on every
 * setFrame.
 */
#include "ui/MyImageView.h"

#include <cmath>
#include <numbers>

#include "core/CommonHelper.h"
#include "platform/foundation/Callbacks.h"
#include "platform/foundation/Sandbox.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/MoviePlayerViewController.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/ViewController.h"
#include "ui/HeadImage.h"
#include "ui/Locations.h"

namespace ui {

using platform::media::Image;
using namespace platform::ui;

// ---- Playing -----------------------------------------------------------------------

namespace {
// The platform's player screen, unless a test or the host installs another.
std::shared_ptr<ViewController> makePlayerScreen(const MoviePlayerRequest& r) {
    auto screen = MoviePlayerViewController::create(r.contentUrl);
    // Only embedded requests change the player; a full-screen one keeps the platform's defaults.
    if (r.embedded) {
        screen->moviePlayer()->setFullscreen(false);
        screen->moviePlayer()->setControlStyle(r.showsControls ? MovieControlStyle::Embedded : MovieControlStyle::None);
    }
    return screen;
}
MoviePlayerFactory& factory() {
    // As a function-local static, the default is in place on first use. setMoviePlayerFactory may
    // replace it, or empty it, after which presenting returns null.
    static MoviePlayerFactory f = makePlayerScreen;
    return f;
}
std::vector<MoviePlayerRequest>& recorded() {
    static std::vector<MoviePlayerRequest> r;
    return r;
}
}  // namespace

void setMoviePlayerFactory(MoviePlayerFactory f) { factory() = std::move(f); }
const std::vector<MoviePlayerRequest>& recordedMoviePlayerRequests() { return recorded(); }
void clearRecordedMoviePlayerRequests() { recorded().clear(); }

std::shared_ptr<ViewController> presentMoviePlayer(const std::shared_ptr<ViewController>& presenter,
                                                   MoviePlayerRequest request) {
    // Recording comes before any check, so a request with a null presenter or no factory is still
    // listed.
    recorded().push_back(request);
    if (!presenter || !factory()) return nullptr;
    auto player = factory()(request);
    if (!player) return nullptr;
    // Rotation runs before presentation, on the view hierarchy the factory built.
    rotateVideoViewWithDegrees(request.rotationDegrees, *player);
    // The platform's movie screen uses its own presenting call; any other controller a factory
    // returns is presented modally, animated.
    if (auto screen = std::dynamic_pointer_cast<MoviePlayerViewController>(player))
        presentMoviePlayerViewControllerAnimated(*presenter, screen);
    else
        presenter->presentViewController(player, true);
    return player;
}

std::optional<long> normalizedVideoRotation(long d) {
    if (d == 0 || d == 360) return std::nullopt;
    // The remainder keeps the sign of d: -450 % 360 is -90, and adding 360 gives 270.
    if (d < 0) d = d % 360 + 360;
    if (d > 360) d = d % 360;
    return d;
}

void rotateVideoViewWithDegrees(long degrees, ViewController& playVC) {
    const auto d = normalizedVideoRotation(degrees);
    if (!d) return;
    const auto& root = playVC.view();
    auto video = root->viewWithTag(1002);
    // The player is left untouched unless the tag finds a view other than the root itself whose
    // class name matches.
    if (!video || video == root || std::string_view(video->className()) != "MPVideoView") return;
    // Degrees become radians, so 90 turns by pi/2. The frame is set after the transform so the
    // turned view fills the player's bounds.
    video->setTransform(AffineTransform::makeRotation(double(*d) * std::numbers::pi / 180.0));
    video->setFrame(root->bounds());
}

// ---- The view ------------------------------------------------------------------------

std::shared_ptr<Label> MyImageView::createLabel(Rect frame, TextAlignment alignment, double fontSize) {
    auto l = Label::create(frame);
    l->setTextColor(Color::white());
    l->setTextAlignment(alignment);
    l->setFont(Font::systemFont(fontSize));
    l->setBackgroundColor(Color::clear());
    return l;
}

MyImageView::MyImageView(Rect frame, std::int64_t type) : ImageView(frame), type_(type) {
    setClipsToBounds(true);
    setUserInteractionEnabled(true);
    setContentMode(ContentMode::ScaleAspectFill);
    // Only the two video types get the icon, the bar and the labels. For pictures these stay null,
    // and layoutExtras returns at once.
    if (type_ == LargeVideo || type_ == SmallVideo) {
        playIcon_ = ImageView::create(Image::named(kPlayIcon));
        // The overlays take no touches, so taps reach this view's own recognizer.
        playIcon_->setUserInteractionEnabled(false);
        addSubview(playIcon_);
        infoBar_ = View::create();
        infoBar_->setBackgroundColor(Color::fromWhite(0.0, 0.5));
        infoBar_->setUserInteractionEnabled(false);
        addSubview(infoBar_);
        sizeLabel_ = createLabel({}, TextAlignment::Left, 12);
        durationLabel_ = createLabel({}, TextAlignment::Right, 12);
        infoBar_->addSubview(sizeLabel_);
        infoBar_->addSubview(durationLabel_);
    }
    // Lays out the extras for the constructor's frame; setFrame repeats this for later frames.
    layoutExtras();
}

// Stops any pending load into this view before it goes away.
MyImageView::~MyImageView() { cancelImageLoad(*this); }

void MyImageView::setFrame(const Rect& frame) {
    ImageView::setFrame(frame);
    layoutExtras();
}

void MyImageView::layoutExtras() {
    if (!infoBar_) return;
    const double w = bounds().size.width, h = bounds().size.height;
    if (type_ == LargeVideo) {
        // Large type: a 44-point icon, centred and raised 15 points. In a 200 by 150 view its
        // origin is (78, 38).
        playIcon_->setFrame({w / 2 - 22, h / 2 - 22 - 15, 44, 44});
        infoBar_->setFrame({0, h - 29, w, 30});
        const double s = infoBar_->bounds().size.width;
        sizeLabel_->setFrame({15, 0, 60, 30});
        // The duration label ends 15 points from the bar's right edge, mirroring the size label's
        // 15-point left inset.
        durationLabel_->setFrame({s - 75, 0, 60, 30});
    } else {
        playIcon_->setFrame({w / 2 - 16, h / 2 - 16 - 9, 32, 32});
        infoBar_->setFrame({0, h - 17, w, 18});
        const double s = infoBar_->bounds().size.width;
        sizeLabel_->setFrame({2, 0, 60, 18});
        // Small type: both labels keep 2 points from the bar's edges.
        durationLabel_->setFrame({s - 62, 0, 60, 18});
    }
}

void MyImageView::setImage(Image image) {
    // A null image leaves the stored size alone, so a width and height read from a VideoInfo text
    // survive a cleared picture.
    if (image) {
        fields_.width = image.size().width;
        fields_.height = image.size().height;
    }
    ImageView::setImage(std::move(image));
}

void MyImageView::setThumbUrl(std::string s) {
    fields_.thumbUrl = std::move(s);
    // Addresses from the app's own setters are marked as allowed to name local files.
    thumbTrusted_ = true;
}

void MyImageView::setVideoUrl(std::string s) {
    fields_.videoUrl = std::move(s);
    videoTrusted_ = true;
}

void MyImageView::setVideoSize(std::int64_t bytes) {
    fields_.videoSize = bytes;
    if (sizeLabel_) sizeLabel_->setText(videoSizeText(bytes));
}

void MyImageView::setVideoDuration(std::int32_t seconds) {
    fields_.videoDuration = seconds;
    if (durationLabel_) durationLabel_->setText(videoDurationText(seconds));
}

std::string MyImageView::videoInfo() {
    // A JPEG at quality 0.8 of the picture shown; it is empty when no picture is shown.
    const auto jpeg = image().jpegData(0.8);
    // No picture, no thumbnail file: an empty file would only stand for a picture
    // that never existed.
    if (fields_.thumbUrl.empty() && !jpeg.empty()) {
        // The UUID gives each written thumbnail its own file name.
        const std::string path = appFilePath("videoImage-" + app::CommonHelper::stringWithUUID());
        // A thumbnail that could not be written is not named: the path would
        // stand for a file that is not there.
        if (platform::sandbox::writeFileAtomically(
                path, std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size())))
            setThumbUrl(path);
    }
    // thumbnailBytes is the JPEG's size, even when thumbUrl was already set and no file was
    // written.
    fields_.thumbnailBytes = long(jpeg.size());
    videoInfo_ = formatVideoInfo(fields_);
    return videoInfo_;
}

void MyImageView::setVideoInfo(std::string text, bool trustLocalPaths) {
    // Only a successful parse replaces the fields. The trust flags then come from the caller and
    // default to false, since the text may come from a peer.
    if (auto f = parseVideoInfo(text)) {
        fields_ = std::move(*f);
        videoTrusted_ = thumbTrusted_ = trustLocalPaths;
        setVideoDuration(fields_.videoDuration);
        setVideoSize(fields_.videoSize);
    } else {
        setVideoDuration(0);
        setVideoSize(0);
        // The base class setter is called directly, so the template's size does not overwrite the
        // stored width and height.
        ImageView::setImage(Image::named(kTemplateImage));
    }
    // The text is kept as given, whether it parsed or not, for lastVideoInfo.
    videoInfo_ = std::move(text);
}

void MyImageView::addTarget(const void* target, Action action) {
    target_ = target;
    action_ = std::move(action);
    // A second call only swaps the target and the action; the single recognizer stays.
    if (tap_) return;
    // bindWeak keeps the recognizer from owning the view. The action is read at tap time, so the
    // latest addTarget wins.
    tap_ = TapGestureRecognizer::create(platform::bindWeak(weakSelf<MyImageView>(), [](MyImageView& self) {
        if (self.action_) self.action_(self);
    }));
    tap_->setCancelsTouchesInView(false);
    addGestureRecognizer(tap_);
}

void MyImageView::showIndeterminate() {
    if (!spinner_) {
        // Created once and reused; each show resizes it to the whole view.
        spinner_ = ActivityIndicatorView::create(ActivityIndicatorStyle::Gray);
        addSubview(spinner_);
    }
    spinner_->setFrame(bounds());
    spinner_->startAnimating();
}

void MyImageView::hideIndeterminate() {
    if (spinner_) spinner_->stopAnimating();
}

void MyImageView::showThumbImage() {
    // Cancels the previous load first so it cannot cover what this call shows.
    cancelImageLoad(*this);
    std::string address;
    switch (addressKind(fields_.thumbUrl)) {
        case AddressKind::Empty:
            ImageView::setImage(Image::named(kTemplateImage));
            return;
        case AddressKind::Http:
            address = fields_.thumbUrl;
            break;
        case AddressKind::ServerRelative:
            // The app's own thumbnail, written into its sandbox, is read from there;
            // any other path is the server's.
            if (thumbTrusted_ && fields_.thumbUrl.rfind(platform::sandbox::root() + "/", 0) == 0) {
                ImageView::setImage(Image::fromFile(fields_.thumbUrl));
                return;
            }
            // Untrusted paths here, and trusted ones outside the sandbox, are resolved against the
            // server.
            address = serverBase() + fields_.thumbUrl;
            break;
        case AddressKind::LocalPath:
            // An untrusted local path never reaches the file system; the template is shown
            // instead.
            ImageView::setImage(thumbTrusted_ ? Image::fromFile(fields_.thumbUrl) : Image::named(kTemplateImage));
            return;
    }
    // The spinner shows only for network loads. The completion, bound weakly, hides it and does
    // nothing if the view is gone.
    showIndeterminate();
    loadImage(*this, address, Image::named(kTemplateImage), 0,
              platform::bindWeak(weakSelf<MyImageView>(), &MyImageView::hideIndeterminate));
}

std::string MyImageView::playableUrl() const {
    switch (addressKind(fields_.videoUrl)) {
        case AddressKind::Empty:
            return {};
        case AddressKind::Http:
            return fields_.videoUrl;
        case AddressKind::ServerRelative:
            // A trusted path is played from disk as a file URL; an untrusted one is resolved
            // against the server.
            if (videoTrusted_) return fileUrlForPath(fields_.videoUrl);
            return serverBase() + fields_.videoUrl;
        case AddressKind::LocalPath:
            // A relative path is meaningless to open; only the app's own absolute
            // files are played, and never one a peer named.
            return {};
    }
    return {};
}

void MyImageView::playVideo(const std::shared_ptr<ViewController>& presenter) {
    const std::string url = playableUrl();
    // With nothing to play, no request is recorded and no screen is made.
    if (url.empty()) return;
    MoviePlayerRequest r;
    r.contentUrl = url;
    r.rotationDegrees = fields_.videoRotation;
    presentMoviePlayer(presenter, std::move(r));
}

std::shared_ptr<ViewController> MyImageView::playVideo(const std::shared_ptr<ViewController>& parent,
                                                       const std::shared_ptr<View>& host, const std::string& videoUrl,
                                                       bool showControl) {
    MoviePlayerRequest r;
    const auto kind = addressKind(videoUrl);
    if (kind == AddressKind::Empty) return nullptr;
    // Every other non-empty address is turned into a file URL.
    r.contentUrl = kind == AddressKind::Http ? videoUrl : fileUrlForPath(videoUrl);
    r.embedded = true;
    r.showsControls = showControl;
    // Recorded before the checks, as in presentMoviePlayer, but the embedded path applies no
    // rotation.
    recorded().push_back(r);
    if (!parent || !host || !factory()) return nullptr;
    auto player = factory()(r);
    if (!player) return nullptr;
    player->view()->setFrame(host->bounds());
    // Containment order: add the child, insert its view, then tell the child the move has
    // finished.
    parent->addChildViewController(player);
    host->addSubview(player->view());
    player->didMoveToParentViewController(parent.get());
    Application::shared().setStatusBarHidden(false);
    return player;
}

}  // namespace ui
