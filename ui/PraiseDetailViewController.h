#pragma once
// "谁点赞": four statistic rows of one post (type 0) or one broadcast (any other
// type): who liked it, who keeps it as a favourite, how often it was shared and
// how often it was viewed, with the views that came through a share. The lists
// of likers and favouriters are asked for each time the page comes on screen.

#include <cstdint>
#include <memory>

#include "platform/foundation/Value.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace ui {

class ProgressHud;

class PraiseDetailViewController : public platform::ui::ViewController,
                                   public platform::ui::TableViewDataSource,
                                   public platform::ui::TableViewDelegate {
public:
    static constexpr double kRequestTimeout = 10;

    PraiseDetailViewController() : ViewController("PraiseDetailViewController") {}
    static std::shared_ptr<PraiseDetailViewController> create() {
        return std::make_shared<PraiseDetailViewController>();
    }

    std::uint64_t type() const { return type_; }
    void setType(std::uint64_t t) { type_ = t; }
    const platform::Value& item() const { return item_; }
    void setItem(platform::Value item) { item_ = std::move(item); }
    bool isLoaded() const { return isLoaded_; }
    const platform::Value& favoriteUsers() const { return favoriteUsers_; }
    const platform::Value& praiseUsers() const { return praiseUsers_; }
    const std::shared_ptr<platform::ui::TableView>& praiseDetailTableView() const { return praiseDetailTableView_; }
    const std::shared_ptr<::ui::ProgressHud>& hud() const { return hud_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    const char* className() const override { return "PraiseDetailViewController"; }

    int numberOfRowsInSection(platform::ui::TableView&, int) override { return isLoaded_ ? 4 : 0; }
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                                       platform::ui::IndexPath ip) override;
    std::optional<double> heightForRowAtIndexPath(platform::ui::TableView&, platform::ui::IndexPath ip) override;

private:
    void requestLists();

    std::uint64_t type_ = 0;
    platform::Value item_;
    bool isLoaded_ = false;
    platform::Value favoriteUsers_ = platform::Value::array();
    platform::Value praiseUsers_ = platform::Value::array();
    std::shared_ptr<platform::ui::TableView> praiseDetailTableView_;
    std::shared_ptr<::ui::ProgressHud> hud_;
};

}  // namespace ui
