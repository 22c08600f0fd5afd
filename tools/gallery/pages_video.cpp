// Attached video thumbnails (large, small, picture), the post page's video
// thumbnail with its save button, the image and video source sheet, and the HD
// recorder screen.

#include "Gallery.h"
#include "platform/ui/Button.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "ui/AVFileRecorderViewController.h"
#include "ui/ImageActionSheet.h"
#include "ui/MyImageView.h"
#include "ui/UIImageViewThurmb.h"

using namespace platform::ui;
using gallery::cameraPicture;

namespace {

// Registered under "video-views". Each entry's caption states what its thumbnail is expected to
// show.
gallery::Register videoViews("video-views", [] {
    gallery::Sheet sheet;

    auto large = ui::MyImageView::create({10, 0, 300, 170}, ui::MyImageView::LargeVideo);
    // The info is one semicolon-separated string, passed to setVideoInfo unchanged.
    large->setVideoInfo("48213;320.000000;240.000000;/upload/thumb/a.jpg;1048576;75;90;http://v.example.cn/a.mp4");
    large->setImage(cameraPicture(1));
    sheet.add("MyImageView 大视频缩略图 (1M, 01:15)", large);

    auto row = View::create({10, 0, 300, 80});
    // The first two strings have eight fields and the third has seven. Only the first two
    // thumbnails get a picture (i < 2).
    const char* infos[] = {"1;320;240;t;524288;9;0;v", "1;320;240;t;1048575;600;0;v", "1;320;240;t;0;0;0"};
    for (int i = 0; i < 3; ++i) {
        // The small thumbnails are 80 wide at x 0, 90 and 180, which leaves room for the 30-point
        // picture at x 270.
        auto small = ui::MyImageView::create({double(i) * 90, 0, 80, 80}, ui::MyImageView::SmallVideo);
        small->setVideoInfo(infos[i]);
        if (i < 2) small->setImage(cameraPicture(i + 2));
        row->addSubview(small);
    }
    auto picture = ui::MyImageView::create({270, 0, 30, 30}, ui::MyImageView::Picture);
    picture->setImage(cameraPicture(5));
    row->addSubview(picture);
    sheet.add("小缩略图：512K 00:09、1023K 10:00、七段文字用模板图", row);

    auto thumb = ui::UIImageViewThurmb::create({10, 0, 300, 170}, 1);
    thumb->setImage(cameraPicture(3));
    // The size is 3 × 1048576 + 5 bytes, just over three MiB, and it is set before layout.
    thumb->setVideoSize(3 * 1048576 + 5);
    thumb->setVideoDuration(42);
    thumb->layoutIfNeeded();
    sheet.add("UIImageViewThurmb 帖子视频（保存到相册）", thumb);

    auto failed = ui::UIImageViewThurmb::create({10, 0, 300, 170}, 1);
    failed->setImage(cameraPicture(4));
    failed->setVideoSize(800 * 1024);
    failed->setVideoDuration(125);
    // saveVideoErrorHandle is called directly, with no save started, to put the view into its
    // after-failure state before layout.
    failed->saveVideoErrorHandle();
    failed->layoutIfNeeded();
    sheet.add("保存失败后可重试", failed);

    auto saving = ui::UIImageViewThurmb::create({10, 0, 300, 170}, 1);
    saving->setImage(cameraPicture(6));
    saving->setVideoSize(2 * 1048576);
    saving->setVideoDuration(61);
    // After the begin handler runs, the button is enabled and the progress bar is set to 0.45 by
    // hand, matching the caption.
    saving->saveVideoBeginHandle();
    saving->videoSaveButton()->setEnabled(true);
    saving->videoSaveProgressView()->setProgress(0.45);
    saving->layoutIfNeeded();
    sheet.add("下载中：按钮变为取消，进度条 45%", saving);
    return sheet.view();
});

// Receives nothing; the sheet needs a screen to host its overlay.
class Composer : public ViewController, public ui::ImageActionSheetDelegate {};

gallery::Register sourceSheet("video-source-sheet", [] {
    // The composer's light grey view sits in a black window and serves as the screen the sheet
    // covers.
    auto composer = std::make_shared<Composer>();
    composer->view()->setBackgroundColor(Color::fromWhite(0.94));
    auto window = Window::create({0, 0, 320, 568});
    window->setBackgroundColor(Color::black());
    window->makeKeyAndVisible();
    window->setRootViewController(composer);
    // The composer is passed as the sheet's delegate.
    auto sheet = ui::ImageActionSheet::initWithTitle("添加图片或视频", composer, 3);
    sheet->showActionSheet();
    // Showing the compressing message and then removing its animations draws the overlay fully
    // shown.
    sheet->progressHud()->showMsg(ui::ImageActionSheet::kCompressingMessage, false);
    sheet->progressHud()->removeAllAnimations();
    window->layoutIfNeeded();
    return std::static_pointer_cast<View>(window);
});

gallery::Register recorder("video-recorder", [] {
    // The recorder controller becomes the root of a key window and is laid out once before the
    // window is returned.
    auto screen = ui::AVFileRecorderViewController::create();
    auto window = Window::create({0, 0, 320, 568});
    window->makeKeyAndVisible();
    window->setRootViewController(screen);
    window->layoutIfNeeded();
    return std::static_pointer_cast<View>(window);
});

}  // namespace
