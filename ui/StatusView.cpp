/*
 * A pop-up list built in two steps. initWithFrame stores the records and then calls build, which
 * sizes the panel, adds the title button and the table, and makes the view the table's data source
 * and delegate. Row count, cells and selection all read items_. A choice reports the record and
 * the view's tag, then hides the view through setHidden, which hands showing and fading to fade_.
 */
#include "ui/StatusView.h"

#include "platform/media/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "ui/ViewCategories.h"

namespace ui {

using platform::Value;
using namespace platform::ui;

std::shared_ptr<StatusView> StatusView::initWithFrame(Rect frame, const std::string& title, Value items) {
    auto view = std::make_shared<StatusView>(frame);
    // Anything but an array becomes an empty list, giving a panel of just the title height.
    view->items_ = items.isArray() ? std::move(items) : Value::array();
    view->build(title);
    return view;
}

StatusView::StatusView(Rect frame) : View(frame) {}

StatusView::~StatusView() = default;

void StatusView::build(const std::string& title) {
    const double width = frame().size.width;
    const std::size_t count = items_.count();
    // The title takes one row's height: 3 records give 44 × 4 = 176; 6 give 308, the cap, and 7 or
    // more stay at 308 with the table scrolling.
    const double h = count > kMaxRowsWithoutScrolling ? kMaxPanelHeight : kRowHeight * double(count + 1);

    // Inset 15 points each side and centred on the view's centre, raised 30 points.
    contentView_ = View::create({15, center().y - h * 0.5 - 30, width - 30, h});
    addFramedBackground(*contentView_);
    addSubview(contentView_);

    const Size panel = contentView_->frame().size;
    titleButton_ = Button::create({2, 2, panel.width - 4, 42});
    titleButton_->setBackgroundColor(Color::rgb255(99, 96, 96));
    titleButton_->setTitleColor(Color::white(), ControlState::Normal);
    titleButton_->titleLabel()->setFont(Font::boldSystemFont(17));
    titleButton_->setTitle(title, ControlState::Normal);
    contentView_->addSubview(titleButton_);

    // The table sits under the 42-point title and its 2-point border, inset 2 points on each side.
    tableView_ = TableView::create({2, 44, panel.width - 4, panel.height - 44});
    // self<StatusView>() needs the shared owner, which is why build runs from initWithFrame after
    // make_shared and not from the constructor.
    auto self = this->self<StatusView>();
    tableView_->setDataSource(std::weak_ptr<TableViewDataSource>(self));
    tableView_->setDelegate(std::weak_ptr<TableViewDelegate>(self));
    setExtraCellLineHidden(*tableView_, true);
    contentView_->addSubview(tableView_);

    // Black at alpha 25/255 dims what lies behind the panel.
    setBackgroundColor(Color::fromWhite(0.0, 25.0 / 255));
}

void StatusView::setHidden(bool hidden) {
    if (hidden)
        fade_.hide(self<View>(), kFadeOutDuration);
    else
        fade_.show(*this);
}

// Any touch the view itself receives closes it.
void StatusView::touchesBegan(const TouchSet&, const Event&) { setHidden(true); }

std::shared_ptr<TableViewCell> StatusView::createCell(TableView& table, const std::string& identifier,
                                                      const std::string& text, TextAlignment textAlignment,
                                                      Color backColor, Color textColor, const Font& textFont,
                                                      const Value& iconName) {
    auto cell = table.dequeueReusableCellWithIdentifier(identifier);
    // Colours, font and alignment are set only on a new cell; a reused cell keeps those from its
    // creation under the same identifier.
    if (!cell) {
        cell = TableViewCell::create(TableViewCellStyle::Default, identifier);
        cell->setSelectionStyle(TableViewCellSelectionStyle::None);
        cell->setBackgroundColor(backColor);
        cell->textLabel()->setTextColor(textColor);
        cell->textLabel()->setFont(textFont);
        cell->textLabel()->setTextAlignment(textAlignment);
    }
    cell->textLabel()->setText(text);
    if (!iconName.isNil())
        cell->imageView()->setImage(platform::media::Image::named(iconName.description()));
    else if (const auto& image = cell->existingImageView())
        image->setImage({});  // a reused row keeps no icon of another record
    return cell;
}

int StatusView::numberOfRowsInSection(TableView&, int) { return static_cast<int>(items_.count()); }

std::shared_ptr<TableViewCell> StatusView::cellForRowAtIndexPath(TableView& table, IndexPath indexPath) {
    // A record whose Name is not a string shows an empty title.
    const Value record = items_.at(static_cast<std::size_t>(indexPath.row));
    const Value name = record.get("Name");
    return createCell(table, kCellIdentifier, name.isString() ? name.string() : std::string(), TextAlignment::Left,
                      Color::white(), Color::black(), Font::boldSystemFont(15), record.get("Icon"));
}

std::optional<double> StatusView::heightForRowAtIndexPath(TableView&, IndexPath) { return kRowHeight; }

void StatusView::didSelectRowAtIndexPath(TableView&, IndexPath indexPath) {
    const auto row = static_cast<std::size_t>(indexPath.row);
    // Only an index inside items_ is reported; the view fades out in every case.
    if (row < items_.count()) {
        if (auto d = delegate()) d->didSelStatusCallback(items_.at(row), tag());
    }
    setHidden(true);
}

}  // namespace ui
