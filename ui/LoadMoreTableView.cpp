/*
 * Extends the table with a load-more footer and an interceptor that sits between the table and the
 * screen's delegate. Three scroll messages come back to the table, which feeds them to the footer
 * and to pullDelegate; every other delegate message goes on to the receiver, or falls back to a
 * default when the receiver is gone. When the footer reports a trigger, the table marks itself
 * loading and tells pullDelegate. Setting pullTableIsLoadingMore back to false lets the footer
 * drop its inset. config must run exactly once, either from create or from awakeFromNib, before
 * the footer or interceptor exist.
 */
#include "ui/LoadMoreTableView.h"

#include <algorithm>

namespace ui {

using namespace platform::ui;

// Sends the scroll messages the table answers to the table, every other message
// to the screen's delegate (or the platform's default when there is none).
class LoadMoreTableView::Interceptor : public TableViewDelegate {
public:
    explicit Interceptor(LoadMoreTableView* table) : table_(table) {}
    // Held weakly so the interceptor does not keep the screen's delegate alive. Once it expires,
    // each message below falls back to a default value or does nothing.
    std::weak_ptr<TableViewDelegate> receiver;

    // The table's own.
    void scrollViewDidScroll(ScrollView& s) override { table_->tableDidScroll(s); }
    void scrollViewDidEndDragging(ScrollView& s, bool decelerate) override {
        table_->tableDidEndDragging(s, decelerate);
    }
    void scrollViewWillBeginDragging(ScrollView& s) override { table_->tableWillBeginDragging(s); }

