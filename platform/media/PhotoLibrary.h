#pragma once
// The photo library, kept in a folder: setting "PhotoLibraryPath" (environment
// SCHOOL_PHOTO_LIBRARY_PATH), by default "PhotoLibrary" beside Documents in the
// sandbox. Each sub-folder is an album; the sub-folder "Saved Photos" is the saved
// photos album, always listed first, created by the first save and shown by its
// name in the app's Chinese locale ("相机胶卷"). Pictures are JPEG or PNG files,
// videos MP4/MOV/M4V files. Hidden files, files of another kind
// and files that are not readable as what their name says are not part of the
// library (so a broken file never shows as an empty thumbnail).
//
// Access: the setting "PhotoLibraryAuthorization" ("denied", "restricted",
// "notDetermined"; anything else is authorized). Without access, enumeration ends
// in the failure handler and saving completes with an error.
//
// Threads: group enumeration is asynchronous and calls its handlers on the main
// queue; enumerating the assets of an album is synchronous.
// Save completions arrive on the main queue.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/media/Image.h"

namespace platform::media {

inline constexpr const char* kAssetsLibraryErrorDomain = "ALAssetsLibraryErrorDomain";
enum AssetsLibraryErrorCode : long {
    AssetsLibraryUnknownError = -1,
    AssetsLibraryWriteFailedError = -3300,
    AssetsLibraryWriteInvalidDataError = -3302,
    AssetsLibraryWriteIncompatibleDataError = -3303,
    AssetsLibraryDataUnavailableError = -3310,
    AssetsLibraryAccessUserDeniedError = -3311,
    AssetsLibraryAccessGloballyDeniedError = -3312,
};

enum class AuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

// Group type bits as the platform numbers them.
enum AssetsGroupType : std::uint32_t {
    AssetsGroupLibrary = 1,
    AssetsGroupAlbum = 2,
    AssetsGroupEvent = 4,
    AssetsGroupFaces = 8,
    AssetsGroupSavedPhotos = 16,
    AssetsGroupPhotoStream = 32,
    AssetsGroupAll = 0xFFFFFFFFu,
};

enum class AssetType { Photo, Video };

enum class AssetsFilter { AllAssets, AllPhotos, AllVideos };

class PhotoAsset {
public:
    AssetType type() const { return type_; }
    bool isVideo() const { return type_ == AssetType::Video; }
    // Seconds for a video; 0 for a photo.
    double duration() const { return duration_; }
    // The file itself, and a file URL of it ("file:///...", percent-encoded).
    const std::string& path() const { return path_; }
    std::string url() const;
    std::string filename() const;
    // Pixels as shown (a picture: after its EXIF orientation; a video: its natural
    // size); 0 when unknown. A picture is read on first ask.
    int pixelWidth() const;
    int pixelHeight() const;

    // A square crop of kThumbnailPixels at scale 1; a video without a readable
    // frame gives a dark placeholder; a picture that fails to decode the null image.
    // Made once and kept.
    Image thumbnail() const;
    // Fits within the screen in pixels (640x1136, either way round); never enlarged.
    Image fullScreenImage() const;
    // The whole picture (a video: its first frame).
    Image fullResolutionImage() const;

    static constexpr int kThumbnailPixels = 150;

    // Made by the library's scan; a picture's size of 0 is read when asked.
    PhotoAsset(std::string path, AssetType type, double duration, int pixelWidth = 0, int pixelHeight = 0);

private:
    void loadSize() const;

    std::string path_;
    AssetType type_;
    double duration_;
    mutable int pixelWidth_;
    mutable int pixelHeight_;
    mutable std::optional<Image> thumbnail_;
};
using PhotoAssetPtr = std::shared_ptr<PhotoAsset>;

// One album (an assets group).
class PhotoAlbum {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    const std::string& name() const { return name_; }
    AssetsGroupType type() const { return type_; }
    const std::string& path() const { return path_; }

    void setAssetsFilter(AssetsFilter f) { filter_ = f; }
    AssetsFilter assetsFilter() const { return filter_; }
    // Assets under the filter.
    std::int64_t numberOfAssets() const;
    // The thumbnail of the newest asset under the filter; null when there is none.
    Image posterImage() const;

    // Calls the handler with each asset under the filter, oldest first, then once
    // with nullptr and npos (the end), unless the handler set stop. Synchronous.
    using AssetHandler = std::function<void(const PhotoAssetPtr& asset, std::size_t index, bool& stop)>;
    void enumerateAssets(const AssetHandler& handler) const;
    // The assets under the filter, oldest first.
    std::vector<PhotoAssetPtr> assets() const;

    PhotoAlbum(std::string name, AssetsGroupType type, std::string path, std::vector<PhotoAssetPtr> all);

private:
    std::string name_;
    AssetsGroupType type_;
    std::string path_;
    std::vector<PhotoAssetPtr> all_;
    AssetsFilter filter_ = AssetsFilter::AllAssets;
};
using PhotoAlbumPtr = std::shared_ptr<PhotoAlbum>;

class PhotoLibrary {
public:
    // The saved photos album's folder, and the album's name as the app shows it.
    static constexpr const char* kSavedPhotosName = "Saved Photos";
    static constexpr const char* kSavedPhotosTitle = "相机胶卷";

    // root empty: the configured folder, read again at each call (so one shared
    // library follows the settings).
    explicit PhotoLibrary(std::string root = "");
    std::string root() const { return root_.empty() ? defaultRoot() : root_; }
    // The configured folder.
    static std::string defaultRoot();

    static AuthorizationStatus authorizationStatus();

    // Lists the albums of the given type bits (saved photos first, then the other
    // albums by name), each through the result handler, then calls it once with
    // nullptr (the end), unless it set stop. Without access, or when the folder
    // cannot be read, the failure handler gets the error instead. Handlers run on
    // the main queue, later.
    using GroupHandler = std::function<void(const PhotoAlbumPtr& group, bool& stop)>;
    using FailureHandler = std::function<void(const Error& error)>;
    void enumerateGroups(std::uint32_t types, GroupHandler result, FailureHandler failure) const;

    // Saves into the saved photos album under a new name. The completion gets the
    // new asset's file URL, or an empty URL and the error.
    using SaveCompletion = std::function<void(const std::string& assetUrl, const std::optional<Error>& error)>;
    void saveImage(const Image& image, SaveCompletion completion) const;
    // Copies the video file (which stays where it is); a file that is not a
    // readable video completes with AssetsLibraryWriteIncompatibleDataError.
    void saveVideo(const std::string& videoPath, SaveCompletion completion) const;
    static bool videoAtPathIsCompatibleWithSavedPhotosAlbum(const std::string& videoPath);

    // Finds an asset by the URL a save gave (only inside this library); nullptr
    // when there is none.
    PhotoAssetPtr assetForUrl(const std::string& assetUrl) const;

private:
    std::string root_;
};

}  // namespace platform::media
