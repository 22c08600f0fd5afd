/*
 * Builds and lays out the seek box. It has a clear root whose layout pass calls layout(), and a
 * stretchable background holding an arrow icon, the target time in red at the left, a grey slash
 * in the middle, the total in grey at the right, and a 2-point track with a red fill along the
 * bottom. setDirection is the only input: it swaps the arrow, rewrites both times, works out the
 * filled share and lays everything out again.
 */
#include "live/engine/screens/AVReplayerProcessViewController.h"

#include "live/engine/screens/EngineImages.h"
#include "live/engine/screens/TimeText.h"
#include "platform/foundation/Callbacks.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutView.h"

namespace live::engine {

namespace pui = platform::ui;

namespace {
const pui::Color kGrey = pui::Color::fromWhite(113.0 / 255.0, 1.0);
const pui::Color kRed = pui::Color::rgb255(251, 45, 45);

// Sized to its text at once; layout sizes it again after every text change.
std::shared_ptr<pui::Label> timeLabel(const std::string& text, pui::Color color) {
    auto l = pui::Label::create();
    l->setText(text);
    l->setFont(pui::Font::systemFont(14));
    l->setTextColor(color);
    l->sizeToFit();
    return l;
}
}  // namespace

void AVReplayerProcessViewController::loadView() {
    auto root = pui::LayoutView::create();
    root->setBackgroundColor(pui::Color::clear());
    root->onLayoutSubviews = platform::bindWeak(weakSelf<AVReplayerProcessViewController>(),
                                                [](AVReplayerProcessViewController& self) { self.layout(); });
    setView(root);

    // The background stretches between 8-point caps to fill the 160 x 74 box.
    backgroundImageView_ = pui::ImageView::create(engineImage("AVPlayer_progressAlert_bg").resizable({8, 8, 8, 8}));
    processIconImageView_ = pui::ImageView::create(engineImage("AVPlayer_progress_icon_r"));
    timeLineLabel_ = timeLabel("/", kGrey);
    currentTimeLabel_ = timeLabel("00:00:00", kRed);
    totalTimeLabel_ = timeLabel("00:00:00", kGrey);
    processBackgroundView_ = pui::View::create();
    processBackgroundView_->setBackgroundColor(kGrey);
    processView_ = pui::View::create();
    processView_->setBackgroundColor(kRed);

    root->addSubview(backgroundImageView_);
    for (const auto& v :
         std::initializer_list<std::shared_ptr<pui::View>>{processIconImageView_, timeLineLabel_, currentTimeLabel_,
                                                           totalTimeLabel_, processBackgroundView_, processView_})
        backgroundImageView_->addSubview(v);
    layout();
}

// All frames except the background's are relative to the box. Worked: in a 320-point-wide view the
// box sits at x 80, the icon at x 64 and top 10, the text at top 39, and the track at y 62 and 140
// wide, so a filled_ of 0.25 gives a 35-point red bar.
void AVReplayerProcessViewController::layout() {
    const auto bounds = view()->bounds();
    backgroundImageView_->setFrame({(bounds.width() - kBoxWidth) / 2, 20, kBoxWidth, kBoxHeight});
    processIconImageView_->setFrame({(kBoxWidth - 32) / 2, 10, 32, 25});
    const double textTop = 10 + 25 + 4;
    timeLineLabel_->sizeToFit();
    currentTimeLabel_->sizeToFit();
    totalTimeLabel_->sizeToFit();
    const auto sep = timeLineLabel_->bounds().size;
    timeLineLabel_->setFrame({(kBoxWidth - sep.width) / 2, textTop, sep.width, sep.height});
    const auto cur = currentTimeLabel_->bounds().size;
    currentTimeLabel_->setFrame({12, textTop, cur.width, cur.height});
    const auto tot = totalTimeLabel_->bounds().size;
    totalTimeLabel_->setFrame({kBoxWidth - 12 - tot.width, textTop, tot.width, tot.height});
    const pui::Rect track{10, kBoxHeight - 10 - 2, kBoxWidth - 20, 2};
    processBackgroundView_->setFrame(track);
    processView_->setFrame({track.x(), track.y(), filled_ * track.width(), 2});
}

void AVReplayerProcessViewController::setDirection(std::uint64_t direction, std::uint64_t currentSeconds,
                                                   std::uint64_t totalSeconds) {
    // Calling view() builds the view first, so the labels exist even if the box has never been
    // shown.
    view();  // built on first use
    processIconImageView_->setImage(engineImage(direction ? "AVPlayer_progress_icon_r" : "AVPlayer_progress_icon_l"));
    seconds_ = currentSeconds;
    currentTimeLabel_->setText(valueFromSeconds(currentSeconds));
    totalTimeLabel_->setText(valueFromSeconds(totalSeconds));
    // Worked: 30 of 120 s fills 0.25. A total of 0 leaves the bar empty instead of dividing by
    // zero, and a target past the total is held at 1.
    filled_ = totalSeconds == 0 ? 0.0 : double(currentSeconds) / double(totalSeconds);
    if (filled_ > 1) filled_ = 1;
    layout();
}

}  // namespace live::engine
