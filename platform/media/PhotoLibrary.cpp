/*
 * Serves a folder tree as a photo library. Each visible subfolder of the root is an album, and the
 * one named kSavedPhotosName is listed first as the saved photos. An album's jpg, jpeg and png
 * files become assets when the picture looks whole; mp4, mov and m4v files do when their headers
 * show a video. enumerateGroups scans on the main queue. saveImage and saveVideo write on a global
 * queue into the saved photos folder through a hidden temporary renamed to the next IMG_ number,
 * then call back on the main queue. Access follows the PhotoLibraryAuthorization setting, and
 * asset sizes and thumbnails are computed when first asked.
 */
#include "platform/media/PhotoLibrary.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/File.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Text.h"
#include "platform/media/AssetImageGenerator.h"
#include "platform/media/VideoAsset.h"

namespace fs = std::filesystem;

namespace platform::media {

namespace {

// The screen in pixels, portrait (320x568 points at 2x).
constexpr int kScreenShortSide = 640;
constexpr int kScreenLongSide = 1136;

// Lower-case extension without its dot: "a.JPG" gives "jpg", and a name without an extension gives
// "".
std::string extensionOf(const fs::path& p) {
    auto e = strings::asciiLower(p.extension().string());
    return e.empty() ? e : e.substr(1);
}

bool isPictureExtension(const std::string& e) { return e == "jpg" || e == "jpeg" || e == "png"; }
bool isVideoExtension(const std::string& e) { return e == "mp4" || e == "mov" || e == "m4v"; }

Error libraryError(long code, std::string description) {
    return Error::make(kAssetsLibraryErrorDomain, code, std::move(description));
}

// Only Denied and Restricted block; NotDetermined and Authorized both let the call go on.
std::optional<Error> accessError() {
    switch (PhotoLibrary::authorizationStatus()) {
        case AuthorizationStatus::Denied:
            return libraryError(AssetsLibraryAccessUserDeniedError, "User denied access");
        case AuthorizationStatus::Restricted:
            return libraryError(AssetsLibraryAccessGloballyDeniedError, "Global denied access");
        default:
            return std::nullopt;
    }
}

// A picture file is taken when its signature matches and it is not cut short: a
// PNG ends with its IEND chunk, a JPEG with the end-of-image marker (a few bytes of
// padding after it are tolerated, as cameras write them).
bool pictureFileLooksWhole(const fs::path& p) {
    auto file = File::open(p.string(), File::Mode::Read);
    if (!file || !file.isRegularFile()) return false;
    std::array<std::uint8_t, 8> head{};
    if (file.readAt(0, head.data(), head.size()) != head.size()) return false;
    auto format = Image::sniff(head);
    if (format == ImageFormat::Unknown) return false;
    constexpr std::size_t kTail = 32;
    const auto size = file.size();
    // Files shorter than the tail window are refused, which also covers empty files.
    if (!size || *size < kTail) return false;
    std::array<std::uint8_t, kTail> tail{};
    if (file.readAt(*size - kTail, tail.data(), tail.size()) != kTail) return false;
    if (format == ImageFormat::PNG) {
        static constexpr std::uint8_t kIend[] = {'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
        return std::equal(std::begin(kIend), std::end(kIend), tail.end() - 8);
    }
    // Scans the last 32 bytes backwards for the marker pair, so up to 30 bytes after it are
    // accepted.
    for (std::size_t i = tail.size() - 1; i > 0; --i)
        if (tail[i - 1] == 0xFF && tail[i] == 0xD9) return true;
    return false;
}

struct VideoProbe {
    double duration = 0;
    int width = 0;
    int height = 0;
};

// Reads the container headers only; nothing when the file holds no video.
std::optional<VideoProbe> probeVideo(const std::string& path) {
    auto asset = VideoAsset::open(path);
    if (!asset || !asset->hasVideo() || asset->width() <= 0 || asset->height() <= 0) return std::nullopt;
    // A negative duration from the headers is stored as 0.
    return VideoProbe{std::max(0.0, asset->duration()), asset->width(), asset->height()};
}

PhotoAssetPtr assetForFile(const fs::path& p) {
    auto name = p.filename().string();
    // Names with a leading dot are skipped, which also hides the temporaries being saved.
    if (name.empty() || name[0] == '.') return nullptr;
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) return nullptr;
    auto ext = extensionOf(p);
    if (isPictureExtension(ext)) {
        if (!pictureFileLooksWhole(p)) return nullptr;
        // Photos start with a size of 0; loadSize decodes the file on first use.
        return std::make_shared<PhotoAsset>(p.string(), AssetType::Photo, 0.0);
    }
    if (isVideoExtension(ext)) {
        auto probe = probeVideo(p.string());
        if (!probe) return nullptr;
        return std::make_shared<PhotoAsset>(p.string(), AssetType::Video, probe->duration, probe->width, probe->height);
    }
    return nullptr;
}

// Oldest first; files written in the same instant by name.
std::vector<PhotoAssetPtr> scanAlbum(const fs::path& dir) {
    struct Entry {
        fs::file_time_type time;
        std::string name;
        fs::path path;
    };
    std::vector<Entry> entries;
    std::error_code ec;
    // A listing error ends the scan quietly with the entries read so far.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code tec;
        // When the time cannot be read, last_write_time gives file_time_type::min(), so such files
        // sort first.
        auto t = it->last_write_time(tec);
        entries.push_back({t, it->path().filename().string(), it->path()});
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.time != b.time ? a.time < b.time : a.name < b.name; });
    std::vector<PhotoAssetPtr> out;
    for (auto& e : entries)
        if (auto a = assetForFile(e.path)) out.push_back(std::move(a));
    return out;
}

