#pragma once
// A pop-up check list of the school platform's business permissions: a dimmed
// full-size view with a centred panel listing the permissions from
// Api/BuesnessPermissionList (spelled so), each row checkable, and "确定", which
// hands the list with its marks (bSelected) to the delegate. The list is
// fetched on the first showing; a failed fetch is retried on the next one.

#include <memory>

#include "platform/foundation/Value.h"
#include "platform/ui/TableView.h"
#include "platform/ui/View.h"

namespace platform::ui {
class Button;
class ImageView;
}  // namespace platform::ui
namespace ui {
class ProgressHud;
}

namespace app {

class SharedManager;

class CheckItemsViewDelegate {
public:
    virtual ~CheckItemsViewDelegate() = default;
    // items: every permission record with its bSelected.
    virtual void didCheckItemsCallback(const platform::Value& items, bool bCheck) {}
};

class CheckItemsView : public platform::ui::View,
                       public platform::ui::TableViewDataSource,
                       public platform::ui::TableViewDelegate {
public:
    static constexpr double kRequestTimeout = 5;
    static constexpr double kRowHeight = 44;
    static constexpr double kPanelWidth = 260;
    static constexpr double kFadeDuration = 0.3;

    // selItems: the permissions chosen before (records with BuesnessPermissionID), or absent.
    static std::shared_ptr<CheckItemsView> initWithFrame(platform::Rect frame, SharedManager& sm,
                                                         platform::Value selItems);
    CheckItemsView(platform::Rect frame, SharedManager& sm, platform::Value selItems);
    ~CheckItemsView() override;

    std::weak_ptr<CheckItemsViewDelegate> delegate;

    // NO shows at full opacity (fetching the list the first time); YES fades out, then hides.
    void setHidden(bool hidden);

    const platform::Value& permissions() const { return permissions_; }
    bool isFetched() const { return fetched_; }
    const std::shared_ptr<platform::ui::View>& contentView() const { return contentView_; }
    const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<platform::ui::Button>& okButton() const { return okButton_; }
    const std::shared_ptr<::ui::ProgressHud>& hud() const { return hud_; }

    void getPermissions();
    void initCheckItemsView(int rows);
    void actionOK();

    void touchesBegan(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;

    int numberOfRowsInSection(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                                       platform::ui::IndexPath ip) override;
    std::optional<double> heightForRowAtIndexPath(platform::ui::TableView&, platform::ui::IndexPath) override {
        return kRowHeight;
    }
    void didSelectRowAtIndexPath(platform::ui::TableView& table, platform::ui::IndexPath ip) override;

    const char* className() const override { return "CheckItemsView"; }

private:
    void permissionsArrived(const platform::Value& reply);

    SharedManager& sm_;
    bool fetched_ = false;
    platform::Value selItems_;
    std::shared_ptr<::ui::ProgressHud> hud_;
    platform::Value permissions_;
    std::shared_ptr<platform::ui::View> contentView_;
    std::shared_ptr<platform::ui::TableView> tableView_;
    std::shared_ptr<platform::ui::Button> okButton_;
};

}  // namespace app
