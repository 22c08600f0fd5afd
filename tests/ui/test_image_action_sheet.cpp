// The image and video source sheet, the camera stand-in it opens and the HD
// recorder: buttons per type, what each flow delivers, the video description from
// real files (all four rotations), and the failures that must end in a message.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Settings.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "tests/platform/media/test_video_support.h"
#include "tests/support/ScreenFixture.h"
#include "tests/support/TempSandbox.h"
#include "ui/ImageActionSheet.h"
#include "ui/VideoInfo.h"

using platform::media::Image;
using platform::ui::ImagePickerController;
using platform::ui::ImagePickerMediaInfo;
using platform::ui::ImagePickerSourceType;
using ui::ImageActionSheet;
using ui::ImageActionSheetVideoInfo;

namespace {

// A screen that receives the sheet's results.
class Receiver : public platform::ui::ViewController, public ui::ImageActionSheetDelegate {
public:
    // Each call appends one list, so pictures.size() counts deliveries and each inner size counts
    // the images in one delivery.
    void didSelectedImagesCallback(const std::vector<Image>& images) override { pictures.push_back(images); }
    void didRecordVideoCallback(const ImageActionSheetVideoInfo& info) override { videos.push_back(info); }
    std::vector<std::vector<Image>> pictures;
    std::vector<ImageActionSheetVideoInfo> videos;
};

// Fixtures made on first use, once per program: making them takes a moment.
class Clips {
public:
    // A function-local static is built on first call with thread-safe initialisation, and its
    // temporary directory lives until the program exits.
    static Clips& get() {
        static Clips c;
        return c;
    }
    // The name carries the degrees, e.g. r90.mp4, for a 2 s clip with that rotation.
    std::string rotated(int degrees) { return make("r" + std::to_string(degrees) + ".mp4", 2, degrees); }
    // At 0.5 s this clip is shorter than the 1 s at which the thumbnail is taken.
    std::string shortClip() { return make("short.mp4", 0.5, 0); }
    std::string corrupt() {
        const std::string path = dir / "corrupt.mp4";
        // A file type box, then noise: nothing in it can be read.
        if (!std::filesystem::exists(path))
            videotest::writeAll(path, std::string("\0\0\0\x18"
                                                  "ftypmp42",
                                                  12) +
                                          std::string(4000, '\x5a'));
        return path;
    }
    // Failure sticks: once any clip fails, ok stays false, so a later ASSERT_TRUE(clips.ok)
    // catches it.
    bool ok = true;  // every clip asked for so far was made

private:
    std::string make(const std::string& name, double seconds, int rotation) {
        const std::string path = dir / name;
        if (!std::filesystem::exists(path))
            ok = videotest::makeClip(path, {.seconds = seconds, .rotation = rotation}) && ok;
        return path;
    }
    videotest::TempDir dir;
};

bool isPortrait(const Image& i) { return i.size().height > i.size().width; }

TEST(VideoFileInfo, RotatedFixturesGiveTheirDegreesAndATurnedThumbnail) {
    auto& clips = Clips::get();
    // Quarter turns must give a portrait thumbnail and 0 or 180 must not, so the thumbnail follows
    // the stored rotation.
    for (int degrees : {0, 90, 180, 270}) {
        SCOPED_TRACE(degrees);
        ImageActionSheetVideoInfo info;
        ImageActionSheet::getInfoFromVideoFileWithPath(clips.rotated(degrees), info);
        // Checked after the clip is requested, because making it happens inside that request and
        // can fail.
        ASSERT_TRUE(clips.ok);
        EXPECT_EQ(info.rotationDegress, static_cast<unsigned long>(degrees));
        EXPECT_NEAR(info.videoDuration, 2.0, 0.1);
        ASSERT_TRUE(info.thumbImage);
        EXPECT_EQ(isPortrait(*info.thumbImage), degrees == 90 || degrees == 270);
    }
}

TEST(VideoFileInfo, ShortAndBrokenFilesEndInTheFallback) {
    auto& clips = Clips::get();
    ImageActionSheetVideoInfo info;
    // Shorter than the 1 s the thumbnail is taken at: the last frame stands in.
    ImageActionSheet::getInfoFromVideoFileWithUrl(ui::fileUrlForPath(clips.shortClip()), info);
    EXPECT_NEAR(info.videoDuration, 0.5, 0.1);
    EXPECT_TRUE(info.thumbImage);

    // A corrupt file and a missing path. broken starts with a 2x2 thumbnail so the test proves
    // failure clears old values rather than leaving them.
    for (const std::string& bad : {clips.corrupt(), std::string("/no/such/file.mp4")}) {
        ImageActionSheetVideoInfo broken;
        broken.thumbImage = Image::blank(2, 2);
        ImageActionSheet::getInfoFromVideoFileWithPath(bad, broken);
        EXPECT_EQ(broken.videoDuration, 0);
        EXPECT_FALSE(broken.thumbImage);
        EXPECT_EQ(broken.rotationDegress, 0u);
    }
}

class ImageActionSheetTest : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        platform::settings::set("CameraRealTime", false);
        receiver = std::make_shared<Receiver>();
        window->setRootViewController(receiver);
        driver->settle();
    }
    void TearDown() override {
        // Dismissing without animation means the next test starts with nothing presented.
        if (receiver->presentedViewController()) receiver->dismissViewControllerAnimated(false);
        ScreenFixture::TearDown();
    }
    std::shared_ptr<ImageActionSheet> sheet(std::int64_t type) {
        // No title, the receiver as delegate, and the given type.
        auto s = ImageActionSheet::initWithTitle(std::nullopt, receiver, type);
        return s;
    }
    std::vector<std::string> titles(const ImageActionSheet& s) {
        std::vector<std::string> out;
        for (long i = 0; i < s.numberOfButtons(); ++i) out.push_back(s.buttonTitleAtIndex(i));
        return out;
    }
    // Shows the sheet, taps the button, lets the presentation happen.
    void choose(const std::shared_ptr<ImageActionSheet>& s, const std::string& title) {
        // One second after showing lets the sheet appear before its button is looked up.
        s->showActionSheet();
        driver->advance(1);
        auto button = driver->findByText(title);
        // The failure message names the missing title.
        ASSERT_TRUE(button) << title;
        driver->tap(*button);
        // One more second lets the tapped button's presentation complete.
        driver->advance(1);
    }
    template <class T>
    std::shared_ptr<T> presented() {
        // This is null when nothing is presented or the presented controller is of another type,
        // and the tests assert on that.
        return std::dynamic_pointer_cast<T>(receiver->presentedViewController());
    }
    // Runs dispatch until pred holds or the limit of 60 passes, and returns whether pred became
    // true.
    bool waitFor(const std::function<bool()>& pred) { return platform::dispatch::runUntil(pred, 60); }

    TempSandbox sandbox;
    std::shared_ptr<Receiver> receiver;
};

