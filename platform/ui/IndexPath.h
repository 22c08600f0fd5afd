#pragma once
// A position in a sectioned list: a row of a table or an item of a collection.
// The fields are spelled section first; forRow/forItem take the platform's order.

#include <compare>
#include <ostream>
#include <string>

namespace platform::ui {

struct IndexPath {
    int section = 0;
    int row = 0;

    static constexpr IndexPath forRow(int row, int section) { return {section, row}; }
    static constexpr IndexPath forItem(int item, int section) { return {section, item}; }
    constexpr int item() const { return row; }

    friend constexpr bool operator==(const IndexPath&, const IndexPath&) = default;
    friend constexpr auto operator<=>(const IndexPath&, const IndexPath&) = default;
};

inline std::string describe(const IndexPath& ip) {
    return "[" + std::to_string(ip.section) + ", " + std::to_string(ip.row) + "]";
}

inline std::ostream& operator<<(std::ostream& os, const IndexPath& ip) {
    return os << "[" << ip.section << ", " << ip.row << "]";
}

}  // namespace platform::ui
