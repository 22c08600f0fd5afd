#include "chat/ChatFiles.h"

#include <filesystem>
#include <string>

#include "core/CommonHelper.h"

namespace chat {

namespace fs = std::filesystem;

namespace {

// The path when it names a regular file directly in AppFiles.
bool isRegularAppFile(std::string_view path, fs::path& normal) {
    if (path.empty()) return false;
    const fs::path folder = fs::path(app::CommonHelper::getAppFilesPath("x")).parent_path().lexically_normal();
    normal = fs::path(path).lexically_normal();
    if (!normal.is_absolute() || normal.parent_path() != folder) return false;
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(normal, ec));
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i];
        const char lower = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        if (lower != prefix[i]) return false;
    }
    return true;
}

}  // namespace

bool ChatFiles::isOwnFile(std::string_view path) {
    fs::path normal;
    return isRegularAppFile(path, normal) && normal.filename().string().rfind("Chat-", 0) == 0;
}

bool ChatFiles::removeAppFile(std::string_view path) {
    fs::path normal;
    if (!isRegularAppFile(path, normal)) return false;
    std::error_code ec;
    return fs::remove(normal, ec);
}

bool ChatFiles::isPeerMediaAddress(std::string_view address) {
    for (const unsigned char c : address)
        if (c <= 0x20 || c == 0x7F || c == '\\') return false;
    if (!address.empty() && address.front() == '/') return address.size() > 1 && address[1] != '/';
    for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
        if (!startsWithNoCase(address, scheme)) continue;
        const std::string_view rest = address.substr(scheme.size());
        // A host must follow.
        return !rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#';
    }
    return false;
}

}  // namespace chat
