/*
 * Builds and lays out one table row. The constructor makes the content view and a bottom
 * separator. Labels and the image view are made on first access and added to the content view. The
 * accessory is either a caller's view or a drawn CellAccessoryView chosen by type. Setters only
 * store state and call setNeedsLayout; layoutSubviews later places the backgrounds, content view,
 * accessory, separator and delete button, then passes the content bounds to layoutStyle for the
 * per-style label layout. Selection, highlight and selection style all go through
 * updateSelectionLook, and TableView, as a friend, drives the separator look and delete
 * confirmation.
 */
#include "platform/ui/TableViewCell.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Path.h"
#include "platform/ui/TextLayout.h"

namespace platform::ui {

namespace {

// The accessory sits this far from the right edge, and the content view ends kAccessoryGap further
// left; e.g. 320 wide with an 8-wide chevron gives the accessory x = 320 - 15 - 8 = 297 and a
// content width of 320 - 8 - 15 - 10 = 287.
constexpr double kAccessoryRightMargin = 15;
constexpr double kAccessoryGap = 10;
constexpr Color kSelectedBackground = Color::fromWhite(0.85);
constexpr Color kDetailGrey = Color::fromWhite(0.556);
constexpr Color kChevronGrey = Color::rgb255(199, 199, 204);
constexpr Color kDeleteRed = Color::rgb255(255, 59, 48);

// The pictures of the accessory types, drawn rather than loaded.
class CellAccessoryView : public View {
public:
    // Transparent and not interactive, so touches reach the cell; the frame is sized from sizeFor
    // because layoutSubviews reads the accessory's size back from frame().
    explicit CellAccessoryView(TableViewCellAccessoryType type) : type_(type) {
        setBackgroundColor(std::nullopt);
        setOpaque(false);
        setUserInteractionEnabled(false);
        Size s = sizeFor(type);
        setFrame({0, 0, s.width, s.height});
    }

    // DetailDisclosureButton is the 22-point info circle, a 15-point gap and the 8-point chevron,
    // 45 wide in all; None yields an empty size.
    static Size sizeFor(TableViewCellAccessoryType t) {
        switch (t) {
            case TableViewCellAccessoryType::DisclosureIndicator:
                return {8, 13};
            case TableViewCellAccessoryType::Checkmark:
                return {14, 11};
            case TableViewCellAccessoryType::DetailButton:
                return {22, 22};
            case TableViewCellAccessoryType::DetailDisclosureButton:
                return {22 + 15 + 8, 22};
            case TableViewCellAccessoryType::None:
                break;
        }
        return {};
    }

    TableViewCellAccessoryType type() const { return type_; }

