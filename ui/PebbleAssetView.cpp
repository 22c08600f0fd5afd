/*
 * Builds one row of the picker grid from the inside out: a video duration strip, a transparent tap
 * overlay that shows the tick, a thumbnail that stacks image, strip and overlay, and a table cell
 * that lays thumbnails out side by side. Each level holds the level above it as a weak delegate. A
 * tap in the overlay asks the thumbnail, which asks the cell, which asks its own delegate, and the
 * tick flips only when that chain answers true. Binding runs the other way: the cell hands each
 * thumbnail its asset, the selection filter and the ticked state read from its delegate.
 */
#include "ui/PebbleAssetView.h"

#include "core/DateUtils.h"
#include "platform/foundation/Sandbox.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/TextLayout.h"
#include "ui/PebbleAssetPickerController.h"

namespace ui {

using namespace platform::ui;
namespace media = platform::media;

namespace {

// Loads an image from a path relative to the sandbox bundle directory.
media::Image bundleImage(const char* relative) {
    return media::Image::fromFile(platform::sandbox::join(platform::sandbox::bundle(), relative));
}

}  // namespace

// ---- PebbleVideoTitleView -------------------------------------------------------------

void PebbleVideoTitleView::drawRect(Canvas& canvas, const Rect&) {
    const Rect b = bounds();
    // Black from alpha 0 at the top to 0.8 three quarters down, held below that: a
    // band per half point is smooth at 2x.
    const double h = b.size.height;
    // Two bands per point of height, at least one; a 20-point strip gets 40 bands of half a point
    // each.
    const int bands = std::max(1, int(h * 2));
    for (int i = 0; i < bands; ++i) {
        double y0 = h * i / bands, y1 = h * (i + 1) / bands;
        double t = ((y0 + y1) / 2) / h;
        // Each band takes the alpha of its midpoint: band 29 of 40 at h = 20 spans 14.5 to 15, so
        // t = 0.7375 and alpha = 0.7375 / 0.75 * 0.8 ≈ 0.787; from t = 0.75 on the min clamps it
        // to 0.8.
        double alpha = std::min(1.0, t / 0.75) * 0.8;
        canvas.fillRect(Rect{b.origin.x, b.origin.y + y0, b.size.width, y1 - y0}, Color::rgb(0, 0, 0, alpha));
    }
    // Measured on one line with no width limit, so the text box ends 2 points from the right edge
    // whatever its length; its top, (h - 12) / 2, is 4 for a 20-point strip.
    Size textSize = measureText(text(), font(), Size{0, 0}, 1);
    canvas.drawText(text(),
                    Rect{b.size.width - textSize.width - 2, (h - 12) * 0.5, textSize.width + 1, textSize.height},
                    font(), textColor(), TextAlignment::Left, LineBreakMode::Clip, 1);
    // Loaded once for all strips; if it fails to load, only the gradient and the text are drawn.
    static const media::Image icon = bundleImage("PebbleAssetPicker.Bundle/Images/AssetsPickerVideo@2x.png");
    if (icon) canvas.drawImageAt(icon, Point{2, (h - icon.size().height) * 0.5});
}

// ---- PebbleTapAssetView ---------------------------------------------------------------

media::Image PebbleTapAssetView::checkedImage() {
    static const media::Image image = bundleImage("PebbleAssetPicker.Bundle/Images/AssetsPickerCheckedGreen.png");
    return image;
}

Color PebbleTapAssetView::selectedColor() { return Color::fromWhite(1, 0.3); }
Color PebbleTapAssetView::disabledColor() { return Color::fromWhite(1, 0.9); }

PebbleTapAssetView::PebbleTapAssetView(Rect frame) : View(frame) {
    setOpaque(false);
    // The 31-point tick box sits in the overlay's bottom-right corner.
    selectView_ = ImageView::create(Rect{frame.size.width - 31, frame.size.height - 31, 31, 31});
    addSubview(selectView_);
}

// Selected shows the 0.3 white wash and the tick; unselected clears both.
void PebbleTapAssetView::applyLook() {
    if (selected_) {
        setBackgroundColor(selectedColor());
        selectView_->setImage(checkedImage());
    } else {
        setBackgroundColor(Color::clear());
        selectView_->setImage({});
    }
}

// Leaves selected_ and the tick image alone; bind calls this before setSelected so the disabled
// state is known first.
void PebbleTapAssetView::setDisabled(bool d) {
    disabled_ = d;
    setBackgroundColor(d ? disabledColor() : Color::clear());
}

void PebbleTapAssetView::setSelected(bool s) {
    // While disabled, the requested state is dropped and selected_ keeps its previous value; only
    // the disabled wash is shown.
    if (disabled_) {
        setBackgroundColor(disabledColor());
        selectView_->setImage({});
        return;
    }
    selected_ = s;
    applyLook();
}

void PebbleTapAssetView::touchesEnded(const TouchSet&, const Event&) {
    if (disabled_) return;
    auto d = delegate.lock();
    // A ticked thumbnail can always be unticked.
    bool mayTap = d ? d->shouldTap() : true;
    if (!mayTap && !selected_) return;
    // Without a delegate no change is accepted, so an overlay with no thumbnail behind it never
    // toggles.
    bool accepted = d ? d->touchSelect(!selected_) : false;
    if (!accepted) return;
    // The flip comes only after the delegate accepted, keeping the tick in step with the
    // controller's selection.
    selected_ = !selected_;
    applyLook();
}

// ---- PebbleAssetView ------------------------------------------------------------------

PebbleAssetView::PebbleAssetView(Rect frame) : View(frame) {
    setOpaque(true);
    const Size thumb = PebbleAssetPickerLayout::thumbnailSize;
    imageView_ = ImageView::create(Rect{0, 0, thumb.width, thumb.height});
    imageView_->setBackgroundColor(Color::fromWhite(0.9, 1));  // shows while a picture cannot be read
    addSubview(imageView_);
    // The strip lies along the thumbnail's bottom 20 points and stays hidden until a video is
    // bound.
    videoTitle_ =
        std::make_shared<PebbleVideoTitleView>(Rect{0, thumb.height - kTitleHeight, thumb.width, kTitleHeight});
    videoTitle_->setHidden(true);
    videoTitle_->setFont(Font::systemFont(12));
    videoTitle_->setTextColor(Color::white());
    videoTitle_->setTextAlignment(TextAlignment::Right);
    videoTitle_->setBackgroundColor(Color::clear());
    videoTitle_->setOpaque(false);
    addSubview(videoTitle_);
    // The overlay spans the whole frame, so it receives every touch on the thumbnail.
    tapAssetView_ = std::make_shared<PebbleTapAssetView>(Rect{0, 0, frame.size.width, frame.size.height});
    addSubview(tapAssetView_);
}

// The overlay's delegate needs a shared_ptr to this view, which the constructor cannot provide, so
// thumbnails are made through create.
std::shared_ptr<PebbleAssetView> PebbleAssetView::create(Rect frame) {
    auto v = std::make_shared<PebbleAssetView>(frame);
    v->tapAssetView_->delegate = std::static_pointer_cast<PebbleTapAssetViewDelegate>(v);
    return v;
}

void PebbleAssetView::bind(media::PhotoAssetPtr asset, const std::function<bool(const media::PhotoAsset&)>& filter,
                           bool isSeleced) {
    asset_ = std::move(asset);
    imageView_->setImage(asset_ ? asset_->thumbnail() : media::Image{});
    if (asset_ && asset_->isVideo()) {
        videoTitle_->setText(app::timeDescriptionOfTimeInterval(asset_->duration()));
        videoTitle_->setHidden(false);
    } else {
        videoTitle_->setHidden(true);
    }
    // A thumbnail is enabled when it has no asset, no filter is given, or the filter accepts the
    // asset.
    bool admitted = !asset_ || !filter || filter(*asset_);
    // Disabled is set before selected because setSelected ignores the requested state on a
    // disabled overlay.
    tapAssetView_->setDisabled(!admitted);
    tapAssetView_->setSelected(isSeleced);
    setAccessibilityLabel(asset_ ? asset_->filename() : std::string());
}

bool PebbleAssetView::shouldTap() {
    auto d = delegate.lock();
    // Forwards the overlay's question with this thumbnail's asset; with no delegate, ticking is
    // allowed.
    return d ? d->shouldSelectAsset(asset_) : true;
}

bool PebbleAssetView::touchSelect(bool select) {
    auto d = delegate.lock();
    // With no delegate the change is refused and the tick stays as it was.
    return d ? d->tapSelectHandle(select, asset_) : false;
}

// ---- PebbleAssetViewCell --------------------------------------------------------------

PebbleAssetViewCell::PebbleAssetViewCell(std::string reuseIdentifier)
    : TableViewCell(TableViewCellStyle::Default, std::move(reuseIdentifier)) {
    setSelectionStyle(TableViewCellSelectionStyle::None);
}

std::vector<std::shared_ptr<PebbleAssetView>> PebbleAssetViewCell::assetViews() const {
    std::vector<std::shared_ptr<PebbleAssetView>> out;
    // Collects in subview order and skips any subview that is not a thumbnail, so the index
    // matches the column as long as only bind adds thumbnails.
    for (auto& v : contentView()->subviews())
        if (auto a = std::dynamic_pointer_cast<PebbleAssetView>(v)) out.push_back(std::move(a));
    return out;
}

void PebbleAssetViewCell::bind(const std::vector<media::PhotoAssetPtr>& assets,
                               const std::function<bool(const media::PhotoAsset&)>& selectionFilter,
                               float minimumInteritemSpacing, float minimumLineSpacing, int columns, float assetViewX) {
    // A negative column count acts as 0; assets beyond the column count are ignored.
    const std::size_t n = std::min(assets.size(), std::size_t(std::max(columns, 0)));
    const Size thumb = PebbleAssetPickerLayout::thumbnailSize;
    auto d = delegate.lock();
    auto frameAt = [&](std::size_t i) {
        // Column i starts at assetViewX + i * (thumbnail width + spacing): with a 75-wide
        // thumbnail and spacing 2, column 2 is at 154. Every thumbnail sits 1 point above the line
        // spacing.
        return Rect{assetViewX + double(i) * (thumb.width + minimumInteritemSpacing), minimumLineSpacing - 1.0,
                    thumb.width, thumb.height};
    };
    // Without a cell delegate every asset is bound unticked.
    auto ticked = [&](const media::PhotoAssetPtr& a) { return d && d->isAssetSelected(a); };
    auto views = assetViews();
    // Enough views already: walking from the end removes the surplus, then reframes and rebinds
    // the rest.
    if (views.size() >= n) {
        for (std::size_t k = views.size(); k-- > 0;) {
            if (k >= n) {
                views[k]->removeFromSuperview();
            } else {
                views[k]->setFrame(frameAt(k));
                views[k]->bind(assets[k], selectionFilter, ticked(assets[k]));
            }
        }
        return;
    }
    // Too few views: existing ones are reused by column and the missing columns get new
    // thumbnails.
    for (std::size_t i = 0; i < n; ++i) {
        if (i < views.size()) {
            views[i]->setFrame(frameAt(i));
            views[i]->bind(assets[i], selectionFilter, ticked(assets[i]));
        } else {
            auto v = PebbleAssetView::create(frameAt(i));
            v->bind(assets[i], selectionFilter, ticked(assets[i]));
            // Only newly made thumbnails get this cell as delegate here; reused ones keep the
            // delegate they already have.
            v->delegate = std::static_pointer_cast<PebbleAssetViewDelegate>(self<PebbleAssetViewCell>());
            contentView()->addSubview(v);
        }
    }
}

bool PebbleAssetViewCell::shouldSelectAsset(const media::PhotoAssetPtr& asset) {
    auto d = delegate.lock();
    return d ? d->shouldSelectAsset(asset) : true;
}

bool PebbleAssetViewCell::tapSelectHandle(bool select, const media::PhotoAssetPtr& asset) {
    auto d = delegate.lock();
    if (!d) return false;
    // True ticks through didSelectAsset and false unticks through didDeselectAsset; the answer
    // decides whether the overlay flips.
    return select ? d->didSelectAsset(asset) : d->didDeselectAsset(asset);
}

}  // namespace ui
