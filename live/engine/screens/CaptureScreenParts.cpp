/*
 * Builds the pieces the capture screens share: the cancel and image buttons, a lock that disables
 * a button for a while, the blinking record mark, the status box and the focus square. The status
 * box joins the record mark with a running time label shrunk to fit its width. The focus square is
 * a bordered view placed on a host view. It animates in when shown and hides itself on a timer,
 * and each new show replaces the previous square.
 */
#include "live/engine/screens/CaptureScreenParts.h"

#include "live/engine/screens/EngineImages.h"
#include "live/engine/screens/TimeText.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Callbacks.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "ui/ButtonHelper.h"

namespace live::engine {

namespace pui = platform::ui;

std::string captureTimeText(std::uint64_t seconds) { return valueFromSeconds(seconds); }

std::shared_ptr<pui::Button> makeCancelButton() {
    // A 15 × 15 button at (15, 35). Disabled, it keeps its image unchanged.
    auto b = pui::Button::create({15, 35, 15, 15});
    b->setBackgroundImage(engineImage("Cancel"));
    b->setAdjustsImageWhenDisabled(false);
    ::ui::setEnlargeEdgeWithTop(*b, 15, 15, 15, 15);
    b->setAccessibilityLabel("Cancel");
    return b;
}

std::shared_ptr<pui::Button> makeImageButton(const char* image, pui::Size size) {
    auto b = pui::Button::create({0, 0, size.width, size.height});
    b->setImage(engineImage(image));
    b->setAdjustsImageWhenDisabled(false);
    // The image name doubles as the accessibility label, which callers such as the start button
    // can overwrite.
    b->setAccessibilityLabel(image);
    return b;
}

void lockButton(const std::shared_ptr<pui::Button>& button, double seconds) {
    button->setEnabled(false);
    std::weak_ptr<pui::Button> weak = button;
    // The button is held weakly, so one that is gone by the deadline is left alone.
    platform::dispatch::after(seconds, [weak] {
        if (auto b = weak.lock()) b->setEnabled(true);
    });
}

// ---- Record mark

RecordMark::RecordMark() : view_(pui::ImageView::create(engineImage("RecordFlag"))) { view_->setFrame({0, 0, 7, 7}); }

RecordMark::~RecordMark() = default;

void RecordMark::startAnimating() {
    // A running animation is left untouched, so the blinking is not restarted.
    if (timer_) return;
    phase_ = 0;
    view_->setImage(engineImage("RecordFlag1"));
    // Swaps between the two frames every 0.5 s, a full blink each second.
    timer_ = std::make_unique<platform::dispatch::Timer>(0.5, true, [this] {
        phase_ ^= 1;
        view_->setImage(engineImage(phase_ ? "RecordFlag2" : "RecordFlag1"));
    });
    timer_->start();
}

void RecordMark::stopAnimating() {
    // Dropping the timer stops the blinking, and the still image comes back.
    timer_.reset();
    view_->setImage(engineImage("RecordFlag"));
}

// ---- Status box

StatusBox makeStatusBox(double width) {
    StatusBox box;
    box.view = pui::View::create({0, 0, width, 36});
    box.view->setBackgroundColor(pui::Color::fromWhite(0, 0.3));  // a phone's box
    box.view->setCornerRadius(4);
    box.view->setClipsToBounds(true);
    box.view->setUserInteractionEnabled(true);
    box.mark = std::make_shared<RecordMark>();
    // The 7-point mark sits 10 points in, vertically centred at y 14.5.
    box.mark->view()->setFrame({10, (36 - 7) / 2.0, 7, 7});
    box.view->addSubview(box.mark->view());
    box.timing = pui::Label::create();
    box.timing->setTextColor(pui::Color::white());
    box.timing->setFont(pui::Font::named("DINAlternate-Bold", 22));
    box.timing->setText(captureTimeText(0));
    box.timing->sizeToFit();
    // The condensed face ends its text near x 107, where the push screen's
    // network icon begins and the recorder's box ends; the wider face standing
    // in for it is made smaller rather than run under the icon or be cut off.
    constexpr double kTextEnd = 104;
    // Example: a label 100 wide gives 23 + 100 = 123, which is more than 104. The font becomes 22
    // × 81 / 100 = 17.82 and the label is measured again.
    if (double w = box.timing->bounds().size.width; 10 + 13 + w > kTextEnd) {
        box.timing->setFont(pui::Font::named("DINAlternate-Bold", 22 * (kTextEnd - 10 - 13) / w));
        box.timing->sizeToFit();
    }
    const auto size = box.timing->bounds().size;
    // The label starts 13 points after the mark's x and is vertically centred in the 36-point box.
    box.timing->setFrame({10 + 13, (36 - size.height) / 2, size.width, size.height});
    box.view->addSubview(box.timing);
    return box;
}

// ---- Focus square

FocusSquare::~FocusSquare() { hide(); }

// Counts as animating only while a square exists and less than kAnimationTime has passed since it
// appeared.
bool FocusSquare::isAnimating() const { return square_ && platform::Clock::monotonicNow() < shownAt_ + kAnimationTime; }

void FocusSquare::show(pui::Point at, bool continuous) {
    // A continuous show is ignored while a square is still animating. A tap show always replaces
    // the current square.
    if (continuous && isAnimating()) return;
    auto host = host_.lock();
    if (!host) return;
    hide();
    // Example: a tap at (100, 100) gives a 75-point square from (62.5, 62.5). A continuous show
    // uses 125 points.
    const double side = continuous ? 125 : 75;
    square_ = pui::View::create({at.x - side / 2, at.y - side / 2, side, side});
    square_->setBackgroundColor(pui::Color::clear());
    square_->setBorderWidth(1);
    square_->setBorderColor(pui::Color(1.0, 0.8, 0.0, 1.0));
    square_->setUserInteractionEnabled(false);
    // Above the preview, below the controls.
    host->insertSubview(square_, 1);
    shownAt_ = platform::Clock::monotonicNow();
    // The square starts at 1.5 times its size and shrinks to normal over 0.2 s. After a 0.2 s
    // delay it fades to 0.6 and back.
    square_->setTransform(pui::AffineTransform::makeScale(1.5, 1.5));
    pui::animate(0.2, [sq = square_] { sq->setTransform({}); });
    pui::AnimationOptions pulse;
    pulse.autoreverse = true;
    pui::animate(0.2, 0.2, pulse, [sq = square_] { sq->setAlpha(0.6); });
    // The square hides itself once the animation and the extra kShownAfter time have both passed.
    hideTimer_ = std::make_unique<platform::dispatch::Timer>(kAnimationTime + kShownAfter, false, [this] { hide(); });
    hideTimer_->start();
}

void FocusSquare::hide() {
    // Stopping the timer first means no later hide() can fire for a square that was already
    // replaced. With nothing shown, the call does nothing more.
    hideTimer_.reset();
    if (!square_) return;
    square_->removeAllAnimations();
    square_->removeFromSuperview();
    square_.reset();
}

}  // namespace live::engine
