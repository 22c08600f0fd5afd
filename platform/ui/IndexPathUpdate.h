#pragma once
// A batch of row (or item) and section changes, and where each old position ends
// up once they are applied: deletions and reloads name positions as they were,
// insertions positions as they become, as the platform's batch updates do.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/IndexPath.h"

namespace platform::ui::detail {

struct IndexPathUpdate {
    std::set<IndexPath> insertItems, deleteItems, reloadItems;
    std::set<int> insertSections, deleteSections, reloadSections;

    bool empty() const {
        return insertItems.empty() && deleteItems.empty() && reloadItems.empty() && insertSections.empty() &&
               deleteSections.empty() && reloadSections.empty();
    }
    void merge(const IndexPathUpdate& o);
};

struct IndexPathMapping {
    std::map<IndexPath, IndexPath> moved;  // old position -> new position of what survives
    std::set<IndexPath> replaced;          // old positions whose content must be built again
    std::string problem;                   // why the counts do not add up; empty when they do
};

// oldCounts / newCounts: the rows of each section before and after.
IndexPathMapping mapUpdate(const IndexPathUpdate& u, const std::vector<int>& oldCounts,
                           const std::vector<int>& newCounts);

}  // namespace platform::ui::detail