    // The offsets below assume r has the size sizeFor gave; the chevron is always grey while the
    // checkmark and info circle take the tint color.
    void drawRect(Canvas& canvas, const Rect& r) override {
        Color tint = tintColor();
        // Stroked from one point in at the top, out to x0 + 7 at mid height and back to one point
        // above the bottom, so it fills about 8 points of width from x0.
        auto chevron = [&](double x0) {
            Path p;
            p.moveTo({x0 + 1, r.minY() + 1});
            p.lineTo({x0 + 7, r.midY()});
            p.lineTo({x0 + 1, r.maxY() - 1});
            canvas.setLineCap(LineCap::Round);
            canvas.setLineJoin(LineJoin::Round);
            canvas.strokePath(p, kChevronGrey, 2);
        };
        // A 20-point circle one point in from x0, with a 2-point dot and a 2-by-8 stem centred
        // inside it.
        auto info = [&](double x0) {
            Rect c{x0 + 1, r.midY() - 10, 20, 20};
            canvas.strokeEllipse(c, tint, 1);
            canvas.fillEllipse({c.midX() - 1, c.minY() + 4.5, 2, 2}, tint);
            canvas.fillRect({c.midX() - 1, c.minY() + 8, 2, 8}, tint);
        };
        switch (type_) {
            case TableViewCellAccessoryType::DisclosureIndicator:
                chevron(r.minX());
                break;
            case TableViewCellAccessoryType::Checkmark: {
                Path p;
                p.moveTo({r.minX() + 1, r.midY()});
                p.lineTo({r.minX() + 5, r.maxY() - 1});
                p.lineTo({r.maxX() - 1, r.minY() + 1});
                canvas.setLineCap(LineCap::Round);
                canvas.setLineJoin(LineJoin::Round);
                canvas.strokePath(p, tint, 2);
                break;
            }
            case TableViewCellAccessoryType::DetailButton:
                info(r.minX());
                break;
            case TableViewCellAccessoryType::DetailDisclosureButton:
                info(r.minX());
                {
                    // The chevron takes the last 8 by 13 points, centred vertically; in the
                    // 45-wide rect it starts at 37, leaving 15 points after the circle that ends
                    // at 22.
                    Rect c{r.maxX() - 8, r.midY() - 6.5, 8, 13};
                    chevron(c.minX());
                }
                break;
            case TableViewCellAccessoryType::None:
                break;
        }
    }
    bool drawsContent() const override { return true; }
    const char* className() const override { return "TableViewCellAccessory"; }

private:
    TableViewCellAccessoryType type_;
};

}  // namespace

// The content view starts at the full bounds and is resized by contentRect at layout; the
// separator is added above it and brought to front again on every layout.
TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(Rect{0, 0, 320, kDefaultHeight}), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
    setBackgroundColor(Color::white());
    contentView_ = View::create(bounds());
    contentView_->setBackgroundColor(std::nullopt);
    addSubview(contentView_);
    separator_ = View::create();
    separator_->setUserInteractionEnabled(false);
    separator_->setBackgroundColor(Color::rgb255(200, 199, 204));
    addSubview(separator_);
}

TableViewCell::~TableViewCell() = default;

// Made only on the first call, styled by the cell style and added to the content view; Value2
// reads the tint color once, at creation.
std::shared_ptr<Label> TableViewCell::textLabel() {
    if (!textLabel_) {
        textLabel_ = Label::create();
        switch (style_) {
            case TableViewCellStyle::Value2:
                textLabel_->setFont(Font::boldSystemFont(12));
                textLabel_->setTextColor(tintColor());
                textLabel_->setTextAlignment(TextAlignment::Right);
                break;
            default:
                textLabel_->setFont(Font::systemFont(17));
                break;
        }
        contentView_->addSubview(textLabel_);
        setNeedsLayout();
    }
    return textLabel_;
}

std::shared_ptr<Label> TableViewCell::detailTextLabel() {
    // Default style never gets a detail label, so callers must handle null.
    if (style_ == TableViewCellStyle::Default) return nullptr;
    if (!detailTextLabel_) {
        detailTextLabel_ = Label::create();
        switch (style_) {
            case TableViewCellStyle::Value1:
                detailTextLabel_->setFont(Font::systemFont(17));
                detailTextLabel_->setTextColor(kDetailGrey);
                detailTextLabel_->setTextAlignment(TextAlignment::Right);
                break;
            case TableViewCellStyle::Value2:
                detailTextLabel_->setFont(Font::systemFont(15));
                break;
            default:
                // Reached only by Subtitle, since Default returned above.
                detailTextLabel_->setFont(Font::systemFont(12));
                break;
        }
        contentView_->addSubview(detailTextLabel_);
        setNeedsLayout();
    }
    return detailTextLabel_;
}

std::shared_ptr<ImageView> TableViewCell::imageView() {
    if (!imageView_) {
        imageView_ = ImageView::create();
        // Index 0 keeps the image behind the labels inside the content view.
        contentView_->insertSubview(imageView_, 0);
        setNeedsLayout();
    }
    return imageView_;
}

// The type is stored even while a custom accessory view is set, so that clearing the custom view
// can rebuild the drawn picture; the drawn view is only added when no custom view exists.
void TableViewCell::setAccessoryType(TableViewCellAccessoryType t) {
    if (t == accessoryType_) return;
    accessoryType_ = t;
    if (builtInAccessory_) builtInAccessory_->removeFromSuperview();
    builtInAccessory_.reset();
    if (t != TableViewCellAccessoryType::None && !accessoryView_) {
        builtInAccessory_ = std::make_shared<CellAccessoryView>(t);
        addSubview(builtInAccessory_);
    }
    setNeedsLayout();
}

