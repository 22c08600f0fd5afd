#include "live/LiveListClient.h"

#include "app/core/NSDictionaryHelper.h"
#include "app/core/ServerReply.h"
#include "live/LiveRecord.h"
#include "live/LiveRequests.h"
#include "platform/foundation/Clock.h"

namespace live {

using platform::Value;

namespace {

constexpr double kMessageShown = 1.0;
// The end-early form goes with the HTTP client's own default time-out.
constexpr double kPlatformDefaultTimeout = 60.0;

// The reply's code as the convention reads it; a reply that is no dictionary
// counts as a transport failure of its request.
bool isRecord(const Value& reply) { return reply.isDictionary(); }

}  // namespace

bool LiveListClient::getLiveList(bool newer) {
    if (isGetLiveList_) return false;
    isGetLiveList_ = true;
    const auto [cursorField, cursorID] = lists_.cursor(newer);
    Value fields = credentialFields();
    fields.set(cursorField, Value(cursorID));
    fields.set("PullCount", Value(pullCount_));
    if (liveViewType_ != 1) {
        if (!liveTypeID_.isNil()) fields.set("LiveTypeID", liveTypeID_);
        if (showsShared_) fields.set("IsShared", Value("true"));
    }
    if (lists_.liveList().count() == 0) withView([](LiveListView& v) { v.showIndeterminate(true); });
    const char* path = liveViewType_ == 1 ? "LiveApi/Client/GetFavoriteList" : "LiveApi/Client/GetList";
    std::weak_ptr<LiveListClient> weak = weak_from_this();
    auto failed = [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->isGetLiveList_ = false;
        self->withView([](LiveListView& v) {
            v.endRefreshing();
            v.showMessage("获取列表失败.", kMessageShown);
        });
    };
    liveGet(
        path, fields, kLiveRequestTimeout,
        [weak, newer, failed](const Value& reply) {
            auto self = weak.lock();
            if (!self) return;
            if (!isRecord(reply)) return failed();
            self->isGetLiveList_ = false;
            self->withView([](LiveListView& v) { v.endRefreshing(); });
            auto outcome = app::ServerReply::handle(reply);
            if (outcome.kind == app::ServerReply::Kind::SignedOut) return;
            if (outcome.kind == app::ServerReply::Kind::Failure) {
                self->withView([&](LiveListView& v) { v.showMessage(outcome.message, kMessageShown); });
                return;
            }
            self->withView([](LiveListView& v) { v.hideProgress(); });
            self->bInit_ = true;
            self->lists_.mergePage(reply.get("Lives"), newer);
            self->showLiveList();
        },
        [failed](const app::RequestError&) { failed(); });
    return true;
}

void LiveListClient::showLiveList() {
    lists_.split(platform::Clock::wallNow());
    withView([](LiveListView& v) { v.reloadList(); });
}

bool LiveListClient::getLiveDetails(const Value& record) {
    if (isGetLiveDetails_) return false;
    isGetLiveDetails_ = true;
    withView([](LiveListView& v) { v.showIndeterminate(false); });
    Value fields = credentialFields();
    fields.set("LiveID", Value(std::to_string(liveID(record))));
    std::weak_ptr<LiveListClient> weak = weak_from_this();
    auto failed = [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->isGetLiveDetails_ = false;
        self->withView([](LiveListView& v) {
            v.hideProgress();
            v.showMessage("获取直播详情失败", kMessageShown);
        });
    };
    liveGet(
        "LiveApi/Client/GetDetails", fields, kLiveRequestTimeout,
        [weak, failed](const Value& reply) {
            auto self = weak.lock();
            if (!self) return;
            if (!isRecord(reply)) return failed();
            auto outcome = app::ServerReply::classify(reply);
            Value live = reply.get("Live");
            // A 200 without a record, or with one the list no longer holds,
            // opens nothing: no entry is replaced past the list's end.
            if (outcome.kind == app::ServerReply::Kind::Success &&
                (!live.isDictionary() || !self->lists_.indexOfLiveID(liveID(live))))
                return failed();
            self->isGetLiveDetails_ = false;
            self->withView([](LiveListView& v) { v.hideProgress(); });
            outcome = app::ServerReply::handle(reply);
            if (outcome.kind == app::ServerReply::Kind::SignedOut) return;
            if (outcome.kind == app::ServerReply::Kind::Failure) {
                self->withView([&](LiveListView& v) { v.showMessage(outcome.message, kMessageShown); });
                return;
            }
            self->lists_.replaceWithDetails(live, platform::Clock::wallNow());
            self->withView([&](LiveListView& v) {
                v.reloadList();
                v.showLivePlay(live);
            });
        },
        [failed](const app::RequestError&) { failed(); });
    return true;
}

bool LiveListClient::deleteLive(const Value& record) {
    if (isDeleting_) return false;
    isDeleting_ = true;
    withView([](LiveListView& v) { v.showIndeterminate(true); });
    Value fields = credentialFields();
    fields.set("LiveID", Value(std::to_string(liveID(record))));
    std::weak_ptr<LiveListClient> weak = weak_from_this();
    auto failed = [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->isDeleting_ = false;
        self->withView([](LiveListView& v) { v.showMessage("删除直播失败.", kMessageShown); });
    };
    liveGet(
        "LiveApi/Device/Remove", fields, kLiveRequestTimeout,
        [weak, record, failed](const Value& reply) {
            auto self = weak.lock();
            if (!self) return;
            if (!isRecord(reply)) return failed();
            self->isDeleting_ = false;
            auto outcome = app::ServerReply::handle(reply);
            if (outcome.kind == app::ServerReply::Kind::SignedOut) return;
            if (outcome.kind == app::ServerReply::Kind::Failure) {
                self->withView([&](LiveListView& v) { v.showMessage(outcome.message, kMessageShown); });
                return;
            }
            self->withView([](LiveListView& v) { v.showMessage("删除成功.", kMessageShown); });
            self->didDeleteFavoriteCallback(record);
        },
        [failed](const app::RequestError&) { failed(); });
    return true;
}

bool LiveListClient::completeLive(const Value& record) {
    // Only a running broadcast can end early.
    if (isCompleting_ || !isLive(record)) return false;
    isCompleting_ = true;
    withView([](LiveListView& v) { v.showIndeterminate(true); });
    Value fields = credentialFields();
    fields.set("LiveID", Value(std::to_string(liveID(record))));
    std::weak_ptr<LiveListClient> weak = weak_from_this();
    auto failed = [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->isCompleting_ = false;
        self->withView([](LiveListView& v) {
            v.hideProgress();
            v.showMessage("提前结束直播失败，请重试.", kMessageShown);
        });
    };
    livePost(
        "LiveApi/Device/Complete", fields, kPlatformDefaultTimeout,
        [weak, record, failed](const Value& reply) {
            auto self = weak.lock();
            if (!self) return;
            if (!isRecord(reply)) return failed();
            self->isCompleting_ = false;
            self->withView([](LiveListView& v) { v.hideProgress(); });
            auto outcome = app::ServerReply::handle(reply);
            if (outcome.kind == app::ServerReply::Kind::SignedOut) return;
            if (outcome.kind == app::ServerReply::Kind::Failure) {
                self->withView([&](LiveListView& v) { v.showMessage(outcome.message, kMessageShown); });
                return;
            }
            LiveLists::completeEarly(record, platform::Clock::wallNow());
            self->withView([](LiveListView& v) { v.reloadList(); });
        },
        [failed](const app::RequestError&) { failed(); });
    return true;
}

void LiveListClient::didEditSuccessedCallback(const Value& edited) {
    if (lists_.liveList().count() == 0) return;
    if (lists_.mergeEdited(edited)) withView([](LiveListView& v) { v.reloadList(); });
}

void LiveListClient::didDeleteFavoriteCallback(const Value& record) {
    lists_.drop(record);
    withView([](LiveListView& v) { v.reloadList(); });
}

}  // namespace live