    // The screen's.
    void scrollViewWillEndDragging(ScrollView& s, Point v, Point& target) override {
        if (auto r = receiver.lock()) r->scrollViewWillEndDragging(s, v, target);
    }
    void scrollViewWillBeginDecelerating(ScrollView& s) override {
        if (auto r = receiver.lock()) r->scrollViewWillBeginDecelerating(s);
    }
    void scrollViewDidEndDecelerating(ScrollView& s) override {
        if (auto r = receiver.lock()) r->scrollViewDidEndDecelerating(s);
    }
    void scrollViewDidEndScrollingAnimation(ScrollView& s) override {
        if (auto r = receiver.lock()) r->scrollViewDidEndScrollingAnimation(s);
    }
    bool scrollViewShouldScrollToTop(ScrollView& s) override {
        auto r = receiver.lock();
        // Without a receiver, tapping the status bar may still scroll to the top.
        return r ? r->scrollViewShouldScrollToTop(s) : true;
    }
    void scrollViewDidScrollToTop(ScrollView& s) override {
        if (auto r = receiver.lock()) r->scrollViewDidScrollToTop(s);
    }
    std::shared_ptr<View> viewForZoomingInScrollView(ScrollView& s) override {
        auto r = receiver.lock();
        // Without a receiver, no view is offered for zooming.
        return r ? r->viewForZoomingInScrollView(s) : nullptr;
    }
    void scrollViewWillBeginZooming(ScrollView& s, View* v) override {
        if (auto r = receiver.lock()) r->scrollViewWillBeginZooming(s, v);
    }
    void scrollViewDidZoom(ScrollView& s) override {
        if (auto r = receiver.lock()) r->scrollViewDidZoom(s);
    }
    void scrollViewDidEndZooming(ScrollView& s, View* v, double scale) override {
        if (auto r = receiver.lock()) r->scrollViewDidEndZooming(s, v, scale);
    }
    std::optional<double> heightForRowAtIndexPath(TableView& t, IndexPath ip) override {
        auto r = receiver.lock();
        // Without a receiver, an empty height is returned for each of the three height messages.
        return r ? r->heightForRowAtIndexPath(t, ip) : std::nullopt;
    }
    std::optional<double> heightForHeaderInSection(TableView& t, int section) override {
        auto r = receiver.lock();
        return r ? r->heightForHeaderInSection(t, section) : std::nullopt;
    }
    std::optional<double> heightForFooterInSection(TableView& t, int section) override {
        auto r = receiver.lock();
        return r ? r->heightForFooterInSection(t, section) : std::nullopt;
    }
    std::shared_ptr<View> viewForHeaderInSection(TableView& t, int section) override {
        auto r = receiver.lock();
        return r ? r->viewForHeaderInSection(t, section) : nullptr;
    }
    std::shared_ptr<View> viewForFooterInSection(TableView& t, int section) override {
        auto r = receiver.lock();
        return r ? r->viewForFooterInSection(t, section) : nullptr;
    }
    void willDisplayCell(TableView& t, TableViewCell& c, IndexPath ip) override {
        if (auto r = receiver.lock()) r->willDisplayCell(t, c, ip);
    }
    void didEndDisplayingCell(TableView& t, TableViewCell& c, IndexPath ip) override {
        if (auto r = receiver.lock()) r->didEndDisplayingCell(t, c, ip);
    }
    bool shouldHighlightRowAtIndexPath(TableView& t, IndexPath ip) override {
        auto r = receiver.lock();
        return r ? r->shouldHighlightRowAtIndexPath(t, ip) : true;
    }
    std::optional<IndexPath> willSelectRowAtIndexPath(TableView& t, IndexPath ip) override {
        auto r = receiver.lock();
        // Without a receiver, the row is returned unchanged, so the selection goes ahead.
        return r ? r->willSelectRowAtIndexPath(t, ip) : std::optional<IndexPath>(ip);
    }
    void didSelectRowAtIndexPath(TableView& t, IndexPath ip) override {
        if (auto r = receiver.lock()) r->didSelectRowAtIndexPath(t, ip);
    }
    void didDeselectRowAtIndexPath(TableView& t, IndexPath ip) override {
        if (auto r = receiver.lock()) r->didDeselectRowAtIndexPath(t, ip);
    }
    TableViewCellEditingStyle editingStyleForRowAtIndexPath(TableView& t, IndexPath ip) override {
        auto r = receiver.lock();
        // Without a receiver, this and the delete title below use the base delegate's own answer.
        return r ? r->editingStyleForRowAtIndexPath(t, ip) : TableViewDelegate::editingStyleForRowAtIndexPath(t, ip);
    }
    std::string titleForDeleteConfirmationButtonForRowAtIndexPath(TableView& t, IndexPath ip) override {
        auto r = receiver.lock();
        return r ? r->titleForDeleteConfirmationButtonForRowAtIndexPath(t, ip)
                 : TableViewDelegate::titleForDeleteConfirmationButtonForRowAtIndexPath(t, ip);
    }
    void willBeginEditingRowAtIndexPath(TableView& t, IndexPath ip) override {
        if (auto r = receiver.lock()) r->willBeginEditingRowAtIndexPath(t, ip);
    }
    void didEndEditingRowAtIndexPath(TableView& t, IndexPath ip) override {
        if (auto r = receiver.lock()) r->didEndEditingRowAtIndexPath(t, ip);
    }

private:
    // The table owns the interceptor, so it outlives every message.
    LoadMoreTableView* table_;
};

std::shared_ptr<LoadMoreTableView> LoadMoreTableView::create(Rect frame, TableViewStyle style) {
    // config runs after make_shared, so the table is already owned by a shared pointer when config
    // hands the footer a weak reference to it.
    auto table = std::make_shared<LoadMoreTableView>(frame, style);
    table->config();
    return table;
}

LoadMoreTableView::LoadMoreTableView(Rect frame, TableViewStyle style) : TableView(frame, style) {}

LoadMoreTableView::~LoadMoreTableView() = default;

void LoadMoreTableView::awakeFromNib() {
    // The guard keeps a second call from building another interceptor and adding a second footer.
    if (!delegateInterceptor_) config();
}

void LoadMoreTableView::config() {
    delegateInterceptor_ = std::make_shared<Interceptor>(this);
    // Picks up any delegate set before set-up, which went straight to the table.
    delegateInterceptor_->receiver = tableDelegate();
    TableView::setDelegate(std::weak_ptr<TableViewDelegate>(delegateInterceptor_));
    pullTableIsLoadingMore_ = false;

    const Size size = frame().size;
    // Starts one table height below the top and as large as the table; layoutSubviews moves it
    // under the content later.
    loadMoreView_ = std::make_shared<LoadMoreTableFooterView>(Rect{0, size.height, size.width, size.height});
    loadMoreView_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleTopMargin);
    // The footer's trigger comes back to loadMoreTableFooterDidTriggerLoadMore on this table.
    loadMoreView_->setDelegate(std::weak_ptr<LoadMoreTableFooterDelegate>(self<LoadMoreTableView>()));
    addSubview(loadMoreView_);
}

