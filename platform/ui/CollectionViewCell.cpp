/*
 * Applies layout attributes to reusable views and builds a cell from three stacked subviews: the
 * background view at the bottom, an optional selected background view just under the content view,
 * and the content view on top. The selected and highlighted flags both feed updateLook, which
 * shows the selected background while either flag is set. layoutSubviews stretches all three to
 * the cell's bounds.
 */
#include "platform/ui/CollectionViewCell.h"

#include "platform/ui/CollectionViewLayout.h"

namespace platform::ui {

// Only the frame, alpha and hidden state are applied; zIndex, kind and indexPath are not used
// here.
void CollectionReusableView::applyLayoutAttributes(const CollectionViewLayoutAttributes& a) {
    setFrame(a.frame);
    setAlpha(a.alpha);
    setHidden(a.hidden);
}

CollectionViewCell::CollectionViewCell(Rect frame) : CollectionReusableView(frame) {
    contentView_ = View::create(bounds());
    // nullopt is the missing colour, so the content view gets no background colour of its own.
    contentView_->setBackgroundColor(std::nullopt);
    addSubview(contentView_);
}

void CollectionViewCell::setBackgroundView(std::shared_ptr<View> v) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(v);
    // Index 0 puts the background behind every other subview, including the selected background
    // view.
    if (backgroundView_) insertSubview(backgroundView_, 0);
    setNeedsLayout();
}

void CollectionViewCell::setSelectedBackgroundView(std::shared_ptr<View> v) {
    if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
    selectedBackgroundView_ = std::move(v);
    // Placed directly below the content view, so it covers the background view but never the
    // content.
    if (selectedBackgroundView_) insertSubviewBelow(selectedBackgroundView_, contentView_.get());
    // Run at once so that a new selected background view starts hidden unless the cell is already
    // selected or highlighted.
    updateLook();
    setNeedsLayout();
}

void CollectionViewCell::setSelected(bool s) {
    selected_ = s;
    updateLook();
}

void CollectionViewCell::setHighlighted(bool h) {
    highlighted_ = h;
    updateLook();
}

void CollectionViewCell::updateLook() {
    if (selectedBackgroundView_) selectedBackgroundView_->setHidden(!(selected_ || highlighted_));
}

void CollectionViewCell::prepareForReuse() {
    setSelected(false);
    setHighlighted(false);
}

void CollectionViewCell::layoutSubviews() {
    Rect b = bounds();
    contentView_->setFrame(b);
    if (backgroundView_) backgroundView_->setFrame(b);
    if (selectedBackgroundView_) selectedBackgroundView_->setFrame(b);
}

}  // namespace platform::ui
