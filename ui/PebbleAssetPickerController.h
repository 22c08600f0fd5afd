#pragma once
// The photo and video picker: a navigation controller whose root lists the albums
// of the photo library; an album opens its asset grid, where the user ticks up to
// maximumNumberOfSelection photos or one video (never both) and finishes.
//
// Typical use:
//   auto picker = PebbleAssetPickerController::create();
//   picker->setMaximumNumberOfSelection(9);
//   picker->setAssetsFilter(platform::media::AssetsFilter::AllPhotos);
//   picker->setDelegate(weakSelf);
//   presenter->presentViewController(picker, true);

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/media/PhotoLibrary.h"
#include "platform/ui/NavigationController.h"

namespace ui {

class PebbleAssetPickerController;

using PebbleAssets = std::vector<platform::media::PhotoAssetPtr>;

// The picker's messages. Only didFinishPickingAssets must be answered; the others
// do nothing unless overridden.
class PebbleAssetPickerControllerDelegate : public platform::ui::NavigationControllerDelegate {
public:
    // The finish button was tapped; the ticked assets in ticking order.
    virtual void didFinishPickingAssets(PebbleAssetPickerController& picker, const PebbleAssets& assets) = 0;
    // "取消" in the album list (the grid's "取消" sends nothing).
    virtual void assetPickerControllerDidCancel(PebbleAssetPickerController&) {}
    virtual void didSelectAsset(PebbleAssetPickerController&, const platform::media::PhotoAssetPtr&) {}
    // Unticked in the grid (not when the photo browser drops it).
    virtual void didDeselectAsset(PebbleAssetPickerController&, const platform::media::PhotoAssetPtr&) {}
    // A second video, or a photo while more than the maximum are ticked.
    virtual void assetPickerControllerDidMaximum(PebbleAssetPickerController&) {}
    // Finishing with fewer than the minimum ticked.
    virtual void assetPickerControllerDidMinimum(PebbleAssetPickerController&) {}
};

// Layout shared by every picker of the process (album rows and the grid). Set when
// a picker's view loads; the grid changes columns and spacings on rotation.
struct PebbleAssetPickerLayout {
    static int columns;
    static float minimumInteritemSpacing;
    static float minimumLineSpacing;
    static double thumbnailLength;
    static platform::Size thumbnailSize;

    // From the main screen's width: 4 columns on a phone, 8 otherwise.
    static void compute();
};

// Whether the device is a phone: the setting "UserInterfaceIdiom" ("phone", the
// default, or "pad").
bool deviceIdiomIsPhone();

class PebbleAssetPickerController : public platform::ui::NavigationController {
public:
    using SelectionFilter = std::function<bool(const platform::media::PhotoAsset&)>;

    PebbleAssetPickerController();
    static std::shared_ptr<PebbleAssetPickerController> create();

    // Also the navigation controller's delegate.
    std::shared_ptr<PebbleAssetPickerControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<PebbleAssetPickerControllerDelegate> d);

    platform::media::AssetsFilter assetsFilter() const { return assetsFilter_; }
    void setAssetsFilter(platform::media::AssetsFilter f) { assetsFilter_ = f; }
    // An asset it refuses is veiled and cannot be ticked. Empty: every asset passes.
    const SelectionFilter& selectionFilter() const { return selectionFilter_; }
    void setSelectionFilter(SelectionFilter f) { selectionFilter_ = std::move(f); }
    bool evaluateSelectionFilter(const platform::media::PhotoAsset& asset) const {
        return !selectionFilter_ || selectionFilter_(asset);
    }
    std::int64_t maximumNumberOfSelection() const { return maximumNumberOfSelection_; }
    void setMaximumNumberOfSelection(std::int64_t n) { maximumNumberOfSelection_ = n; }
    std::int64_t minimumNumberOfSelection() const { return minimumNumberOfSelection_; }
    void setMinimumNumberOfSelection(std::int64_t n) { minimumNumberOfSelection_ = n; }
    bool showCancelButton() const { return showCancelButton_; }
    void setShowCancelButton(bool b) { showCancelButton_ = b; }
    bool showEmptyGroups() const { return showEmptyGroups_; }
    void setShowEmptyGroups(bool b) { showEmptyGroups_ = b; }
    bool isFinishDismissViewController() const { return isFinishDismissViewController_; }
    void setIsFinishDismissViewController(bool b) { isFinishDismissViewController_ = b; }
    // A copy of the grid's selection (ticked assets in ticking order).
    const PebbleAssets& indexPathsForSelectedItems() const { return indexPathsForSelectedItems_; }
    void setIndexPathsForSelectedItems(PebbleAssets a) { indexPathsForSelectedItems_ = std::move(a); }

    void viewDidLoad() override;
    bool shouldAutorotate() const override { return true; }
    unsigned supportedInterfaceOrientations() const override {
        return platform::ui::InterfaceOrientationMaskPortrait |
               platform::ui::InterfaceOrientationMaskPortraitUpsideDown;
    }
    platform::ui::InterfaceOrientation preferredInterfaceOrientationForPresentation() const override {
        return platform::ui::InterfaceOrientation::Portrait;
    }
    const char* className() const override { return "PebbleAssetPickerController"; }

private:
    std::weak_ptr<PebbleAssetPickerControllerDelegate> delegate_;
    platform::media::AssetsFilter assetsFilter_ = platform::media::AssetsFilter::AllAssets;
    SelectionFilter selectionFilter_;
    std::int64_t maximumNumberOfSelection_ = 9;
    std::int64_t minimumNumberOfSelection_ = 0;
    bool showCancelButton_ = true;
    bool showEmptyGroups_ = false;
    bool isFinishDismissViewController_ = true;
    PebbleAssets indexPathsForSelectedItems_;
};

}  // namespace ui