TEST_F(ImageActionSheetTest, ButtonsFollowTheType) {
    using V = std::vector<std::string>;
    // Types 0 and 1 offer only photo buttons; types 2 and 3 add HD and normal recording.
    EXPECT_EQ(titles(*sheet(0)), (V{"拍照", "从相册选择", "取消"}));
    EXPECT_EQ(titles(*sheet(1)), (V{"拍照", "从相册选择", "取消"}));
    EXPECT_EQ(titles(*sheet(2)), (V{"高清拍摄", "普通拍摄", "从相册选择", "取消"}));
    EXPECT_EQ(titles(*sheet(3)), (V{"高清拍摄", "普通拍摄", "从相册选择", "取消"}));
    auto s = sheet(1);
    EXPECT_EQ(s->viewController(), receiver);
    // The progress HUD is attached to the receiver's view as soon as the sheet is made.
    ASSERT_TRUE(s->progressHud());
    EXPECT_EQ(s->progressHud()->superview(), receiver->view());
}

TEST_F(ImageActionSheetTest, CameraPickerOffersWhatTheTypeAllows) {
    struct Case {
        std::int64_t type;
        const char* button;
        std::vector<std::string> mediaTypes;
        bool editing;
        double maximum;
    };
    // Only type 0 allows editing, and only type 3 offers movies, with a 30 maximum. The others
    // keep 600.
    const Case cases[] = {
        {0, "拍照", {platform::ui::kUTTypeImage}, true, 600},
        {1, "拍照", {platform::ui::kUTTypeImage}, false, 600},
        {2, "普通拍摄", {platform::ui::kUTTypeImage}, false, 600},
        {3, "普通拍摄", {platform::ui::kUTTypeImage, platform::ui::kUTTypeMovie}, false, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto s = sheet(c.type);
        choose(s, c.button);
        auto picker = presented<ImagePickerController>();
        ASSERT_TRUE(picker);
        EXPECT_EQ(picker->sourceType(), ImagePickerSourceType::Camera);
        EXPECT_EQ(picker->mediaTypes(), c.mediaTypes);
        EXPECT_EQ(picker->allowsEditing(), c.editing);
        EXPECT_EQ(picker->videoMaximumDuration(), c.maximum);
        // Cancelling dismisses the picker, leaves the status bar light, and delivers nothing.
        picker->cancel();
        driver->advance(1);
        EXPECT_FALSE(receiver->presentedViewController());
        EXPECT_EQ(platform::ui::Application::shared().statusBarStyle(), platform::ui::StatusBarStyle::LightContent);
        EXPECT_TRUE(receiver->pictures.empty());
    }
}

TEST_F(ImageActionSheetTest, MissingCameraShowsAMessageInsteadOfAPicker) {
    // With this setting off, the platform reports no camera and no media types for it.
    platform::settings::set("CameraAvailable", false);
    EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::Camera));
    EXPECT_TRUE(ImagePickerController::availableMediaTypesForSourceType(ImagePickerSourceType::Camera).empty());
    auto s = sheet(3);
    choose(s, "普通拍摄");
    EXPECT_FALSE(receiver->presentedViewController());
    EXPECT_TRUE(driver->findByText(ImagePickerController::kCameraUnavailableMessage));

    // Opened directly, the picker says so too and can still be cancelled.
    auto picker = ImagePickerController::create();
    picker->setSourceType(ImagePickerSourceType::Camera);
    picker->view();
    ASSERT_TRUE(picker->messageLabel());
    EXPECT_EQ(picker->messageLabel()->text(), ImagePickerController::kCameraUnavailableMessage);
    // takePicture has no result to check here. startVideoCapture reports false when there is no
    // camera.
    picker->takePicture();
    EXPECT_FALSE(picker->startVideoCapture());
}

