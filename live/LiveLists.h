#pragma once
// The three lists every broadcast list screen holds, of the same shared
// records: liveList (every record received, in merged server order),
// realTimeList (bLive YES: not ended at the last split, earliest start first)
// and recordList (ended, latest end first). The view shows realTimeList and
// then recordList. Pure logic on the main thread: the clock is passed in.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace live {

class LiveLists {
public:
    LiveLists();

    const platform::Value& liveList() const { return liveList_; }
    const platform::Value& realTimeList() const { return realTimeList_; }
    const platform::Value& recordList() const { return recordList_; }
    // What the view shows: realTimeList followed by recordList.
    std::size_t count() const { return realTimeList_.count() + recordList_.count(); }
    platform::Value itemAt(std::size_t n) const;

    // The cursor of a page request: {"MaxID", first LiveID} for newer, {"MinID",
    // last LiveID} for older; {"MaxID", 0} while liveList is empty.
    std::pair<std::string, std::uint64_t> cursor(bool newer) const;
    // Merges a page's Lives: into an empty list the page itself becomes the list;
    // otherwise newer pages go on top and older ones at the bottom, each in the
    // reply's order. Records whose LiveID the list already holds are left out
    // (a refresh may overlap the list when broadcasts were added meanwhile), as
    // are entries that are not records. The list is not split here.
    void mergePage(const platform::Value& lives, bool newer);
    // Writes bLive and bStart into each record by `now` and rebuilds the two lists.
    void split(platform::Date now);
    // Puts the details reply's record in place of the first one with its LiveID
    // and splits; false (nothing replaced) when the list holds no such record.
    bool replaceWithDetails(const platform::Value& live, platform::Date now);
    // Copies every key of an edited record into the first one with its LiveID.
    bool mergeEdited(const platform::Value& edited);
    // Removes every occurrence of the record (by equality) from liveList and from
    // the list its bLive names.
    void drop(const platform::Value& record);
    // After an early end: EndTime becomes ten seconds before now. No re-split.
    static void completeEarly(const platform::Value& record, platform::Date now);

    std::optional<std::size_t> indexOfLiveID(std::uint64_t id) const;

private:
    platform::Value liveList_, realTimeList_, recordList_;
};

}  // namespace live
