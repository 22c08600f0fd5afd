/*
 * Checks a batch of row and section changes against each section's row counts before and after,
 * then pairs every surviving old position with its new one. Sections left after deletion are
 * paired in order with sections that are not insertions, and rows inside each pair the same way.
 * Any inconsistency fills problem and returns with no mapping.
 */
#include "platform/ui/IndexPathUpdate.h"

namespace platform::ui::detail {

// Plain set unions: duplicates collapse, and a position both inserted and deleted across two
// batches stays in both sets.
void IndexPathUpdate::merge(const IndexPathUpdate& o) {
    insertItems.insert(o.insertItems.begin(), o.insertItems.end());
    deleteItems.insert(o.deleteItems.begin(), o.deleteItems.end());
    reloadItems.insert(o.reloadItems.begin(), o.reloadItems.end());
    insertSections.insert(o.insertSections.begin(), o.insertSections.end());
    deleteSections.insert(o.deleteSections.begin(), o.deleteSections.end());
    reloadSections.insert(o.reloadSections.begin(), o.reloadSections.end());
}

IndexPathMapping mapUpdate(const IndexPathUpdate& u, const std::vector<int>& oldCounts,
                           const std::vector<int>& newCounts) {
    IndexPathMapping out;
    int oldN = int(oldCounts.size()), newN = int(newCounts.size());
    auto oldValid = [&](IndexPath ip) {
        return ip.section >= 0 && ip.section < oldN && ip.row >= 0 && ip.row < oldCounts[std::size_t(ip.section)];
    };
    // These checks do not stop at the first failure, so problem ends up naming the last one found;
    // all of them come before any mapping.
    for (int s : u.deleteSections)
        if (s < 0 || s >= oldN) out.problem = "deleted section " + std::to_string(s) + " does not exist";
    for (int s : u.reloadSections)
        if (s < 0 || s >= oldN) out.problem = "reloaded section " + std::to_string(s) + " does not exist";
    for (int s : u.insertSections)
        if (s < 0 || s >= newN) out.problem = "inserted section " + std::to_string(s) + " does not exist";
    for (auto& ip : u.deleteItems)
        if (!oldValid(ip)) out.problem = "a deleted row does not exist";
    for (auto& ip : u.reloadItems)
        if (!oldValid(ip)) out.problem = "a reloaded row does not exist";
    for (auto& ip : u.insertItems)
        if (ip.section < 0 || ip.section >= newN || ip.row < 0 || ip.row >= newCounts[std::size_t(ip.section)])
            out.problem = "an inserted row does not exist";
    if (!out.problem.empty()) return out;

    // Example: 3 old sections with section 1 deleted, and 3 new sections with section 0 inserted,
    // give survivors [0,2] and targets [1,2], so old 0 goes to new 1 and old 2 stays 2.
    std::vector<int> survivors, targets;
    for (int s = 0; s < oldN; ++s)
        if (!u.deleteSections.count(s)) survivors.push_back(s);
    for (int s = 0; s < newN; ++s)
        if (!u.insertSections.count(s)) targets.push_back(s);
    if (survivors.size() != targets.size()) {
        out.problem = "there are " + std::to_string(newN) + " sections, expected " +
                      std::to_string(oldN - int(u.deleteSections.size()) + int(u.insertSections.size()));
        return out;
    }
    for (std::size_t i = 0; i < survivors.size(); ++i) {
        int os = survivors[i], ns = targets[i];
        int oldCount = oldCounts[std::size_t(os)], newCount = newCounts[std::size_t(ns)];
        // A reloaded section sends every old row to replaced and none to moved, and its row counts
        // are not compared.
        if (u.reloadSections.count(os)) {
            for (int r = 0; r < oldCount; ++r) out.replaced.insert({os, r});
            continue;
        }
        // Example: 3 old rows with row 1 deleted, and 3 new rows with row 0 inserted, give kept
        // [0,2] and into [1,2], so row 0 becomes 1 and row 2 stays 2.
        std::vector<int> kept, into;
        for (int r = 0; r < oldCount; ++r)
            if (!u.deleteItems.count({os, r})) kept.push_back(r);
        for (int r = 0; r < newCount; ++r)
            if (!u.insertItems.count({ns, r})) into.push_back(r);
        if (kept.size() != into.size()) {
            // inserted counts only insertions that fall inside the new section, so expected is the
            // rows kept plus those.
            int inserted = newCount - int(into.size());
            out.problem = "section " + std::to_string(ns) + " has " + std::to_string(newCount) + " rows, expected " +
                          std::to_string(int(kept.size()) + inserted);
            return out;
        }
        for (std::size_t k = 0; k < kept.size(); ++k) out.moved[{os, kept[k]}] = {ns, into[k]};
    }
    // Reloaded rows are not removed from kept, so a reloaded row in a section that is not reloaded
    // is in both moved and replaced.
    for (auto& ip : u.reloadItems) out.replaced.insert(ip);
    return out;
}

}  // namespace platform::ui::detail
