#include "platform/foundation/Sandbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/foundation/Settings.h"

#ifndef SF_RESOURCES_DIR
#define SF_RESOURCES_DIR "resources"
#endif

namespace fs = std::filesystem;

namespace platform::sandbox {
namespace {

std::mutex& stateMutex() {
    static std::mutex m;
    return m;
}

// Root and bundle overrides; root() hands out a reference, so the string lives
// for the whole process.
std::string& rootPath() {
    static std::string r;
    return r;
}

std::string& bundleOverride() {
    static std::string b;
    return b;
}

std::string envOr(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string defaultRoot() {
    std::string r = settings::string("SandboxRoot");
    if (r.empty()) r = envOr("SCHOOL_SANDBOX");
    if (r.empty()) {
        std::string home = envOr("HOME");
        if (home.empty()) home = "/tmp";
        r = join(home, ".local/share/school-family");
    }
    return r;
}

std::string subfolder(const char* name) {
    std::string p = join(root(), name);
    createDirectories(p);
    return p;
}

}  // namespace

void setRoot(const std::string& r) {
    // An empty root goes back to the configured one at the next root().
    if (!r.empty()) createDirectories(r);
    std::lock_guard lock(stateMutex());
    rootPath() = r;
}

const std::string& root() {
    {
        std::lock_guard lock(stateMutex());
        if (!rootPath().empty()) return rootPath();
    }
    // Resolved outside the lock: settings may ask for the bundle, which locks too.
    std::string r = defaultRoot();
    createDirectories(r);
    std::lock_guard lock(stateMutex());
    if (rootPath().empty()) rootPath() = r;
    return rootPath();
}

std::string documents() { return subfolder("Documents"); }
std::string library() { return subfolder("Library"); }
std::string tmp() { return subfolder("tmp"); }

std::string bundle() {
    {
        std::lock_guard lock(stateMutex());
        if (!bundleOverride().empty()) return bundleOverride();
    }
    std::string b = settings::string("BundlePath");
    if (b.empty()) b = envOr("SCHOOL_BUNDLE");
    if (b.empty()) b = SF_RESOURCES_DIR;
    return b;
}

void setBundle(const std::string& path) {
    std::lock_guard lock(stateMutex());
    bundleOverride() = path;  // empty: back to settings and the source tree
}

std::string join(std::string_view a, std::string_view b) {
    if (a.empty()) return std::string(b);
    if (b.empty()) return std::string(a);
    while (a.size() > 1 && a.back() == '/') a.remove_suffix(1);
    while (!b.empty() && b.front() == '/') b.remove_prefix(1);
    std::string out(a);
    if (out.back() != '/') out += '/';
    out += b;
    return out;
}

bool fileExists(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool createDirectories(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    fs::create_directories(path, ec);
    return isDirectory(path);
}

bool removeItem(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    auto st = fs::symlink_status(path, ec);
    if (ec || !fs::exists(st)) return false;
    auto n = fs::remove_all(path, ec);
    return !ec && n != static_cast<std::uintmax_t>(-1) && n > 0;
}

bool readFile(const std::string& path, std::string& out, std::size_t limit) {
    auto bytes = readWholeFile(path, limit);
    if (!bytes) return false;
    out = std::move(*bytes);
    return true;
}

bool writeFileAtomically(const std::string& path, std::string_view bytes, unsigned mode) {
    if (path.empty() || isDirectory(path)) return false;
    fs::path target(path);
    const std::string name = target.filename().string();
    if (name.empty()) return false;
    std::string dir = target.has_parent_path() ? target.parent_path().string() : ".";
    // The temporary file sits in the same folder so the rename never crosses devices.
    auto temp = uniqueFile(dir, "." + name + ".");
    if (temp.path.empty()) return false;
    bool ok = temp.file.setPermissions(mode) && temp.file.writeAll(bytes) && temp.file.sync();
    ok = temp.file.close() && ok;
    ok = ok && ::rename(temp.path.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.path.c_str());
        return false;
    }
    // Make the rename itself durable.
    File folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The new file is in place whatever this answers: a folder that cannot be
    // synced only leaves the rename less durable, not the write failed.
    (void)folder.sync();
    return true;
}

std::optional<FileVersion> fileVersion(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileVersion{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::uint64_t(st.st_size),
                       std::int64_t(st.st_mtim.tv_sec), std::int64_t(st.st_mtim.tv_nsec)};
}

UniqueFile uniqueFile(const std::string& dir, std::string_view prefix, std::string_view suffix) {
    std::string name = join(dir, std::string(prefix) + "XXXXXX" + std::string(suffix));
    UniqueFile out{File(::mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC)), {}};
    if (out.file) out.path = std::move(name);
    return out;
}

namespace {

// Open-file-description locks: owned by the open file, not the process, so two
// holds of one process see each other, and the upgrade below either succeeds
// whole or leaves the shared lock as it was.
bool lockWhole(const File& file, short type, bool wait = false) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    int rc;
    do rc = ::fcntl(file.fd(), wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
    while (rc != 0 && wait && errno == EINTR);
    return rc == 0;
}

}  // namespace

std::string Hold::path() { return join(library(), ".in-use"); }

// Only shared locks are ever waited for, and the whole lock is only ever tried,
// so two apps cannot wait on each other.
Hold::Hold() : file_(File::open(path(), File::Mode::ReadWrite, 0600)) {
    if (file_ && !lockWhole(file_, F_RDLCK, true)) file_ = File();
}

bool Hold::isAlone() { return whileAlone({}); }

bool Hold::whileAlone(const std::function<void()>& work) {
    // Without a hold of its own this process cannot tell, so it answers as if
    // someone else were there.
    if (!file_ || !lockWhole(file_, F_WRLCK)) return false;
    struct Shared {
        const File& file;
        ~Shared() { (void)lockWhole(file, F_RDLCK); }
    } back{file_};
    if (work) work();
    return true;
}

}  // namespace platform::sandbox
