#pragma once
// A drop-down menu of icon-and-title rows on a dark panel (the broadcast page's
// and the message tab's): the table's rows, their look and the tap. A subclass
// lays out its view, keeps its rows and tells its own delegate what was tapped.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace ui {

class MenuViewController : public platform::ui::ViewController,
                           public platform::ui::TableViewDataSource,
                           public platform::ui::TableViewDelegate {
public:
    static constexpr double kRowHeight = 44;

    using ViewController::ViewController;

    const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }

    int numberOfRowsInSection(platform::ui::TableView&, int) override { return int(rowCount()); }
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                                       platform::ui::IndexPath ip) override;
    std::optional<double> heightForRowAtIndexPath(platform::ui::TableView&, platform::ui::IndexPath) override {
        return kRowHeight;
    }
    void didSelectRowAtIndexPath(platform::ui::TableView& table, platform::ui::IndexPath ip) override;

protected:
    // The rows stay put, in menu cells, served by this menu.
    void prepareTable();

    virtual std::size_t rowCount() const = 0;
    // Also the name of the row's icon, with .png added.
    virtual std::string rowTitle(std::size_t row) const = 0;
    virtual void rowSelected(std::size_t row) = 0;

    std::shared_ptr<platform::ui::TableView> tableView_;
};

}  // namespace ui
