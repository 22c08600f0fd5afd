/*
 * Shows the photo library's albums. loadView makes a full-screen table, and viewDidLoad wires it
 * up, sets row height, buttons and title, then calls setupGroup. setupGroup asks the shared
 * library to enumerate albums into groups_ through weakly bound callbacks; each null group
 * triggers reloadData, and a failure shows the padlock screen. An empty list shows a note, whose
 * replaced layout edges are kept in noAssetsEdges_ so reloadData can restore them. Picking a row
 * pushes an asset grid for that album.
 */
#include "ui/PebbleAssetGroupViewController.h"

#include <mutex>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Callbacks.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Sandbox.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "ui/PebbleAssetPickerController.h"
#include "ui/PebbleAssetViewController.h"

namespace ui {

using namespace platform::ui;
namespace media = platform::media;

namespace {

// Without a translation the key itself shows.
std::string localized(const std::string& key) { return platform::bundle::localizedString(key, key); }

// Wraps the text at 304 points over at most five lines. The frame is the fitted size, never wider
// than 304.
std::shared_ptr<Label> messageLabel(const std::string& text, const Font& font, const Color& colour) {
    auto l = Label::create();
    l->setText(text);
    l->setFont(font);
    l->setTextColor(colour);
    l->setTextAlignment(TextAlignment::Center);
    l->setNumberOfLines(5);
    l->setPreferredMaxLayoutWidth(304);
    Size s = l->sizeThatFits(Size{304, 0});
    l->setFrame(Rect{0, 0, std::min(304.0, s.width), s.height});
    return l;
}

// The views stacked top to bottom with the standard 8 points between them, each
// centred on the widest, in a container centred in a view of the table's size.
std::shared_ptr<View> centredStack(const std::vector<std::shared_ptr<View>>& views, Size area) {
    constexpr double kStandardSpacing = 8;
    double width = 0, height = 0;
    for (auto& v : views) {
        width = std::max(width, v->frame().size.width);
        height += v->frame().size.height;
    }
    // Adds 8 points between each adjacent pair. Views 40, 20 and 17 high give 77 + 16 = 93; an
    // empty list gives a zero size.
    height += kStandardSpacing * double(views.size() > 0 ? views.size() - 1 : 0);
    auto container = View::create(Rect{(area.width - width) / 2, (area.height - height) / 2, width, height});
    // Flexible margins keep the stack centred as the table resizes.
    container->setAutoresizingMask(AutoresizingFlexibleLeftMargin | AutoresizingFlexibleRightMargin |
                                   AutoresizingFlexibleTopMargin | AutoresizingFlexibleBottomMargin);
    double y = 0;
    for (auto& v : views) {
        Size s = v->frame().size;
        v->setFrame(Rect{(width - s.width) / 2, y, s.width, s.height});
        y += s.height + kStandardSpacing;
        container->addSubview(v);
    }
    auto background = View::create(Rect{0, 0, area.width, area.height});
    background->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    background->addSubview(container);
    return background;
}

}  // namespace

// ---- PebbleAssetGroupViewCell -----------------------------------------------------

PebbleAssetGroupViewCell::PebbleAssetGroupViewCell(std::string reuseIdentifier)
    : TableViewCell(TableViewCellStyle::Subtitle, std::move(reuseIdentifier)) {}

void PebbleAssetGroupViewCell::bind(media::PhotoAlbumPtr group) {
    assetsGroup_ = std::move(group);
    if (!assetsGroup_) return;
    media::Image poster = assetsGroup_->posterImage();
    double side = PebbleAssetPickerLayout::thumbnailLength;
    // Drawn one thumbnail side high, whatever the poster's pixels.
    if (poster && side > 0)
        poster = poster.withScale(poster.pixelHeight() / side).withOrientation(media::ImageOrientation::Up);
    imageView()->setImage(poster);
    textLabel()->setText(assetsGroup_->name());
    auto count = static_cast<long>(assetsGroup_->numberOfAssets());
    detailTextLabel()->setText(platform::stringWithFormat("%ld", {count}));
    setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
    // The same count reads aloud through the localized format after the album name.
    setAccessibilityLabel(assetsGroup_->name() + platform::stringWithFormat(localized("%ld 张照片"), {count}));
}

// ---- PebbleAssetGroupViewController -----------------------------------------------

PebbleAssetGroupViewController::PebbleAssetGroupViewController() = default;

std::shared_ptr<media::PhotoLibrary> PebbleAssetGroupViewController::defaultAssetsLibrary() {
    static std::once_flag once;
    static std::shared_ptr<media::PhotoLibrary> library;
    // call_once creates the library exactly once, even when several threads make the first call
    // together.
    std::call_once(once, [] { library = std::make_shared<media::PhotoLibrary>(); });
    return library;
}

std::shared_ptr<PebbleAssetPickerController> PebbleAssetGroupViewController::picker() const {
    // Null unless this screen sits inside a PebbleAssetPickerController; callers check for that.
    return std::dynamic_pointer_cast<PebbleAssetPickerController>(navigationController());
}

void PebbleAssetGroupViewController::loadView() {
    tableView_ = TableView::create(Screen::main().bounds(), TableViewStyle::Plain);
    tableView_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    setView(tableView_);
}

void PebbleAssetGroupViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // Row height depends on thumbnailLength, so the layout is computed here if no picker has
    // computed it yet, before setupViews reads it.
    if (PebbleAssetPickerLayout::thumbnailLength <= 0) PebbleAssetPickerLayout::compute();
    tableView_->setDataSource(weakSelf<PebbleAssetGroupViewController>());
    tableView_->setDelegate(weakSelf<PebbleAssetGroupViewController>());
    setupViews();
    setupButtons();
    localize();
    setupGroup();
}

