/*
 * Runs the asset grid screen. It reads one album into a flat asset list, serves it to a table as
 * rows of thumbnails plus a trailing footer row, and owns the list of ticked assets. Taps arrive
 * through the cell delegate methods, which apply the selection rules, mirror the list to the
 * picker and its delegate, and refresh the toolbar buttons. Preview opens a photo browser on the
 * ticked assets and drops those unticked there when it closes; finish reports the list to the
 * picker delegate, then dismisses. Column count and spacing live in the shared
 * PebbleAssetPickerLayout statics, which loading and rotation overwrite.
 */
#include "ui/PebbleAssetViewController.h"

#include <algorithm>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Callbacks.h"
#include "platform/foundation/Format.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "ui/PebbleAssetPickerController.h"

namespace ui {

using namespace platform::ui;
namespace media = platform::media;

namespace {

// Looks the key up in the bundle's localized strings and falls back to the key itself.
std::string localized(const std::string& key) { return platform::bundle::localizedString(key, key); }

const Color kToolbarTitleColour = Color::rgb255(2, 189, 0, 1);

}  // namespace

PebbleAssetViewController::PebbleAssetViewController() = default;

std::shared_ptr<PebbleAssetViewController> PebbleAssetViewController::create() {
    auto c = std::make_shared<PebbleAssetViewController>();
    // Calling view() here runs loadView at once, so the table, toolbar and buttons exist before
    // any other call.
    c->view();  // the views are built at once, so they exist before the screen shows
    return c;
}

std::shared_ptr<PebbleAssetPickerController> PebbleAssetViewController::picker() const {
    // Null when the controller is not inside a PebbleAssetPickerController; every caller checks
    // for that and falls back.
    return std::dynamic_pointer_cast<PebbleAssetPickerController>(navigationController());
}

std::shared_ptr<Button> PebbleAssetViewController::createBtnWithTitle(const std::string& title, double x, double width,
                                                                      void (PebbleAssetViewController::*action)(),
                                                                      ContentHorizontalAlignment alignment) {
    // 44 points tall to fill the toolbar; each button starts disabled at alpha 0.2 until
    // setTitleWithSelectedIndexPaths sees a selection.
    auto btn = Button::create(Rect{x, 0, width, 44});
    btn->setTitle(title, ControlState::Normal);
    btn->setTitleColor(kToolbarTitleColour, ControlState::Normal);
    btn->addTarget(this, ControlEvent::TouchUpInside,
                   platform::bindWeak(weakSelf<PebbleAssetViewController>(), action));
    btn->setContentHorizontalAlignment(alignment);
    btn->setTitleEdgeInsets(EdgeInsets{0, 10, 0, 10});
    btn->setEnabled(false);
    btn->setAlpha(0.2);
    return btn;
}

void PebbleAssetViewController::loadView() {
    ViewController::loadView();
    const Rect vb = view()->bounds();
    // Leaves 44 points for the toolbar and 64 more below the table: with a 568-tall view the table
    // is 460 tall and the toolbar spans 460 to 504.
    tableView_ = TableView::create(Rect{0, 0, vb.size.width, vb.size.height - 44 - 64}, TableViewStyle::Plain);
    tableView_->setDelegate(weakSelf<PebbleAssetViewController>());
    tableView_->setDataSource(weakSelf<PebbleAssetViewController>());
    tableView_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    view()->addSubview(tableView_);

    toolbar_ = Toolbar::create(Rect{0, tableView_->frame().size.height, vb.size.width, 44});
    view()->addSubview(toolbar_);
    btnPreview_ = createBtnWithTitle("预览", 0, 60, &PebbleAssetViewController::actionPreview,
                                     ContentHorizontalAlignment::Center);
    toolbar_->addSubview(btnPreview_);
    btnFinish_ = createBtnWithTitle("确定", toolbar_->frame().size.width - 120, 120,
                                    &PebbleAssetViewController::finishPickingAssets, ContentHorizontalAlignment::Right);
    toolbar_->addSubview(btnFinish_);

    // A freshly loaded grid starts with nothing ticked.
    indexPathsForSelectedItems_.clear();
    // In landscape the shared layout spacing becomes 3; portrait leaves whatever the layout
    // already holds.
    if (isLandscape(interfaceOrientation())) {
        tableView_->setContentInset(EdgeInsets{9, 2, 0, 2});
        PebbleAssetPickerLayout::minimumInteritemSpacing = 3.0f;
        PebbleAssetPickerLayout::minimumLineSpacing = 3.0f;
    } else {
        tableView_->setContentInset(EdgeInsets{9, 0, 0, 0});
    }
    setEdgesForExtendedLayout(RectEdgeNone);
}

void PebbleAssetViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    tableView_->setBackgroundColor(Color::white());
    navigationItem().setRightBarButtonItem(BarButtonItem::withTitle(
        localized("取消"), BarButtonItemStyle::Plain,
        platform::bindWeak(weakSelf<PebbleAssetViewController>(), &PebbleAssetViewController::actionCancel)));
}

void PebbleAssetViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // Assets are read only on the first appearance, so coming back to this screen keeps the list
    // and the scroll position.
    if (!unFirst_) {
        setupAssets();
        unFirst_ = true;
    }
}

void PebbleAssetViewController::setupAssets() {
    if (assetsGroup_) setTitle(assetsGroup_->name());
    numberOfPhotos_ = 0;
    numberOfVideos_ = 0;
    // The counts and the list are reset before enumerating, so a second call does not double them.
    assets_.clear();
    if (!assetsGroup_) return;
    assetsGroup_->enumerateAssets([this](const media::PhotoAssetPtr& asset, std::size_t, bool&) {
        // Each non-null asset is appended and counted as a photo or a video; a type that is
        // neither still enters the list.
        if (asset) {
            assets_.push_back(asset);
            if (asset->type() == media::AssetType::Photo)
                ++numberOfPhotos_;
            else if (asset->type() == media::AssetType::Video)
                ++numberOfVideos_;
            return;
        }
        // A null asset triggers the reload and scroll, unless nothing was collected.
        if (assets_.empty()) return;
        tableView_->reloadData();
        // Row assetRowCount() is the footer, the last row, so the grid opens scrolled to its end:
        // 10 assets in 4 columns give rows 0 to 2 and the footer at row 3.
        tableView_->scrollToRowAtIndexPath(IndexPath::forRow(assetRowCount(), 0), TableViewScrollPosition::Top, true);
    });
}

int PebbleAssetViewController::assetRowCount() const {
    // Ceiling division with at least one column: (10 + 3) / 4 = 3 rows for 10 assets.
    int columns = std::max(1, PebbleAssetPickerLayout::columns);
    return int((assets_.size() + std::size_t(columns) - 1) / std::size_t(columns));
}

std::string PebbleAssetViewController::footerText(std::int64_t photos, std::int64_t videos) {
    // Both counts non-zero use the two-part format, videos alone use the video format, and every
    // other case, 0 and 0 included, uses the photo format.
    if (videos > 0) {
        if (photos > 0)
            return platform::stringWithFormat(localized("%ld 张照片, %ld 部视频"), {long(photos), long(videos)});
        return platform::stringWithFormat(localized("%ld 部视频"), {long(videos)});
    }
    return platform::stringWithFormat(localized("%ld 张照片"), {long(photos)});
}

int PebbleAssetViewController::numberOfRowsInSection(TableView&, int) { return assetRowCount() + 1; }

