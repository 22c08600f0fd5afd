#include "chat/screens/ChatFiles.h"

#include <filesystem>

#include "app/core/CommonHelper.h"

namespace chat {

bool isOwnChatFile(const std::string& path) {
    if (path.empty()) return false;
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(app::CommonHelper::getAppFilesPath("x")).parent_path().lexically_normal();
    const fs::path p = fs::path(path).lexically_normal();
    if (p.parent_path() != folder) return false;
    const std::string name = p.filename().string();
    if (name.rfind("Chat-", 0) != 0) return false;
    std::error_code ec;
    // A regular file only: never a device, a pipe or a link to elsewhere.
    return fs::is_regular_file(fs::symlink_status(p, ec));
}

}  // namespace chat
