#pragma once
// The system movie player: plays a local file or an http(s) address in its view,
// with the picture in a video view (class "MPVideoView", tag 1002) and, by
// control style, no controls, an embedded bar (play/pause, time) or the
// full-screen bar with "完成". Pictures are shown against platform::Clock on the
// main queue; decoding and sound run elsewhere (media::MovieDecoder).
//
// Notifications (default centre, sender = the controller, object = nothing):
//   "MPMoviePlayerPlaybackStateDidChangeNotification"  every change of playbackState
//   "MPMoviePlayerLoadStateDidChangeNotification"      every change of loadState
//   "MPMovieDurationAvailableNotification"             once the duration is known
//   "MPMoviePlayerPlaybackDidFinishNotification"       the end, an error or "完成";
//       user info "MPMoviePlayerPlaybackDidFinishReasonUserInfoKey": 0 ended,
//       1 error (and "error": its text), 2 user exited. stop() posts nothing.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

namespace platform::media {
class MovieDecoder;
}
namespace platform::dispatch {
class Timer;
}

namespace platform::ui {

class Button;
class Label;

inline constexpr const char* kMoviePlayerPlaybackDidFinishNotification = "MPMoviePlayerPlaybackDidFinishNotification";
inline constexpr const char* kMoviePlayerPlaybackStateDidChangeNotification =
    "MPMoviePlayerPlaybackStateDidChangeNotification";
inline constexpr const char* kMoviePlayerLoadStateDidChangeNotification = "MPMoviePlayerLoadStateDidChangeNotification";
inline constexpr const char* kMovieDurationAvailableNotification = "MPMovieDurationAvailableNotification";
inline constexpr const char* kMoviePlayerPlaybackDidFinishReasonUserInfoKey =
    "MPMoviePlayerPlaybackDidFinishReasonUserInfoKey";
// Keys of a thumbnail request's notification, for screens that look for them.
inline constexpr const char* kMoviePlayerThumbnailImageKey = "MPMoviePlayerThumbnailImageKey";
inline constexpr const char* kMoviePlayerThumbnailErrorKey = "MPMoviePlayerThumbnailErrorKey";

enum class MovieControlStyle { None = 0, Embedded = 1, Fullscreen = 2, Default = Embedded };
enum class MoviePlaybackState { Stopped = 0, Playing = 1, Paused = 2, Interrupted = 3 };
enum MovieLoadState : unsigned {
    MovieLoadStateUnknown = 0,
    MovieLoadStatePlayable = 1 << 0,
    MovieLoadStatePlaythroughOK = 1 << 1,
    MovieLoadStateStalled = 1 << 2,
};
enum class MovieFinishReason { PlaybackEnded = 0, PlaybackError = 1, UserExited = 2 };

// The picture of a movie; the player screen's rotation turns it.
class MovieVideoView : public ImageView {
public:
    static constexpr int kTag = 1002;
    explicit MovieVideoView(Rect frame = {});
    // Turned by a quarter, the picture takes the frame with its sides swapped.
    void setFrame(const Rect& frame) override;
    const char* className() const override { return "MPVideoView"; }
};

class MoviePlayerController : public std::enable_shared_from_this<MoviePlayerController> {
public:
    explicit MoviePlayerController(std::string contentURL = {});
    ~MoviePlayerController();
    MoviePlayerController(const MoviePlayerController&) = delete;
    MoviePlayerController& operator=(const MoviePlayerController&) = delete;
    static std::shared_ptr<MoviePlayerController> create(std::string contentURL = {}) {
        return std::make_shared<MoviePlayerController>(std::move(contentURL));
    }

    // A path, a "file://" URL or an http(s) address. Setting it stops the movie.
    const std::string& contentURL() const { return contentURL_; }
    void setContentURL(std::string url);

    MovieControlStyle controlStyle() const { return controlStyle_; }
    void setControlStyle(MovieControlStyle style);
    bool isFullscreen() const { return fullscreen_; }
    void setFullscreen(bool fullscreen, bool /*animated*/ = false) { fullscreen_ = fullscreen; }
    // Whether the player screen starts playing when it appears.
    bool shouldAutoplay() const { return shouldAutoplay_; }
    void setShouldAutoplay(bool a) { shouldAutoplay_ = a; }

    // Opens the movie (asynchronously); play() does it when needed.
    void prepareToPlay();
    bool isPreparedToPlay() const;
    // From where it is; after the end or a stop, from the start.
    void play();
    void pause();
    // Back to the start, the movie closed.
    void stop();

    MoviePlaybackState playbackState() const { return playbackState_; }
    unsigned loadState() const { return loadState_; }
    // Seconds into the movie.
    double currentPlaybackTime() const;
    // Seconds; 0 until known.
    double duration() const { return duration_; }
    Size naturalSize() const { return naturalSize_; }
    // Why the last playing failed.
    const std::optional<platform::Error>& error() const { return error_; }

    // The player's view: black, with the video view and the control bar.
    const std::shared_ptr<View>& view();
    const std::shared_ptr<MovieVideoView>& videoView();
    const std::shared_ptr<View>& controlBar();
    const std::shared_ptr<Button>& doneButton();
    const std::shared_ptr<Button>& playPauseButton();
    const std::shared_ptr<Label>& timeLabel();
    // Time of the picture shown now; -1 before the first.
    double shownFrameTime() const { return shownFrameTime_; }

    // After "完成" has been told as finished (the player screen dismisses itself).
    std::function<void()> onDone;
    // After each finish notification (ended, error, user exited).
    std::function<void(MovieFinishReason)> onFinish;

private:
    void buildView();
    void layoutControls();
    void opened(const platform::Error* error);
    void decoderProgress();
    void tick();
    void startClock();
    void freezeClock();
    void setPlaybackState(MoviePlaybackState s);
    void setLoadState(unsigned s);
    void finish(MovieFinishReason reason);
    void updateTimeLabel();
    void closeDecoder();

    std::string contentURL_;
    MovieControlStyle controlStyle_ = MovieControlStyle::Default;
    bool fullscreen_ = false;
    bool shouldAutoplay_ = true;
    MoviePlaybackState playbackState_ = MoviePlaybackState::Stopped;
    unsigned loadState_ = MovieLoadStateUnknown;
    double duration_ = 0;
    Size naturalSize_;
    std::optional<platform::Error> error_;

    std::shared_ptr<media::MovieDecoder> decoder_;
    std::unique_ptr<dispatch::Timer> timer_;
    // The movie's time is position_ while the clock is held, else position_ plus
    // the clock's seconds since runningSince_.
    double position_ = 0;
    double runningSince_ = -1;
    bool ready_ = false;  // the opening has been handled
    bool stalled_ = false;
    double shownFrameTime_ = -1;
    std::uint64_t generation_ = 0;

    std::shared_ptr<View> view_;
    std::shared_ptr<MovieVideoView> videoView_;
    std::shared_ptr<View> controlBar_;
    std::shared_ptr<Button> doneButton_, playPauseButton_;
    std::shared_ptr<Label> timeLabel_;
};

}  // namespace platform::ui
