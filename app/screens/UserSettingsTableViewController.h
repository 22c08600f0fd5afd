/*
 * Declares a controller that serves as its own table's data source and delegate. The table is made
 * in loadView and kept in tableView_, which tableView() returns and which stays null until then.
 */
#pragma once
// "我的账户": the account list the settings page pushes, leading to the nickname
// and password changes.

#include <memory>

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace app {

class UserSettingsTableViewController : public platform::ui::ViewController,
                                        public platform::ui::TableViewDataSource,
                                        public platform::ui::TableViewDelegate {
public:
    UserSettingsTableViewController();

    const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }

    void loadView() override;
    void viewDidLoad() override;

    // Always 2 rows, whatever the section; the .cpp treats row 0 as the nickname row and any other
    // row as the password row.
    int numberOfRowsInSection(platform::ui::TableView&, int section) override { return 2; }
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                                       platform::ui::IndexPath ip) override;
    void didSelectRowAtIndexPath(platform::ui::TableView& table, platform::ui::IndexPath ip) override;

    const char* className() const override { return "UserSettingsTableViewController"; }

private:
    std::shared_ptr<platform::ui::TableView> tableView_;
};

}  // namespace app
