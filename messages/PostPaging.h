#pragma once
// The paging every post list follows (the latest list, a class's posts, own
// works and favourites) and, the other way round, the review list.

#include <cstdint>
#include <string>

#include "platform/foundation/Value.h"

namespace messages {

enum class PageKind { Refresh, LoadMore };

// The one paging field a request sends: its name and the anchor id.
struct PageAnchor {
    std::string field;  // "MaxID" or "MinID"
    std::uint64_t id = 0;
    friend bool operator==(const PageAnchor&, const PageAnchor&) = default;
};

// Posts: a refresh sends MaxID = the first record's PostID, a load-more MinID =
// the last record's; an empty list sends MaxID 0 either way.
PageAnchor postPageAnchor(const platform::Value& list, PageKind kind);
// Reviews: a refresh sends MinID = the first review's PostID, a load-more
// MaxID = the last review's; an empty list sends MaxID 0.
PageAnchor reviewPageAnchor(const platform::Value& list, PageKind kind);

// The list after a page arrived: an empty page changes nothing; into an empty
// list the page itself becomes the list; otherwise a refresh page goes on top
// and a load-more page at the bottom, each in the reply's order. Records are
// shared, not copied, and duplicates are kept. `list` is changed in place when
// it is a changeable list; the returned list is the one to keep.
platform::Value mergePostPage(const platform::Value& list, const platform::Value& page, PageKind kind);

}  // namespace messages
