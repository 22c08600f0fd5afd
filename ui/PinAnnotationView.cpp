/*
 * Draws a map pin in drawRect, taking the head colour from pinColor_; setPinColor asks for a
 * redraw. setSelected removes any existing callout and, when allowed, builds a new CalloutView
 * from the annotation's current title and subtitle. calloutView finds that callout again by
 * scanning the subviews.
 */
#include "ui/PinAnnotationView.h"

#include <algorithm>

#include "platform/ui/Canvas.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextLayout.h"
#include "ui/MyMKAnnotation.h"

namespace ui {

using namespace platform::ui;

CalloutView::CalloutView(const std::string& title, const std::string& subtitle) : View() {
    const Font titleFont = Font::boldSystemFont(15);
    const Font subtitleFont = Font::systemFont(12);
    // Each text is measured on one line inside a box 1000 points wide. The wider text plus
    // 12-point side margins is then clamped. For example, widths of 150 and 90 give 174, 30 gives
    // 80, and 300 gives 280.
    const double textWidth = std::max(measureText(title, titleFont, {1000, 20}, 1).width,
                                      measureText(subtitle, subtitleFont, {1000, 16}, 1).width);
    const double width = std::clamp(textWidth + 24, 80.0, 280.0);
    setFrame({0, 0, width, kHeight});
    setBackgroundColor(Color::white());
    setCornerRadius(8);
    setBorderWidth(0.5);
    setBorderColor(Color::fromWhite(0.7));

    // The labels sit 12 points in from each side, at y 6 and y 26, so both fit inside the 48-point
    // height.
    titleLabel_ = Label::create({12, 6, width - 24, 20});
    titleLabel_->setFont(titleFont);
    titleLabel_->setText(title);
    addSubview(titleLabel_);
    subtitleLabel_ = Label::create({12, 26, width - 24, 16});
    subtitleLabel_->setFont(subtitleFont);
    subtitleLabel_->setTextColor(Color::fromWhite(0.4));
    subtitleLabel_->setText(subtitle);
    addSubview(subtitleLabel_);
}

PinAnnotationView::PinAnnotationView(std::shared_ptr<MapAnnotation> annotation, std::string reuseIdentifier)
    : View({0, 0, kWidth, kHeight}), annotation_(std::move(annotation)), reuseIdentifier_(std::move(reuseIdentifier)) {
    // Non-opaque, so the area around the head and needle shows what lies beneath.
    setOpaque(false);
}

PinAnnotationView::~PinAnnotationView() = default;

void PinAnnotationView::setPinColor(PinAnnotationColor c) {
    pinColor_ = c;
    setNeedsDisplay();
}

std::shared_ptr<CalloutView> PinAnnotationView::calloutView() const {
    for (const auto& v : subviews())
        if (auto callout = std::dynamic_pointer_cast<CalloutView>(v)) return callout;
    return nullptr;
}

void PinAnnotationView::setSelected(bool selected) {
    selected_ = selected;
    // The old callout is removed first, so repeated selections never stack bubbles and each new
    // one shows the current texts.
    if (auto old = calloutView()) old->removeFromSuperview();
    if (!selected || !canShowCallout_ || !annotation_) return;
    auto callout = std::make_shared<CalloutView>(annotation_->title(), annotation_->subtitle());
    const Size size = callout->frame().size;
    // Centred over the pin's head with a small gap.
    callout->setFrame({(kWidth - size.width) / 2, -size.height - 4, size.width, size.height});
    addSubview(callout);
}

void PinAnnotationView::drawRect(Canvas& canvas, const Rect&) {
    // Red is both the default and the result for any value other than Green or Purple.
    Color head = Color::rgb255(220, 40, 40);
    if (pinColor_ == PinAnnotationColor::Green) head = Color::rgb255(40, 170, 60);
    if (pinColor_ == PinAnnotationColor::Purple) head = Color::rgb255(150, 60, 190);
    // The needle runs from just inside the head (y 14) to the tip at (16, 39). The head is a
    // 16-point circle at the top, with a small translucent white highlight.
    canvas.drawLine({kWidth / 2, 14}, {kWidth / 2, kHeight}, Color::fromWhite(0.35), 2);
    canvas.fillEllipse({kWidth / 2 - 8, 0, 16, 16}, head);
    canvas.fillEllipse({kWidth / 2 - 4, 3, 5, 5}, Color::fromWhite(1.0, 0.6));
}

}  // namespace ui