TEST_F(ImageActionSheetTest, TypeZeroDeliversTheEditedPictureOthersTheOriginal) {
    const Image original = Image::blank(40, 30), edited = Image::blank(30, 30);
    // Type 0 must receive the edited image; types 1 and 2 receive the original.
    for (std::int64_t type : {0, 1, 2}) {
        receiver->pictures.clear();
        auto s = sheet(type);
        ImagePickerController picker;
        // The fields are media type, original image, edited image and an empty URL.
        ImagePickerMediaInfo info{platform::ui::kUTTypeImage, original, edited, ""};
        s->imagePickerControllerDidFinishPickingMediaWithInfo(picker, info);
        ASSERT_EQ(receiver->pictures.size(), 1u);
        ASSERT_EQ(receiver->pictures[0].size(), 1u);
        EXPECT_EQ(receiver->pictures[0][0], type == 0 ? edited : original) << type;
    }
    // Any other media type is ignored.
    receiver->pictures.clear();
    ImagePickerController picker;
    // "public.audio" is neither image nor movie, so neither list may grow.
    sheet(1)->imagePickerControllerDidFinishPickingMediaWithInfo(picker, {"public.audio", {}, {}, ""});
    EXPECT_TRUE(receiver->pictures.empty());
    EXPECT_TRUE(receiver->videos.empty());
}

TEST_F(ImageActionSheetTest, CameraStandInTakesPicturesAndShortMoviesIntoFilesOfTheirOwn) {
    struct Sink : platform::ui::ImagePickerControllerDelegate {
        void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController&,
                                                                const ImagePickerMediaInfo& i) override {
            infos.push_back(i);
        }
        std::vector<ImagePickerMediaInfo> infos;
    };
    auto sink = std::make_shared<Sink>();
    auto picker = ImagePickerController::create();
    picker->setSourceType(ImagePickerSourceType::Camera);
    // Both media types, with editing on and a 1 s maximum so recordings end quickly.
    picker->setMediaTypes({platform::ui::kUTTypeImage, platform::ui::kUTTypeMovie});
    picker->setAllowsEditing(true);
    picker->setVideoMaximumDuration(1);
    picker->setDelegate(sink);
    picker->view();

    // The picture is delivered at once, and editing makes the edited image square.
    picker->takePicture();
    ASSERT_EQ(sink->infos.size(), 1u);
    EXPECT_EQ(sink->infos[0].mediaType, platform::ui::kUTTypeImage);
    ASSERT_FALSE(sink->infos[0].originalImage.isNull());
    EXPECT_EQ(sink->infos[0].editedImage.size().width, sink->infos[0].editedImage.size().height);

    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(picker->startVideoCapture());
        // The picture came first, so the infos count reaches 2 after the first recording and 3
        // after the second.
        ASSERT_TRUE(waitFor([&] { return sink->infos.size() == std::size_t(2 + i); }));
    }
    const std::string first = ui::pathForFileUrl(sink->infos[1].mediaURL);
    const std::string second = ui::pathForFileUrl(sink->infos[2].mediaURL);
    // Separate files, so the second recording does not overwrite the first.
    EXPECT_NE(first, second);
    for (const auto& path : {first, second}) {
        auto p = videotest::probe(path);
        EXPECT_EQ(p["stream0.codec_name"], "h264") << path;
        // An empty duration is read as 0, so stod never throws and the NEAR check fails instead.
        EXPECT_NEAR(std::stod(p["format.duration"].empty() ? "0" : p["format.duration"]), 1.0, 0.25);
    }
}