bool passes(AssetsFilter f, const PhotoAsset& a) {
    switch (f) {
        case AssetsFilter::AllPhotos:
            return a.type() == AssetType::Photo;
        case AssetsFilter::AllVideos:
            return a.type() == AssetType::Video;
        case AssetsFilter::AllAssets:
            return true;
    }
    // Reached only for a value outside the three enumerators.
    return true;
}

// A grey square standing for a picture that cannot be shown.
Image placeholderThumbnail(std::uint32_t argb) {
    const int n = PhotoAsset::kThumbnailPixels;
    std::vector<std::uint32_t> px(std::size_t(n) * n, argb);
    return Image::fromPixels(n, n, px.data(), n * 4, 1.0);
}

Image squareThumbnail(const Image& shown) {
    if (!shown) return {};
    Image up = shown.normalized();
    int w = up.pixelWidth(), h = up.pixelHeight();
    if (w <= 0 || h <= 0) return {};
    int side = std::min(w, h);
    // A centred crop of the shorter side: a 400x300 picture gives a 300x300 square at x 50, y 0.
    Image square = up.cropped(Rect{double((w - side) / 2), double((h - side) / 2), double(side), double(side)});
    if (!square) return {};
    const double n = PhotoAsset::kThumbnailPixels;
    return square.scaledTo(Size{n, n}, 1.0);
}

Image fitWithinScreen(const Image& shown) {
    if (!shown) return {};
    Image up = shown.normalized();
    double w = up.pixelWidth(), h = up.pixelHeight();
    if (w <= 0 || h <= 0) return {};
    // Landscape and square pictures must fit in 1136x640, portrait ones in 640x1136.
    double maxW = w >= h ? kScreenLongSide : kScreenShortSide;
    double maxH = w >= h ? kScreenShortSide : kScreenLongSide;
    // Never enlarges: 4000x3000 gives f = min(1, 0.284, 0.2133) and an 853x640 result, while
    // 600x400 keeps its size at scale 1.
    double f = std::min({1.0, maxW / w, maxH / h});
    if (f >= 1.0) return up.withScale(1.0);
    return up.scaledTo(Size{std::max(1.0, std::round(w * f)), std::max(1.0, std::round(h * f))}, 1.0);
}

// A video's first frame, turned as it is shown; null when none decodes (the
// thumbnail then falls back to a dark square, the duration strip says the rest).
Image videoFrame(const PhotoAsset& asset, int maximumSide = 0) {
    auto video = VideoAsset::open(asset.path());
    if (!video) return {};
    auto frame = copyImageAtTime(*video, 0, true, nullptr, maximumSide, maximumSide);
    return frame ? *frame : Image{};
}

// Held while a number is picked and the temporary renamed, so two saves in this process cannot
// take the same name.
std::mutex& saveMutex() {
    static std::mutex m;
    return m;
}

