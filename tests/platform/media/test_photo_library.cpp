/*
 * Tests a photo library that treats each folder under a sandbox's PhotoLibrary folder as an album
 * and the readable pictures and clips in it as assets, and that saves new pictures and videos into
 * the saved-photos folder. Listing, saving and failures all reach the caller through handlers that
 * run later on the main dispatch queue. The helpers enumerate, into and wait hide that: they
 * record what the handlers deliver and pump the queue until an end signal, a failure or a
 * completion arrives. Each test gets a fresh TempSandbox, and SetUp creates the library folder in
 * it before any test body runs.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Settings.h"
#include "platform/media/PhotoLibrary.h"
#include "tests/support/TempSandbox.h"

using namespace platform::media;
namespace fs = std::filesystem;

namespace {

// Fills w*h pixels with one colour, with a row stride of w*4 bytes because each pixel is one
// 32-bit word; 40x30 gives 1200 pixels and a stride of 160. The size_t cast widens before
// multiplying, so large sizes do not overflow int.
Image solid(int w, int h, std::uint32_t argb = 0xFF3366CC) {
    std::vector<std::uint32_t> px(std::size_t(w) * h, argb);
    return Image::fromPixels(w, h, px.data(), w * 4);
}

// Opens in binary mode so the bytes land unchanged; an empty string leaves an existing but empty
// file.
void writeBytes(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// Reads through the sandbox layer rather than a plain stream; whether readFile succeeded is not
// checked, so the caller gets whatever it left in the string.
std::string readBytes(const fs::path& p) {
    std::string bytes;
    platform::sandbox::readFile(p.string(), bytes);
    return bytes;
}

// A test-pattern clip made with the ffmpeg command.
void makeVideo(const fs::path& p, double seconds) {
    // The path is wrapped in single quotes so folder names with spaces survive the shell;
    // std::to_string(2.0) puts "2.000000" after -t.
    std::string cmd = "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=25 -t " +
                      std::to_string(seconds) + " -pix_fmt yuv420p -c:v libx264 '" + p.string() + "'";
    // An ASSERT inside a helper only returns from the helper, so the calling test carries on after
    // a failed ffmpeg run.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// Everything one group enumeration delivered: non-null groups, how many null "end" calls came, and
// the error if the failure handler ran.
struct Listing {
    std::vector<PhotoAlbumPtr> groups;
    int ends = 0;
    std::optional<platform::Error> failure;
};

Listing enumerate(const PhotoLibrary& lib, std::uint32_t types = AssetsGroupAll) {
    Listing out;
    lib.enumerateGroups(
        types,
        [&](const PhotoAlbumPtr& g, bool&) {
            // A null group is the end signal, so it is counted rather than stored.
            if (g)
                out.groups.push_back(g);
            else
                ++out.ends;
        },
        [&](const platform::Error& e) { out.failure = e; });
    // Pumps the main queue only until the end or the failure shows up.
    platform::dispatch::runUntil([&] { return out.ends > 0 || out.failure; }, 10);
    // Running whatever is still queued lets a stray second end signal or late group land in the
    // counts, which is what the ends == 1 checks rely on.
    platform::dispatch::drainMain();
    return out;
}

struct SaveResult {
    bool done = false;
    std::string url;
    std::optional<platform::Error> error;
};

// Returns a copy, but every caller ignores it and reads r directly afterwards.
SaveResult wait(SaveResult& r) {
    platform::dispatch::runUntil([&] { return r.done; }, 10);
    return r;
}

// Captures r by reference, so r must still be alive when the completion runs; each test keeps it
// alive by waiting on it before it goes out of scope.
PhotoLibrary::SaveCompletion into(SaveResult& r) {
    return [&r](const std::string& url, const std::optional<platform::Error>& e) {
        r.url = url;
        r.error = e;
        r.done = true;
    };
}

class PhotoLibraryTest : public testing::Test {
protected:
    void SetUp() override {
        root = fs::path(sandbox.path()) / "PhotoLibrary";
        fs::create_directories(root);
    }
    fs::path album(const std::string& name) {
        fs::create_directories(root / name);
        return root / name;
    }
    void addPhoto(const fs::path& dir, const std::string& name, int w = 40, int h = 30) {
        ASSERT_TRUE(solid(w, h).writeJPEG((dir / name).string(), 0.9));
    }

    // Declared before library, so the sandbox is constructed first and destroyed last.
    TempSandbox sandbox;
    fs::path root;
    PhotoLibrary library;  // the configured folder: <sandbox>/PhotoLibrary
};

TEST_F(PhotoLibraryTest, ListsSavedPhotosFirstThenAlbumsByNameAndEndsOnce) {
    addPhoto(album("Zoo"), "a.jpg");
    addPhoto(album("Beach"), "b.jpg");
    addPhoto(album(PhotoLibrary::kSavedPhotosName), "c.jpg");
    // A dot-named folder must not become an album: only the three albums are expected below.
    fs::create_directories(root / ".cache");

    bool calledEarly = false;
    // The empty failure handler is allowed here; the point is only that nothing runs before the
    // queue is pumped.
    library.enumerateGroups(AssetsGroupAll, [&](const PhotoAlbumPtr&, bool&) { calledEarly = true; }, {});
    EXPECT_FALSE(calledEarly) << "handlers run later, on the main queue";
    // Flushes the calls queued by the enumeration above so they cannot run during the next
    // enumerate and disturb its counts.
    platform::dispatch::drainMain();

    auto all = enumerate(library);
    ASSERT_FALSE(all.failure);
    // Exactly one end signal, checked after drainMain ran any leftovers.
    EXPECT_EQ(all.ends, 1);
    ASSERT_EQ(all.groups.size(), 3u);
    // Shown by its name in the app's Chinese locale; the folder keeps its name.
    EXPECT_EQ(all.groups[0]->name(), "相机胶卷");
    EXPECT_EQ(fs::path(all.groups[0]->path()).filename(), "Saved Photos");
    EXPECT_EQ(all.groups[0]->type(), AssetsGroupSavedPhotos);
    // After the saved-photos group, albums come in name order: Beach before Zoo, although Zoo was
    // created first.
    EXPECT_EQ(all.groups[1]->name(), "Beach");
    EXPECT_EQ(all.groups[2]->name(), "Zoo");
    EXPECT_EQ(all.groups[2]->type(), AssetsGroupAlbum);

    // The picker's two passes: saved photos only, then everything else.
    auto saved = enumerate(library, AssetsGroupSavedPhotos);
    ASSERT_EQ(saved.groups.size(), 1u);
    EXPECT_EQ(saved.groups[0]->name(), "相机胶卷");
    auto others = enumerate(library, 47);
    // Saved Photos is left out here, so only Beach and Zoo remain, and the end signal still comes
    // once.
    ASSERT_EQ(others.groups.size(), 2u);
    EXPECT_EQ(others.ends, 1);
}

TEST_F(PhotoLibraryTest, StopEndsGroupEnumerationWithoutTheEndSignal) {
    addPhoto(album("A"), "a.jpg");
    addPhoto(album("B"), "b.jpg");
    int calls = 0;
    library.enumerateGroups(AssetsGroupAll,
                            [&](const PhotoAlbumPtr&, bool& stop) {
                                ++calls;
                                // Asking to stop on the first group means neither the second album
                                // nor the null end call may reach the handler, so exactly one call
                                // is seen.
                                stop = true;
                            },
                            {});
    platform::dispatch::drainMain();
    EXPECT_EQ(calls, 1);
}

TEST_F(PhotoLibraryTest, MissingLibraryFolderIsAnEmptyLibrary) {
    // With no library folder at all, the result is a normal end with no groups rather than a
    // failure.
    fs::remove_all(root);
    auto l = enumerate(library);
    EXPECT_FALSE(l.failure);
    EXPECT_EQ(l.ends, 1);
    EXPECT_TRUE(l.groups.empty());
}

TEST_F(PhotoLibraryTest, RefusedOrUnreadableLibraryEndsInTheFailureHandler) {
    addPhoto(album("A"), "a.jpg");
    struct Case {
        const char* authorization;
        long code;
    };
    for (auto c : {Case{"denied", AssetsLibraryAccessUserDeniedError},
                   Case{"restricted", AssetsLibraryAccessGloballyDeniedError}}) {
        // Each authorization value must change the reported status and send enumeration to the
        // failure handler with its own code, never to the group handler.
        platform::settings::set("PhotoLibraryAuthorization", platform::Value(c.authorization));
        EXPECT_EQ(PhotoLibrary::authorizationStatus(), std::string(c.authorization) == "denied"
                                                           ? AuthorizationStatus::Denied
                                                           : AuthorizationStatus::Restricted);
        auto l = enumerate(library);
        ASSERT_TRUE(l.failure) << c.authorization;
        EXPECT_TRUE(l.failure->is(kAssetsLibraryErrorDomain, c.code));
        EXPECT_EQ(l.ends, 0);
        EXPECT_TRUE(l.groups.empty());
    }
    // Removed here so the not-a-folder check below fails because of the listing and not because
    // access is refused.
    platform::settings::unset("PhotoLibraryAuthorization");
    EXPECT_EQ(PhotoLibrary::authorizationStatus(), AuthorizationStatus::Authorized);

    // A library "folder" that cannot be listed fails too, rather than looking empty.
    PhotoLibrary notAFolder((fs::path(sandbox.path()) / "file").string());
    writeBytes(fs::path(sandbox.path()) / "file", "x");
    auto l = enumerate(notAFolder);
    ASSERT_TRUE(l.failure);
    EXPECT_EQ(l.ends, 0);
}

TEST_F(PhotoLibraryTest, UnreadableFilesAreNotAssets) {
    auto dir = album("Mixed");
    addPhoto(dir, "good.jpg");
    ASSERT_TRUE(solid(20, 20).writePNG((dir / "good.png").string()));
    auto jpeg = readBytes(dir / "good.jpg");
    // Half of a valid JPEG, so the header reads but the picture does not.
    writeBytes(dir / "truncated.jpg", jpeg.substr(0, jpeg.size() / 2));
    auto png = readBytes(dir / "good.png");
    // Drops the last 12 bytes, the size of PNG's closing IEND chunk, so the file ends early.
    writeBytes(dir / "truncated.png", png.substr(0, png.size() - 12));
    writeBytes(dir / "empty.jpg", "");
    writeBytes(dir / "text.jpg", "not a picture at all, just some words in a file");
    writeBytes(dir / "corrupt.mp4", std::string(4096, '\x5a'));
    writeBytes(dir / "notes.txt", "hello");
    // A valid picture, but a dot-named file is not expected among the assets.
    addPhoto(dir, ".hidden.jpg");

    auto l = enumerate(library);
    ASSERT_EQ(l.groups.size(), 1u);
    auto assets = l.groups[0]->assets();
    std::vector<std::string> names;
    for (auto& a : assets) names.push_back(a->filename());
    // Sorted because only the set of names matters in this test, not the album's order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"good.jpg", "good.png"}));
    // The count must agree with the listing, so skipped files are not counted either.
    EXPECT_EQ(l.groups[0]->numberOfAssets(), 2);
}

TEST_F(PhotoLibraryTest, AssetsCarryTypeDurationAndPictures) {
    auto dir = album(PhotoLibrary::kSavedPhotosName);
    addPhoto(dir, "IMG_0001.JPG", 400, 300);
    makeVideo(dir / "IMG_0002.MP4", 2.0);
    makeVideo(dir / "IMG_0003.MP4", 0.4);
    ASSERT_TRUE(solid(2000, 1000).writeJPEG((dir / "IMG_0004.JPG").string(), 0.8));

    auto l = enumerate(library);
    ASSERT_EQ(l.groups.size(), 1u);
    auto assets = l.groups[0]->assets();
    // The checks below rely on assets coming in file name order, IMG_0001 to IMG_0004.
    ASSERT_EQ(assets.size(), 4u);

    auto& photo = assets[0];
    EXPECT_EQ(photo->type(), AssetType::Photo);
    EXPECT_EQ(photo->duration(), 0.0);
    EXPECT_EQ(photo->pixelWidth(), 400);
    EXPECT_EQ(photo->pixelHeight(), 300);
    Image thumb = photo->thumbnail();
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb.pixelWidth(), PhotoAsset::kThumbnailPixels);
    EXPECT_EQ(thumb.pixelHeight(), PhotoAsset::kThumbnailPixels);
    // Compared as the same image on a second call.
    EXPECT_TRUE(thumb == photo->thumbnail()) << "made once and kept";
    EXPECT_EQ(photo->fullScreenImage().pixelWidth(), 400) << "never enlarged";
    EXPECT_EQ(photo->url().rfind("file://", 0), 0u);
    // The space in "Saved Photos" is percent-encoded in the URL.
    EXPECT_NE(photo->url().find("Saved%20Photos/IMG_0001.JPG"), std::string::npos);

    auto& clip = assets[1];
    EXPECT_TRUE(clip->isVideo());
    EXPECT_NEAR(clip->duration(), 2.0, 0.1);
    EXPECT_EQ(clip->pixelWidth(), 160);
    EXPECT_EQ(clip->pixelHeight(), 120);
    ASSERT_TRUE(clip->thumbnail());
    EXPECT_EQ(clip->thumbnail().pixelWidth(), PhotoAsset::kThumbnailPixels);
    EXPECT_NE(clip->thumbnail().pixel(75, 75), 0xFF333333u) << "the first frame, not the placeholder";
    EXPECT_EQ(clip->fullScreenImage().pixelWidth(), 160);

    EXPECT_TRUE(assets[2]->isVideo());
    EXPECT_GT(assets[2]->duration(), 0.0);
    // The 0.4 s clip must report a real duration between zero and one second.
    EXPECT_LT(assets[2]->duration(), 1.0);

    Image big = assets[3]->fullScreenImage();
    // The 2000x1000 picture is shrunk with its shape kept: 1000 * 1136 / 2000 = 568.
    EXPECT_EQ(big.pixelWidth(), 1136);
    EXPECT_EQ(big.pixelHeight(), 568);

    // Filters: counted and listed alike; the poster is the newest admitted asset.
    auto group = l.groups[0];
    group->setAssetsFilter(AssetsFilter::AllPhotos);
    // Photos are IMG_0001 and IMG_0004; the poster is the thumbnail of IMG_0004, the last of them.
    EXPECT_EQ(group->numberOfAssets(), 2);
    EXPECT_TRUE(group->posterImage() == assets[3]->thumbnail());
    group->setAssetsFilter(AssetsFilter::AllVideos);
    // Videos are IMG_0002 and IMG_0003, so the poster comes from IMG_0003.
    EXPECT_EQ(group->numberOfAssets(), 2);
    EXPECT_TRUE(group->posterImage() == assets[2]->thumbnail());
}

TEST_F(PhotoLibraryTest, AssetEnumerationEndsWithItsSignalUnlessStopped) {
    auto dir = album("A");
    for (int i = 0; i < 3; ++i) addPhoto(dir, "p" + std::to_string(i) + ".jpg");
    auto l = enumerate(library);
    ASSERT_EQ(l.groups.size(), 1u);

    std::vector<std::size_t> indexes;
    int ends = 0;
    l.groups[0]->enumerateAssets([&](const PhotoAssetPtr& a, std::size_t i, bool&) {
        if (a)
            indexes.push_back(i);
        else {
            // The end call passes npos as its index instead of a position.
            EXPECT_EQ(i, PhotoAlbum::npos);
            ++ends;
        }
    });
    EXPECT_EQ(indexes, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(ends, 1);

    int calls = 0;
    l.groups[0]->enumerateAssets([&](const PhotoAssetPtr&, std::size_t, bool& stop) {
        ++calls;
        stop = true;
    });
    // Stopping on the first asset also suppresses the end call, so only one call is counted.
    EXPECT_EQ(calls, 1);

    // An album with nothing under the filter still ends.
    l.groups[0]->setAssetsFilter(AssetsFilter::AllVideos);
    ends = 0;
    // Any asset adds 100, so a total of exactly 1 means one end call and no assets; one stray
    // asset would give 101.
    l.groups[0]->enumerateAssets([&](const PhotoAssetPtr& a, std::size_t, bool&) { ends += a ? 100 : 1; });
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(l.groups[0]->posterImage());
}

TEST_F(PhotoLibraryTest, SavesPicturesAndVideosIntoSavedPhotos) {
    SaveResult first, second;
    // Each save is awaited before the next one starts, so the numbering below is deterministic.
    library.saveImage(solid(64, 48), into(first));
    wait(first);
    library.saveImage(solid(64, 48), into(second));
    wait(second);
    ASSERT_TRUE(first.done && second.done);
    ASSERT_FALSE(first.error);
    ASSERT_FALSE(second.error);
    // Saved pictures are numbered in order, starting from IMG_0001.JPG.
    EXPECT_TRUE(fs::exists(root / "Saved Photos" / "IMG_0001.JPG"));
    EXPECT_TRUE(fs::exists(root / "Saved Photos" / "IMG_0002.JPG"));
    auto asset = library.assetForUrl(second.url);
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->filename(), "IMG_0002.JPG");
    EXPECT_EQ(asset->pixelWidth(), 64);

    fs::path clip = fs::path(sandbox.path()) / "clip.mp4";
    makeVideo(clip, 1.0);
    SaveResult video;
    library.saveVideo(clip.string(), into(video));
    wait(video);
    ASSERT_FALSE(video.error);
    auto saved = library.assetForUrl(video.url);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->isVideo());
    // Videos share the numbering with pictures, so after two pictures the clip becomes
    // IMG_0003.MP4.
    EXPECT_EQ(saved->filename(), "IMG_0003.MP4");
    // The stored clip is a byte-for-byte copy of the caller's file.
    EXPECT_EQ(readBytes(saved->path()), readBytes(clip));
    EXPECT_TRUE(fs::exists(clip)) << "the caller's file stays";

    auto l = enumerate(library);
    ASSERT_EQ(l.groups.size(), 1u);
    // Saving created the Saved Photos folder, which is the only group and holds all three items.
    EXPECT_EQ(l.groups[0]->numberOfAssets(), 3);
}

TEST_F(PhotoLibraryTest, SavingFailsWithItsErrorCodes) {
    fs::path corrupt = fs::path(sandbox.path()) / "broken.mp4";
    writeBytes(corrupt, std::string(1000, '\x01'));
    struct Case {
        const char* what;
        std::function<void(SaveResult&)> save;
        long code;
    };
    std::vector<Case> cases = {
        {"null image", [&](SaveResult& r) { library.saveImage(Image{}, into(r)); }, AssetsLibraryWriteInvalidDataError},
        {"corrupt video", [&](SaveResult& r) { library.saveVideo(corrupt.string(), into(r)); },
         AssetsLibraryWriteIncompatibleDataError},
        {"missing video", [&](SaveResult& r) { library.saveVideo("/nonexistent/v.mp4", into(r)); },
         AssetsLibraryWriteIncompatibleDataError},
    };
    for (auto& c : cases) {
        SaveResult r;
        c.save(r);
        wait(r);
        ASSERT_TRUE(r.done) << c.what;
        ASSERT_TRUE(r.error) << c.what;
        EXPECT_EQ(r.error->code, c.code) << c.what;
        // A failed save reports no URL.
        EXPECT_TRUE(r.url.empty());
    }
    platform::settings::set("PhotoLibraryAuthorization", platform::Value("denied"));
    SaveResult r;
    library.saveImage(solid(8, 8), into(r));
    wait(r);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, AssetsLibraryAccessUserDeniedError);
    // When access is denied, nothing is written to disk.
    EXPECT_FALSE(fs::exists(root / "Saved Photos" / "IMG_0001.JPG"));
}

TEST_F(PhotoLibraryTest, AssetUrlsOutsideTheLibraryFindNothing) {
    addPhoto(album("A"), "a.jpg");
    // One picture outside the library folder, and one loose in the library root but in no album.
    addPhoto(fs::path(sandbox.path()), "outside.jpg");
    addPhoto(root, "loose.jpg");
    auto inside = library.assetForUrl("file://" + (root / "A" / "a.jpg").string());
    ASSERT_TRUE(inside);
    // Names with spaces, "%" and non-ASCII survive the URL round trip.
    addPhoto(album("我的 相册"), "100%25 #1.jpg");
    // The raw %25 in this URL decodes to "%", naming "100% #1.jpg", which does not exist.
    auto odd = library.assetForUrl("file://" + (root / "我的 相册" / "100%25 #1.jpg").string());
    EXPECT_FALSE(odd) << "a raw URL with a literal %25 means %, which names another file";
    for (auto& g : enumerate(library).groups)
        for (auto& a : g->assets()) {
            // URLs the library produces itself must map back to the same file, including the name
            // with spaces, "%" and non-ASCII characters.
            auto back = library.assetForUrl(a->url());
            ASSERT_TRUE(back) << a->url();
            EXPECT_EQ(back->path(), a->path());
        }
    for (std::string url : {"file://" + (fs::path(sandbox.path()) / "outside.jpg").string(),
                            "file://" + (root / "A" / ".." / ".." / "outside.jpg").string(),
                            "file://" + (root / "A" / "%2E%2E" / "%2E%2E" / "outside.jpg").string(),
                            "file://" + (root / "loose.jpg").string(), std::string("http://example.com/a.jpg"),
                            std::string("/etc/passwd"), std::string("file:///etc/passwd")}) {
        // Each one is refused: a path outside the library, ".." steps written plainly or
        // percent-encoded, a loose file in the library root, another scheme, a bare path, and a
        // system file.
        EXPECT_FALSE(library.assetForUrl(url)) << url;
    }
}

}  // namespace
