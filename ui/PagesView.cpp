/*
 * Builds and runs the page chooser. initWithFrame makes the view, then build() puts a bottom panel
 * in it: an arrow bar with a list beneath it. The view is its own table data source and delegate.
 * Its rows come from pageCount_ and curPageIndex_, which the three-argument setHidden stores
 * before it reloads. Arrow taps and row taps both go through switchPage, which reports to the weak
 * delegate and then hides the view without a fade.
 */
#include "ui/PagesView.h"

#include <algorithm>

#include "platform/foundation/Callbacks.h"
#include "platform/foundation/Format.h"
#include "platform/media/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "ui/CommonHelperViews.h"
#include "ui/DrawnButtons.h"
#include "ui/ViewCategories.h"

namespace ui {

using namespace platform::ui;

// build() runs here, once the shared pointer owns the view, because it hands self<PagesView>() to
// the table and to the button callbacks.
std::shared_ptr<PagesView> PagesView::initWithFrame(Rect frame) {
    auto view = std::make_shared<PagesView>(frame);
    view->build();
    return view;
}

PagesView::PagesView(Rect frame) : View(frame) {}

PagesView::~PagesView() = default;

void PagesView::build() {
    const Size size = frame().size;
    // The panel sits on the bottom edge: in a 480-point-high frame its y is 480 - 192 = 288.
    contentView_ = View::create({0, size.height - kPanelHeight, size.width, kPanelHeight});
    contentView_->setBackgroundColor(Color::rgb255(239, 239, 244));

    bar_ = FlatButton::create({10, 6, size.width - 20, 36});
    bar_->setFillColor(Color::white(), ControlState::Normal);
    bar_->setStorkeColor(Color::fromWhite(221.0 / 255), ControlState::Normal);
    const Size barSize = bar_->frame().size;
    // The divider splits the bar in half, 3 points in from top and bottom: a 300-wide, 36-high bar
    // gives x 150 and height 30.
    auto divider = View::create({barSize.width * 0.5, 3, 1, barSize.height - 6});
    divider->setBackgroundColor(Color::fromWhite(221.0 / 255));
    bar_->addSubview(divider);
    // Tag 0 (left half) jumps to page 1; tag 1 (right half) jumps to the last page.
    bar_->addSubview(createBtn(*bar_, 0, "箭头首页.png", 2));
    bar_->addSubview(createBtn(*bar_, 1, "箭头末页.png", barSize.width * 0.5));
    contentView_->addSubview(bar_);

    const Size panel = contentView_->frame().size;
    // The list fills the panel below the bar: 192 - 48 = 144 points, room for four 36-point rows.
    tableView_ = TableView::create({0, kListTop, panel.width, panel.height - kListTop}, TableViewStyle::Plain);
    auto self = this->self<PagesView>();
    tableView_->setDataSource(std::weak_ptr<TableViewDataSource>(self));
    tableView_->setDelegate(std::weak_ptr<TableViewDelegate>(self));
    tableView_->setBackgroundColor(highlightColor(0.05));
    tableView_->setSeparatorColor(Color::white());
    setExtraCellLineHidden(*tableView_, true);
    CommonHelperViews::setSeparatorInset(*tableView_, EdgeInsets{});
    contentView_->addSubview(tableView_);
    addSubview(contentView_);

    // A translucent black backdrop dims what lies behind; a touch on it hides the chooser.
    setBackgroundColor(Color::fromWhite(0.0, 50.0 / 255));
}

// Each button covers half the bar less 2 points, inset 2 points top and bottom, and calls
// actionSwitchPages through a weakly bound callback.
std::shared_ptr<Button> PagesView::createBtn(View& bar, int tag, const std::string& imageName, double newX) {
    const Size barSize = bar.frame().size;
    auto button = Button::create({newX, 2, barSize.width * 0.5 - 2, barSize.height - 4});
    button->setImage(platform::media::Image::named(imageName), ControlState::Normal);
    button->setTag(tag);
    button->addTarget(this, ControlEvent::TouchUpInside,
                      platform::bindWeak(self<PagesView>(), [](PagesView& v, Control& sender, ControlEvent) {
                          v.actionSwitchPages(sender);
                      }));
    return button;
}

// With no pages stored, pageCount_ is 0, so the right arrow reports page 0.
void PagesView::actionSwitchPages(const View& button) { switchPage(button.tag() == 0 ? 1 : pageCount_); }

void PagesView::switchPage(std::int64_t page) {
    // Held across the report: the delegate may drop its pop-up.
    auto keep = self<PagesView>();
    if (auto d = delegate()) d->didSelPageIndexCallback(page);
    // The plain flag is set, so choosing skips the fade-out.
    View::setHidden(true);
}

void PagesView::setHidden(bool hidden, std::int64_t pageCount, std::int64_t curPageIndex) {
    if (hidden) {
        // Hiding keeps the stored page count and current page as they are.
        fade_.hide(self<View>(), kFadeOutDuration);
        return;
    }
    fade_.show(*this);
    // These are stored before reloadData so that the rows match the new count.
    pageCount_ = pageCount;
    curPageIndex_ = curPageIndex;
    tableView_->reloadData();
    const Point c = contentView_->center();
    // The panel is pushed down by its own height, then animated back to c. A centre at y 384 moves
    // to 576 and slides up to 384.
    contentView_->setCenter({c.x, c.y + contentView_->frame().size.height});
    AnimationOptions options;
    options.curve = AnimationCurve::EaseOut;
    animate(kSlideDuration, 0, options, [&] { contentView_->setCenter(c); });
}

// A touch hides the view at once, without the fade.
void PagesView::touchesBegan(const TouchSet&, const Event&) { View::setHidden(true); }

std::shared_ptr<TableViewCell> PagesView::createCell(TableView& table, const std::string& identifier,
                                                     const std::string& text, Color bgColor) {
    auto cell = table.dequeueReusableCellWithIdentifier(identifier);
    // Only a new cell gets its style. Text and background are set on every call because a reused
    // cell still shows its last row.
    if (!cell) {
        cell = TableViewCell::create(TableViewCellStyle::Default, identifier);
        cell->setSelectionStyle(TableViewCellSelectionStyle::None);
        cell->textLabel()->setTextColor(Color::black());
        cell->textLabel()->setFont(Font::boldSystemFont(15));
        cell->textLabel()->setTextAlignment(TextAlignment::Center);
    }
    cell->textLabel()->setText(text);
    cell->setBackgroundColor(bgColor);
    return cell;
}

int PagesView::numberOfRowsInSection(TableView&, int) {
    // A negative count from the caller shows no rows.
    return pageCount_ > 0 ? static_cast<int>(std::min<std::int64_t>(pageCount_, 1'000'000)) : 0;
}

std::shared_ptr<TableViewCell> PagesView::cellForRowAtIndexPath(TableView& table, IndexPath indexPath) {
    // Row 0 is page 1. Only the current page gets a full-alpha highlight; other rows use 0.05
    // alpha, like the table background.
    const std::int64_t page = indexPath.row + 1;
    return createCell(table, kCellIdentifier, platform::stringWithFormat("第%d页", {page}),
                      highlightColor(page == curPageIndex_ ? 1.0 : 0.05));
}

std::optional<double> PagesView::heightForRowAtIndexPath(TableView&, IndexPath) { return kRowHeight; }

void PagesView::willDisplayCell(TableView&, TableViewCell& cell, IndexPath) {
    CommonHelperViews::setSeparatorInset(cell, EdgeInsets{});
}

// The row index plus one gives the page number.
void PagesView::didSelectRowAtIndexPath(TableView&, IndexPath indexPath) { switchPage(indexPath.row + 1); }

}  // namespace ui