// The next free "IMG_0001" style number in the folder.
int nextImageNumber(const fs::path& dir) {
    int highest = 0;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        auto stem = it->path().stem().string();
        // Only stems longer than "IMG_" count, whatever the extension: IMG_0007.JPG and
        // IMG_0012.MOV give 13, and "IMG_12a" is ignored.
        if (stem.size() > 4 && stem.compare(0, 4, "IMG_") == 0) {
            int n = 0;
            bool digits = true;
            for (std::size_t i = 4; i < stem.size() && digits; ++i) {
                // Refusing another digit once n passes 99,999,999 keeps n*10+9 within an int, so
                // stems with more than nine digits are ignored.
                if (!std::isdigit(static_cast<unsigned char>(stem[i])) || n > 99'999'999)
                    digits = false;
                else
                    n = n * 10 + (stem[i] - '0');
            }
            if (digits) highest = std::max(highest, n);
        }
    }
    // An empty or unreadable folder gives 1.
    return highest + 1;
}

// Writes through `write` into a hidden temporary name in the saved photos folder,
// then gives the file its final name; answers the final path or the error.
std::string storeInSavedPhotos(const std::string& root, const std::string& extension,
                               const std::function<bool(const std::string& tmpPath)>& write, Error& error) {
    fs::path dir = fs::path(root) / PhotoLibrary::kSavedPhotosName;
    if (!sandbox::createDirectories(dir.string())) {
        error = libraryError(AssetsLibraryWriteFailedError, "Write failed");
        return {};
    }
    static std::atomic<unsigned> serial{0};
    // The process id and a counter keep the temporary name apart across processes and threads; the
    // leading dot keeps it out of album scans while it is written.
    fs::path tmp = dir / (".saving-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + "." + extension);
    // The write happens before the lock is taken, so a slow write does not hold up other saves.
    if (!write(tmp.string())) {
        std::error_code ec;
        fs::remove(tmp, ec);
        error = libraryError(AssetsLibraryWriteFailedError, "Write failed");
        return {};
    }
    std::lock_guard lock(saveMutex());
    for (int n = nextImageNumber(dir);; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.%s", n, extension.c_str());
        fs::path target = dir / name;
        std::error_code ec;
        // Names already taken are skipped, e.g. a file written by another process after the folder
        // was scanned.
        if (fs::exists(target, ec)) continue;
        fs::rename(tmp, target, ec);
        // A failed rename removes the temporary so no hidden file is left.
        if (ec) {
            fs::remove(tmp, ec);
            error = libraryError(AssetsLibraryWriteFailedError, "Write failed");
            return {};
        }
        return target.string();
    }
}

}  // namespace

// ---- PhotoAsset ---------------------------------------------------------------

PhotoAsset::PhotoAsset(std::string path, AssetType type, double duration, int pixelWidth, int pixelHeight)
    : path_(std::move(path)), type_(type), duration_(duration), pixelWidth_(pixelWidth), pixelHeight_(pixelHeight) {}

std::string PhotoAsset::url() const { return text::fileUrlFromPath(path_); }

std::string PhotoAsset::filename() const { return fs::path(path_).filename().string(); }

void PhotoAsset::loadSize() const {
    // Only photos with no known width are decoded; a failed decode leaves 0 and is tried again on
    // the next call.
    if (pixelWidth_ > 0 || type_ != AssetType::Photo) return;
    Image img = Image::fromFile(path_);
    if (!img) return;
    Size s = img.size();
    // The size in points times the scale gives pixels.
    pixelWidth_ = int(std::lround(s.width * img.scale()));
    pixelHeight_ = int(std::lround(s.height * img.scale()));
}

int PhotoAsset::pixelWidth() const {
    loadSize();
    return pixelWidth_;
}

int PhotoAsset::pixelHeight() const {
    loadSize();
    return pixelHeight_;
}

Image PhotoAsset::thumbnail() const {
    // The first result is kept, even an empty one for a photo that does not decode.
    if (thumbnail_) return *thumbnail_;
    Image t;
    if (type_ == AssetType::Photo) {
        t = squareThumbnail(Image::fromFile(path_));
    } else {
        // The video frame is asked for at twice the thumbnail side, then cropped and scaled down;
        // a video with no decodable frame gets the dark placeholder.
        t = squareThumbnail(videoFrame(*this, 2 * kThumbnailPixels));
        if (!t) t = placeholderThumbnail(0xFF333333);
    }
    thumbnail_ = t;
    return t;
}

Image PhotoAsset::fullScreenImage() const {
    return fitWithinScreen(type_ == AssetType::Photo ? Image::fromFile(path_) : videoFrame(*this, kScreenLongSide));
}

