#pragma once
// The grid of live types on the live tab ("IsMine" true: the types of the
// user's classes) and the discover tab ("IsMine" false: all, shared). A tap
// opens the list of that type ("LiveViewControllerInternal" of "Main"); a pull
// on the grid refreshes it, but only once the first list has arrived and at
// most once per 30 s (lastRefeshTime, which the live tab shares with its own
// list refresh): a pull inside those limits only ends the control.

#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/Value.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ViewController.h"

namespace ui {
class PullRefreshControl;
}
namespace ui {
class ProgressHud;
}

namespace live {

class LiveTypeGrid : public platform::ui::CollectionViewDataSource,
                     public platform::ui::CollectionViewDelegateFlowLayout,
                     public std::enable_shared_from_this<LiveTypeGrid> {
public:
    static constexpr double kThrottle = 30;
    static constexpr double kRefreshDelay = 0.2;
    static constexpr double kTimeout = 10;
    static constexpr const char* kPlaceholder = "sidebar_bg.png";

    // `isMine`: the IsMine field; `opensShared`: the lists it opens ask for
    // shared broadcasts only.
    LiveTypeGrid(std::weak_ptr<platform::ui::ViewController> host, std::shared_ptr<::ui::ProgressHud> hud, bool isMine,
                 bool opensShared);
    static std::shared_ptr<LiveTypeGrid> create(std::weak_ptr<platform::ui::ViewController> host,
                                                std::shared_ptr<::ui::ProgressHud> hud, bool isMine, bool opensShared);

    const std::shared_ptr<platform::ui::CollectionView>& collectionView() const { return collectionView_; }
    const std::shared_ptr<ui::PullRefreshControl>& refreshControl() const { return refreshControl_; }
    const platform::Value& liveTypeList() const { return liveTypeList_; }
    bool isInited() const { return isInited_; }
    const std::optional<platform::Date>& lastRefeshTime() const { return lastRefeshTime_; }
    void setLastRefeshTime(std::optional<platform::Date> t) { lastRefeshTime_ = t; }
    // Within 30 s of lastRefeshTime; otherwise sets it to now.
    bool throttled();

    void refreshLiveTypeList();
    void refreshLiveTypeListToTable();
    void getLiveTypeList();
    void endRefreshing();
    // Opens the list of one type.
    void openType(const platform::Value& type);

    int numberOfItemsInSection(platform::ui::CollectionView&, int) override;
    std::shared_ptr<platform::ui::CollectionViewCell> cellForItemAtIndexPath(platform::ui::CollectionView&,
                                                                             platform::ui::IndexPath ip) override;
    std::optional<platform::Size> sizeForItemAtIndexPath(platform::ui::CollectionView& cv,
                                                         platform::ui::CollectionViewLayout&,
                                                         platform::ui::IndexPath) override;
    void didSelectItemAtIndexPath(platform::ui::CollectionView& cv, platform::ui::IndexPath ip) override;
    void scrollViewDidScroll(platform::ui::ScrollView& sv) override;

private:
    void setUp();

    std::weak_ptr<platform::ui::ViewController> host_;
    std::shared_ptr<::ui::ProgressHud> hud_;
    bool isMine_, opensShared_;
    std::shared_ptr<platform::ui::CollectionView> collectionView_;
    std::shared_ptr<ui::PullRefreshControl> refreshControl_;
    platform::Value liveTypeList_ = platform::Value::array();
    bool isInited_ = false;
    bool requesting_ = false;
    std::optional<platform::Date> lastRefeshTime_;
};

}  // namespace live

namespace platform::ui {
class Button;
class View;
}  // namespace platform::ui

namespace live {

// The navigation bar's 28 x 28 toggle between the broadcast list and the type
// grid ("FindAll.png", selected "FindAllSelected.png"), selected at start: the
// list shows while it is selected.
std::shared_ptr<platform::ui::Button> makeFindAllButton(std::function<void(platform::ui::Button&)> action);
// Inverts the button and shows the list while it is selected, else the grid.
void toggleFindAll(platform::ui::Button& button, platform::ui::View& list, platform::ui::View& grid);

}  // namespace live