TEST_F(ImageActionSheetTest, LibraryStandInOffersOnlyTheWantedKinds) {
    auto& clips = Clips::get();
    // The album lives under the photo library's default root, inside the sandbox.
    const std::string album = platform::sandbox::join(platform::media::PhotoLibrary::defaultRoot(), "Saved Photos");
    platform::sandbox::createDirectories(album);
    Image::blank(40, 20).writePNG(album + "/a.png");
    std::filesystem::copy_file(clips.shortClip(), album + "/b.mp4");

    struct Sink : platform::ui::ImagePickerControllerDelegate {
        void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController&,
                                                                const ImagePickerMediaInfo& i) override {
            infos.push_back(i);
        }
        std::vector<ImagePickerMediaInfo> infos;
    };
    auto sink = std::make_shared<Sink>();
    // Default media types offer only the PNG; adding movies offers both assets.
    for (bool movies : {false, true}) {
        auto picker = ImagePickerController::create();
        picker->setSourceType(ImagePickerSourceType::PhotoLibrary);
        if (movies) picker->setMediaTypes({platform::ui::kUTTypeImage, platform::ui::kUTTypeMovie});
        picker->setDelegate(sink);
        picker->view();
        const std::size_t want = movies ? 2 : 1;
        // Assets are listed asynchronously, hence the wait.
        ASSERT_TRUE(waitFor([&] { return picker->offeredAssets().size() == want; }));
        for (const auto& asset : picker->offeredAssets()) {
            sink->infos.clear();
            picker->pickAsset(*asset);
            ASSERT_EQ(sink->infos.size(), 1u);
            if (asset->isVideo()) {
                EXPECT_EQ(sink->infos[0].mediaType, platform::ui::kUTTypeMovie);
                // A picked album video is handed over by its own album path.
                EXPECT_EQ(ui::pathForFileUrl(sink->infos[0].mediaURL), album + "/b.mp4");
            } else {
                EXPECT_EQ(sink->infos[0].mediaType, platform::ui::kUTTypeImage);
                // A width of 40 identifies a.png.
                EXPECT_EQ(sink->infos[0].originalImage.size().width, 40);
            }
        }
    }
}

TEST_F(ImageActionSheetTest, VideoFromTheCameraIsDeliveredAsRecorded) {
    auto& clips = Clips::get();
    auto s = sheet(3);
    ImagePickerController picker;
    s->imagePickerControllerDidFinishPickingMediaWithInfo(
        picker, {platform::ui::kUTTypeMovie, {}, {}, ui::fileUrlForPath(clips.rotated(90))});
    ASSERT_EQ(receiver->videos.size(), 1u);
    const auto& v = receiver->videos[0];
    EXPECT_EQ(v.videoPath, clips.rotated(90));
    EXPECT_EQ(v.rotationDegress, 90u);
    EXPECT_NEAR(v.videoDuration, 2.0, 0.1);
    EXPECT_TRUE(v.thumbImage);
    EXPECT_FALSE(v.videoPathIsCopy);  // the camera's file is not the taker's to remove
    // Camera videos go straight to the receiver with no compressing message.
    EXPECT_FALSE(driver->findByText(ImageActionSheet::kCompressingMessage));
}