Image PhotoAsset::fullResolutionImage() const {
    Image img = type_ == AssetType::Photo ? Image::fromFile(path_) : videoFrame(*this);
    // Scale 1, so the image's size in points equals its pixels.
    return img ? img.withScale(1.0) : img;
}

// ---- PhotoAlbum ---------------------------------------------------------------

PhotoAlbum::PhotoAlbum(std::string name, AssetsGroupType type, std::string path, std::vector<PhotoAssetPtr> all)
    : name_(std::move(name)), type_(type), path_(std::move(path)), all_(std::move(all)) {}

std::int64_t PhotoAlbum::numberOfAssets() const {
    // Counts with the album's current filter_.
    return std::count_if(all_.begin(), all_.end(), [&](const PhotoAssetPtr& a) { return passes(filter_, *a); });
}

Image PhotoAlbum::posterImage() const {
    // Walks from the end, so the newest matching asset gives the poster when the list is oldest
    // first, as scanAlbum builds it.
    for (auto it = all_.rbegin(); it != all_.rend(); ++it)
        if (passes(filter_, **it)) return (*it)->thumbnail();
    return {};
}

std::vector<PhotoAssetPtr> PhotoAlbum::assets() const {
    std::vector<PhotoAssetPtr> out;
    for (auto& a : all_)
        if (passes(filter_, *a)) out.push_back(a);
    return out;
}

void PhotoAlbum::enumerateAssets(const AssetHandler& handler) const {
    bool stop = false;
    std::size_t index = 0;
    for (auto& a : all_) {
        if (!passes(filter_, *a)) continue;
        // index counts only assets that pass the filter, so it runs 0, 1, 2 without gaps.
        handler(a, index++, stop);
        if (stop) return;
    }
    // After the last asset the handler gets nullptr and npos, unless it set stop.
    handler(nullptr, npos, stop);
}

// ---- PhotoLibrary -------------------------------------------------------------

PhotoLibrary::PhotoLibrary(std::string root) : root_(std::move(root)) {}

std::string PhotoLibrary::defaultRoot() {
    // The PhotoLibraryPath setting wins over the sandbox default.
    auto configured = settings::string("PhotoLibraryPath");
    if (!configured.empty()) return configured;
    return sandbox::join(sandbox::root(), "PhotoLibrary");
}

AuthorizationStatus PhotoLibrary::authorizationStatus() {
    // Compared without regard to case; a missing or unknown value means Authorized.
    auto v = strings::asciiLower(settings::string("PhotoLibraryAuthorization", "authorized"));
    if (v == "denied") return AuthorizationStatus::Denied;
    if (v == "restricted") return AuthorizationStatus::Restricted;
    if (v == "notdetermined") return AuthorizationStatus::NotDetermined;
    return AuthorizationStatus::Authorized;
}

void PhotoLibrary::enumerateGroups(std::uint32_t types, GroupHandler result, FailureHandler failure) const {
    std::string root = this->root();
    // All scanning runs inside this main-queue block, after enumerateGroups has returned.
    dispatch::mainQueue()->async([root, types, result = std::move(result), failure = std::move(failure)] {
        if (auto denied = accessError()) {
            if (failure) failure(*denied);
            return;
        }
        std::vector<PhotoAlbumPtr> groups;
        std::error_code ec;
        fs::path base(root);
        // A missing root is an empty library: result gets only the final nullptr.
        if (fs::exists(base, ec)) {
            // A library folder that is there but cannot be listed is a failure, not
            // an empty library.
            std::vector<fs::path> albums;
            fs::directory_iterator it(base, ec);
            if (ec) {
                if (failure) failure(libraryError(AssetsLibraryDataUnavailableError, "Data unavailable"));
                return;
            }
            for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
                std::error_code dec;
                auto name = it->path().filename().string();
                if (!name.empty() && name[0] != '.' && it->is_directory(dec)) albums.push_back(it->path());
            }
            // The other albums come in path order.
            std::sort(albums.begin(), albums.end());
            for (auto& dir : albums) {
                bool saved = dir.filename() == kSavedPhotosName;
                auto type = saved ? AssetsGroupSavedPhotos : AssetsGroupAlbum;
                // types is a bit mask of group types; a group whose bit is clear is left out
                // before its folder is scanned.
                if (!(types & type)) continue;
                auto g = std::make_shared<PhotoAlbum>(saved ? kSavedPhotosTitle : dir.filename().string(), type,
                                                      dir.string(), scanAlbum(dir));
                // The saved photos go to the front so they are listed first.
                if (saved)
                    groups.insert(groups.begin(), g);
                else
                    groups.push_back(g);
            }
        }
        bool stop = false;
        for (auto& g : groups) {
            result(g, stop);
            if (stop) return;
        }
        // The end-of-list call with nullptr follows unless the handler stopped.
        result(nullptr, stop);
    });
}

