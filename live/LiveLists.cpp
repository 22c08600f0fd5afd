/*
 * Keeps three lists of broadcast records and the rules that fill them: server pages merge into
 * liveList, and split derives the running and ended lists from it by comparing each record's times
 * with a given now. Time texts are parsed through a cache that is emptied whenever the device's
 * time zone changes. Lookups by LiveID return the first match in liveList. The edit, details and
 * removal helpers change records in liveList and, through split or drop, the shown lists.
 */
#include "live/LiveLists.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "core/CommonHelper.h"
#include "core/DateUtils.h"
#include "core/NSDictionaryHelper.h"
#include "live/LiveRecord.h"
#include "platform/foundation/Text.h"

namespace live {

using platform::Value;

// All three start as empty arrays, so count, itemAt and cursor work before any page arrives.
LiveLists::LiveLists() : liveList_(Value::array()), realTimeList_(Value::array()), recordList_(Value::array()) {}

Value LiveLists::itemAt(std::size_t n) const {
    // Shown index n covers the running list first: with 3 running and 2 ended records, n = 4 reads
    // recordList[1].
    if (n < realTimeList_.count()) return realTimeList_.at(n);
    return recordList_.at(n - realTimeList_.count());
}

std::pair<std::string, std::uint64_t> LiveLists::cursor(bool newer) const {
    if (liveList_.count() == 0) return {"MaxID", 0};
    if (newer) return {"MaxID", liveID(liveList_.at(0))};
    return {"MinID", liveID(liveList_.at(liveList_.count() - 1))};
}

void LiveLists::mergePage(const Value& lives, bool newer) {
    if (!lives.isArray() || lives.count() == 0) return;
    // present starts with the ids already held and grows with each accepted record, so repeats
    // inside one page are dropped too.
    std::unordered_set<std::uint64_t> present;
    for (std::size_t i = 0; i < liveList_.count(); ++i) present.insert(liveID(liveList_.at(i)));
    std::vector<Value> fresh;
    for (std::size_t i = 0; i < lives.count(); ++i) {
        Value record = lives.at(i);
        if (!record.isDictionary()) continue;
        if (!present.insert(liveID(record)).second) continue;
        fresh.push_back(record);
    }
    if (fresh.empty()) return;
    // The reply's array is taken over only when the list is empty, every entry was a new record
    // and the array can be changed; otherwise the fresh records are inserted.
    if (liveList_.count() == 0 && fresh.size() == lives.count() && lives.isChangeable()) {
        liveList_ = lives;  // the reply's own array becomes the list
        return;
    }
    auto& items = liveList_.arrayRef()->mutableItems();
    // Newer records go on top in reply order: list [9, 8] plus page [10, 9] gives [10, 9, 8].
    items.insert(newer ? items.begin() : items.end(), fresh.begin(), fresh.end());
}

double LiveLists::secondsOf(const std::string& text) {
    const std::string zone = platform::text::timeZoneName();
    // Parsed seconds depend on the time zone, so a zone change empties the cache.
    if (zone != parsedZone_) {
        parsedTimes_.clear();
        parsedZone_ = zone;
    }
    auto it = parsedTimes_.find(text);
    if (it != parsedTimes_.end()) return it->second;
    auto date = app::CommonHelper::dateFromString(text);
    // An unreadable text gives 0 and is cached like any other.
    const double seconds = date ? date->seconds : 0;
    parsedTimes_.emplace(text, seconds);
    return seconds;
}

void LiveLists::split(platform::Date now) {
    realTimeList_ = Value::array();
    recordList_ = Value::array();
    // Each record's times read once; the sorts use them as their keys.
    std::vector<std::pair<double, Value>> running, recorded;
    for (std::size_t i = 0; i < liveList_.count(); ++i) {
        Value record = liveList_.at(i);
        const std::string beginText = app::stringForKey(record, "BeginTime");
        const std::string endText = app::stringForKey(record, "EndTime");
        const double begin = secondsOf(beginText), end = secondsOf(endText);
        // An unreadable time counts as now.
        const double toEnd = end ? end - now.seconds : 0;
        const double toBegin = begin ? begin - now.seconds : 0;
        // With now 1000, begin 900 and end 1100, toEnd is 100, so the record runs with bStart
        // true; end 950 gives toEnd −50 and an ended record. toEnd 0 still counts as running.
        if (toEnd >= 0) {
            record.set("bLive", Value(true));
            record.set("bStart", Value(toBegin <= 0));
            running.emplace_back(begin, record);
        } else {
            record.set("bLive", Value(false));
            recorded.emplace_back(end, record);
        }
    }
    // Earliest start first; latest end first.
    std::stable_sort(running.begin(), running.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Both sorts are stable, so equal times keep liveList order; a running record with an
    // unreadable begin of 0 sorts first.
    std::stable_sort(recorded.begin(), recorded.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (auto& r : running) realTimeList_.append(r.second);
    for (auto& r : recorded) recordList_.append(r.second);
}

std::optional<std::size_t> LiveLists::indexOfLiveID(std::uint64_t id) const {
    for (std::size_t i = 0; i < liveList_.count(); ++i)
        if (liveID(liveList_.at(i)) == id) return i;
    return std::nullopt;
}

bool LiveLists::replaceWithDetails(const Value& live, platform::Date now) {
    if (!live.isDictionary()) return false;
    auto index = indexOfLiveID(liveID(live));
    if (!index) return false;
    // Only the first match is replaced; split then writes bLive and bStart into the new record as
    // well.
    liveList_.arrayRef()->mutableItems()[*index] = live;
    split(now);
    return true;
}

bool LiveLists::mergeEdited(const Value& edited) {
    if (!edited.isDictionary()) return false;
    auto index = indexOfLiveID(liveID(edited));
    if (!index) return false;
    Value target = liveList_.at(*index);
    // Keys absent from edited keep their values; true whenever the LiveID was found, and nothing
    // is split.
    for (const auto& [key, value] : edited.dictionaryRef()->items()) target.set(key, value);
    return true;
}

void LiveLists::drop(const Value& record) {
    auto removeFrom = [&record](const Value& list) {
        auto& items = list.arrayRef()->mutableItems();
        // An entry goes when it is the same object or an equal one.
        items.erase(std::remove_if(items.begin(), items.end(),
                                   [&record](const Value& v) { return v.isIdentical(record) || v == record; }),
                    items.end());
    };
    // Decided before the record might be changed by the removal's equality.
    const bool live = isLive(record);
    removeFrom(liveList_);
    // Only the shown list named by the record's bLive is searched; the other keeps any match.
    removeFrom(live ? realTimeList_ : recordList_);
}

void LiveLists::completeEarly(const Value& record, platform::Date now) {
    // EndTime is set ten seconds before now, so the next split finds toEnd below zero.
    record.set("EndTime", Value(app::DateUtils::dateStringWithDate(platform::Date{now.seconds - 10})));
}

}  // namespace live
