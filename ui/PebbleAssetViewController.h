/*
 * Declares the asset grid controller, which is at once the table's data source and delegate, the
 * delegate of every grid cell and the photo browser's delegate. Its state is the album, the flat
 * asset list read from it, the photo and video counts for the footer, and the ticked list it
 * mirrors to the picker. create builds the views, setAssetsGroup supplies the album, and the first
 * viewWillAppear reads it. After that, taps reach the selection rules through the cell delegate
 * methods.
 */
#pragma once
// The picker's asset grid: one album as rows of square thumbnails and a footer row
// with the counts, a toolbar with "预览" and the finish button "确定(n)". Photos and
// videos are never ticked together and at most one video is ticked.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/media/PhotoLibrary.h"
#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewController.h"
#include "ui/LumoPhoto.h"
#include "ui/LumoPhotoBrowser.h"
#include "ui/PebbleAssetView.h"

namespace platform::ui {
class AlertView;
}

namespace ui {

class PebbleAssetPickerController;

class PebbleAssetViewController : public platform::ui::ViewController,
                                  public PebbleAssetViewCellDelegate,
                                  public platform::ui::TableViewDataSource,
                                  public platform::ui::TableViewDelegate,
                                  public LumoPhotoBrowserDelegate {
public:
    PebbleAssetViewController();
    static std::shared_ptr<PebbleAssetViewController> create();

    const platform::media::PhotoAlbumPtr& assetsGroup() const { return assetsGroup_; }
    // Must be set before the first appearance, since setupAssets runs only then; an album set
    // later is not read.
    void setAssetsGroup(platform::media::PhotoAlbumPtr g) { assetsGroup_ = std::move(g); }
    const std::vector<platform::media::PhotoAssetPtr>& assets() const { return assets_; }
    // The ticked assets in ticking order.
    const std::vector<platform::media::PhotoAssetPtr>& indexPathsForSelectedItems() const {
        return indexPathsForSelectedItems_;
    }
    // Counted while the album is read and shown in the footer row.
    std::int64_t numberOfPhotos() const { return numberOfPhotos_; }
    std::int64_t numberOfVideos() const { return numberOfVideos_; }
    const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<platform::ui::Button>& btnPreview() const { return btnPreview_; }
    const std::shared_ptr<platform::ui::Button>& btnFinish() const { return btnFinish_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void willAnimateRotationToInterfaceOrientation(platform::ui::InterfaceOrientation to, double duration) override;

    // Each call clears and refills the list and counts but leaves the ticked list alone.
    void setupAssets();
    void setTitleWithSelectedIndexPaths(const std::vector<platform::media::PhotoAssetPtr>& selected);
    void actionPreview();
    void finishPickingAssets();
    void actionCancel();
    // Shown when a tap would mix photos and videos in the selection.
    void showAlertView();
    // The photo browser closed: photos left unticked there leave the selection.
    void didHidePhotoBrowserCallback(const std::vector<LumoPhotoRef>& photos) override;

    // Grid selection rules.
    bool shouldSelectAsset(const platform::media::PhotoAssetPtr& asset) override;
    bool didSelectAsset(const platform::media::PhotoAssetPtr& asset) override;
    bool didDeselectAsset(const platform::media::PhotoAssetPtr& asset) override;
    bool isAssetSelected(const platform::media::PhotoAssetPtr& asset) override;

    // The footer text for the counts.
    static std::string footerText(std::int64_t photos, std::int64_t videos);

    // The thumbnail rows plus one footer row.
    int numberOfRowsInSection(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView&,
                                                                       platform::ui::IndexPath ip) override;
    std::optional<double> heightForRowAtIndexPath(platform::ui::TableView&, platform::ui::IndexPath ip) override;

    const char* className() const override { return "PebbleAssetViewController"; }

private:
    // The navigation controller as a picker, or null outside one.
    std::shared_ptr<PebbleAssetPickerController> picker() const;
    std::shared_ptr<platform::ui::Button> createBtnWithTitle(const std::string& title, double x, double width,
                                                             void (PebbleAssetViewController::*action)(),
                                                             platform::ui::ContentHorizontalAlignment alignment);
    // Thumbnail rows only, without the footer.
    int assetRowCount() const;

    std::shared_ptr<platform::ui::TableView> tableView_;
    std::shared_ptr<platform::ui::Toolbar> toolbar_;
    platform::media::PhotoAlbumPtr assetsGroup_;
    std::vector<platform::media::PhotoAssetPtr> assets_;
    // Ticked assets, found and erased by shared pointer identity; cleared whenever the view loads.
    std::vector<platform::media::PhotoAssetPtr> indexPathsForSelectedItems_;
    std::int64_t numberOfPhotos_ = 0;
    std::int64_t numberOfVideos_ = 0;
    std::shared_ptr<platform::ui::Button> btnPreview_;
    std::shared_ptr<platform::ui::Button> btnFinish_;
    // Set after the first setupAssets so later appearances skip reading the album.
    bool unFirst_ = false;
};

}  // namespace ui
