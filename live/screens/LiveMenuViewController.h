#pragma once
// The broadcast page's drop-down menu: one icon-and-title row per option bit
// (add a mark, show the marks, show the comments, favourite, share to classes).
// A tapped row's option goes to the delegate (held weakly).

#include <cstdint>
#include <memory>
#include <vector>

#include "live/LiveMenu.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace live {

class LiveMenuViewControllerDelegate {
public:
    virtual ~LiveMenuViewControllerDelegate() = default;
    virtual void menuViewControllerSelectedCallback(std::uint64_t option) = 0;
};

class LiveMenuViewController : public platform::ui::ViewController,
                               public platform::ui::TableViewDataSource,
                               public platform::ui::TableViewDelegate {
public:
    static constexpr double kRowHeight = 44;

    LiveMenuViewController() : ViewController("LiveMenuViewController") {}
    static std::shared_ptr<LiveMenuViewController> initWithOptions(std::uint64_t options);

    void setOptions(std::uint64_t options) { menus_ = liveMenuRows(options); }
    const std::vector<LiveMenuRow>& menus() const { return menus_; }
    bool isFavorited() const { return isFavorited_; }
    void setIsFavorited(bool favorited);
    std::shared_ptr<LiveMenuViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<LiveMenuViewControllerDelegate> d) { delegate_ = std::move(d); }
    const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }
    int reloads() const { return reloads_; }

    void loadView() override;
    void viewDidLoad() override;
    const char* className() const override { return "LiveMenuViewController"; }

    int numberOfRowsInSection(platform::ui::TableView&, int) override { return int(menus_.size()); }
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                                       platform::ui::IndexPath ip) override;
    std::optional<double> heightForRowAtIndexPath(platform::ui::TableView&, platform::ui::IndexPath) override {
        return kRowHeight;
    }
    void didSelectRowAtIndexPath(platform::ui::TableView& table, platform::ui::IndexPath ip) override;

private:
    std::vector<LiveMenuRow> menus_;
    bool isFavorited_ = false;
    std::weak_ptr<LiveMenuViewControllerDelegate> delegate_;
    std::shared_ptr<platform::ui::TableView> tableView_;
    int reloads_ = 0;
};

}  // namespace live
