#pragma once
// The pieces of the picker's grid, inside out: the duration strip of a video
// thumbnail, the tap overlay with its tick, one thumbnail, and one row of them.
// A tap travels overlay -> thumbnail -> row -> grid controller, whose answer
// decides whether the tick flips.

#include <memory>
#include <vector>

#include "platform/media/PhotoLibrary.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/View.h"

namespace ui {

// A label that draws a darkening gradient, the video icon at the left and its text
// at the right.
class PebbleVideoTitleView : public platform::ui::Label {
public:
    using Label::Label;
    void drawRect(platform::ui::Canvas& canvas, const platform::Rect& rect) override;
    const char* className() const override { return "PebbleVideoTitleView"; }
};

class PebbleTapAssetViewDelegate {
public:
    virtual ~PebbleTapAssetViewDelegate() = default;
    // May an unticked thumbnail be ticked.
    virtual bool shouldTap() = 0;
    // Tick (true) or untick; answers whether the change was accepted.
    virtual bool touchSelect(bool select) = 0;
};

class PebbleTapAssetView : public platform::ui::View {
public:
    explicit PebbleTapAssetView(platform::Rect frame);

    static platform::media::Image checkedImage();
    static platform::ui::Color selectedColor();  // white at alpha 0.3
    static platform::ui::Color disabledColor();  // white at alpha 0.9

    bool selected() const { return selected_; }
    void setSelected(bool s);
    bool disabled() const { return disabled_; }
    void setDisabled(bool d);
    std::weak_ptr<PebbleTapAssetViewDelegate> delegate;
    const std::shared_ptr<platform::ui::ImageView>& selectView() const { return selectView_; }

    void touchesBegan(const platform::ui::TouchSet&, const platform::ui::Event&) override {}
    void touchesEnded(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    const char* className() const override { return "PebbleTapAssetView"; }

private:
    void applyLook();

    bool selected_ = false;
    bool disabled_ = false;
    std::shared_ptr<platform::ui::ImageView> selectView_;
};

class PebbleAssetViewDelegate {
public:
    virtual ~PebbleAssetViewDelegate() = default;
    virtual bool shouldSelectAsset(const platform::media::PhotoAssetPtr& asset) = 0;
    virtual bool tapSelectHandle(bool select, const platform::media::PhotoAssetPtr& asset) = 0;
};

class PebbleAssetView : public platform::ui::View, public PebbleTapAssetViewDelegate {
public:
    static constexpr double kTitleHeight = 20.0;

    explicit PebbleAssetView(platform::Rect frame);
    static std::shared_ptr<PebbleAssetView> create(platform::Rect frame);

    void bind(platform::media::PhotoAssetPtr asset,
              const std::function<bool(const platform::media::PhotoAsset&)>& selectionFilter, bool isSeleced);

    const platform::media::PhotoAssetPtr& asset() const { return asset_; }
    std::weak_ptr<PebbleAssetViewDelegate> delegate;
    const std::shared_ptr<platform::ui::ImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<PebbleVideoTitleView>& videoTitle() const { return videoTitle_; }
    const std::shared_ptr<PebbleTapAssetView>& tapAssetView() const { return tapAssetView_; }

    bool shouldTap() override;
    bool touchSelect(bool select) override;
    const char* className() const override { return "PebbleAssetView"; }

private:
    platform::media::PhotoAssetPtr asset_;
    std::shared_ptr<platform::ui::ImageView> imageView_;
    std::shared_ptr<PebbleVideoTitleView> videoTitle_;
    std::shared_ptr<PebbleTapAssetView> tapAssetView_;
};

class PebbleAssetViewCellDelegate {
public:
    virtual ~PebbleAssetViewCellDelegate() = default;
    virtual bool shouldSelectAsset(const platform::media::PhotoAssetPtr& asset) = 0;
    virtual bool didSelectAsset(const platform::media::PhotoAssetPtr& asset) = 0;
    virtual bool didDeselectAsset(const platform::media::PhotoAssetPtr& asset) = 0;
    // Whether the asset is ticked now (binding shows it).
    virtual bool isAssetSelected(const platform::media::PhotoAssetPtr& asset) = 0;
};

class PebbleAssetViewCell : public platform::ui::TableViewCell, public PebbleAssetViewDelegate {
public:
    explicit PebbleAssetViewCell(std::string reuseIdentifier = "AssetViewCellIdentifier");

    // Lays out and fills the row with its assets (at most `columns`).
    void bind(const std::vector<platform::media::PhotoAssetPtr>& assets,
              const std::function<bool(const platform::media::PhotoAsset&)>& selectionFilter,
              float minimumInteritemSpacing, float minimumLineSpacing, int columns, float assetViewX);

    std::weak_ptr<PebbleAssetViewCellDelegate> delegate;
    // The thumbnails in column order.
    std::vector<std::shared_ptr<PebbleAssetView>> assetViews() const;

    bool shouldSelectAsset(const platform::media::PhotoAssetPtr& asset) override;
    bool tapSelectHandle(bool select, const platform::media::PhotoAssetPtr& asset) override;
    const char* className() const override { return "PebbleAssetViewCell"; }
};

}  // namespace ui
