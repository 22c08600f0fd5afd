/*
 * Picks the paging anchor for the next post or review request from the records already shown, and
 * splices a received page into the list at the top or the bottom.
 */
#include "messages/PostPaging.h"

#include <vector>

#include "messages/PostRecord.h"

namespace messages {

using platform::Value;

PageAnchor postPageAnchor(const Value& list, PageKind kind) {
    if (list.count() == 0) return {"MaxID", 0};
    // For PostIDs [90, 80, 70], a refresh sends MaxID 90 and a load-more sends MinID 70;
    // reviewPageAnchor on the same list gives MinID 90 and MaxID 70.
    if (kind == PageKind::Refresh) return {"MaxID", postID(list.at(0))};
    return {"MinID", postID(list.at(list.count() - 1))};
}

PageAnchor reviewPageAnchor(const Value& list, PageKind kind) {
    if (list.count() == 0) return {"MaxID", 0};
    if (kind == PageKind::Refresh) return {"MinID", postID(list.at(0))};
    return {"MaxID", postID(list.at(list.count() - 1))};
}

Value mergePostPage(const Value& list, const Value& page, PageKind kind) {
    if (!page.isArray() || page.count() == 0) return list;
    if (!list.isArray() || list.count() == 0) return page.isChangeable() ? page : page.mutableCopy();
    // A list that cannot change is copied, which is why callers must keep the returned value.
    Value target = list.isChangeable() ? list : list.mutableCopy();
    auto& items = target.arrayRef()->mutableItems();
    // A copy of the page's items: the page may be the list itself.
    const std::vector<Value> incoming = page.arrayRef()->items();
    if (kind == PageKind::Refresh)
        items.insert(items.begin(), incoming.begin(), incoming.end());
    else
        items.insert(items.end(), incoming.begin(), incoming.end());
    return target;
}

}  // namespace messages
