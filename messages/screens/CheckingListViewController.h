/*
 * Declares the notice list screen and its row cell. The controller is both the table's data source
 * and its delegate, sizes every row by the cell's kHeight, and takes its rows only from a list
 * handed in from outside.
 */
#pragma once
// "考勤通知": the attendance notices handed over by the message tab, one row per
// notice: the teacher's head, the pupil and what happened, the teacher's name
// and the time. It asks the server for nothing.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {
class ImageView;
class Label;
}  // namespace platform::ui

namespace messages {

// The cell creates its five subviews once, in its constructor. The accessors hand them out so the
// controller can fill them in for each row.
class CheckingListTableViewCell : public platform::ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "CheckingListTableViewCell";
    // The height of 64 leaves 10 points below both the 44-point head at y 10 and the second text
    // line, which ends at y 54.
    static constexpr double kHeight = 64;
    CheckingListTableViewCell();

    const std::shared_ptr<platform::ui::ImageView>& headImageView() const { return headImageView_; }
    const std::shared_ptr<platform::ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<platform::ui::ImageView>& iconImageView() const { return iconImageView_; }
    const std::shared_ptr<platform::ui::Label>& displayNameLabel() const { return displayNameLabel_; }
    const std::shared_ptr<platform::ui::Label>& creationDateLabel() const { return creationDateLabel_; }
    const char* className() const override { return "CheckingListTableViewCell"; }

private:
    std::shared_ptr<platform::ui::ImageView> headImageView_, iconImageView_;
    std::shared_ptr<platform::ui::Label> titleLabel_, displayNameLabel_, creationDateLabel_;
};

class CheckingListViewController : public platform::ui::ViewController,
                                   public platform::ui::TableViewDataSource,
                                   public platform::ui::TableViewDelegate {
public:
    static constexpr const char* kIdentifier = "CheckingListViewController";

    // The list is taken by value and moved in, and the table is not reloaded here. It must
    // therefore be set before the table first loads, or the table must be reloaded afterwards.
    void setCheckingList(platform::Value list) { checkingList_ = std::move(list); }
    const platform::Value& checkingList() const { return checkingList_; }
    const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }
    // The method is static because the wording depends only on the type number.
    static std::string getCheckType(std::uint64_t kind);

    int numberOfRowsInSection(platform::ui::TableView&, int) override { return int(checkingList_.count()); }
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                                       platform::ui::IndexPath ip) override;
    std::optional<double> heightForRowAtIndexPath(platform::ui::TableView&, platform::ui::IndexPath) override {
        return CheckingListTableViewCell::kHeight;
    }
    void didSelectRowAtIndexPath(platform::ui::TableView& table, platform::ui::IndexPath ip) override;

    void viewDidLoad() override;
    const char* className() const override { return "CheckingListViewController"; }

private:
    // The list starts as an empty array, so the table shows no rows until a list is set.
    platform::Value checkingList_ = platform::Value::array();
    std::shared_ptr<platform::ui::TableView> tableView_;
};

}  // namespace messages
