#pragma once
// An enum's names, as the control API and the logs spell them, kept in one table
// per enum so the two directions cannot drift apart.

#include <cstddef>
#include <optional>
#include <string_view>

namespace testbed {

template <class E>
struct EnumName {
    E value;
    const char* name;
};

// "" for a value the table lacks.
template <class E, std::size_t N>
const char* nameOf(const EnumName<E> (&table)[N], E value) {
    for (const auto& n : table)
        if (n.value == value) return n.name;
    return "";
}

template <class E, std::size_t N>
std::optional<E> valueNamed(const EnumName<E> (&table)[N], std::string_view name) {
    for (const auto& n : table)
        if (name == n.name) return n.value;
    return std::nullopt;
}

}  // namespace testbed
