/*
 * Opens a media file once, records its tracks, natural size, turn, frame rate and duration in an
 * Impl, and answers every query from those stored numbers; Impl keeps no open input. The two free
 * functions convert between clockwise degrees and the track matrix. preferredTransform rebuilds
 * the matrix from the stored degrees and natural size.
 */
#include "platform/media/VideoAsset.h"

#include <cmath>

#include "platform/media/FfmpegSupport.h"
#include "platform/media/VideoAssetImpl.h"

namespace platform::media {

TrackTransform transformForRotation(int degrees, int width, int height) {
    // Degrees are first brought into 0..359, so -90 gives 270 and 450 gives 90; any other angle,
    // such as 45, falls to the identity.
    switch (((degrees % 360) + 360) % 360) {
        case 90:
            // For a 1920x1080 picture, 90 degrees maps (x, y) to (1080 - y, x), so the corners
            // land in a box 1080 wide and 1920 tall at the origin.
            return {0, 1, -1, 0, static_cast<double>(height), 0};
        case 180:
            return {-1, 0, 0, -1, static_cast<double>(width), static_cast<double>(height)};
        case 270:
            return {0, -1, 1, 0, 0, static_cast<double>(width)};
        default:
            return {};
    }
}

int rotationDegreesForTransform(const TrackTransform& t) {
    // Only the four rotation entries are compared, and exactly; the translation is ignored.
    if (t.a == 0 && t.b == 1 && t.c == -1 && t.d == 0) return 90;
    if (t.a == 0 && t.b == -1 && t.c == 1 && t.d == 0) return 270;
    if (t.a == -1 && t.b == 0 && t.c == 0 && t.d == -1) return 180;
    return 0;
}

std::shared_ptr<VideoAsset> VideoAsset::open(const std::string& pathOrFileUrl, platform::Error* error) {
    auto impl = std::make_unique<Impl>();
    impl->path = ff::pathFromUrl(pathOrFileUrl);
    ff::InputPtr fmt = ff::openInput(impl->path, error);
    if (!fmt) return nullptr;
    impl->videoStream = ff::firstVideoStream(fmt.get());
    impl->audioStream = ff::firstAudioStream(fmt.get());
    if (impl->videoStream < 0 && impl->audioStream < 0) {
        ff::setError(error, kVideoErrorCannotOpen, "Cannot Open", "no usable video or audio track");
        return nullptr;
    }
    double duration = 0;
    // The container duration is in AV_TIME_BASE units (microseconds), so 5500000 gives 5.5
    // seconds; the video stream's own duration in its time base is the fallback when this is
    // missing.
    if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0) duration = fmt->duration / double(AV_TIME_BASE);
    if (impl->videoStream >= 0) {
        const AVStream* v = fmt->streams[impl->videoStream];
        impl->width = v->codecpar->width;
        impl->height = v->codecpar->height;
        impl->rotation = ff::displayRotation(v);
        // The average frame rate is used, and r_frame_rate only when the average has no positive
        // numerator; with neither, frameRate stays 0.
        AVRational rate = v->avg_frame_rate.num > 0 ? v->avg_frame_rate : v->r_frame_rate;
        if (rate.num > 0 && rate.den > 0) impl->frameRate = av_q2d(rate);
        if (duration <= 0 && v->duration != AV_NOPTS_VALUE && v->duration > 0)
            duration = v->duration * av_q2d(v->time_base);
    }
    // A non-finite or negative duration, or one above 1e7 seconds, counts as unknown and is stored
    // as 0.
    if (!std::isfinite(duration) || duration < 0 || duration > 1e7) duration = 0;
    impl->duration = duration;
    return std::shared_ptr<VideoAsset>(new VideoAsset(std::move(impl)));
}

VideoAsset::VideoAsset(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
VideoAsset::~VideoAsset() = default;

const std::string& VideoAsset::path() const { return impl_->path; }
double VideoAsset::duration() const { return impl_->duration; }
bool VideoAsset::hasVideo() const { return impl_->videoStream >= 0; }
bool VideoAsset::hasAudio() const { return impl_->audioStream >= 0; }
int VideoAsset::width() const { return impl_->width; }
int VideoAsset::height() const { return impl_->height; }
TrackTransform VideoAsset::preferredTransform() const {
    return transformForRotation(impl_->rotation, impl_->width, impl_->height);
}
int VideoAsset::rotationDegrees() const { return impl_->rotation; }
double VideoAsset::frameRate() const { return impl_->frameRate; }

}  // namespace platform::media
