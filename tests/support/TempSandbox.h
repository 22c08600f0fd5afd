#pragma once
// A fresh sandbox for one test: a new folder under /tmp becomes the sandbox root,
// the standard user defaults and the settings start over, and the folder is
// removed when the fixture goes.

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/UserDefaults.h"

class TempSandbox {
public:
    TempSandbox() {
        std::string tmpl = "/tmp/sf-sandbox-XXXXXX";
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
        platform::sandbox::setRoot(path_);
        platform::UserDefaults::resetStandard();
        platform::settings::reset();
    }
    ~TempSandbox() {
        platform::UserDefaults::resetStandard();
        platform::settings::reset();
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempSandbox(const TempSandbox&) = delete;
    TempSandbox& operator=(const TempSandbox&) = delete;

    const std::string& path() const { return path_; }
    // A path inside the sandbox root.
    std::string operator/(std::string_view rel) const { return platform::sandbox::join(path_, rel); }

private:
    std::string path_;
};
