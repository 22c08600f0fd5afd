#pragma once
// "学生考勤": a teacher picks pupils of one managed class (a select-all header,
// a class drop-down) and sends one of the three notices (arrived, passed the
// morning check, left school). After a successful send the screen closes
// itself 1.5 s later: only itself, and only while it is still on the stack.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/ViewController.h"
#include "ui/ClassListView.h"

namespace platform::ui {
class Button;
class ImageView;
class Label;
}  // namespace platform::ui

namespace ui {
class ProgressHud;
}

namespace messages {

// A row with a tick: the header governs every pupil, a row one pupil.
class SelBranchTableViewCell : public platform::ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "SelBranchTableViewCell";
    SelBranchTableViewCell();

    void setHeadParams(const platform::Value& items, const std::string& title,
                       const std::shared_ptr<platform::ui::TableView>& tableView);
    void setParams(const platform::Value& item, const std::shared_ptr<platform::ui::TableView>& tableView);
    void actionSwitch();

    const std::shared_ptr<platform::ui::Label>& lblTitle() const { return lblTitle_; }
    const std::shared_ptr<platform::ui::Button>& btnSelect() const { return btnSelect_; }
    const char* className() const override { return "SelBranchTableViewCell"; }

private:
    std::vector<platform::Value> items_;
    std::weak_ptr<platform::ui::TableView> tableView_;
    std::shared_ptr<platform::ui::Label> lblTitle_;
    std::shared_ptr<platform::ui::Button> btnSelect_;
};

class CheckViewController : public platform::ui::ViewController,
                            public platform::ui::TableViewDataSource,
                            public platform::ui::TableViewDelegate,
                            public ::ui::ClassListViewDelegate {
public:
    static constexpr double kTimeout = 8;
    static constexpr double kPopDelay = 1.5;
    static constexpr const char* kNoRight = "您没有进行学生考勤的权限.";
    static constexpr const char* kNoneSelected = "请至少选择一个用户.";

    CheckViewController();
    ~CheckViewController() override;

    const platform::Value& curClass() const { return curClass_; }
    const platform::Value& curStudentList() const { return curStudentList_; }
    const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<::ui::ProgressHud>& hud() const { return hud_; }
    const std::vector<std::shared_ptr<platform::ui::Button>>& sendButtons() const { return sendButtons_; }
    const std::shared_ptr<::ui::ClassListView>& classListView() const { return clView_; }

    void getStudents(std::uint64_t classID);
    void actionSwitchClass();
    void actionOK(platform::ui::Button& sender);
    void selClassCallback(const platform::Value& record) override;
    void cancelCallback() override;

    int numberOfRowsInSection(platform::ui::TableView&, int) override { return int(curStudentList_.count()); }
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                                       platform::ui::IndexPath ip) override;
    std::optional<double> heightForRowAtIndexPath(platform::ui::TableView&, platform::ui::IndexPath) override {
        return 44;
    }
    std::optional<double> heightForHeaderInSection(platform::ui::TableView&, int) override { return 40; }
    std::shared_ptr<platform::ui::View> viewForHeaderInSection(platform::ui::TableView& table, int) override;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    const char* className() const override { return "CheckViewController"; }

private:
    // The roster asked for this class is still the one to show.
    bool showsClass(std::uint64_t classID) const;

    platform::Value classList_ = platform::Value::array();
    platform::Value curClass_ = platform::Value::dictionary();
    platform::Value curStudentList_ = platform::Value::array();
    std::shared_ptr<platform::ui::TableView> tableView_;
    std::shared_ptr<::ui::ProgressHud> hud_;
    std::shared_ptr<::ui::ClassListView> clView_;
    std::shared_ptr<platform::ui::ImageView> headIV_;
    std::vector<std::shared_ptr<platform::ui::Button>> sendButtons_;
};

}  // namespace messages