TEST_F(ImageActionSheetTest, AlbumVideosAreCompressedEachIntoItsOwnFile) {
    auto& clips = Clips::get();
    auto s = sheet(3);
    ui::PebbleAssetPickerController picker;
    auto video =
        std::make_shared<platform::media::PhotoAsset>(clips.rotated(270), platform::media::AssetType::Video, 2.0);
    // A single video asset shows the compressing message at once; delivery comes later, when the
    // export completes.
    s->didFinishPickingAssets(picker, {video});
    EXPECT_TRUE(s->progressHud()->isShowing());
    EXPECT_EQ(s->progressHud()->labelText(), ImageActionSheet::kCompressingMessage);
    EXPECT_TRUE(receiver->pictures.empty());  // only a video: no picture list
    ASSERT_TRUE(waitFor([&] { return receiver->videos.size() == 1; }));
    EXPECT_FALSE(s->progressHud()->isShowing());

    // The same asset again must be exported to a new file.
    s->didFinishPickingAssets(picker, {video});
    ASSERT_TRUE(waitFor([&] { return receiver->videos.size() == 2; }));
    const auto& a = receiver->videos[0];
    const auto& b = receiver->videos[1];
    EXPECT_NE(a.videoPath, b.videoPath);
    for (const auto* v : {&a, &b}) {
        // Exports are placed in a directory named AppFiles.
        EXPECT_EQ(std::filesystem::path(v->videoPath).parent_path().filename(), "AppFiles");
        EXPECT_TRUE(std::filesystem::exists(v->videoPath));  // the first survives the second
        EXPECT_TRUE(v->videoPathIsCopy);                     // the taker removes it when done
        EXPECT_EQ(v->rotationDegress, 270u);
        EXPECT_TRUE(v->thumbImage);
        auto p = videotest::probe(v->videoPath);
        EXPECT_EQ(p["stream0.codec_name"], "h264");
        // The copy is re-encoded with h264 video and aac audio.
        EXPECT_EQ(p["stream1.codec_name"], "aac");
    }
}

TEST_F(ImageActionSheetTest, FailedCompressionHidesTheMessageAndShowsAnError) {
    auto& clips = Clips::get();
    auto s = sheet(3);
    ui::PebbleAssetPickerController picker;
    auto broken =
        std::make_shared<platform::media::PhotoAsset>(clips.corrupt(), platform::media::AssetType::Video, 2.0);
    s->didFinishPickingAssets(picker, {broken});
    // The wait ends once no export is running and the HUD is hidden.
    ASSERT_TRUE(waitFor([&] { return s->runningExports() == 0 && !s->progressHud()->isShowing(); }));
    // The error message is shown and nothing is delivered.
    EXPECT_TRUE(driver->findByText(ImageActionSheet::kCompressionFailedMessage));
    EXPECT_TRUE(receiver->videos.empty());
}

TEST_F(ImageActionSheetTest, AlbumPickerLimitsVideosAndPhotos) {
    for (std::int64_t type : {2, 3}) {
        SCOPED_TRACE(type);
        auto s = sheet(type);
        s->showPhotoLibrary();
        driver->advance(1);
        auto picker = presented<ui::PebbleAssetPickerController>();
        ASSERT_TRUE(picker);
        // At most 9 items can be selected, and empty groups are hidden.
        EXPECT_EQ(picker->maximumNumberOfSelection(), 9);
        EXPECT_FALSE(picker->showEmptyGroups());
        // Type 3 lists all assets; type 2 lists photos only.
        EXPECT_EQ(picker->assetsFilter(),
                  type == 3 ? platform::media::AssetsFilter::AllAssets : platform::media::AssetsFilter::AllPhotos);
        using platform::media::AssetType;
        using platform::media::PhotoAsset;
        // A 96.9 s video is selectable and a 97.0 s one is not, so the cutoff lies between. Photos
        // with duration 0 pass.
        EXPECT_TRUE(picker->evaluateSelectionFilter(PhotoAsset("/a.mp4", AssetType::Video, 96.9)));
        EXPECT_FALSE(picker->evaluateSelectionFilter(PhotoAsset("/a.mp4", AssetType::Video, 97.0)));
        EXPECT_TRUE(picker->evaluateSelectionFilter(PhotoAsset("/a.jpg", AssetType::Photo, 0)));
        // Dismissed without animation before the next type is tried.
        receiver->dismissViewControllerAnimated(false);
        driver->advance(1);
    }
}

TEST_F(ImageActionSheetTest, PicturesFromTheAlbumArriveAsOneListInOrder) {
    TempSandbox& sb = sandbox;
    auto s = sheet(2);
    ui::PebbleAssets assets;
    for (int i = 1; i <= 9; ++i) {
        const std::string path = sb / ("p" + std::to_string(i) + ".png");
        // Widths 10, 20, …, 90 let the order be checked after delivery.
        Image::blank(10 * i, 10).writePNG(path);
        assets.push_back(std::make_shared<platform::media::PhotoAsset>(path, platform::media::AssetType::Photo, 0));
    }
    ui::PebbleAssetPickerController picker;
    // Nine photos arrive in one list, in the order picked, within this call.
    s->didFinishPickingAssets(picker, assets);
    ASSERT_EQ(receiver->pictures.size(), 1u);
    ASSERT_EQ(receiver->pictures[0].size(), 9u);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(receiver->pictures[0][i].size().width, 10 * (i + 1));
}

