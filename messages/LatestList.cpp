/*
 * Each step changes the array shared inside a Value through items(), so every holder of that list
 * sees the change. Attendance notices and the private-message entry are recognised by
 * isCheckingMessage and isPrivateMsgEntry, and every PostID match skips both. Of the steps that
 * change the list, only mergePrivateMessage sorts it.
 */
#include "messages/LatestList.h"

#include <algorithm>
#include <array>
#include <set>

#include "chat/Message.h"
#include "core/NSDictionaryHelper.h"
#include "messages/MessageRecords.h"
#include "messages/PostRecord.h"

namespace messages {

using platform::Value;

namespace {

// Returns null when the Value holds no array, so each caller treats a non-list as nothing to
// change.
std::vector<Value>* items(const Value& list) {
    auto ref = list.arrayRef();
    return ref ? &ref->mutableItems() : nullptr;
}

}  // namespace

std::string titleForChecking(std::uint64_t kind, const std::string& name) {
    switch (kind) {
        case 1:
            return name + "到校了";
        case 2:
            return name + "晨检通过";
        case 3:
            return name + "已离校";
        default:
            return {};
    }
}

Value pageWithoutDuplicates(const Value& list, const Value& page) {
    // This is seeded with the list's post IDs only. The insert below both filters and records, so
    // a second copy within the page is also dropped. For example, a list with posts 5 and 6 and a
    // page of 6, 7, 7 gives a single 7.
    std::set<std::uint64_t> shown;
    for (std::size_t i = 0; i < list.count(); ++i)
        if (!isCheckingMessage(list.at(i)) && !isPrivateMsgEntry(list.at(i))) shown.insert(postID(list.at(i)));
    Value out = Value::array();
    for (std::size_t i = 0; i < page.count(); ++i) {
        const Value post = page.at(i);
        // Page entries that are not records are dropped.
        if (!post.isDictionary()) continue;
        if (shown.insert(postID(post)).second) out.append(post);
    }
    return out;
}

CheckingMerge mergeCheckings(const Value& allMessageList, const Value& checkingList) {
    CheckingMerge result;
    // Slots 1 to 3 are indexed by kind; once a slot is filled, later notices of that kind are
    // skipped, so the reply's first notice of each kind wins.
    std::array<Value, 4> taken;
    int found = 0;
    // The scan stops once three kinds have been found.
    for (std::size_t i = 0; i < checkingList.count() && found < 3; ++i) {
        const Value notice = checkingList.at(i);
        const std::uint64_t kind = app::unsignedLongLongForKey(notice, "UserCheckTypeID");
        if (!checkingKindEntersLatestList(kind) || taken[kind]) continue;
        notice.set("IsCheckingMessage", Value(true));
        taken[kind] = notice;
        ++found;
    }
    // Without any notice the list is untouched and found stays false.
    if (found == 0) return result;
    result.found = true;
    auto* list = items(allMessageList);
    // found is still reported when the list is not an array.
    if (!list) return result;
    std::set<std::uint64_t> wanted, present;
    for (std::size_t k = 1; k <= 3; ++k)
        if (taken[k]) wanted.insert(app::unsignedLongLongForKey(taken[k], "UserCheckID"));
    // Drops every shown notice whose UserCheckID is not among those taken, and records which taken
    // ones are already shown so they are not appended twice. For example, with 11 and 12 shown and
    // 12 and 13 taken, 11 goes, 12 stays and 13 is appended.
    std::erase_if(*list, [&](const Value& entry) {
        if (!isCheckingMessage(entry)) return false;
        const std::uint64_t id = app::unsignedLongLongForKey(entry, "UserCheckID");
        if (wanted.count(id)) {
            present.insert(id);
            return false;
        }
        return true;
    });
    // Notices are appended in kind order; changed flags only these appends, not the removals
    // above.
    for (std::size_t k = 1; k <= 3; ++k) {
        if (!taken[k] || present.count(app::unsignedLongLongForKey(taken[k], "UserCheckID"))) continue;
        list->push_back(taken[k]);
        result.changed = true;
    }
    return result;
}

Value mergePrivateMessage(const Value& allMessageList, const chat::Message& newest, std::uint64_t me) {
    auto* list = items(allMessageList);
    if (!list) return Value();
    Value entry = makePrivateMsgEntry(newest, me);
    // Only the first private entry found is considered.
    auto it = std::find_if(list->begin(), list->end(), isPrivateMsgEntry);
    if (it != list->end()) {
        if (app::unsignedLongLongForKey(*it, "MessageID") == newest.messageID()) {
            const auto same = [&](const char* key) {
                return app::unsignedLongLongForKey(*it, key) == app::unsignedLongLongForKey(entry, key);
            };
            // The same message with the same partner changes nothing, which is signalled by the
            // absent Value.
            if (same("DisplayUserID") && same("From")) return Value();
            // Named after the wrong person: built again where it stands.
            *it = entry;
            return entry;
        }
        // For a different message, the old entry leaves and the new one is appended and then
        // sorted into place.
        list->erase(it);
    }
    list->push_back(entry);
    sortByCreationDate(allMessageList);
    return entry;
}

void sortByCreationDate(const Value& list) {
    auto* v = items(list);
    if (!v) return;
    // Comparing with > puts later dates first, and stable_sort keeps entries with equal dates in
    // their existing order.
    std::stable_sort(v->begin(), v->end(), [](const Value& a, const Value& b) {
        return app::stringForKey(a, "CreationDate") > app::stringForKey(b, "CreationDate");
    });
}

bool removeFirstPost(const Value& list, std::uint64_t id) {
    auto* v = items(list);
    if (!v) return false;
    for (auto it = v->begin(); it != v->end(); ++it) {
        // Only posts can match; a notice or the private entry carrying the same number is skipped.
        if (isCheckingMessage(*it) || isPrivateMsgEntry(*it) || postID(*it) != id) continue;
        v->erase(it);
        return true;
    }
    return false;
}

bool replaceFirstPost(const Value& list, const Value& post) {
    auto* v = items(list);
    if (!v) return false;
    const std::uint64_t id = postID(post);
    for (auto& entry : *v) {
        // As in removeFirstPost, notices and the private entry are never replaced.
        if (isCheckingMessage(entry) || isPrivateMsgEntry(entry) || postID(entry) != id) continue;
        entry = post;
        return true;
    }
    return false;
}

bool hasRight(const Value& permissions, const std::string& right) {
    for (std::size_t i = 0; i < permissions.count(); ++i)
        if (permissions.at(i).isString() && permissions.at(i).string() == right) return true;
    return false;
}

std::uint64_t menuOptionsForPermissions(const Value& permissions) {
    // A missing or non-list Permissions value gives contacts only.
    if (!permissions.isArray()) return MenuContacts;
    std::uint64_t options = hasRight(permissions, "发帖") ? (MenuPost | MenuContacts | MenuChecking) : MenuContacts;
    if (hasRight(permissions, "监控视频")) options |= MenuCameras;
    return options;
}

double menuHeight(std::uint64_t options) {
    int rows = 0;
    // Counts the four option bits: for example 7 has three bits, giving 57 + 88 = 145, while 0 or
    // a single bit gives 57.
    for (std::uint64_t bit : {1, 2, 4, 8})
        if (options & bit) ++rows;
    return rows <= 1 ? 57 : 57 + 44.0 * (rows - 1);
}

}  // namespace messages
