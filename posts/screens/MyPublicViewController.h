#pragma once
// The user's own works (type 0, "我的作品") or favourites (any other type,
// "我的收藏"): "MyPublicViewController" in the storyboard "Main", opened from
// the settings page. Two segments in the navigation bar: the class posts in a
// table and the broadcasts in a two-column grid, each with pull-to-refresh and
// load more. A post opens in the post detail after its details were asked for
// (a post the server no longer has leaves the list); a broadcast opens in its
// page after a details refresh. One request of each kind runs at a time.

#include <cstdint>
#include <memory>
#include <string>

#include "live/LiveLists.h"
#include "live/screens/LivePlayViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Color.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "ui/LoadMoreTableView.h"

namespace messages {
class MessageService;
}
namespace platform::ui {
class CollectionView;
class RefreshFooter;
class RefreshHeader;
class SegmentedControl;
}  // namespace platform::ui
namespace ui {
class ProgressHud;
}

namespace posts {

class MyPublicLiveGrid;

class MyPublicViewController : public platform::ui::ViewController,
                               public platform::ui::TableViewDataSource,
                               public platform::ui::TableViewDelegate,
                               public ::ui::LoadMoreTableViewDelegate,
                               public live::LivePlayViewControllerDelegate {
public:
    static constexpr const char* kStoryboardID = "MyPublicViewController";
    static constexpr int kPullCount = 20;
    static constexpr double kPostListTimeout = 8;
    static constexpr double kRequestTimeout = 10;
    static constexpr double kMessageShown = 2;
    // Where the two pull-down headers keep their last update.
    static constexpr const char* kMessageHeaderKey = "MessageTableViewHeader";
    static constexpr const char* kLiveHeaderKey = "LiveCollectionView";
    // The app's red: the segments' colour.
    static constexpr platform::ui::Color kTint = platform::ui::Color::rgb255(208, 7, 17);

    MyPublicViewController();
    ~MyPublicViewController() override;

    std::uint64_t type() const { return type_; }
    void setType(std::uint64_t t) { type_ = t; }

    void segmentedControlValueChanged();
    void switchDisplay();
    void refreshMessage() { loadMessage(true); }
    void loadMoreMessage() { loadMessage(false); }
    void loadMessage(bool refresh);
    void refreshLive() { loadLive(true); }
    void loadMoreLive() { loadLive(false); }
    void loadLive(bool refresh);
    void showLiveList();
    void getMessageDetailsAtIndex(std::size_t index, const platform::Value& item);
    void getLiveDetails(const platform::Value& item);
    void showLivePlay(const platform::Value& item);
    void receiveMessageDeleteNotification(const platform::Notification& n);
    void receiveMessageUpdateNotification(const platform::Notification& n);
    void applicationDidBecomeActive();

    const platform::Value& messageList() const { return messageList_; }
    const live::LiveLists& liveLists() const { return liveLists_; }
    bool isMessageListLoading() const { return isMessageListLoading_; }
    bool isLiveListLoading() const { return isLiveListLoading_; }
    const std::shared_ptr<platform::ui::SegmentedControl>& segmentedControl() const { return segmentedControl_; }
    const std::shared_ptr<::ui::LoadMoreTableView>& messageTableView() const { return messageTableView_; }
    const std::shared_ptr<platform::ui::CollectionView>& liveCollectionView() const { return liveCollectionView_; }
    const std::shared_ptr<::ui::ProgressHud>& hud() const { return hud_; }
    const std::shared_ptr<platform::ui::RefreshHeader>& messageRefreshHeader() const { return messageRefresh_; }
    const std::shared_ptr<platform::ui::RefreshHeader>& liveRefreshHeader() const { return liveRefresh_; }
    const std::shared_ptr<platform::ui::RefreshFooter>& liveRefreshFooter() const { return liveFooter_; }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    const char* className() const override { return "MyPublicViewController"; }

    int numberOfRowsInSection(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                                       platform::ui::IndexPath ip) override;
    std::optional<double> heightForRowAtIndexPath(platform::ui::TableView&, platform::ui::IndexPath) override;
    void didSelectRowAtIndexPath(platform::ui::TableView& table, platform::ui::IndexPath ip) override;
    void loadMoreTableViewDidTriggerLoadMore(::ui::LoadMoreTableView& table) override;

private:
    friend class MyPublicLiveGrid;
    platform::Value credentials() const;
    void endMessageAnimation(bool refresh);
    void endLiveAnimations();
    // The first row with the post's id, if any.
    void removePost(std::uint64_t postID);

    std::uint64_t type_ = 0;
    platform::Value messageList_ = platform::Value::array();
    live::LiveLists liveLists_;
    bool isMessageListLoading_ = false;
    bool isLiveListLoading_ = false;
    bool isLiveDetailsLoading_ = false;
    bool isGetMessageDetails_ = false;
    std::shared_ptr<platform::ui::SegmentedControl> segmentedControl_;
    std::shared_ptr<::ui::LoadMoreTableView> messageTableView_;
    std::shared_ptr<platform::ui::CollectionView> liveCollectionView_;
    std::shared_ptr<MyPublicLiveGrid> grid_;
    std::shared_ptr<platform::ui::RefreshHeader> messageRefresh_, liveRefresh_;
    std::shared_ptr<platform::ui::RefreshFooter> liveFooter_;
    std::shared_ptr<::ui::ProgressHud> hud_;
    std::unique_ptr<messages::MessageService> messageService_;
    platform::ObserverSet observers_;
};

}  // namespace posts