// A table that lies under the bars is inset by them, so that its rows start below.
void PebbleAssetGroupViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    if (!automaticallyAdjustsScrollViewInsets() || !tableView_) return;
    // The top inset is the top guide less the table's y, never below zero.
    const double top = std::max(0.0, topLayoutGuideLength() - tableView_->frame().origin.y);
    const double bottom = bottomLayoutGuideLength();
    EdgeInsets inset = tableView_->contentInset();
    // Returns early when nothing changed, so each layout pass does not reset the scroll offset.
    if (inset.top == top && inset.bottom == bottom) return;
    // Uses the old inset: a list scrolled to its top stays pinned to the new top.
    const bool atTop = tableView_->contentOffset().y <= -inset.top;
    tableView_->setContentInset(EdgeInsets{top, inset.left, bottom, inset.right});
    if (atTop) tableView_->setContentOffset(Point{tableView_->contentOffset().x, -top});
}

void PebbleAssetGroupViewController::setupViews() {
    // On a 320-wide phone the thumbnail is (320 - 6) / 4 = 78.5, so rows are 90.5 high.
    tableView_->setRowHeight(PebbleAssetPickerLayout::thumbnailLength + 12);
    tableView_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
}

void PebbleAssetGroupViewController::setupButtons() {
    auto p = picker();
    // The cancel button appears only inside a picker that asks for it.
    if (p && p->showCancelButton()) {
        navigationItem().setRightBarButtonItem(BarButtonItem::withTitle(
            localized("取消"), BarButtonItemStyle::Plain,
            platform::bindWeak(weakSelf<PebbleAssetGroupViewController>(), &PebbleAssetGroupViewController::dismiss)));
    }
}

void PebbleAssetGroupViewController::localize() { setTitle(localized("照片")); }

void PebbleAssetGroupViewController::setupGroup() {
    if (!assetsLibrary_) assetsLibrary_ = defaultAssetsLibrary();
    // Both enumerations append to the one list, so it is cleared once before they start.
    groups_.clear();
    std::weak_ptr<PebbleAssetGroupViewController> weak = weakSelf<PebbleAssetGroupViewController>();
    auto result =
        platform::bindWeak(weak, [](PebbleAssetGroupViewController& self, const media::PhotoAlbumPtr& group, bool&) {
            if (!group) {
                self.reloadData();
                return;
            }
            auto p = self.picker();
            // The picker's filter is set before counting, so the count reflects only the assets it
            // lets through.
            group->setAssetsFilter(p ? p->assetsFilter() : media::AssetsFilter::AllAssets);
            // An empty album is kept only when the picker's showEmptyGroups is set.
            if (group->numberOfAssets() > 0 || (p && p->showEmptyGroups())) self.groups_.push_back(group);
        });
    auto failure = platform::bindWeak(weak, &PebbleAssetGroupViewController::showNotAllowed);
    // Saved photos are requested first; then the other album kinds are requested with the same
    // callbacks.
    assetsLibrary_->enumerateGroups(media::AssetsGroupSavedPhotos, result, failure);
    assetsLibrary_->enumerateGroups(media::AssetsGroupLibrary | media::AssetsGroupAlbum | media::AssetsGroupEvent |
                                        media::AssetsGroupFaces | media::AssetsGroupPhotoStream,
                                    result, failure);
}

