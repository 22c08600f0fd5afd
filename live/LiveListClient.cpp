/*
 * Sends the list screen's four request kinds through one shared path and applies their replies to
 * the lists and the view. Each public request checks and sets its own busy flag, puts up the
 * overlay, then hands send a Call naming that flag, the endpoint and the view changes for failure,
 * answer and success. send wraps these in completions that hold the client only weakly and clear
 * the flag on any answer that reaches a live client. Usable replies pass through ServerReply
 * before any success step. Successful replies change LiveLists first and then ask the view to
 * reload, which happens only while the view still exists.
 */
#include "live/LiveListClient.h"

#include <functional>

#include "core/NSDictionaryHelper.h"
#include "core/ServerReply.h"
#include "live/LiveRecord.h"
#include "live/LiveRequests.h"
#include "platform/foundation/Clock.h"

namespace live {

using platform::Value;

namespace {

// Seconds each overlay message stays up; every message in this file uses it.
constexpr double kMessageShown = 1.0;
// The end-early form goes with the HTTP client's own default time-out.
constexpr double kPlatformDefaultTimeout = 60.0;

// Credential fields plus the record's LiveID as decimal text; this is the body of the details,
// delete and end-early requests, e.g. LiveID 42 is sent as "42".
Value liveIDFields(const Value& record) {
    Value fields = credentialFields();
    fields.set("LiveID", Value(std::to_string(liveID(record))));
    return fields;
}

}  // namespace

// Describes one request: members left at their defaults give a GET with the ten-second time-out
// and skip the optional steps, while all four request kinds set failed and succeeded.
struct LiveListClient::Call {
    // Set while the request runs; cleared by whatever answer comes.
    bool LiveListClient::*busy = nullptr;
    // False sends through liveGet, true through livePost.
    bool post = false;
    const char* path = "";
    Value fields{};
    double timeout = kLiveRequestTimeout;
    // The view on a transport failure or a reply that is no dictionary (or
    // one `usable` refuses).
    std::function<void(LiveListView&)> failed{};
    // The view as soon as a usable reply is in, before its code is read.
    std::function<void(LiveListView&)> answered{};
    // Empty: every dictionary is read.
    std::function<bool(LiveListClient&, const Value&)> usable{};
    // A 200: the reply's changes to the lists and the view.
    std::function<void(LiveListClient&, const Value&)> succeeded{};
};

// The busy flag travels as a member pointer so one body serves every kind; a client destroyed
// before the reply makes both completions return at once.
void LiveListClient::send(Call call) {
    std::weak_ptr<LiveListClient> weak = weak_from_this();
    const auto busy = call.busy;
    // The transport-failure path, also run by read for refused replies; the flag is cleared before
    // the view runs, so the view may start the same kind again.
    auto failed = [weak, busy, show = std::move(call.failed)] {
        auto self = weak.lock();
        if (!self) return;
        (*self).*busy = false;
        self->withView(show);
    };
    auto read = [weak, busy, failed, answered = std::move(call.answered), usable = std::move(call.usable),
                 succeeded = std::move(call.succeeded)](const Value& reply) {
        auto self = weak.lock();
        if (!self) return;
        // A non-dictionary never reaches ServerReply, and usable is consulted only when a kind
        // sets it.
        if (!reply.isDictionary() || (usable && !usable(*self, reply))) return failed();
        (*self).*busy = false;
        if (answered) self->withView(answered);
        auto outcome = app::ServerReply::handle(reply);
        // A sign-out reply shows nothing from here and skips succeeded; the flag is already clear.
        if (outcome.kind == app::ServerReply::Kind::SignedOut) return;
        // A server-side failure shows the reply's own message rather than the kind's failure text,
        // and succeeded is skipped.
        if (outcome.kind == app::ServerReply::Kind::Failure) {
            self->withView([&](LiveListView& v) { v.showMessage(outcome.message, kMessageShown); });
            return;
        }
        succeeded(*self, reply);
    };
    // Both functions share one signature, so the pointer picks GET or form POST; the failure
    // adapter drops the error and runs the same path as a refused reply.
    const auto request = call.post ? &livePost : &liveGet;
    request(call.path, call.fields, call.timeout, std::move(read), [failed](const app::RequestError&) { failed(); });
}

// Returns false while any page request runs, whichever direction it asked for, so a newer and an
// older page never overlap.
bool LiveListClient::getLiveList(bool newer) {
    if (isGetLiveList_) return false;
    isGetLiveList_ = true;
    // The cursor comes from liveList's ends: with ids [9 … 3] a newer page asks MaxID 9 and an
    // older one MinID 3; an empty list asks MaxID 0.
    const auto [cursorField, cursorID] = lists_.cursor(newer);
    Value fields = credentialFields();
    fields.set(cursorField, Value(cursorID));
    fields.set("PullCount", Value(pullCount_));
    // The favourites list (type 1) sends neither filter; otherwise a nil type is left out, meaning
    // all types.
    if (liveViewType_ != 1) {
        if (!liveTypeID_.isNil()) fields.set("LiveTypeID", liveTypeID_);
        if (showsShared_) fields.set("IsShared", Value("true"));
    }
    // The animated spinner appears only while nothing has been loaded yet.
    if (lists_.liveList().count() == 0) withView([](LiveListView& v) { v.showIndeterminate(true); });
    send({.busy = &LiveListClient::isGetLiveList_,
          .path = liveViewType_ == 1 ? "LiveApi/Client/GetFavoriteList" : "LiveApi/Client/GetList",
          .fields = fields,
          .failed =
              [](LiveListView& v) {
                  v.endRefreshing();
                  v.showMessage("获取列表失败.", kMessageShown);
              },
          .answered = [](LiveListView& v) { v.endRefreshing(); },
          .succeeded =
              [newer](LiveListClient& self, const Value& reply) {
                  self.withView([](LiveListView& v) { v.hideProgress(); });
                  // Set on the first successful page, even one that brings no new records.
                  self.bInit_ = true;
                  // mergePage leaves the two shown lists untouched, so showLiveList follows to
                  // split and redraw.
                  self.lists_.mergePage(reply.get("Lives"), newer);
                  self.showLiveList();
              }});
    return true;
}

void LiveListClient::showLiveList() {
    // Recomputes bLive and bStart against the wall clock and rebuilds both shown lists before the
    // reload.
    lists_.split(platform::Clock::wallNow());
    withView([](LiveListView& v) { v.reloadList(); });
}

// Fetches one record's fresh details and then opens its page; the spinner for the wait is not
// animated.
bool LiveListClient::getLiveDetails(const Value& record) {
    if (isGetLiveDetails_) return false;
    isGetLiveDetails_ = true;
    withView([](LiveListView& v) { v.showIndeterminate(false); });
    send({.busy = &LiveListClient::isGetLiveDetails_,
          .path = "LiveApi/Client/GetDetails",
          .fields = liveIDFields(record),
          .failed =
              [](LiveListView& v) {
                  v.hideProgress();
                  v.showMessage("获取直播详情失败", kMessageShown);
              },
          .answered = [](LiveListView& v) { v.hideProgress(); },
          // A 200 without a record, or with one the list no longer holds,
          // opens nothing: no entry is replaced past the list's end.
          .usable =
              [](LiveListClient& self, const Value& reply) {
                  // Error replies count as usable so ServerReply can report them; a success counts
                  // only with a record whose LiveID liveList still holds, otherwise the failure
                  // text shows. The index is an optional, so index 0 still counts.
                  const Value live = reply.get("Live");
                  return app::ServerReply::classify(reply).kind != app::ServerReply::Kind::Success ||
                         (live.isDictionary() && self.lists_.indexOfLiveID(liveID(live)));
              },
          .succeeded =
              [](LiveListClient& self, const Value& reply) {
                  const Value live = reply.get("Live");
                  // The reply's record replaces the list entry and the lists are split again
                  // before the page opens with it.
                  self.lists_.replaceWithDetails(live, platform::Clock::wallNow());
                  self.withView([&](LiveListView& v) {
                      v.reloadList();
                      v.showLivePlay(live);
                  });
              }});
    return true;
}

// Removes a broadcast on the server; on success the record leaves the lists through the same path
// as a removed favourite.
bool LiveListClient::deleteLive(const Value& record) {
    if (isDeleting_) return false;
    isDeleting_ = true;
    withView([](LiveListView& v) { v.showIndeterminate(true); });
    send({.busy = &LiveListClient::isDeleting_,
          .path = "LiveApi/Device/Remove",
          .fields = liveIDFields(record),
          .failed = [](LiveListView& v) { v.showMessage("删除直播失败.", kMessageShown); },
          .succeeded =
              [record](LiveListClient& self, const Value&) {
                  self.withView([](LiveListView& v) { v.showMessage("删除成功.", kMessageShown); });
                  self.didDeleteFavoriteCallback(record);
              }});
    return true;
}

bool LiveListClient::completeLive(const Value& record) {
    // Only a running broadcast can end early.
    if (isCompleting_ || !isLive(record)) return false;
    isCompleting_ = true;
    withView([](LiveListView& v) { v.showIndeterminate(true); });
    // A form POST with the HTTP client's default time-out instead of the ten seconds the other
    // requests use.
    send({.busy = &LiveListClient::isCompleting_,
          .post = true,
          .path = "LiveApi/Device/Complete",
          .fields = liveIDFields(record),
          .timeout = kPlatformDefaultTimeout,
          .failed =
              [](LiveListView& v) {
                  v.hideProgress();
                  v.showMessage("提前结束直播失败，请重试.", kMessageShown);
              },
          .answered = [](LiveListView& v) { v.hideProgress(); },
          .succeeded =
              [record](LiveListClient& self, const Value&) {
                  // Moves EndTime into the past without re-splitting, so the record keeps its
                  // place and bLive until the next split.
                  LiveLists::completeEarly(record, platform::Clock::wallNow());
                  self.withView([](LiveListView& v) { v.reloadList(); });
              }});
    return true;
}

void LiveListClient::didEditSuccessedCallback(const Value& edited) {
    // Nothing to update before the first page; a false from mergeEdited (no such LiveID) skips the
    // reload.
    if (lists_.liveList().count() == 0) return;
    if (lists_.mergeEdited(edited)) withView([](LiveListView& v) { v.reloadList(); });
}

void LiveListClient::didDeleteFavoriteCallback(const Value& record) {
    // Removes the record from liveList and from the shown list its bLive names, then redraws
    // without a re-split.
    lists_.drop(record);
    withView([](LiveListView& v) { v.reloadList(); });
}

}  // namespace live
