#pragma once
// The load-more footer under a table's content: "上拉加载更多..." with an arrow
// while idle (the arrow turns over once the pull is far enough), "加载中..." with
// a spinner while loading. Ending a drag 65 points or more past the end of the
// content asks the delegate to load; while loading the footer keeps 60 points of
// room under the content (plus the gap under content shorter than the table).

#include <memory>
#include <optional>

#include "platform/media/Image.h"
#include "platform/ui/Color.h"
#include "platform/ui/View.h"

namespace platform::ui {
class ActivityIndicatorView;
class ImageView;
class Label;
class ScrollView;
}  // namespace platform::ui

namespace ui {

class LoadMoreTableFooterView;

class LoadMoreTableFooterDelegate {
public:
    virtual ~LoadMoreTableFooterDelegate() = default;
    virtual void loadMoreTableFooterDidTriggerLoadMore(LoadMoreTableFooterView& footer) = 0;
};

class LoadMoreTableFooterView : public platform::ui::View {
public:
    enum class State { Normal, Pulling, Loading };
    static constexpr double kTriggerDistance = 65;
    static constexpr double kLoadingHeight = 60;
    static constexpr const char* kIdleText = "上拉加载更多...";
    static constexpr const char* kLoadingText = "加载中...";
    static constexpr platform::ui::Color kDefaultBackground = platform::ui::Color::rgb255(226, 231, 237);
    static constexpr platform::ui::Color kDefaultText = platform::ui::Color::rgb255(87, 108, 137);
    static constexpr const char* kDefaultArrow = "blueArrow.png";

    explicit LoadMoreTableFooterView(platform::Rect frame);
    ~LoadMoreTableFooterView() override;

    std::shared_ptr<LoadMoreTableFooterDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<LoadMoreTableFooterDelegate> d) { delegate_ = std::move(d); }
    State state() const { return state_; }
    const std::shared_ptr<platform::ui::Label>& statusLabel() const { return statusLabel_; }
    const std::shared_ptr<platform::ui::ImageView>& arrowView() const { return arrowView_; }
    const std::shared_ptr<platform::ui::ActivityIndicatorView>& activityView() const { return activityView_; }

    using View::setBackgroundColor;
    // Empty values select the defaults.
    void setBackgroundColor(std::optional<platform::ui::Color> color, std::optional<platform::ui::Color> textColor,
                            platform::media::Image arrowImage);

    void loadMoreScrollViewDidScroll(platform::ui::ScrollView& scrollView);
    void loadMoreScrollViewDidEndDragging(platform::ui::ScrollView& scrollView);
    void startAnimatingWithScrollView(platform::ui::ScrollView& scrollView);
    void loadMoreScrollViewDataSourceDidFinishedLoading(platform::ui::ScrollView& scrollView);

    // How far the content is pulled past its end (negative before the end).
    static double pullDistance(const platform::ui::ScrollView& scrollView);

    const char* className() const override { return "LoadMoreTableFooterView"; }

private:
    void setState(State s);
    static double loadingInset(const platform::ui::ScrollView& scrollView);

    std::weak_ptr<LoadMoreTableFooterDelegate> delegate_;
    State state_ = State::Normal;
    std::shared_ptr<platform::ui::Label> statusLabel_;
    std::shared_ptr<platform::ui::ImageView> arrowView_;
    std::shared_ptr<platform::ui::ActivityIndicatorView> activityView_;
};

}  // namespace ui
