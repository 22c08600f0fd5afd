/*
 * Picks the screen create() returns and names the files clips end up in. The installed maker lives
 * in a function-local static. handOverCopy copies a finished clip to a fresh unique name in the
 * temporary folder.
 */
#include "ui/AVFileRecorderViewController.h"

#include <filesystem>

#include "platform/foundation/Sandbox.h"
#include "ui/AVFileRecorderStandInViewController.h"

namespace ui {

namespace {
AVFileRecorderViewController::Maker& maker() {
    static AVFileRecorderViewController::Maker m;
    return m;
}
}  // namespace

void AVFileRecorderViewController::setMaker(Maker m) { maker() = std::move(m); }

std::shared_ptr<AVFileRecorderViewController> AVFileRecorderViewController::create() {
    if (const auto& m = maker())
        if (auto screen = m()) return screen;
    return std::make_shared<AVFileRecorderStandInViewController>();
}

std::string AVFileRecorderViewController::tempFilePath() {
    return platform::sandbox::join(platform::sandbox::tmp(), kTempFileName);
}

std::string AVFileRecorderViewController::handOverCopy(const std::string& clip) {
    auto unique = platform::sandbox::uniqueFile(platform::sandbox::tmp(), "AVRecorder-", ".mp4");
    if (unique.path.empty()) return {};
    // The unique file comes back open, so it is closed before copy_file writes over it, hence
    // overwrite_existing.
    unique.file.close();
    std::error_code ec;
    std::filesystem::copy_file(clip, unique.path, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        // A failed copy leaves no half-written file behind, and the caller gets "".
        platform::sandbox::removeItem(unique.path);
        return {};
    }
    return unique.path;
}

}  // namespace ui
