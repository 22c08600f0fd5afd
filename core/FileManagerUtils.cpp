/*
 * Builds paths under the sandbox's bundle, Documents and tmp folders, lists a folder's files and
 * removes entries. Every AppFiles helper goes through pathAtAppFiles, so each one creates
 * Documents/AppFiles before it touches the name.
 */
#include "core/FileManagerUtils.h"

#include <filesystem>

#include "platform/foundation/Sandbox.h"

namespace app {

namespace fs = std::filesystem;
namespace sandbox = platform::sandbox;

namespace {
constexpr std::string_view kAppFiles = "AppFiles";

// The entry itself, a dangling link included.
bool entryExists(const std::string& path) {
    std::error_code ec;
    // symlink_status does not follow a link, so a link whose target is gone still counts as
    // present; an error reads as not found and gives false.
    return fs::exists(fs::symlink_status(path, ec));
}
}  // namespace

std::string FileManagerUtils::bundlePath(std::string_view name) { return sandbox::join(sandbox::bundle(), name); }

std::string FileManagerUtils::documentPath(std::string_view name) { return sandbox::join(sandbox::documents(), name); }

std::string FileManagerUtils::tempPath(std::string_view name) { return sandbox::join(sandbox::tmp(), name); }

bool FileManagerUtils::fileExistsAtPath(const std::string& path) { return sandbox::fileExists(path); }

std::vector<std::string> FileManagerUtils::filesAtPath(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return files;
    // An error while advancing ends the loop, and the paths found so far are kept.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        const std::string path = sandbox::join(folder, entry.path().filename().string());
        std::error_code sec;
        // Because links are followed, a link to a file is listed, while a link to a folder or to
        // nothing is not.
        const fs::file_status st = fs::status(path, sec);  // links followed
        if (!sec && fs::exists(st) && !fs::is_directory(st)) files.push_back(path);
    }
    return files;
}

std::string FileManagerUtils::pathAtAppFiles(std::string_view name) {
    const std::string folder = sandbox::join(sandbox::documents(), kAppFiles);
    sandbox::createDirectories(folder);
    return sandbox::join(folder, name);
}

bool FileManagerUtils::fileExistsAtAppFiles(std::string_view name) { return fileExistsAtPath(pathAtAppFiles(name)); }

bool FileManagerUtils::removeFileAtAppFiles(std::string_view name) { return removeFileAtPath(pathAtAppFiles(name)); }

bool FileManagerUtils::removeFileAtPath(const std::string& path) {
    // This check follows links, so a link whose target is gone returns false before anything is
    // removed.
    if (!fileExistsAtPath(path)) return false;
    sandbox::removeItem(path);
    // A partial tree removal still leaves the path: that is a failure.
    return !entryExists(path);
}

}  // namespace app
