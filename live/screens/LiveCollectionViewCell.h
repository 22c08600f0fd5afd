#pragma once
// One broadcast as a tile of the two-column broadcast lists: the cover, the
// title, "直播中" or the start's list date, the owner's avatar and name, play and
// favourite counts; red while the broadcast runs. A long press (0.3 s) hands
// the record to the delegate once, when it is recognised. Every fill sets every
// part, so a reused tile carries nothing over.
//
// Loaded from the interface file "LiveCollectionViewCell", which the lists
// register under that reuse identifier.

#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/CollectionViewCell.h"

namespace platform::ui {
class ImageView;
class Label;
class LongPressGestureRecognizer;
}  // namespace platform::ui

namespace live {

class LiveCollectionViewCellDelegate {
public:
    virtual ~LiveCollectionViewCellDelegate() = default;
    virtual void didLongPressGestureRecognizerCallback(const platform::Value& record) {}
};

class LiveCollectionViewCell : public platform::ui::CollectionViewCell {
public:
    static constexpr const char* kNibName = "LiveCollectionViewCell";
    static constexpr double kMinimumPressDuration = 0.3;
    static constexpr double kTextHeight = 49;
    static constexpr double kTextHeightRunning = 50;
    static constexpr platform::ui::Color kRunningRed = platform::ui::Color::rgb255(207, 33, 45);
    static constexpr const char* kPlaceholder = "sidebar_bg.png";
    static constexpr const char* kTitleDefault = "历史标题为空";
    static constexpr const char* kNameDefault = "昵称为空";

    explicit LiveCollectionViewCell(platform::Rect frame = {});
    static std::shared_ptr<LiveCollectionViewCell> create(platform::Rect frame = {}) {
        return std::make_shared<LiveCollectionViewCell>(frame);
    }
    static void registerInterfaceFile();

    void awakeFromNib() override;
    void initCellForView1WithItem(const platform::Value& record, bool bLeft);
    void longPress(platform::ui::LongPressGestureRecognizer& recognizer);

    const platform::Value& item() const { return item_; }
    std::shared_ptr<LiveCollectionViewCellDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<LiveCollectionViewCellDelegate> d) { delegate_ = std::move(d); }
    const std::shared_ptr<platform::ui::LongPressGestureRecognizer>& pressGesture() const { return pressGesture_; }

    const std::shared_ptr<platform::ui::View>& view1() const { return view1_; }
    const std::shared_ptr<platform::ui::ImageView>& ivSurface() const { return ivSurface_; }
    const std::shared_ptr<platform::ui::ImageView>& ivLive() const { return ivLive_; }
    const std::shared_ptr<platform::ui::ImageView>& ivHead() const { return ivHead_; }
    const std::shared_ptr<platform::ui::ImageView>& ivPlayCount() const { return ivPlayCount_; }
    const std::shared_ptr<platform::ui::ImageView>& ivFavorite() const { return ivFavorite_; }
    const std::shared_ptr<platform::ui::Label>& lblTitle() const { return lblTitle_; }
    const std::shared_ptr<platform::ui::Label>& lblTime() const { return lblTime_; }
    const std::shared_ptr<platform::ui::Label>& lblNickName1() const { return lblNickName1_; }
    const std::shared_ptr<platform::ui::Label>& lblPlayCount() const { return lblPlayCount_; }
    const std::shared_ptr<platform::ui::Label>& lblFavoriteCount() const { return lblFavoriteCount_; }

    const char* className() const override { return "LiveCollectionViewCell"; }

private:
    void build();

    platform::Value item_;
    std::weak_ptr<LiveCollectionViewCellDelegate> delegate_;
    std::shared_ptr<platform::ui::LongPressGestureRecognizer> pressGesture_;
    std::shared_ptr<platform::ui::View> view1_, nameBar_;
    std::shared_ptr<platform::ui::ImageView> ivSurface_, ivLive_, ivHead_, ivPlayCount_, ivFavorite_;
    std::shared_ptr<platform::ui::Label> lblTitle_, lblTime_, lblNickName1_, lblPlayCount_, lblFavoriteCount_;
};

// The title a tile shows: Title, or the default when missing or empty; a
// 19-character title that starts with "2015" (a time of that year) loses its
// seconds. Characters count as the platform counts them (UTF-16 units).
std::string liveTileTitle(const platform::Value& record);

// A live type of the type grids: its picture, name and number of broadcasts.
// The grids fill it themselves; two interface variants share it
// ("FindCollectionViewCell" on the left, "FindCollectionViewCellR" on the right).
class FindCollectionViewCell : public platform::ui::CollectionViewCell {
public:
    static constexpr const char* kIdentifier = "FindCollectionViewCell";
    static constexpr const char* kIdentifierR = "FindCollectionViewCellR";

    FindCollectionViewCell(platform::Rect frame, bool right);
    static std::shared_ptr<FindCollectionViewCell> create(bool right) {
        return std::make_shared<FindCollectionViewCell>(platform::Rect{0, 0, 160, 96}, right);
    }

    const std::shared_ptr<platform::ui::ImageView>& coverImageView() const { return coverImageView_; }
    const std::shared_ptr<platform::ui::Label>& liveTypeNameLabel() const { return liveTypeNameLabel_; }
    const std::shared_ptr<platform::ui::View>& liveCountContainerView() const { return liveCountContainerView_; }
    const std::shared_ptr<platform::ui::Label>& liveCountLabel() const { return liveCountLabel_; }
    const std::shared_ptr<platform::ui::View>& liveStatusContainerView() const { return liveStatusContainerView_; }

    void layoutSubviews() override;
    const char* className() const override { return "FindCollectionViewCell"; }

private:
    bool right_;
    std::shared_ptr<platform::ui::ImageView> coverImageView_;
    std::shared_ptr<platform::ui::Label> liveTypeNameLabel_, liveCountLabel_;
    std::shared_ptr<platform::ui::View> liveCountContainerView_, liveStatusContainerView_;
};

}  // namespace live
