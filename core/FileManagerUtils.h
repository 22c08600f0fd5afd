#pragma once
// Paths in the bundle, Documents, tmp and the app's own folder Documents/AppFiles
// (where the session cache lives). A name is appended as one path component.
// Main thread.

#include <string>
#include <string_view>
#include <vector>

namespace app {

class FileManagerUtils {
public:
    FileManagerUtils() = delete;

    static std::string bundlePath(std::string_view name);
    static std::string documentPath(std::string_view name);
    static std::string tempPath(std::string_view name);
    // Anything at the path (links followed).
    static bool fileExistsAtPath(const std::string& path);
    // Full paths of the folder's entries that exist and are not folders, in the
    // order the file system lists them; empty when the folder cannot be read.
    static std::vector<std::string> filesAtPath(const std::string& folder);
    // Documents/AppFiles plus the name; the folder is created on every call.
    static std::string pathAtAppFiles(std::string_view name);
    static bool fileExistsAtAppFiles(std::string_view name);
    static bool removeFileAtAppFiles(std::string_view name);
    // true when something existed at the path and is gone afterwards; false when
    // nothing was there or it could not be removed.
    static bool removeFileAtPath(const std::string& path);
};

}  // namespace app