std::shared_ptr<TableViewCell> PebbleAssetViewController::cellForRowAtIndexPath(TableView& table, IndexPath ip) {
    // Any row past the thumbnail rows is the footer, refilled with the current counts each time it
    // is served.
    if (ip.row >= assetRowCount()) {
        auto cell = table.dequeueReusableCellWithIdentifier("cellFooter");
        if (!cell) cell = TableViewCell::create(TableViewCellStyle::Default, "cellFooter");
        cell->textLabel()->setFont(Font::systemFont(18));
        cell->textLabel()->setTextColor(Color::black());
        cell->textLabel()->setTextAlignment(TextAlignment::Center);
        cell->setBackgroundColor(Color::clear());
        cell->setSelectionStyle(TableViewCellSelectionStyle::None);
        cell->textLabel()->setText(footerText(numberOfPhotos_, numberOfVideos_));
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<PebbleAssetViewCell>(
        table.dequeueReusableCellWithIdentifier("AssetViewCellIdentifier"));
    if (!cell) cell = std::make_shared<PebbleAssetViewCell>("AssetViewCellIdentifier");
    // Set each time a cell is served, so reused and new cells alike report to this controller.
    cell->delegate = std::static_pointer_cast<PebbleAssetViewCellDelegate>(self<PebbleAssetViewController>());
    const std::size_t columns = std::size_t(std::max(1, PebbleAssetPickerLayout::columns));
    // Row 2 with 4 columns covers assets 8 up to min(12, size); with 10 assets it gets 8 and 9,
    // and the cell drops its other two thumbnails.
    const std::size_t begin = std::size_t(ip.row) * columns;
    const std::size_t end = std::min(begin + columns, assets_.size());
    std::vector<media::PhotoAssetPtr> row(assets_.begin() + std::ptrdiff_t(begin),
                                          assets_.begin() + std::ptrdiff_t(end));
    auto p = picker();
    PebbleAssetPickerController::SelectionFilter filter;
    // Without a picker the filter stays empty and every thumbnail is enabled.
    if (p) filter = p->selectionFilter();
    cell->bind(row, filter, PebbleAssetPickerLayout::minimumInteritemSpacing,
               PebbleAssetPickerLayout::minimumLineSpacing, PebbleAssetPickerLayout::columns, 0);
    return cell;
}

std::optional<double> PebbleAssetViewController::heightForRowAtIndexPath(TableView&, IndexPath ip) {
    if (ip.row >= assetRowCount()) return 44.0;
    // A thumbnail row is one thumbnail length plus one line spacing tall; the footer row is 44.
    return PebbleAssetPickerLayout::thumbnailLength + PebbleAssetPickerLayout::minimumLineSpacing;
}

// ---- Selection rules ------------------------------------------------------------------

bool PebbleAssetViewController::isAssetSelected(const media::PhotoAssetPtr& asset) {
    // Compares shared pointers, so only the same asset object counts as ticked.
    return std::find(indexPathsForSelectedItems_.begin(), indexPathsForSelectedItems_.end(), asset) !=
           indexPathsForSelectedItems_.end();
}

bool PebbleAssetViewController::shouldSelectAsset(const media::PhotoAssetPtr& asset) {
    if (!asset) return false;
    auto p = picker();
    const auto count = std::int64_t(indexPathsForSelectedItems_.size());
    // A video is refused here only when a video is already first in the list; a video tapped while
    // photos are ticked passes here and is refused by didSelectAsset with an alert.
    if (asset->isVideo()) {
        if (count > 0 && indexPathsForSelectedItems_.front()->isVideo()) {
            if (p)
                if (auto d = p->delegate()) d->assetPickerControllerDidMaximum(*p);
            return false;
        }
        return true;
    }
    const bool filter = !p || p->evaluateSelectionFilter(*asset);
    // Without a picker the limit is 9 and there is no filter.
    const std::int64_t maximum = p ? p->maximumNumberOfSelection() : 9;
    // Told at the maximum too: that is when a further tap is refused.
    if (count >= maximum && p)
        if (auto d = p->delegate()) d->assetPickerControllerDidMaximum(*p);
    // With a limit of 9, a photo the filter accepts passes at 8 ticked and is refused at 9.
    return filter && count < maximum;
}

bool PebbleAssetViewController::didSelectAsset(const media::PhotoAssetPtr& asset) {
    if (!asset) return false;
    const bool video = asset->isVideo();
    // Any ticked asset of the other kind blocks the tick, so the list holds only photos or only
    // videos.
    for (auto& ticked : indexPathsForSelectedItems_) {
        if (ticked->isVideo() != video) {
            showAlertView();
            return false;
        }
    }
    // Appended, so the list keeps ticking order; the picker and its delegate are told only after
    // the list has changed.
    indexPathsForSelectedItems_.push_back(asset);
    auto p = picker();
    if (p) {
        p->setIndexPathsForSelectedItems(indexPathsForSelectedItems_);
        if (auto d = p->delegate()) d->didSelectAsset(*p, asset);
    }
    setTitleWithSelectedIndexPaths(indexPathsForSelectedItems_);
    return true;
}

bool PebbleAssetViewController::didDeselectAsset(const media::PhotoAssetPtr& asset) {
    // Removes every entry equal to the pointer; unticking always succeeds, even for an asset that
    // was not in the list.
    std::erase(indexPathsForSelectedItems_, asset);
    auto p = picker();
    if (p) {
        p->setIndexPathsForSelectedItems(indexPathsForSelectedItems_);
        if (auto d = p->delegate()) d->didDeselectAsset(*p, asset);
    }
    setTitleWithSelectedIndexPaths(indexPathsForSelectedItems_);
    return true;
}

void PebbleAssetViewController::showAlertView() {
    auto alert = AlertView::create("不能同时选择照片和视频", "", {}, std::nullopt, {"确定"});
    alert->show();
}

void PebbleAssetViewController::setTitleWithSelectedIndexPaths(const std::vector<media::PhotoAssetPtr>& selected) {
    const bool any = !selected.empty();
    // Both buttons are enabled at full alpha only while something is ticked; the finish title then
    // carries the count, such as "确定(3)" for three.
    for (auto& b : {btnPreview_, btnFinish_}) {
        b->setEnabled(any);
        b->setAlpha(any ? 1.0 : 0.2);
    }
    btnFinish_->setTitle(any ? platform::stringWithFormat("确定(%d)", {int(selected.size())}) : std::string("确定"),
                         ControlState::Normal);
}

// ---- Preview, finish, cancel ----------------------------------------------------------

void PebbleAssetViewController::actionPreview() {
    if (indexPathsForSelectedItems_.empty()) return;
    std::vector<LumoPhotoRef> photos;
    for (auto& asset : indexPathsForSelectedItems_) {
        auto photo = LumoPhoto::create();
        // Each browser photo carries its asset as the callback parameter and starts ticked, so
        // didHidePhotoBrowserCallback can tell which assets to drop.
        photo->setImage(asset->fullScreenImage());
        photo->setCallbackParam(asset);
        photo->setSelected(true);
        photos.push_back(std::move(photo));
    }
    auto browser = LumoPhotoBrowser::create();
    browser->setDelegate(std::static_pointer_cast<LumoPhotoBrowserDelegate>(self<PebbleAssetViewController>()));
    browser->setType(1);
    // The browser opens on the most recently ticked asset.
    browser->setCurrentPhotoIndex(indexPathsForSelectedItems_.size() - 1);
    browser->setPhotos(std::move(photos));
    browser->show();
}

void PebbleAssetViewController::didHidePhotoBrowserCallback(const std::vector<LumoPhotoRef>& photos) {
    bool removed = false;
    for (auto& photo : photos) {
        // Only photos left unticked in the browser are considered.
        if (!photo || photo->selected()) continue;
        // any_cast on a pointer gives null when the parameter holds another type, so such photos
        // are skipped.
        if (auto asset = std::any_cast<media::PhotoAssetPtr>(&photo->callbackParam())) {
            auto before = indexPathsForSelectedItems_.size();
            std::erase(indexPathsForSelectedItems_, *asset);
            removed = removed || indexPathsForSelectedItems_.size() != before;
        }
    }
    // The buttons and the grid refresh only when the selection actually shrank; the reload rebinds
    // each cell from isAssetSelected, which clears the removed ticks.
    if (removed) {
        setTitleWithSelectedIndexPaths(indexPathsForSelectedItems_);
        tableView_->reloadData();
    }
}

void PebbleAssetViewController::finishPickingAssets() {
    auto p = picker();
    if (p) {
        auto d = p->delegate();
        // Below the minimum the delegate is told so, and didFinishPickingAssets is then called
        // with the list as it stands.
        if (d && std::int64_t(indexPathsForSelectedItems_.size()) < p->minimumNumberOfSelection())
            d->assetPickerControllerDidMinimum(*p);
        if (d) d->didFinishPickingAssets(*p, indexPathsForSelectedItems_);
    }
    // Dismissal then follows the same path as cancel.
    actionCancel();
}

void PebbleAssetViewController::actionCancel() {
    auto p = picker();
    // Dismisses only when the picker is set to dismiss on finish and has a presenter; otherwise
    // nothing happens.
    if (p && p->isFinishDismissViewController())
        if (auto presenter = p->presentingViewController()) presenter->dismissViewControllerAnimated(true);
}

void PebbleAssetViewController::willAnimateRotationToInterfaceOrientation(InterfaceOrientation to, double) {
    tableView_->setContentInset(EdgeInsets{9, 0, 0, 0});
    // Landscape gets 3-point spacing and portrait 2, written to the shared layout for every grid.
    const float spacing = isLandscape(to) ? 3.0f : 2.0f;
    PebbleAssetPickerLayout::minimumInteritemSpacing = spacing;
    PebbleAssetPickerLayout::minimumLineSpacing = spacing;
    const double step = PebbleAssetPickerLayout::thumbnailSize.width + spacing;
    // Columns are the number of whole thumbnail steps that fit the width, at least one: a 320-wide
    // view with a 75-wide thumbnail and spacing 2 gives floor(320 / 77) = 4. The reload rebinds
    // the rows at the new count.
    if (step > 0) PebbleAssetPickerLayout::columns = std::max(1, int(std::floor(view()->frame().size.width / step)));
    tableView_->reloadData();
}

}  // namespace ui