void PhotoLibrary::saveImage(const Image& image, SaveCompletion completion) const {
    std::string root = this->root();
    // The checks and the write run on a global queue; the completion is sent back to the main
    // queue.
    dispatch::globalQueue()->async([root, image, completion = std::move(completion)] {
        std::string url;
        std::optional<Error> error;
        if (auto denied = accessError()) {
            error = denied;
        } else if (!image || image.pixelWidth() <= 0 || image.pixelHeight() <= 0) {
            // An empty image, or one with no pixels, is refused as invalid data.
            error = libraryError(AssetsLibraryWriteInvalidDataError, "Invalid data");
        } else {
            Error e;
            // Saved as JPEG at quality 0.9 under the upper-case extension JPG.
            auto path = storeInSavedPhotos(
                root, "JPG", [&](const std::string& tmp) { return image.writeJPEG(tmp, 0.9); }, e);
            if (path.empty())
                error = e;
            else
                url = text::fileUrlFromPath(path);
        }
        dispatch::mainQueue()->async([completion, url, error] {
            if (completion) completion(url, error);
        });
    });
}

bool PhotoLibrary::videoAtPathIsCompatibleWithSavedPhotosAlbum(const std::string& videoPath) {
    std::error_code ec;
    if (!fs::is_regular_file(videoPath, ec)) return false;
    // Compatible means a regular file whose container headers show a video track with a size.
    return probeVideo(videoPath).has_value();
}

void PhotoLibrary::saveVideo(const std::string& videoPath, SaveCompletion completion) const {
    std::string root = this->root();
    dispatch::globalQueue()->async([root, videoPath, completion = std::move(completion)] {
        std::string url;
        std::optional<Error> error;
        if (auto denied = accessError()) {
            error = denied;
        } else if (!videoAtPathIsCompatibleWithSavedPhotosAlbum(videoPath)) {
            error = libraryError(AssetsLibraryWriteIncompatibleDataError, "Incompatible data");
        } else {
            auto ext = extensionOf(videoPath);
            // A known video extension is kept and anything else is saved as MP4; the result is
            // then upper-cased, e.g. "clip.mov" gives "MOV".
            ext = isVideoExtension(ext) ? strings::asciiLower(ext) : "mp4";
            for (auto& c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
            Error e;
            auto path = storeInSavedPhotos(
                root, ext,
                [&](const std::string& tmp) {
                    std::error_code ec;
                    // Copied rather than moved, so the source file stays where it is.
                    return fs::copy_file(videoPath, tmp, fs::copy_options::overwrite_existing, ec) && !ec;
                },
                e);
            if (path.empty())
                error = e;
            else
                url = text::fileUrlFromPath(path);
        }
        dispatch::mainQueue()->async([completion, url, error] {
            if (completion) completion(url, error);
        });
    });
}

PhotoAssetPtr PhotoLibrary::assetForUrl(const std::string& assetUrl) const {
    constexpr std::string_view kScheme = "file://";
    if (assetUrl.compare(0, kScheme.size(), kScheme) != 0) return nullptr;
    auto decoded = text::percentDecode(std::string_view(assetUrl).substr(kScheme.size()));
    // Undecodable escapes and embedded NUL bytes give null.
    if (!decoded || decoded->find('\0') != std::string::npos) return nullptr;
    std::error_code ec;
    // weakly_canonical resolves "." and ".." (and links in the part that exists), so the album
    // check below compares where the path really leads.
    fs::path file = fs::weakly_canonical(*decoded, ec);
    if (ec) return nullptr;
    fs::path base = fs::weakly_canonical(root(), ec);
    if (ec) return nullptr;
    // Only a file directly inside one of the library's albums.
    fs::path album = file.parent_path();
    // The file's folder must be a visible direct child of the root: with root /lib,
    // /lib/Camera/IMG_0001.JPG passes, while /lib/IMG_0001.JPG and /lib/Camera/sub/a.jpg do not.
    if (album.parent_path() != base || album.filename().string().empty() || album.filename().string()[0] == '.')
        return nullptr;
    // The file must still pass the same checks as in an album scan.
    return assetForFile(file);
}

}  // namespace platform::media
