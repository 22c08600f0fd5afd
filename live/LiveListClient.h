#pragma once
// The requests of a broadcast list and what their replies do to its lists:
// pages (newer on top, older appended), the refresh of one record before its
// page opens, delete and end early. The list screen is the view: it shows the
// overlay's texts, ends its refreshing states, reloads and opens the page.
//
// One request of each kind at a time: a second ask while one runs is dropped,
// so two taps never double a list, delete twice or end twice. The view is held
// weakly; a completion that outlives its screen changes only the lists.

#include <cstdint>
#include <memory>
#include <string>

#include "live/LiveLists.h"
#include "platform/foundation/Value.h"

namespace live {

class LiveListView {
public:
    virtual ~LiveListView() = default;
    // The overlay: a spinner (animated or not), hidden, or a text for some seconds.
    virtual void showIndeterminate(bool animated) {}
    virtual void hideProgress() {}
    virtual void showMessage(const std::string& text, double seconds) {}
    // The pull-down header, the load-more footer and the grid's refresh control.
    virtual void endRefreshing() {}
    virtual void reloadList() {}
    // After the details refresh: push the broadcast page with this record.
    virtual void showLivePlay(const platform::Value& record) {}
};

class LiveListClient : public std::enable_shared_from_this<LiveListClient> {
public:
    static constexpr int kPullCount = 20;

    explicit LiveListClient(std::weak_ptr<LiveListView> view) : view_(std::move(view)) {}
    static std::shared_ptr<LiveListClient> create(std::weak_ptr<LiveListView> view) {
        return std::make_shared<LiveListClient>(std::move(view));
    }

    // 1: the favourites list (GetFavoriteList, no type or shared field).
    void setLiveViewType(int t) { liveViewType_ = t; }
    // The type's LiveTypeID as received; absent for all types.
    void setLiveType(platform::Value liveTypeID) { liveTypeID_ = std::move(liveTypeID); }
    void setShowsShared(bool shared) { showsShared_ = shared; }
    // Broadcasts asked per page (20; the discover tab asks 30).
    void setPullCount(int n) { pullCount_ = n; }

    LiveLists& lists() { return lists_; }
    const LiveLists& lists() const { return lists_; }
    bool bInit() const { return bInit_; }
    bool isGetLiveList() const { return isGetLiveList_; }
    bool isGetLiveDetails() const { return isGetLiveDetails_; }

    // Each returns false when a request of its kind was already running (or, for
    // completeLive, when the broadcast has ended) and nothing was sent.
    bool getLiveList(bool newer);
    bool getLiveDetails(const platform::Value& record);
    bool deleteLive(const platform::Value& record);
    bool completeLive(const platform::Value& record);

    // The split, the sorts and the redraw, on the clock's now.
    void showLiveList();
    void didEditSuccessedCallback(const platform::Value& edited);
    void didDeleteFavoriteCallback(const platform::Value& record);

private:
    // One request of a kind, its reply read the way every list request reads it.
    struct Call;
    void send(Call call);

    template <class F>
    void withView(F&& f) {
        if (auto v = view_.lock()) f(*v);
    }

    std::weak_ptr<LiveListView> view_;
    LiveLists lists_;
    int liveViewType_ = 0;
    platform::Value liveTypeID_;
    bool showsShared_ = false;
    int pullCount_ = kPullCount;
    bool bInit_ = false;
    bool isGetLiveList_ = false;
    bool isGetLiveDetails_ = false;
    bool isDeleting_ = false;
    bool isCompleting_ = false;
};

}  // namespace live
