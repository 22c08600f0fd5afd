#pragma once
// The app's folders, all under one sandbox root: Documents, Library, tmp, and the
// bundle (resources). The root comes from the setting "SandboxRoot" (environment
// SCHOOL_SANDBOX), by default ~/.local/share/school-family; tests point it at a
// temporary folder with setRoot(). The bundle is resources/ of the source tree
// unless the setting "BundlePath" (SCHOOL_BUNDLE) says otherwise.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/File.h"

namespace platform::sandbox {

void setRoot(const std::string& root);  // creates it; empty: back to the configured root
const std::string& root();
std::string documents();                  // <root>/Documents, created on use
std::string library();                    // <root>/Library, created on use
std::string tmp();                        // <root>/tmp, created on use; ends without "/"
std::string bundle();                     // the resources folder
void setBundle(const std::string& path);  // empty: back to the configured bundle

// Joins with exactly one "/" between the parts.
std::string join(std::string_view a, std::string_view b);
bool fileExists(const std::string& path);
bool isDirectory(const std::string& path);
// Creates the folder and its missing parents.
bool createDirectories(const std::string& path);
// Removes a file or a folder tree; false when nothing was removed.
bool removeItem(const std::string& path);
// Whole-file read and atomic write: a temporary file beside the target, synced,
// then renamed over it, so readers see the old file or the new one, never a part.
// A failed write leaves the old file as it was.
// Reads refuse files larger than `limit` (a gigabyte unless the caller knows less).
inline constexpr std::size_t kReadLimit = std::size_t(1) << 30;
bool readFile(const std::string& path, std::string& out, std::size_t limit = kReadLimit);
[[nodiscard]] bool writeFileAtomically(const std::string& path, std::string_view bytes, unsigned mode = 0644);

// What tells one version of a file from another under the same name: the file
// itself (an atomic replace makes a new one), its size and its time. Nothing
// when there is no file there.
struct FileVersion {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t seconds = 0, nanoseconds = 0;
    bool operator==(const FileVersion&) const = default;
};
std::optional<FileVersion> fileVersion(const std::string& path);

// A file of a new name "<dir>/<prefix>XXXXXX<suffix>" (six random characters),
// created for this caller alone (mode 0600) and open for reading and writing.
// When it cannot be made the path is empty and file.error() says why.
struct UniqueFile {
    File file;
    std::string path;
};
UniqueFile uniqueFile(const std::string& dir, std::string_view prefix, std::string_view suffix = {});

// A hold on the sandbox root of its making, kept until it goes (a shared lock
// on a file in Library, which the system drops with a process that ends).
// isAlone() tells whether anyone else holds that root now: another process of
// the app, or another Hold in this one. What looks abandoned in the sandbox is
// only so when no one else is running on it.
//
// Asking takes the lock whole for a moment; a hold made in that moment waits
// for it, so that it is never lost to another's look. Without a lock file
// (a read-only Library) a hold is not alone.
class Hold {
public:
    Hold();
    bool isAlone();
    // Runs work only while alone, and no hold can be taken until it returns:
    // an app that starts meanwhile waits, and finds the work done. False when
    // another holds the root (work does not run).
    bool whileAlone(const std::function<void()>& work);
    // The file whose lock is the hold, in the current root.
    static std::string path();

private:
    File file_;
};

}  // namespace platform::sandbox
