#pragma once
// What a chat message may make the client open. Files: only those the client
// wrote itself, directly in AppFiles; a path that a message, a record or a
// notification carries is never a licence to open or delete anything else.
// Addresses a peer sends (a video's cover and file): only http(s) addresses and
// addresses relative to the application server are shown or played.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace chat {

class ChatFiles {
public:
    ChatFiles() = delete;

    // A regular file (not a link) directly in AppFiles whose name begins with
    // "Chat-": the pictures and voice files of messages.
    static bool isOwnFile(std::string_view path);
    // Deletes a regular file lying directly in AppFiles; false for any other
    // path (elsewhere, a folder, a link, "..").
    static bool removeAppFile(std::string_view path);
    // Deletes a file made for one message alone: a regular file directly in
    // AppFiles, or a recorder's hand-over copy ("AVRecorder-*.mp4") directly in
    // the sandbox's tmp folder; false for any other path.
    static bool removeTemporaryFile(std::string_view path);
    // "http://host..." or "https://host..." (scheme in any case), or "/path"
    // under the application server; never "//host", a local file's URL, another
    // scheme, or text with spaces or control characters.
    static bool isPeerMediaAddress(std::string_view address);

    // The path for a new picture or voice file of this process's own,
    // "Chat-<UUID>" (a voice file adds ".spx") in AppFiles.
    static std::string newOwnFilePath(bool voice);
    // A received picture's file name, "Chat-<room type>-<room id>-<message id>"
    // (a voice file adds ".spx"): the same message read again finds its file.
    static std::string receivedFileName(std::uint64_t roomType, std::uint64_t roomID, std::uint64_t messageID,
                                        bool voice);
    // Keeps a received file under that name in AppFiles: a regular file there
    // that already holds exactly these bytes is used as it is, anything else is
    // replaced. Answers the path, or "" when the disk cannot keep it.
    static std::string keepReceivedFile(std::string_view name, std::string_view bytes);
    // Deletes the file of a message that nothing in this process shows any
    // more, as removeAppFile; a received file only while no other app runs on
    // the sandbox, as that app may show the same message from the same file.
    static bool removeMessageFile(std::string_view path);
    // Once per process and AppFiles folder, and only while no other process of
    // the app runs on the sandbox: deletes what earlier runs left there, the
    // received files and "Chat-<UUID>" pictures and voice files that this
    // process neither made nor kept and that are not inUse. Other names (the
    // picture viewer's "Chat-<id>") stay.
    static void removeEarlierRunsFiles(const std::function<bool(const std::string& path)>& inUse);
};

}  // namespace chat
