#pragma once
// The broadcast list every broadcast screen shows (the live tab, the list of
// one type, the discover tab): a two-column grid of tiles, running and coming
// broadcasts first, then the recorded ones, with a pull-down header (newer
// broadcasts) and a load-more footer (older ones). A tap refreshes the record
// and opens the broadcast page; on the live tab the owner's long press opens
// the manage sheet ("直播管理"). The requests, merges and splits are those of
// LiveListClient: one request of each kind at a time.
//
// A screen makes the panel in its load step with itself as host (held
// weakly), puts collectionView() in its view and calls getLiveList(true) when
// it appears. The panel also asks for newer broadcasts when the app becomes
// active and on a pushed notification of type 2.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "live/LiveListClient.h"
#include "live/LiveService.h"
#include "live/engine/screens/AVCameraViewController.h"
#include "live/screens/LiveAddViewController.h"
#include "live/screens/LiveCollectionViewCell.h"
#include "live/screens/LivePlayViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/RefreshControls.h"

namespace ui {
class ProgressHud;
}

namespace live {

// The buttons of the owner's manage sheet for a record at `now`: "编辑" only
// before the start or after the end, "提前结束" only while the end is more than
// 120 s away; "删除" always. An unreadable time counts as now.
std::vector<std::string> manageSheetButtons(const platform::Value& record, platform::Date now);

// The grid sizes for a list `width` points wide: two columns, a 16:9 cover over
// 59 points of text.
platform::Size liveItemSize(double width);
platform::Size liveTypeItemSize(double width);

class LiveListPanel : public LiveListView,
                      public platform::ui::CollectionViewDataSource,
                      public platform::ui::CollectionViewDelegateFlowLayout,
                      public LiveCollectionViewCellDelegate,
                      public LivePlayViewControllerDelegate,
                      public LiveAddViewControllerDelegate,
                      public LiveServiceDelegate,
                      public engine::AVCameraViewControllerDelegate,
                      public std::enable_shared_from_this<LiveListPanel> {
public:
    static constexpr const char* kHeaderKey = "LiveViewHeader";
    static constexpr double kConfirmDelay = 0.4;
    static constexpr double kManageEndMargin = 120;
    static constexpr const char* kRemoteNotification = "AppDelegateDidReceiveRemoteNotification";

    struct Options {
        std::uint64_t liveViewType = 0;  // 0 the user's classes, 1 favourites, 2 one type
        bool isShared = false;
        platform::Value liveType;  // mode 2
        int pullCount = LiveListClient::kPullCount;
        bool manages = false;  // the owner's long press opens the manage sheet
    };

    LiveListPanel(std::weak_ptr<platform::ui::ViewController> host, std::shared_ptr<::ui::ProgressHud> hud,
                  Options options);
    ~LiveListPanel() override;
    static std::shared_ptr<LiveListPanel> create(std::weak_ptr<platform::ui::ViewController> host,
                                                 std::shared_ptr<::ui::ProgressHud> hud, Options options);

    const Options& options() const { return options_; }
    const std::shared_ptr<platform::ui::CollectionView>& collectionView() const { return collectionView_; }
    const std::shared_ptr<LiveListClient>& client() const { return client_; }
    const std::shared_ptr<platform::ui::RefreshHeader>& header() const { return header_; }
    const std::shared_ptr<platform::ui::RefreshFooter>& footer() const { return footer_; }
    const std::shared_ptr<LiveService>& liveService() const { return liveService_; }
    const std::shared_ptr<platform::ui::ActionSheet>& allSheet() const { return allSheet_; }
    const std::shared_ptr<platform::ui::ActionSheet>& sheet() const { return sheet_; }
    const std::shared_ptr<engine::AVCameraViewController>& pushScreen() const { return pushScreen_; }

    bool getLiveList(bool newer) { return client_->getLiveList(newer); }
    void showSheetWithItem(const platform::Value& record);
    void showConfirm(const std::shared_ptr<platform::ui::ActionSheet>& sheet);
    // Pushes the broadcast form to create (record none) or edit a broadcast.
    void showForm(const platform::Value& record, bool hidesBottomBar);
    // Anything else that must end with a page request (the grid's control).
    std::function<void()> onEndRefreshing;

    // ---- LiveListView
    void showIndeterminate(bool animated) override;
    void hideProgress() override;
    void showMessage(const std::string& text, double seconds) override;
    void endRefreshing() override;
    void reloadList() override;
    void showLivePlay(const platform::Value& record) override;
    // ---- Collection view
    int numberOfItemsInSection(platform::ui::CollectionView&, int) override;
    std::shared_ptr<platform::ui::CollectionViewCell> cellForItemAtIndexPath(platform::ui::CollectionView&,
                                                                             platform::ui::IndexPath ip) override;
    std::optional<platform::Size> sizeForItemAtIndexPath(platform::ui::CollectionView& cv,
                                                         platform::ui::CollectionViewLayout&,
                                                         platform::ui::IndexPath) override;
    void didSelectItemAtIndexPath(platform::ui::CollectionView& cv, platform::ui::IndexPath ip) override;
    // ---- Cells, the page, the form
    void didLongPressGestureRecognizerCallback(const platform::Value& record) override;
    void didRefreshListViewCallback() override { reloadList(); }
    void didDeleteFavoriteCallback(const platform::Value& record) override {
        client_->didDeleteFavoriteCallback(record);
    }
    void didAddSuccessedCallback(const platform::Value&) override {}
    void didEditSuccessedCallback(const platform::Value& record) override { client_->didEditSuccessedCallback(record); }
    // ---- The device live service and the push screen
    void liveServiceGetSSStateDidChange(LiveService&, std::uint64_t state, std::uint64_t fromState) override;
    void liveServiceErrorCode(LiveService&, std::uint64_t code, const std::string& message) override;
    void liveServiceFinished(LiveService&, const engine::LiveParams& params) override;
    void avCameraViewControllerCancelCallback(engine::AVCameraViewController&) override;

private:
    void setUp();
    void manageChosen(const std::string& title, const platform::Value& record);
    void confirmChosen(const std::string& title, const platform::Value& record);

    std::weak_ptr<platform::ui::ViewController> host_;
    std::shared_ptr<::ui::ProgressHud> hud_;
    Options options_;
    std::shared_ptr<LiveListClient> client_;
    std::shared_ptr<LiveService> liveService_;
    std::shared_ptr<platform::ui::CollectionView> collectionView_;
    std::shared_ptr<platform::ui::RefreshHeader> header_;
    std::shared_ptr<platform::ui::RefreshFooter> footer_;
    std::shared_ptr<platform::ui::ActionSheet> allSheet_, sheet_;
    std::shared_ptr<engine::AVCameraViewController> pushScreen_;
    platform::ObserverSet observers_;
};

}  // namespace live