TEST_F(ImageActionSheetTest, HdRecorderIsMadeOnceAndEachClipIsItsOwnFile) {
    auto s = sheet(3);
    choose(s, "高清拍摄");
    auto recorder = presented<ui::AVFileRecorderViewController>();
    ASSERT_TRUE(recorder);
    // The sheet keeps the presented recorder, so it can be reused.
    EXPECT_EQ(recorder, s->recorder());
    EXPECT_EQ(recorder->videoMaximumDuration(), 30);

    // Recordings here are one second long; the timer is the clock's.
    recorder->setVideoMaximumDuration(1);
    recorder->startRecording();
    ASSERT_TRUE(recorder->isRecording());
    EXPECT_EQ(recorder->recordButton()->isSelected(), true);
    // Advancing 1 s reaches the maximum, which stops recording; the wait's outcome is checked on
    // the next line.
    driver->advance(1);  // the 1 s counter reaches the maximum
    waitFor([&] { return !recorder->isRecording(); });
    EXPECT_FALSE(recorder->isRecording());
    // An empty error label means the recording ended without error.
    EXPECT_EQ(recorder->errorLabel()->text(), "");
    ASSERT_TRUE(waitFor([&] { return receiver->videos.size() == 1; }));
    driver->advance(1);
    EXPECT_FALSE(receiver->presentedViewController());
    const std::string first = receiver->videos[0].videoPath;
    // The delivered path differs from the recorder's temporary file.
    EXPECT_NE(first, ui::AVFileRecorderViewController::tempFilePath());
    EXPECT_TRUE(receiver->videos[0].videoPathIsCopy);  // the recorder's copy: the taker removes it when done
    EXPECT_FALSE(driver->findByText(ImageActionSheet::kCompressingMessage));

    choose(s, "高清拍摄");
    // Choosing HD again presents the same recorder instance.
    EXPECT_EQ(presented<ui::AVFileRecorderViewController>(), recorder);  // reused
    recorder->startRecording();
    driver->advance(1);
    ASSERT_TRUE(waitFor([&] { return receiver->videos.size() == 2; }));
    const std::string second = receiver->videos[1].videoPath;
    EXPECT_NE(first, second);
    // The first recording's file still exists after the second.
    EXPECT_TRUE(std::filesystem::exists(first));
    auto p = videotest::probe(second);
    EXPECT_EQ(p["stream0.codec_name"], "h264");

    // Cancel only dismisses.
    driver->advance(1);
    choose(s, "高清拍摄");
    driver->tap(*recorder->cancelButton());
    driver->advance(1);
    EXPECT_FALSE(receiver->presentedViewController());
    // Still two videos: cancelling delivers nothing.
    EXPECT_EQ(receiver->videos.size(), 2u);
}

TEST_F(ImageActionSheetTest, NothingIsDeliveredToADelegateThatIsGone) {
    auto other = std::make_shared<Receiver>();
    auto s = ImageActionSheet::initWithTitle("标题", other, 1);
    // Dropping the only outside pointer to other leaves the sheet with a delegate that is gone.
    other.reset();
    ImagePickerController picker;
    s->imagePickerControllerDidFinishPickingMediaWithInfo(
        picker, {platform::ui::kUTTypeImage, Image::blank(2, 2), Image::blank(2, 2), ""});
    // Delivery never falls back to the window's receiver.
    EXPECT_TRUE(receiver->pictures.empty());

    // The plain sheet only carries a record for its caller.
    auto carrier = std::make_shared<ImageActionSheet>(std::nullopt);
    carrier->setUserData(platform::Value::dictionary({{"LiveID", platform::Value(7)}}));
    EXPECT_EQ(carrier->userData().get("LiveID"), platform::Value(7));
    EXPECT_EQ(carrier->numberOfButtons(), 0);

    ui::MyUIImagePickerController rotating;
    EXPECT_EQ(rotating.supportedInterfaceOrientations(), 30u);
    EXPECT_EQ(rotating.preferredInterfaceOrientationForPresentation(), platform::ui::InterfaceOrientation::Portrait);
}

}  // namespace
