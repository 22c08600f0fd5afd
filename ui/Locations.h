#pragma once
// Where the common views find the application server and the app's own files.
// The app decides both (it owns the server address and the sandbox layout) and
// hands them over at start; the views ask nothing of the app themselves. Until
// then a server path resolves to no address and a file of the app's own to no path,
// so nothing is fetched from or written to a place nobody chose. Main thread only.

#include <functional>
#include <string>
#include <string_view>

namespace ui {

struct Locations {
    // "http://host:port" of the application server, without a trailing "/".
    std::function<std::string()> serverBase;
    // The full path of a file of the app's own, by name.
    std::function<std::string(std::string_view name)> appFile;
};

void setLocations(Locations locations);
// "" until set.
std::string serverBase();
std::string appFilePath(std::string_view name);

}  // namespace ui