// A non-null view replaces the drawn accessory; passing null rebuilds the drawn one from the
// stored type. The same pointer again does nothing.
void TableViewCell::setAccessoryView(std::shared_ptr<View> v) {
    if (v == accessoryView_) return;
    if (accessoryView_) accessoryView_->removeFromSuperview();
    accessoryView_ = std::move(v);
    if (accessoryView_) {
        if (builtInAccessory_) builtInAccessory_->removeFromSuperview();
        builtInAccessory_.reset();
        addSubview(accessoryView_);
    } else if (accessoryType_ != TableViewCellAccessoryType::None) {
        builtInAccessory_ = std::make_shared<CellAccessoryView>(accessoryType_);
        addSubview(builtInAccessory_);
    }
    setNeedsLayout();
}

// The custom view wins over the drawn one; null when neither exists.
std::shared_ptr<View> TableViewCell::currentAccessory() { return accessoryView_ ? accessoryView_ : builtInAccessory_; }

void TableViewCell::setBackgroundView(std::shared_ptr<View> v) {
    if (v == backgroundView_) return;
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(v);
    // Index 0 keeps the background below the selected background and the content view.
    if (backgroundView_) insertSubview(backgroundView_, 0);
    setNeedsLayout();
}

// Made hidden but not added as a subview here; updateSelectionLook inserts it the first time it
// must show.
std::shared_ptr<View> TableViewCell::selectedBackgroundView() {
    if (!selectedBackgroundView_) {
        selectedBackgroundView_ = View::create(bounds());
        selectedBackgroundView_->setBackgroundColor(kSelectedBackground);
        selectedBackgroundView_->setHidden(true);
    }
    return selectedBackgroundView_;
}

// The new view is not added here; updateSelectionLook inserts it if the cell is selected or
// highlighted right now, or later when it becomes so.
void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> v) {
    if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
    selectedBackgroundView_ = std::move(v);
    updateSelectionLook();
}

void TableViewCell::setSelectionStyle(TableViewCellSelectionStyle s) {
    selectionStyle_ = s;
    updateSelectionLook();
}

// The animated flag is ignored; an unchanged value returns before any look update.
void TableViewCell::setSelected(bool s, bool) {
    if (s == selected_) return;
    selected_ = s;
    updateSelectionLook();
}

void TableViewCell::setHighlighted(bool h, bool) {
    if (h == highlighted_) return;
    highlighted_ = h;
    updateSelectionLook();
}

