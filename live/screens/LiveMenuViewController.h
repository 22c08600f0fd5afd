#pragma once
// The broadcast page's drop-down menu: one icon-and-title row per option bit
// (add a mark, show the marks, show the comments, favourite, share to classes).
// A tapped row's option goes to the delegate (held weakly).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "live/LiveMenu.h"
#include "ui/MenuViewController.h"

namespace live {

class LiveMenuViewControllerDelegate {
public:
    virtual ~LiveMenuViewControllerDelegate() = default;
    virtual void menuViewControllerSelectedCallback(std::uint64_t option) = 0;
};

class LiveMenuViewController : public ::ui::MenuViewController {
public:
    LiveMenuViewController() : MenuViewController("LiveMenuViewController") {}
    static std::shared_ptr<LiveMenuViewController> initWithOptions(std::uint64_t options);

    void setOptions(std::uint64_t options) { menus_ = liveMenuRows(options); }
    const std::vector<LiveMenuRow>& menus() const { return menus_; }
    bool isFavorited() const { return isFavorited_; }
    void setIsFavorited(bool favorited);
    std::shared_ptr<LiveMenuViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<LiveMenuViewControllerDelegate> d) { delegate_ = std::move(d); }
    int reloads() const { return reloads_; }

    void loadView() override;
    void viewDidLoad() override;
    const char* className() const override { return "LiveMenuViewController"; }

private:
    std::size_t rowCount() const override { return menus_.size(); }
    // The favourite row reads as the favourite state.
    std::string rowTitle(std::size_t row) const override;
    void rowSelected(std::size_t row) override;

    std::vector<LiveMenuRow> menus_;
    bool isFavorited_ = false;
    std::weak_ptr<LiveMenuViewControllerDelegate> delegate_;
    int reloads_ = 0;
};

}  // namespace live
