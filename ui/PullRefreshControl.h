#pragma once
// Pull-to-refresh for a table or collection (the chat, posts, messages, live,
// devices and app screens use it): sits above the table's content; pulled
// further down than its own height plus the threshold, it starts refreshing
// (a spinner, the content held below it) and sends ValueChanged once per pull. The
// table's owner passes the table's scroll messages on and calls endRefreshing
// when the load is over.

#include <memory>

#include "platform/ui/Control.h"

namespace platform::ui {
class ActivityIndicatorView;
class ScrollView;
}  // namespace platform::ui

namespace ui {

class PullRefreshControl : public platform::ui::Control {
public:
    explicit PullRefreshControl(platform::Rect frame);
    static std::shared_ptr<PullRefreshControl> create(platform::Rect frame) {
        return std::make_shared<PullRefreshControl>(frame);
    }

    double refreshThreshold() const { return threshold_; }
    void setRefreshThreshold(double t) { threshold_ = t; }
    bool isRefreshing() const { return refreshing_; }
    void beginRefreshing();
    void endRefreshing();
    const std::shared_ptr<platform::ui::ActivityIndicatorView>& spinner() const { return spinner_; }

    // From the scroll view's delegate.
    void scrollViewDidScroll(platform::ui::ScrollView& scrollView);

    void setTintColor(platform::ui::Color c);
    void didMoveToSuperview() override;
    const char* className() const override { return "PullRefreshControl"; }

private:
    platform::ui::ScrollView* scrollView() const;
    void place();

    std::shared_ptr<platform::ui::ActivityIndicatorView> spinner_;
    double threshold_ = 0;
    bool refreshing_ = false;
    bool pulledThisDrag_ = false;
};

}  // namespace ui
