/*
 * Keeps one Locations record and answers each lookup by calling its stored function, or with an
 * empty string while that function is unset.
 */
#include "ui/Locations.h"

#include <utility>

namespace ui {

namespace {
Locations& current() {
    // Built on first use; setLocations replaces it whole.
    static Locations locations;
    return locations;
}
}  // namespace

void setLocations(Locations locations) { current() = std::move(locations); }

std::string serverBase() { return current().serverBase ? current().serverBase() : std::string(); }

std::string appFilePath(std::string_view name) { return current().appFile ? current().appFile(name) : std::string(); }

}  // namespace ui
