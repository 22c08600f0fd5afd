#pragma once
// The picker's first screen: the albums of the photo library, one row each (poster,
// name, count). Shows a padlock screen when the library refuses access and an
// empty-library screen when no album has anything to pick.

#include <memory>
#include <optional>
#include <vector>

#include "platform/media/PhotoLibrary.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/ViewController.h"

namespace ui {

class PebbleAssetPickerController;

class PebbleAssetGroupViewCell : public platform::ui::TableViewCell {
public:
    explicit PebbleAssetGroupViewCell(std::string reuseIdentifier = "Cell");

    const platform::media::PhotoAlbumPtr& assetsGroup() const { return assetsGroup_; }
    void bind(platform::media::PhotoAlbumPtr group);

    const char* className() const override { return "PebbleAssetGroupViewCell"; }

private:
    platform::media::PhotoAlbumPtr assetsGroup_;
};

class PebbleAssetGroupViewController : public platform::ui::ViewController,
                                       public platform::ui::TableViewDataSource,
                                       public platform::ui::TableViewDelegate {
public:
    PebbleAssetGroupViewController();

    // One library for every picker of the process, made on first use.
    static std::shared_ptr<platform::media::PhotoLibrary> defaultAssetsLibrary();

    const std::shared_ptr<platform::media::PhotoLibrary>& assetsLibrary() const { return assetsLibrary_; }
    void setAssetsLibrary(std::shared_ptr<platform::media::PhotoLibrary> l) { assetsLibrary_ = std::move(l); }
    const std::vector<platform::media::PhotoAlbumPtr>& groups() const { return groups_; }
    const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    bool shouldAutorotate() const override { return true; }
    unsigned supportedInterfaceOrientations() const override {
        return platform::ui::InterfaceOrientationMaskAllButUpsideDown;
    }

    void setupViews();
    void setupButtons();
    void localize();
    void setupGroup();
    void reloadData();
    void showNotAllowed();
    void showNoAssets();
    void dismiss();

    int numberOfRowsInSection(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView&,
                                                                       platform::ui::IndexPath ip) override;
    std::optional<double> heightForRowAtIndexPath(platform::ui::TableView&, platform::ui::IndexPath) override;
    void didSelectRowAtIndexPath(platform::ui::TableView&, platform::ui::IndexPath ip) override;

    const char* className() const override { return "PebbleAssetGroupViewController"; }

private:
    std::shared_ptr<PebbleAssetPickerController> picker() const;

    std::shared_ptr<platform::media::PhotoLibrary> assetsLibrary_;
    std::vector<platform::media::PhotoAlbumPtr> groups_;
    std::shared_ptr<platform::ui::TableView> tableView_;
    // Set while the empty-library note shows: the edges it replaced.
    std::optional<unsigned> noAssetsEdges_;
};

}  // namespace ui