void PebbleAssetGroupViewController::reloadData() {
    // Called on each null group, so it may run more than once.
    if (groups_.empty()) {
        showNoAssets();
    } else if (noAssetsEdges_) {
        // The saved photos came back empty but the albums did not: a note that
        // there are no photos must not sit over the list of them.
        tableView_->setBackgroundView(nullptr);
        setEdgesForExtendedLayout(*noAssetsEdges_);
        noAssetsEdges_.reset();
    }
    tableView_->reloadData();
}

void PebbleAssetGroupViewController::showNotAllowed() {
    // The padlock stays whatever comes after it.
    noAssetsEdges_.reset();
    // The top edge is left out of the extended layout while the message shows.
    setEdgesForExtendedLayout(RectEdgeLeft | RectEdgeBottom | RectEdgeRight);
    setTitle("");
    const Color colour = Color::rgb255(129, 136, 148, 1);
    auto padlock = ImageView::create(media::Image::fromFile(platform::sandbox::join(
        platform::sandbox::bundle(), "PebbleAssetPicker.Bundle/Images/AssetsPickerLocked@2x.png")));
    padlock->sizeToFit();
    auto title = messageLabel(localized("此应用无法使用您的照片或视频。"), Font::boldSystemFont(17), colour);
    auto message = messageLabel(localized("你可以在「隐私设置」中启用存取。"), Font::systemFont(14), colour);
    tableView_->setBackgroundView(centredStack({padlock, title, message}, tableView_->bounds().size));
}

void PebbleAssetGroupViewController::showNoAssets() {
    // Edges are saved only on the first call, so a repeat cannot overwrite the originals with the
    // reduced set.
    if (!noAssetsEdges_) noAssetsEdges_ = edgesForExtendedLayout();
    setEdgesForExtendedLayout(RectEdgeLeft | RectEdgeBottom | RectEdgeRight);
    const Color grey = Color::fromWhite(0.6, 1);
    auto title = messageLabel(localized("没有照片或视频。"), Font::systemFont(26), grey);
    auto message =
        messageLabel(localized("您可以使用 iTunes 将照片和视频\n同步到 iPhone。"), Font::systemFont(18), grey);
    tableView_->setBackgroundView(centredStack({title, message}, tableView_->bounds().size));
}

// Outside a picker this does nothing. Otherwise the delegate hears of the cancel first, then the
// presenter dismisses the picker.
void PebbleAssetGroupViewController::dismiss() {
    auto p = picker();
    if (!p) return;
    if (auto d = p->delegate()) d->assetPickerControllerDidCancel(*p);
    if (auto presenter = p->presentingViewController()) presenter->dismissViewControllerAnimated(true);
}

int PebbleAssetGroupViewController::numberOfRowsInSection(TableView&, int) { return int(groups_.size()); }

std::shared_ptr<TableViewCell> PebbleAssetGroupViewController::cellForRowAtIndexPath(TableView& table, IndexPath ip) {
    auto cell = std::dynamic_pointer_cast<PebbleAssetGroupViewCell>(table.dequeueReusableCellWithIdentifier("Cell"));
    if (!cell) cell = std::make_shared<PebbleAssetGroupViewCell>("Cell");
    // An out-of-range row returns the dequeued cell unbound.
    if (ip.row >= 0 && std::size_t(ip.row) < groups_.size()) cell->bind(groups_[std::size_t(ip.row)]);
    return cell;
}

std::optional<double> PebbleAssetGroupViewController::heightForRowAtIndexPath(TableView&, IndexPath) {
    // Matches the row height set in setupViews.
    return PebbleAssetPickerLayout::thumbnailLength + 12;
}

void PebbleAssetGroupViewController::didSelectRowAtIndexPath(TableView&, IndexPath ip) {
    if (ip.row < 0 || std::size_t(ip.row) >= groups_.size()) return;
    // Each tap makes a new grid for the chosen album.
    auto grid = PebbleAssetViewController::create();
    grid->setAssetsGroup(groups_[std::size_t(ip.row)]);
    if (auto nav = navigationController()) nav->pushViewController(grid, true);
}

}  // namespace ui
