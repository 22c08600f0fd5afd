#pragma once
// Pull-down refresh header and load-more footer for any scroll view (tables and
// collection views alike). Each rides on its scroll view as a subview and hears
// its scrolling as a scroll observer, so the screen keeps the delegate.
//
// The header sits above the content: dragged down past its own height it arms
// ("松开立即刷新"), released armed it refreshes: the content is held below it,
// the refreshing block runs once, and it stays so until endRefreshing. Ending
// stores the time under its last-update key in the user defaults, shown under
// the state text from then on (also by a new header with the same key).
//
// The footer sits under the content the same way (hidden under an empty list),
// and triggers when released pulled past the end of the content by its own
// height. Whether a request may start while another runs is the screen's
// business: the block runs on every armed release.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

namespace platform::ui {

class ActivityIndicatorView;
class Label;

class RefreshComponent : public View, public ScrollViewDelegate {
public:
    enum class State { Idle, Pulling, Refreshing };
    static constexpr double kHeight = 54;
    static constexpr double kInsetDuration = 0.25;

    State state() const { return state_; }
    bool isRefreshing() const { return state_ == State::Refreshing; }
    // Runs the block as if pulled (nothing when already refreshing).
    void beginRefreshing();
    void endRefreshing();
    // Puts the component on the scroll view and starts hearing it.
    void attachTo(ScrollView& scrollView);
    // Follows the scroll view's content now (after a reload changed its size).
    void placeNow();

    std::function<void()> refreshingBlock;
    const std::shared_ptr<Label>& stateLabel() const { return stateLabel_; }
    const std::shared_ptr<ActivityIndicatorView>& spinner() const { return spinner_; }

    void scrollViewDidScroll(ScrollView& scrollView) override;
    void scrollViewDidEndDragging(ScrollView& scrollView, bool willDecelerate) override;
    void layoutSubviews() override;

protected:
    RefreshComponent();
    ScrollView* scrollView() const;
    void setState(State s);
    // How far the content is pulled past this component's edge (negative before).
    virtual double pulled(const ScrollView& sv) const = 0;
    virtual void place(ScrollView& sv) = 0;
    // Holds (or releases) the room the component takes while refreshing.
    virtual void holdRoom(ScrollView& sv, bool hold) = 0;
    virtual std::string textFor(State s) const = 0;
    virtual void didEnd() {}
    virtual void updateTexts();

    std::shared_ptr<Label> stateLabel_;
    std::shared_ptr<ActivityIndicatorView> spinner_;

private:
    State state_ = State::Idle;
};

class RefreshHeader : public RefreshComponent {
public:
    RefreshHeader(std::function<void()> block, std::string lastUpdatedTimeKey);
    static std::shared_ptr<RefreshHeader> create(std::function<void()> block, std::string lastUpdatedTimeKey) {
        return std::make_shared<RefreshHeader>(std::move(block), std::move(lastUpdatedTimeKey));
    }

    const std::string& lastUpdatedTimeKey() const { return key_; }
    // From the user defaults; none before the first refresh ended.
    std::optional<Date> lastUpdatedTime() const;
    const std::shared_ptr<Label>& lastUpdatedTimeLabel() const { return timeLabel_; }

    void layoutSubviews() override;
    const char* className() const override { return "RefreshHeader"; }

protected:
    double pulled(const ScrollView& sv) const override;
    void place(ScrollView& sv) override;
    void holdRoom(ScrollView& sv, bool hold) override;
    std::string textFor(State s) const override;
    void didEnd() override;
    void updateTexts() override;

private:
    std::string key_;
    std::shared_ptr<Label> timeLabel_;
};

class RefreshFooter : public RefreshComponent {
public:
    explicit RefreshFooter(std::function<void()> block);
    static std::shared_ptr<RefreshFooter> create(std::function<void()> block) {
        return std::make_shared<RefreshFooter>(std::move(block));
    }
    const char* className() const override { return "RefreshFooter"; }

protected:
    double pulled(const ScrollView& sv) const override;
    void place(ScrollView& sv) override;
    void holdRoom(ScrollView& sv, bool hold) override;
    std::string textFor(State s) const override;
};

}  // namespace platform::ui
