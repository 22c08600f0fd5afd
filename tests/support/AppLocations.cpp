// Test programs that show the common views tell them where the server and the app's
// files are, as the app does at start.
#include "core/AppServer.h"
#include "core/CommonHelper.h"
#include "ui/Locations.h"

namespace {
const bool kLocationsSet = [] {
    ui::setLocations({[] { return app::AppServerBase(); },
                      [](std::string_view name) { return app::CommonHelper::getAppFilesPath(name); }});
    return true;
}();
}  // namespace
