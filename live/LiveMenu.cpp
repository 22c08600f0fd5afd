/*
 * Pure helpers for the broadcast page's menu and its marks: option bits pick rows from one fixed
 * table, and mark lists stay ordered by Time in milliseconds.
 */
#include "live/LiveMenu.h"

#include <cmath>

#include "core/NSDictionaryHelper.h"

namespace live {

using platform::Value;

std::vector<LiveMenuRow> liveMenuRows(std::uint64_t options) {
    static const LiveMenuRow kRows[] = {
        {"加标签", kMenuAddPoint},   {"显示标签", kMenuShowPoints}, {"显示评论", kMenuShowComments},
        {"立即收藏", kMenuFavorite}, {"分享", kMenuShare},
    };
    std::vector<LiveMenuRow> rows;
    for (const auto& row : kRows)
        if (options & row.options) rows.push_back(row);
    return rows;
}

std::string favoriteRowTitle(bool isFavorited) { return isFavorited ? "取消收藏" : "立即收藏"; }

std::uint64_t livePageMenuOptions(bool running, bool managesClasses) {
    // An ended page with managed classes gets 1|2|4|8|16 = 31; a running one without them gets
    // only 8.
    std::uint64_t options =
        running ? kMenuFavorite : kMenuAddPoint | kMenuShowPoints | kMenuShowComments | kMenuFavorite;
    if (managesClasses) options |= kMenuShare;
    return options;
}

// Options 31 give five rows: 13 + 44 × 5 = 233.
double liveMenuHeight(std::uint64_t options) { return 13 + 44.0 * double(liveMenuRows(options).size()); }

std::uint64_t favoritePointTime(double seconds) {
    // Zero, negatives and NaN all give 0; 1.2345 s gives 1234 ms.
    if (!(seconds > 0)) return 0;
    return std::uint64_t(seconds * 1000);
}

void insertFavoritePoint(const Value& points, const Value& point) {
    if (!points.isArray() || !points.isChangeable()) return;
    const std::uint64_t time = app::unsignedLongLongForKey(point, "Time");
    auto& items = points.arrayRef()->mutableItems();
    // Times [100, 200, 200, 300] with a new 200 insert it at index 3, after the equal marks; a
    // non-array or unchangeable array is left as it is.
    auto it = items.begin();
    while (it != items.end() && app::unsignedLongLongForKey(*it, "Time") <= time) ++it;
    items.insert(it, point);
}

double favoritePointBarWidth(double duration, double seek, double cellWidth) {
    // Duration 100, seek 25 and cell width 220 give 25 / 100 × 200 = 50.
    if (duration > 0 && seek > 0) return seek / duration * (cellWidth - 20);
    return 0;
}

std::string extractClassIDList(const Value& classList) {
    std::string ids;
    for (std::size_t i = 0; i < classList.count(); ++i) {
        // The comma goes before every id but the first, so none trails; e.g. "3,7".
        if (i) ids += ',';
        ids += app::stringForKey(classList.at(i), "UserGroupID");
    }
    return ids;
}

}  // namespace live