// Every selection style other than None looks the same here. The labels and image view get the
// same highlighted flag as the background.
void TableViewCell::updateSelectionLook() {
    bool show = (selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::None;
    if (show) {
        auto sb = selectedBackgroundView();
        // Inserts only when not already a child, which also covers a view just passed to
        // setSelectedBackgroundView.
        if (sb->superviewPtr() != this) {
            // Above the background view, below the content.
            insertSubviewBelow(sb, contentView_.get());
        }
        // Refreshes the frame because the bounds may have changed since the view was made.
        sb->setFrame(bounds());
        sb->setHidden(false);
    } else if (selectedBackgroundView_) {
        selectedBackgroundView_->setHidden(true);
    }
    if (textLabel_) textLabel_->setHighlighted(show);
    if (detailTextLabel_) detailTextLabel_->setHighlighted(show);
    if (imageView_) imageView_->setHighlighted(show);
}

void TableViewCell::setSeparatorInset(EdgeInsets e) {
    separatorInset_ = e;
    // Once set here, the table's inset passed to setSeparatorLook no longer overrides it.
    separatorInsetSet_ = true;
    setNeedsLayout();
}

void TableViewCell::setLayoutMargins(EdgeInsets e) {
    layoutMargins_ = e;
    setNeedsLayout();
}

void TableViewCell::setIndentationLevel(int l) {
    indentationLevel_ = l;
    setNeedsLayout();
}

void TableViewCell::setIndentationWidth(double w) {
    indentationWidth_ = w;
    setNeedsLayout();
}

// Leaving editing removes any delete button; entering only requests layout.
void TableViewCell::setEditing(bool e, bool) {
    if (editing_ == e) return;
    editing_ = e;
    if (!e) hideDeleteConfirmation();
    setNeedsLayout();
}

// editing_ is cleared directly, without setEditing, while selection and highlight go through their
// setters so updateSelectionLook hides the selected background.
void TableViewCell::prepareForReuse() {
    hideDeleteConfirmation();
    editing_ = false;
    setSelected(false, false);
    setHighlighted(false, false);
}

// Only None hides the line; the table's inset applies only while the cell has none of its own from
// setSeparatorInset.
void TableViewCell::setSeparatorLook(TableViewCellSeparatorStyle style, Color color,
                                     std::optional<EdgeInsets> tableInset) {
    separator_->setHidden(style == TableViewCellSeparatorStyle::None);
    separator_->setBackgroundColor(color);
    if (tableInset && !separatorInsetSet_) separatorInset_ = *tableInset;
    setNeedsLayout();
}

// Replaces any earlier button. The width is the title's measured width rounded up plus 30, e.g.
// 52.3 gives 53 + 30 = 83, flush right at full height. A null callback does nothing on touch-up
// inside. Layout runs at once so the content and accessory shift left immediately.
void TableViewCell::showDeleteConfirmation(const std::string& title, std::function<void()> onDelete) {
    hideDeleteConfirmation();
    auto b = Button::create();
    b->setBackgroundColor(kDeleteRed);
    b->setTitle(title);
    b->setTitleColor(Color::white());
    b->setFont(Font::systemFont(17));
    double w = std::ceil(measureText(title, Font::systemFont(17), {0, 0}).width) + 30;
    b->setFrame({bounds().width() - w, 0, w, bounds().height()});
    b->addTarget(this, ControlEvent::TouchUpInside, [onDelete = std::move(onDelete)](Control&, ControlEvent) {
        if (onDelete) onDelete();
    });
    deleteButton_ = b;
    addSubview(b);
    setNeedsLayout();
    layoutIfNeeded();
}

// Does nothing when no button is shown, so callers may call it without checking.
void TableViewCell::hideDeleteConfirmation() {
    if (!deleteButton_) return;
    deleteButton_->removeFromSuperview();
    deleteButton_.reset();
    setNeedsLayout();
}

// With an accessory, the width loses its width plus both margins, clamped to zero; an open delete
// button slides the content left by its width without narrowing it. E.g. 320 wide, a 14-wide
// checkmark and an 80-wide button give width 281 at x = -80.
Rect TableViewCell::contentRect() const {
    Rect b = bounds();
    double width = b.width();
    auto acc = accessoryView_ ? accessoryView_ : builtInAccessory_;
    if (acc) width -= acc->frame().width() + kAccessoryRightMargin + kAccessoryGap;
    double x = 0;
    if (deleteButton_) x -= deleteButton_->frame().width();
    return {x, 0, std::max(0.0, width), b.height()};
}

// contentRect must be applied before layoutStyle reads the content view's bounds; the separator
// and delete button are brought to front last so nothing laid out earlier covers them.
void TableViewCell::layoutSubviews() {
    Rect b = bounds();
    if (backgroundView_) backgroundView_->setFrame(b);
    if (selectedBackgroundView_) selectedBackgroundView_->setFrame(b);
    Rect content = contentRect();
    contentView_->setFrame(content);
    if (auto acc = currentAccessory()) {
        Size s = acc->frame().size;
        double shift = deleteButton_ ? deleteButton_->frame().width() : 0;
        // Keeps the accessory's own size, right-aligned at the margin, shifted left by any delete
        // button, and centred with rounding: height 44 and a 13-tall chevron give y = round(15.5)
        // = 16.
        acc->setFrame({b.width() - kAccessoryRightMargin - s.width - shift, std::round((b.height() - s.height) / 2),
                       s.width, s.height});
    }
    layoutStyle(contentView_->bounds());
    double left = separatorInset_.left, right = separatorInset_.right;
    // A half-point line at the bottom; the width clamps to zero when the insets exceed the cell
    // width.
    separator_->setFrame({left, b.height() - 0.5, std::max(0.0, b.width() - left - right), 0.5});
    bringSubviewToFront(separator_.get());
    if (deleteButton_) {
        double w = deleteButton_->frame().width();
        // Re-pins the button to the right edge at the current height, since the bounds may have
        // changed since it was shown.
        deleteButton_->setFrame({b.width() - w, 0, w, b.height()});
        bringSubviewToFront(deleteButton_.get());
    }
}

void TableViewCell::layoutStyle(const Rect& cb) {
    double margin = layoutMargins_.left;
    // Indentation adds to the left margin, e.g. level 2 at width 10 with margin 15 gives x = 35;
    // right is the content width minus the right margin.
    double x = margin + indentationLevel_ * indentationWidth_;
    double h = cb.height();
    double right = cb.width() - layoutMargins_.right;
    // The image takes space only when it is non-null and the style is not Value2. A taller image
    // is scaled to the row height keeping its ratio, e.g. 60x80 in 44 becomes 33x44, and text
    // starts one margin after it. Otherwise the image view collapses to a zero frame.
    if (imageView_ && !imageView_->image().isNull() && style_ != TableViewCellStyle::Value2) {
        Size s = imageView_->image().size();
        if (s.height > h) s = {s.width * h / s.height, h};
        imageView_->setFrame({x, std::round((h - s.height) / 2), s.width, s.height});
        x = imageView_->frame().maxX() + margin;
    } else if (imageView_) {
        imageView_->setFrame({x, 0, 0, 0});
    }
    switch (style_) {
        case TableViewCellStyle::Default:
            if (textLabel_) textLabel_->setFrame({x, 0, std::max(0.0, right - x), h});
            break;
        case TableViewCellStyle::Value1: {
            double dw = 0;
            // The detail is sized to its text, capped at the free width, and right-aligned; the
            // text label gets what remains minus a 6-point gap, and no more than its own text
            // width.
            if (detailTextLabel_ && !detailTextLabel_->text().empty())
                dw = std::min(std::ceil(detailTextLabel_->sizeThatFits({0, 0}).width), std::max(0.0, right - x));
            if (detailTextLabel_) detailTextLabel_->setFrame({right - dw, 0, dw, h});
            double limit = dw > 0 ? right - dw - 6 : right;
            if (textLabel_) {
                double tw = std::ceil(textLabel_->sizeThatFits({0, 0}).width);
                textLabel_->setFrame({x, 0, std::max(0.0, std::min(tw, limit - x)), h});
            }
            break;
        }
        case TableViewCellStyle::Value2: {
            // A fixed 67-point column at the plain left margin, ignoring indentation and image;
            // the detail starts 6 points after it.
            double column = 67;
            if (textLabel_) textLabel_->setFrame({margin, 0, column, h});
            double dx = margin + column + 6;
            if (detailTextLabel_) detailTextLabel_->setFrame({dx, 0, std::max(0.0, right - dx), h});
            break;
        }
        case TableViewCellStyle::Subtitle: {
            // The labels stack by their fonts' line heights rounded up, and the pair is centred;
            // an empty detail gets zero height so the text centres alone. E.g. h 44, th 21, dh 15
            // gives y = round(4) = 4.
            double th = textLabel_ ? std::ceil(textLabel_->font().lineHeight()) : 0;
            double dh = detailTextLabel_ && !detailTextLabel_->text().empty()
                            ? std::ceil(detailTextLabel_->font().lineHeight())
                            : 0;
            double y = std::round((h - th - dh) / 2);
            double w = std::max(0.0, right - x);
            if (textLabel_) textLabel_->setFrame({x, y, w, th});
            if (detailTextLabel_) detailTextLabel_->setFrame({x, y + th, w, dh});
            break;
        }
    }
}

}  // namespace platform::ui