void LoadMoreTableView::setDelegate(std::weak_ptr<TableViewDelegate> d) {
    if (!delegateInterceptor_) {
        TableView::setDelegate(std::move(d));
        return;
    }
    // Clearing first makes the table take the interceptor anew instead of being handed the
    // delegate it already holds.
    TableView::setDelegate({});
    delegateInterceptor_->receiver = std::move(d);
    TableView::setDelegate(std::weak_ptr<TableViewDelegate>(delegateInterceptor_));
}

std::shared_ptr<TableViewDelegate> LoadMoreTableView::receiver() const {
    // Before set-up there is no interceptor, so the delegate set on the table itself is the
    // screen's.
    return delegateInterceptor_ ? delegateInterceptor_->receiver.lock() : tableDelegate();
}

void LoadMoreTableView::reloadData() {
    TableView::reloadData();
    // A reload can change the content size, so the footer is told at once; while loading, this
    // rewrites the bottom inset for the new content.
    if (loadMoreView_) loadMoreView_->loadMoreScrollViewDidScroll(*this);
}

void LoadMoreTableView::layoutSubviews() {
    TableView::layoutSubviews();
    if (!loadMoreView_) return;
    const double height = bounds().size.height;
    const double content = contentSize().height;
    const Rect f = loadMoreView_->frame();
    // The footer's top goes to max(content, height). With height 500, content 1000 gives 500 − 500
    // + 1000 = 1000, just under the last row. Content 300 gives 500 − 300 + 300 = 500, the bottom
    // edge of the table.
    loadMoreView_->setFrame({f.origin.x, height - std::min(height, content) + content, f.size.width, f.size.height});
}

void LoadMoreTableView::setPullTableIsLoadingMore(bool loading) {
    const bool was = pullTableIsLoadingMore_;
    pullTableIsLoadingMore_ = loading;
    // The flag is stored even without a footer, but the footer is told only on a real change. A
    // repeated true does not start the animation again, and false while idle does not animate the
    // inset.
    if (!loadMoreView_ || was == loading) return;
    if (loading)
        loadMoreView_->startAnimatingWithScrollView(*this);
    else
        loadMoreView_->loadMoreScrollViewDataSourceDidFinishedLoading(*this);
}

void LoadMoreTableView::setPullArrowImage(platform::media::Image image) {
    // An equal value returns early, so the footer is not restyled for nothing.
    if (image == pullArrowImage_) return;
    pullArrowImage_ = std::move(image);
    configDisplayProperties();
}

void LoadMoreTableView::setPullBackgroundColor(std::optional<Color> c) {
    if (c == pullBackgroundColor_) return;
    pullBackgroundColor_ = c;
    configDisplayProperties();
}

void LoadMoreTableView::setPullTextColor(std::optional<Color> c) {
    if (c == pullTextColor_) return;
    pullTextColor_ = c;
    configDisplayProperties();
}

void LoadMoreTableView::configDisplayProperties() {
    // All three values go together; an empty one selects the footer's default.
    if (loadMoreView_) loadMoreView_->setBackgroundColor(pullBackgroundColor_, pullTextColor_, pullArrowImage_);
}

void LoadMoreTableView::tableDidScroll(ScrollView& scrollView) {
    // pullDelegate hears the scroll before the footer updates its state.
    if (auto p = pullDelegate()) p->scrollViewDidScroll1(scrollView);
    if (loadMoreView_) loadMoreView_->loadMoreScrollViewDidScroll(scrollView);
}

void LoadMoreTableView::tableDidEndDragging(ScrollView& scrollView, bool willDecelerate) {
    // The footer goes first, so a trigger, and with it the switch to loading, happens before the
    // receiver hears that dragging ended.
    if (loadMoreView_) loadMoreView_->loadMoreScrollViewDidEndDragging(scrollView);
    if (auto r = receiver()) r->scrollViewDidEndDragging(scrollView, willDecelerate);
}

void LoadMoreTableView::tableWillBeginDragging(ScrollView& scrollView) {
    if (auto r = receiver()) r->scrollViewWillBeginDragging(scrollView);
}

void LoadMoreTableView::loadMoreTableFooterDidTriggerLoadMore(LoadMoreTableFooterView&) {
    // Loading is set before pullDelegate is told, so pullDelegate already sees
    // pullTableIsLoadingMore as true. Loading ends only when the screen sets it back to false.
    setPullTableIsLoadingMore(true);
    if (auto p = pullDelegate()) p->loadMoreTableViewDidTriggerLoadMore(*this);
}

}  // namespace ui
