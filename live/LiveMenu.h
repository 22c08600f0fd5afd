#pragma once
// The broadcast page's drop-down menu rows and its marks (favourite points):
// pure rules shared by the menu, the mark list and the page.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace live {

// Option bits, in row order.
enum LiveMenuOption : std::uint64_t {
    kMenuAddPoint = 1,
    kMenuShowPoints = 2,
    kMenuShowComments = 4,
    kMenuFavorite = 8,
    kMenuShare = 16,
};

struct LiveMenuRow {
    std::string title;
    std::uint64_t options = 0;
};

// One row per set bit, in the order 1, 2, 4, 8, 16; the favourite row reads
// "立即收藏" here (the menu switches it while the broadcast is a favourite).
std::vector<LiveMenuRow> liveMenuRows(std::uint64_t options);
// The favourite row's title and icon name for the favourite state.
std::string favoriteRowTitle(bool isFavorited);
// The page's options: 8 running, 15 ended, each plus 16 with managed classes.
std::uint64_t livePageMenuOptions(bool running, bool managesClasses);
// 13 points plus 44 a row.
double liveMenuHeight(std::uint64_t options);

// ---- Marks: {LiveFavoritePointID, Time (ms)}, kept in ascending Time.
// Milliseconds of a position in seconds, truncated.
std::uint64_t favoritePointTime(double seconds);
// Inserts before the first mark with a greater Time (after equal ones).
void insertFavoritePoint(const platform::Value& points, const platform::Value& point);
// The bar of a mark: seek / duration of (cell width - 20); 0 without both.
double favoritePointBarWidth(double durationSeconds, double seekSeconds, double cellWidth);

// ---- Sharing to classes: the UserGroupID of each chosen class, in order,
// joined by "," ("" for none).
std::string extractClassIDList(const platform::Value& classList);

}  // namespace live
