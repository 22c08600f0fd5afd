#include "chat/ChatFiles.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/CommonHelper.h"
#include "platform/foundation/Sandbox.h"

namespace chat {

namespace fs = std::filesystem;

namespace {

// The HD recorder hands each clip over under this name in tmp.
constexpr std::string_view kRecorderCopyPrefix = "AVRecorder-";

constexpr std::string_view kChatPrefix = "Chat-";
constexpr std::string_view kVoiceSuffix = ".spx";

fs::path appFilesFolder() { return fs::path(app::CommonHelper::getAppFilesPath("x")).parent_path().lexically_normal(); }

// What this process made or kept in AppFiles is its own, whatever the clock
// says of it: a clock set back, or another app, must not make a file being
// recorded or sent look like an earlier run's.
struct OwnFiles {
    std::mutex m;
    std::set<std::string> paths;  // normalised
    std::set<std::string> cleanedFolders;
    std::string heldRoot;
    // Shared with a cleanup under way, which a hold of another root must not end.
    std::shared_ptr<platform::sandbox::Hold> hold;

    static OwnFiles& instance() {
        static OwnFiles own;
        return own;
    }
    void remember(const std::string& path) {
        std::lock_guard lock(m);
        holdSandbox();
        paths.insert(fs::path(path).lexically_normal().string());
    }
    // This process holds the sandbox from its first chat file on. Under m.
    const std::shared_ptr<platform::sandbox::Hold>& holdSandbox() {
        if (!hold || heldRoot != platform::sandbox::root()) {
            hold.reset();
            hold = std::make_shared<platform::sandbox::Hold>();
            heldRoot = platform::sandbox::root();
        }
        return hold;
    }
    std::shared_ptr<platform::sandbox::Hold> sandboxHold() {
        std::lock_guard lock(m);
        return holdSandbox();
    }
    // Under m: a file kept from now on is not taken in between.
    void removeUnlessOwn(const std::string& path) {
        std::lock_guard lock(m);
        if (!paths.count(fs::path(path).lexically_normal().string())) ChatFiles::removeAppFile(path);
    }
};

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// The names the chat gives its files: received ones, "Chat-<room type>-<room
// id>-<message id>", and its own pictures and recordings, "Chat-<UUID>"; a voice
// file adds ".spx".
enum class ChatFileKind { None, Received, Own };

// What follows "Chat-" (and comes before ".spx"): <digits>-<digits>-<digits>, or a
// UUID 8-4-4-4-12.
ChatFileKind chatFileStemKind(std::string_view stem) {
    std::size_t groups = 1, run = 0;
    bool digitsOnly = true, uuidGroups = true;
    constexpr std::size_t kUuidGroup[] = {8, 4, 4, 4, 12};
    for (const char c : stem) {
        if (c == '-') {
            if (run == 0 || groups == 5) return ChatFileKind::None;
            uuidGroups = uuidGroups && run == kUuidGroup[groups - 1];
            ++groups;
            run = 0;
            continue;
        }
        if (!isHexDigit(c)) return ChatFileKind::None;
        digitsOnly = digitsOnly && c <= '9';
        ++run;
    }
    if (run == 0) return ChatFileKind::None;
    if (groups == 3 && digitsOnly) return ChatFileKind::Received;
    return groups == 5 && uuidGroups && run == kUuidGroup[4] ? ChatFileKind::Own : ChatFileKind::None;
}

ChatFileKind chatFileKind(std::string_view name) {
    if (!name.starts_with(kChatPrefix)) return ChatFileKind::None;
    name.remove_prefix(kChatPrefix.size());
    if (name.ends_with(kVoiceSuffix)) name.remove_suffix(kVoiceSuffix.size());
    return chatFileStemKind(name);
}

// The path when it names a regular file directly in the folder.
bool isRegularFileIn(const fs::path& folder, std::string_view path, fs::path& normal) {
    if (path.empty()) return false;
    normal = fs::path(path).lexically_normal();
    if (!normal.is_absolute() || normal.parent_path() != folder) return false;
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(normal, ec));
}

bool isRegularAppFile(std::string_view path, fs::path& normal) {
    return isRegularFileIn(appFilesFolder(), path, normal);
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

bool ChatFiles::removeTemporaryFile(std::string_view path) {
    if (removeAppFile(path)) return true;
    fs::path normal;
    if (!isRegularFileIn(fs::path(platform::sandbox::tmp()).lexically_normal(), path, normal)) return false;
    const std::string name = normal.filename().string();
    if (!name.starts_with(kRecorderCopyPrefix) || !name.ends_with(".mp4")) return false;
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

std::string ChatFiles::newOwnFilePath(bool voice) {
    const std::string path =
        app::CommonHelper::getAppFilesPath(std::string(kChatPrefix) + app::CommonHelper::stringWithUUID() +
                                           (voice ? std::string(kVoiceSuffix) : std::string()));
    OwnFiles::instance().remember(path);
    return path;
}

bool ChatFiles::removeMessageFile(std::string_view path) {
    fs::path normal;
    if (!isRegularAppFile(path, normal)) return false;
    if (chatFileKind(normal.filename().string()) != ChatFileKind::Received) return removeAppFile(path);
    // No app may start and take up the file while it goes.
    bool removed = false;
    OwnFiles::instance().sandboxHold()->whileAlone([&] { removed = removeAppFile(path); });
    return removed;
}

std::string ChatFiles::receivedFileName(std::uint64_t roomType, std::uint64_t roomID, std::uint64_t messageID,
                                        bool voice) {
    return std::string(kChatPrefix) + std::to_string(roomType) + "-" + std::to_string(roomID) + "-" +
           std::to_string(messageID) + (voice ? std::string(kVoiceSuffix) : std::string());
}

std::string ChatFiles::keepReceivedFile(std::string_view name, std::string_view bytes) {
    const std::string path = app::CommonHelper::getAppFilesPath(name);
    std::error_code ec;
    std::string held;
    // Kept by this run from now on, so never taken for an earlier run's leftover.
    OwnFiles::instance().remember(path);
    // Never through a link: what is there is only used when it is our own file.
    if (fs::is_regular_file(fs::symlink_status(path, ec)) && platform::sandbox::readFile(path, held, bytes.size()) &&
        held == bytes)
        return path;
    return platform::sandbox::writeFileAtomically(path, bytes) ? path : std::string();
}

void ChatFiles::removeEarlierRunsFiles(const std::function<bool(const std::string& path)>& inUse) {
    const fs::path folder = appFilesFolder();
    auto& own = OwnFiles::instance();
    std::shared_ptr<platform::sandbox::Hold> hold;
    {
        std::lock_guard lock(own.m);
        if (!own.cleanedFolders.insert(folder.string()).second) return;
        hold = own.holdSandbox();
    }
    // Another app on this sandbox may be recording or sending right now; one
    // that starts meanwhile waits until the files are gone.
    hold->whileAlone([&] {
        std::error_code ec;
        std::vector<std::string> leftovers;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (chatFileKind(name) == ChatFileKind::None) continue;
            std::error_code statEc;
            if (!fs::is_regular_file(fs::symlink_status(it->path(), statEc))) continue;
            // The path as messages name it.
            leftovers.push_back(app::CommonHelper::getAppFilesPath(name));
        }
        for (const auto& path : leftovers)
            if (!inUse || !inUse(path)) own.removeUnlessOwn(path);
    });
}

}  // namespace chat
