// The photo and video picker: the album list, an album's grid with ticks, a video
// and a veiled asset, and the screen shown when the library refuses access. The
// pictures are drawn here into a library folder under /tmp.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Gallery.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Settings.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Window.h"
#include "ui/PebbleAssetGroupViewController.h"
#include "ui/PebbleAssetPickerController.h"
#include "ui/PebbleAssetViewController.h"

using namespace platform;
using namespace platform::ui;
namespace fs = std::filesystem;

namespace {

media::Image photo(int i) {
    // Six colours cycle by i % 6; the white circle shifts right 10 points per step of i % 3; a
    // dark band covers the bottom 28 rows.
    const Color colours[] = {Color::rgb255(231, 76, 60),  Color::rgb255(46, 204, 113), Color::rgb255(52, 152, 219),
                             Color::rgb255(241, 196, 15), Color::rgb255(155, 89, 182), Color::rgb255(26, 188, 156)};
    Canvas c({120, 90}, 1, true);
    c.fillRect({0, 0, 120, 90}, colours[i % 6]);
    c.fillEllipse({60 - 18.0 + (i % 3) * 10, 20, 36, 36}, Color::fromWhite(1, 0.7));
    c.fillRect({0, 62, 120, 28}, Color::fromWhite(0, 0.25));
    return c.makeImage();
}

// A library folder made once per run.
const std::string& library() {
    // The static initialiser runs once per run. It first removes the previous folder, and the
    // error code lets a missing folder pass.
    static const std::string root = [] {
        fs::path dir = fs::temp_directory_path() / "sf-gallery-photos";
        std::error_code ec;
        fs::remove_all(dir, ec);
        fs::create_directories(dir / "Saved Photos");
        fs::create_directories(dir / "旅行");
        // Nine photos, IMG_1001 to IMG_1009, go into "Saved Photos"; photos 3 to 5 become trip0 to
        // trip2 in the second album.
        for (int i = 0; i < 9; ++i)
            photo(i).writeJPEG((dir / "Saved Photos" / ("IMG_" + std::to_string(1001 + i) + ".JPG")).string(), 0.9);
        for (int i = 0; i < 3; ++i)
            photo(i + 3).writeJPEG((dir / "旅行" / ("trip" + std::to_string(i) + ".jpg")).string(), 0.9);
        // A 75-second test video is added as IMG_1010.MP4. Its length is over the grid page's
        // 60-second limit, and its path is single-quoted for the shell.
        std::string cmd =
            "ffmpeg -loglevel quiet -y -f lavfi -i testsrc=size=160x120:rate=10 -t 75 -pix_fmt yuv420p "
            "-c:v libx264 -preset ultrafast '" +
            (dir / "Saved Photos" / "IMG_1010.MP4").string() + "' >/dev/null 2>&1";
        // A failed command is only logged, so the library still holds the pictures.
        if (std::system(cmd.c_str()) != 0) std::fputs("gallery: no ffmpeg, the grid shows no video\n", stderr);
        return dir.string();
    }();
    return root;
}

std::shared_ptr<::ui::PebbleAssetPickerController> pickerWindow(std::shared_ptr<Window>& window) {
    // The path is set before the picker is made, and the main queue is drained before it is unset,
    // so the picker's queued work reads it.
    settings::set("PhotoLibraryPath", Value(library()));
    // The window is returned through the reference, so the caller holds it.
    window = Window::create({0, 0, 320, 568});
    window->makeKeyAndVisible();
    auto picker = ::ui::PebbleAssetPickerController::create();
    window->setRootViewController(picker);
    dispatch::drainMain();
    settings::unset("PhotoLibraryPath");
    window->layoutIfNeeded();
    return picker;
}

gallery::Register albums("picker-albums", [] {
    std::shared_ptr<Window> window;
    pickerWindow(window);
    return std::static_pointer_cast<View>(window);
});

gallery::Register grid("picker-grid", [] {
    std::shared_ptr<Window> window;
    auto picker = pickerWindow(window);
    // Videos of 60 s or more refused, to show the veil.
    picker->setSelectionFilter([](const media::PhotoAsset& a) { return !a.isVideo() || a.duration() < 60; });
    // The picker's first controller must be the album list. Otherwise, or with no albums, the page
    // shows the window as it is.
    auto list = std::dynamic_pointer_cast<::ui::PebbleAssetGroupViewController>(picker->viewControllers().front());
    if (!list || list->groups().empty()) return std::static_pointer_cast<View>(window);
    auto page = ::ui::PebbleAssetViewController::create();
    page->setAssetsGroup(list->groups().front());
    picker->pushViewController(page, false);
    dispatch::drainMain();
    window->layoutIfNeeded();
    // Assets 1 and 4 are ticked only if the album has that many.
    for (std::size_t i : {1u, 4u})
        if (i < page->assets().size()) page->didSelectAsset(page->assets()[i]);
    page->tableView()->reloadData();
    page->tableView()->setContentOffset({0, -9});
    window->layoutIfNeeded();
    return std::static_pointer_cast<View>(window);
});

gallery::Register locked("picker-locked", [] {
    // Access is denied only while the picker is built; it is unset again afterwards.
    settings::set("PhotoLibraryAuthorization", Value("denied"));
    std::shared_ptr<Window> window;
    pickerWindow(window);
    settings::unset("PhotoLibraryAuthorization");
    return std::static_pointer_cast<View>(window);
});

}  // namespace
