#pragma once
// The live tab's root. Until the live tab's own grid and lists take its place it
// lists the school's broadcasts (running ones first, then the recordings) from
// the broadcast list machinery, and a tapped row opens the broadcast's page
// after its record was refreshed.

#include <memory>

#include "app/screens/RootTabBarViewController.h"
#include "live/LiveListClient.h"
#include "live/screens/LivePlayViewController.h"
#include "platform/ui/TableView.h"

namespace ui {
class ProgressHud;
}

namespace app {

class LiveViewController : public RootTabBarViewController,
                           public live::LiveListView,
                           public live::LivePlayViewControllerDelegate,
                           public platform::ui::TableViewDataSource,
                           public platform::ui::TableViewDelegate {
public:
    static constexpr double kRowHeight = 64;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    const char* className() const override { return "LiveViewController"; }

    const std::shared_ptr<live::LiveListClient>& listClient() const { return client_; }
    const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }

    // ---- live::LiveListView
    void showIndeterminate(bool animated) override;
    void hideProgress() override;
    void showMessage(const std::string& text, double seconds) override;
    void reloadList() override;
    void showLivePlay(const platform::Value& record) override;
    // ---- live::LivePlayViewControllerDelegate
    void didRefreshListViewCallback() override { reloadList(); }
    void didDeleteFavoriteCallback(const platform::Value& record) override { client_->didDeleteFavoriteCallback(record); }

    int numberOfRowsInSection(platform::ui::TableView&, int) override { return int(client_->lists().count()); }
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                                       platform::ui::IndexPath ip) override;
    std::optional<double> heightForRowAtIndexPath(platform::ui::TableView&, platform::ui::IndexPath) override {
        return kRowHeight;
    }
    void didSelectRowAtIndexPath(platform::ui::TableView& table, platform::ui::IndexPath ip) override;

private:
    std::shared_ptr<live::LiveListClient> client_;
    std::shared_ptr<platform::ui::TableView> tableView_;
    std::shared_ptr<::ui::ProgressHud> hud_;
};

}  // namespace app
