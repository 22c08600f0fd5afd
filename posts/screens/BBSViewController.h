#pragma once
// The forum board of one catalog ("BBSViewController" in the storyboard "Main").
// Its creator sets `item` to a changeable CatalogRecord before the view loads
// and shows it in a navigation controller. The board lists the catalog's posts
// for the school, the current class or neither, switches class in a class
// catalog, refreshes (at most every 30 s) and pages, deletes a post after
// confirmation, opens the post page, and sends new posts (with pictures, or a
// video uploaded in chunks first behind a placeholder row).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "posts/screens/ContentViewController.h"
#include "posts/screens/RefreshThrottle.h"
#include "ui/ClassListView.h"
#include "ui/LoadMoreTableView.h"
#include "ui/ProgressHud.h"

namespace app {
class SharedManager;
}
namespace ui {
class PullRefreshControl;
}
namespace platform::ui {
class BarButtonItem;
class Button;
class ImageView;
}  // namespace platform::ui

namespace posts {

class BBSViewController : public platform::ui::ViewController,
                          public platform::ui::TableViewDataSource,
                          public platform::ui::TableViewDelegate,
                          public ::ui::LoadMoreTableViewDelegate,
                          public ContentViewControllerDelegate,
                          public platform::ui::ActionSheetDelegate,
                          public ::ui::ClassListViewDelegate,
                          public ::ui::ProgressHudDelegate {
public:
    static constexpr const char* kStoryboardID = "BBSViewController";
    static constexpr double kRefreshThrottle = 30;

    BBSViewController();
    // Takes its title button and arrow off the shared navigation bar.
    ~BBSViewController() override;

    const platform::Value& item() const { return item_; }
    void setItem(platform::Value catalog) { item_ = std::move(catalog); }

    void getInfoList(const std::shared_ptr<::ui::ProgressHud>& hud);
    void GetSchoolClassList();
    void createTitleBtn(const std::string& className);
    void showClassList();
    void selClassCallback(const platform::Value& classItem) override;
    void cancelCallback() override;
    void refresh();
    void refreshToTable();
    void loadMoreDataToTable();
    void deletePostCallBack(const platform::Value& post);
    void updateLastPost();
    void updatePostCallback(const platform::Value& post) override;
    void actionAdd();

    // A composed post: Title, Content and, for a video, VideoPath (the MP4),
    // Thumbnail (the cover's JPEG bytes), VideoInfo and VideoSize; pictures as
    // JPEG bytes in order.
    void sendPostCallback(const platform::Value& outItem, const std::vector<std::string>& imageList);
    void doSendPost(const std::shared_ptr<::ui::ProgressHud>& hud, const platform::Value& outItem,
                    const std::vector<std::string>& imageList, std::optional<std::string> videoInfo);

    // The list as a list reply sets it (tests and benchmarks fill a board this way).
    void setInfoList(platform::Value items);

    std::int64_t typeID() const { return typeID_; }
    const platform::Value& infoList() const { return infoList_; }
    const platform::Value& classList() const { return classList_; }
    bool firstLoadDone() const { return firstLoadDone_; }
    const std::string& listUrl() const { return listUrl_; }
    const std::shared_ptr<::ui::LoadMoreTableView>& tableView() const { return tableView_; }
    const std::shared_ptr<::ui::ProgressHud>& hud() const { return hud_; }
    const std::shared_ptr<platform::ui::BarButtonItem>& addItem() const { return addItem_; }
    const std::shared_ptr<platform::ui::Button>& titleButton() const { return titleBtn_; }
    const std::shared_ptr<platform::ui::ImageView>& arrowView() const { return arrow_; }
    const std::shared_ptr<::ui::ClassListView>& classListView() const { return classListView_; }
    const std::shared_ptr<ui::PullRefreshControl>& refreshControl() const { return refreshControl_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    int numberOfRowsInSection(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                                       platform::ui::IndexPath ip) override;
    std::optional<double> heightForRowAtIndexPath(platform::ui::TableView&, platform::ui::IndexPath) override;
    void didSelectRowAtIndexPath(platform::ui::TableView& table, platform::ui::IndexPath ip) override;
    bool canEditRowAtIndexPath(platform::ui::TableView&, platform::ui::IndexPath ip) override;
    void commitEditingStyle(platform::ui::TableView&, platform::ui::TableViewCellEditingStyle style,
                            platform::ui::IndexPath ip) override;
    void clickedButtonAtIndex(platform::ui::ActionSheet& sheet, long index) override;
    void loadMoreTableViewDidTriggerLoadMore(::ui::LoadMoreTableView& table) override;
    void scrollViewDidScroll1(platform::ui::ScrollView& scrollView) override;
    const char* className() const override { return "BBSViewController"; }

private:
    platform::Value session() const;
    void saveMaxPostID(const platform::Value& postID);
    void sendVideoPost(const platform::Value& outItem);
    void removePlaceholder(const platform::Value& placeholder);

    app::SharedManager& sm_;
    platform::Value item_;
    std::int64_t typeID_ = 0;
    platform::Value infoList_ = platform::Value::array();
    platform::Value classList_ = platform::Value::array();
    std::string listUrl_;
    // Counts list loads (getInfoList): an answer to an earlier one, for the
    // class shown before, changes nothing.
    std::uint64_t listGeneration_ = 0;
    RefreshThrottle refreshThrottle_{kRefreshThrottle};
    bool firstLoadDone_ = false;
    platform::Value pendingDelete_;
    std::shared_ptr<platform::ui::ActionSheet> sheet_;
    std::shared_ptr<::ui::ClassListView> classListView_;
    std::shared_ptr<platform::ui::Button> titleBtn_;
    std::shared_ptr<platform::ui::ImageView> arrow_;
    std::shared_ptr<ui::PullRefreshControl> refreshControl_;
    std::shared_ptr<::ui::ProgressHud> hud_;
    std::shared_ptr<::ui::LoadMoreTableView> tableView_;
    std::shared_ptr<platform::ui::BarButtonItem> addItem_;
};

}  // namespace posts
