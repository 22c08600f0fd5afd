// The photo browser in both modes, its page's ring and failure text, the
// selection list and the gesture image view with its info text.

#include <vector>

#include "Gallery.h"
#include "platform/foundation/Value.h"
#include "platform/media/Image.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Label.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"
#include "ui/LumoPhoto.h"
#include "ui/LumoPhotoBrowser.h"
#include "ui/LumoPhotoLoadingView.h"
#include "ui/LumoPhotoView.h"
#include "ui/PickerViewController.h"
#include "ui/UIImageViewEx.h"

using namespace platform::ui;
using platform::media::Image;

namespace {

// A class photo stand-in: sky, a field and a caption.
Image classPhoto(const char* caption, std::uint32_t sky) {
    Canvas canvas({640, 480}, 1, true);
    canvas.fillRect({0, 0, 640, 480}, Color::fromRGB(sky));
    canvas.fillRect({0, 320, 640, 160}, Color::fromRGB(0x5aa844));
    canvas.fillEllipse({460, 40, 110, 110}, Color::fromRGB(0xffd24a));
    // Five upright ellipses 95 points apart from x 90. Each one's colour value rises by a fixed
    // offset per index.
    for (int i = 0; i < 5; ++i)
        canvas.fillEllipse({90.0 + i * 95, 230, 70, 120}, Color::fromRGB(0xd9534f + i * 0x1020));
    canvas.drawText(caption, {0, 400, 640, 60}, Font::boldSystemFont(40), Color::white(), TextAlignment::Center);
    return canvas.makeImage();
}

// Controllers are kept in this static list so they stay alive after the builder returns, while
// their views are drawn later.
std::vector<std::shared_ptr<ViewController>>& keep() {
    static std::vector<std::shared_ptr<ViewController>> controllers;
    return controllers;
}

// A browser shown in a window of its own, animations run to their ends.
std::shared_ptr<View> browserScreen(std::size_t type, std::size_t index, bool tickFirst) {
    // Each browser gets a phone-sized 320x568 window made key, and the window itself becomes the
    // sheet's row.
    auto window = Window::create({0, 0, 320, 568});
    window->makeKeyAndVisible();
    std::vector<ui::LumoPhotoRef> photos;
    const char* captions[] = {"春游合影", "运动会", "六一儿童节"};
    const std::uint32_t skies[] = {0x7ec8e3, 0x9bb7d4, 0xf4a261};
    for (int i = 0; i < 3; ++i) {
        auto p = ui::LumoPhoto::create();
        p->setImage(classPhoto(captions[i], skies[i]));
        // With tickFirst every photo is selected. Otherwise all are selected except the one at
        // index, the photo shown first.
        p->setSelected(tickFirst || i != int(index));
        photos.push_back(p);
    }
    auto browser = ui::LumoPhotoBrowser::create();
    browser->setType(type);
    // The index is set before the photos, and show() runs before the window's layout.
    browser->setCurrentPhotoIndex(index);
    browser->setPhotos(photos);
    browser->show();
    keep().push_back(browser);
    window->layoutIfNeeded();
    // For each visible page, the image view's animations are removed and the load and frame
    // adjustment are called directly, so the still picture shows the final state.
    for (auto& page : browser->visiblePhotoViews()) {
        page->imageView()->removeAllAnimations();
        page->photoStartLoad();
        page->adjustFrame();
    }
    return window;
}

std::shared_ptr<View> failedPage() {
    auto host = View::create({0, 0, 320, 300});
    host->setBackgroundColor(Color::black());
    host->setClipsToBounds(true);
    auto page = ui::LumoPhotoView::create({0, 0, 320, 300});
    host->addSubview(page);
    auto photo = ui::LumoPhoto::create();
    photo->setUrl("");  // nothing to load
    page->setPhoto(photo);
    // Empties the loading view's frame, then centres it at the host's middle (160, 150).
    page->loadingView()->setFrame({});
    page->loadingView()->setCenter({160, 150});
    return host;
}

std::shared_ptr<View> loadingPage() {
    auto host = View::create({0, 0, 320, 160});
    host->setBackgroundColor(Color::fromWhite(0.2));
    auto loading = ui::LumoPhotoLoadingView::create();
    // The loading view is set to 35% progress, matching its caption, and centred in the 320x160
    // host.
    loading->showLoading();
    loading->setProgress(0.35f);
    loading->setCenter({160, 80});
    host->setClipsToBounds(true);
    host->addSubview(loading);
    return host;
}

std::shared_ptr<View> selectionList() {
    auto items = platform::Value::array({
        platform::Value::dictionary({{"UserGroupID", platform::Value(1)}, {"Name", platform::Value("一年级一班")}}),
        platform::Value::dictionary({{"UserGroupID", platform::Value(2)}, {"Name", platform::Value("一年级二班")}}),
        platform::Value::dictionary({{"UserGroupID", platform::Value(3)}, {"Name", platform::Value("二年级一班")}}),
        platform::Value::dictionary({{"UserGroupID", platform::Value(4)}, {"Name", platform::Value("三年级二班")}}),
    });
    // Items are keyed by UserGroupID and labelled by Name. The starting selection holds the IDs 3
    // and 1.
    auto picker = ui::PickerViewController::initWithItems(
        items, "UserGroupID", "Name", platform::Value::array({platform::Value(3), platform::Value(1)}), true);
    keep().push_back(picker);
    auto& v = picker->view();
    // The view's height comes from getContentHeight, so the whole list fits without scrolling.
    v->setFrame({0, 0, 300, picker->getContentHeight()});
    v->layoutIfNeeded();
    return v;
}

std::shared_ptr<View> gestureImage() {
    auto parent = View::create({0, 0, 300, 200});
    parent->setBackgroundColor(Color::fromWhite(0.15));
    auto image = ui::UIImageViewEx::create({50, 30, 200, 150});
    image->setImage(classPhoto("聊天图片", 0x7ec8e3));
    parent->addSubview(image);
    image->setScaleAndRotation(parent);
    image->setShadow(true);
    image->setInfoText("2014-05-13 拍摄");
    // Assumes the recognizer at index 3 is a tap recognizer; static_pointer_cast does not check
    // the type. The tap is sent by hand, and the info text's animations are then removed so it is
    // drawn in its shown state.
    image->handleTap(*std::static_pointer_cast<TapGestureRecognizer>(image->gestureRecognizers()[3]));
    image->infoTextView()->removeAllAnimations();
    // A rotation of 0.12 radians tilts the image slightly, as if it were being dragged.
    image->setTransform(AffineTransform::makeRotation(0.12));
    return parent;
}

gallery::Register browser("browser", [] {
    gallery::Sheet sheet;
    sheet.add("LumoPhotoBrowser 保存模式，打开第 3 张（3 / 3）", browserScreen(0, 2, false));
    sheet.add("LumoPhotoBrowser 选择模式：当前图片已取消勾选", browserScreen(1, 1, false));
    sheet.add("LumoPhotoBrowser 选择模式：已勾选", browserScreen(1, 0, true));
    sheet.add("图片加载中（进度 35%）", loadingPage());
    sheet.add("图片加载失败", failedPage());
    sheet.add("PickerViewController 多选（已选 3、1）", selectionList());
    sheet.add("UIImageViewEx 拖动中的阴影与信息文字", gestureImage());
    return sheet.view();
});

}  // namespace
