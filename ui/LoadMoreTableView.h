#pragma once
// A table that loads older rows when the user pulls past its end. It carries a
// load-more footer and tells its pullDelegate when more should be loaded; the
// screen fetches and then sets pullTableIsLoadingMore back to NO.
//
// The table keeps the did-scroll message for itself: a forwarding delegate sends
// the scroll messages the table answers to the table and everything else to the
// screen's delegate; the screen hears scrolling as scrollViewDidScroll1 through
// pullDelegate instead. Make it with create() (or the plain constructor and
// awakeFromNib, as an interface file does).

#include <memory>
#include <optional>

#include "platform/foundation/Value.h"
#include "platform/media/Image.h"
#include "platform/ui/TableView.h"
#include "ui/LoadMoreTableFooterView.h"

namespace ui {

class LoadMoreTableView;

class LoadMoreTableViewDelegate {
public:
    virtual ~LoadMoreTableViewDelegate() = default;
    virtual void loadMoreTableViewDidTriggerLoadMore(LoadMoreTableView& table) = 0;
    virtual void scrollViewDidScroll1(platform::ui::ScrollView& /*scrollView*/) {}
};

class LoadMoreTableView : public platform::ui::TableView, public LoadMoreTableFooterDelegate {
public:
    static std::shared_ptr<LoadMoreTableView> create(
        platform::Rect frame = {}, platform::ui::TableViewStyle style = platform::ui::TableViewStyle::Plain);
    explicit LoadMoreTableView(platform::Rect frame = {},
                               platform::ui::TableViewStyle style = platform::ui::TableViewStyle::Plain);
    ~LoadMoreTableView() override;
    // An interface file's table: sets up the footer and the forwarding delegate.
    void awakeFromNib();

    // Before set-up the delegate goes straight to the table; afterwards it becomes
    // the forwarding delegate's receiver.
    void setDelegate(std::weak_ptr<platform::ui::TableViewDelegate> d) override;
    // The screen's delegate (the forwarding delegate's receiver).
    std::shared_ptr<platform::ui::TableViewDelegate> receiver() const;

    void reloadData() override;
    void layoutSubviews() override;

    bool pullTableIsLoadingMore() const { return pullTableIsLoadingMore_; }
    void setPullTableIsLoadingMore(bool loading);
    const platform::media::Image& pullArrowImage() const { return pullArrowImage_; }
    void setPullArrowImage(platform::media::Image image);
    std::optional<platform::ui::Color> pullBackgroundColor() const { return pullBackgroundColor_; }
    void setPullBackgroundColor(std::optional<platform::ui::Color> c);
    std::optional<platform::ui::Color> pullTextColor() const { return pullTextColor_; }
    void setPullTextColor(std::optional<platform::ui::Color> c);
    std::optional<platform::Date> pullLastRefreshDate() const { return pullLastRefreshDate_; }
    void setPullLastRefreshDate(std::optional<platform::Date> d) { pullLastRefreshDate_ = d; }
    std::shared_ptr<LoadMoreTableViewDelegate> pullDelegate() const { return pullDelegate_.lock(); }
    void setPullDelegate(std::weak_ptr<LoadMoreTableViewDelegate> d) { pullDelegate_ = std::move(d); }
    const std::shared_ptr<LoadMoreTableFooterView>& loadMoreView() const { return loadMoreView_; }

    // The scroll messages the table takes for itself.
    void tableDidScroll(platform::ui::ScrollView& scrollView);
    void tableDidEndDragging(platform::ui::ScrollView& scrollView, bool willDecelerate);
    void tableWillBeginDragging(platform::ui::ScrollView& scrollView);

    void loadMoreTableFooterDidTriggerLoadMore(LoadMoreTableFooterView& footer) override;

    const char* className() const override { return "LoadMoreTableView"; }

private:
    class Interceptor;
    void config();
    void configDisplayProperties();

    std::shared_ptr<LoadMoreTableFooterView> loadMoreView_;
    std::shared_ptr<Interceptor> delegateInterceptor_;
    platform::media::Image pullArrowImage_;
    std::optional<platform::ui::Color> pullBackgroundColor_;
    std::optional<platform::ui::Color> pullTextColor_;
    std::optional<platform::Date> pullLastRefreshDate_;
    bool pullTableIsLoadingMore_ = false;
    std::weak_ptr<LoadMoreTableViewDelegate> pullDelegate_;
};

}  // namespace ui
