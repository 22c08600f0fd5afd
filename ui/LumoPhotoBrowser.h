#pragma once
// Pictures full screen, one page each: swipe from page to page, pinch and double
// tap to zoom, an index label "n / count" and one toolbar button whose role is
// the browser's type: 0 saves the current picture to the photo album, any other
// value ticks and unticks it. A single tap closes the browser; the delegate then
// gets all photos with their `selected` flags.
//
// Callers make the LumoPhotos, then: create(), setDelegate, setType (before the
// view loads), setCurrentPhotoIndex, setPhotos, show(). The browser lies over the
// key window's whole tree and keeps itself alive until it closes.

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"
#include "ui/LumoPhoto.h"
#include "ui/LumoPhotoView.h"

namespace platform::ui {
class Button;
class Label;
}  // namespace platform::ui

namespace ui {

class LumoPhotoBrowserDelegate {
public:
    virtual ~LumoPhotoBrowserDelegate() = default;
    // The browser has closed; every photo, in page order.
    virtual void didHidePhotoBrowserCallback(const std::vector<LumoPhotoRef>& photos) {}
};

class LumoPhotoBrowser : public platform::ui::ViewController,
                         public platform::ui::ScrollViewDelegate,
                         public LumoPhotoViewDelegate {
public:
    static constexpr const char* kNibName = "LumoPhotoBrowser";
    static constexpr const char* kSaveIcon = "LumoPhotoBrowser.bundle/save_icon.png";
    static constexpr const char* kSaveIconHighlighted = "LumoPhotoBrowser.bundle/save_icon_highlighted.png";
    static constexpr const char* kUnselectedIcon = "LumoPhotoBrowser.bundle/unselected_icon.png";
    static constexpr const char* kSelectedIcon = "LumoPhotoBrowser.bundle/selected_icon.png";
    static constexpr const char* kSavedText = "成功保存到相册";
    static constexpr const char* kSaveFailedText = "保存失败";
    // Pages are kept this far apart on each side.
    static constexpr double kPagePadding = 10;
    static constexpr int kPageTagBase = 1000;
    static constexpr std::size_t kMaxReusablePages = 2;

    LumoPhotoBrowser();
    ~LumoPhotoBrowser() override;
    static std::shared_ptr<LumoPhotoBrowser> create() { return std::make_shared<LumoPhotoBrowser>(); }

    std::shared_ptr<LumoPhotoBrowserDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<LumoPhotoBrowserDelegate> d) { delegate_ = std::move(d); }
    const std::vector<LumoPhotoRef>& photos() const { return photos_; }
    // Numbers the photos and marks the one at currentPhotoIndex (kept within
    // the list) for its opening animation.
    void setPhotos(std::vector<LumoPhotoRef> photos);
    std::size_t currentPhotoIndex() const { return currentPhotoIndex_; }
    // Kept within the list once there is one; scrolls there when the view exists.
    void setCurrentPhotoIndex(std::size_t index);
    std::size_t type() const { return type_; }
    void setType(std::size_t type) { type_ = type; }

    // Over everything in the key window, as a child of its root controller;
    // nothing without photos.
    void show();

    // The interface file's parts.
    std::shared_ptr<platform::ui::ScrollView> photoScrollView() const { return photoScrollView_.lock(); }
    void setPhotoScrollView(std::weak_ptr<platform::ui::ScrollView> v) { photoScrollView_ = std::move(v); }
    std::shared_ptr<platform::ui::View> toolbar() const { return toolbar_.lock(); }
    void setToolbar(std::weak_ptr<platform::ui::View> v) { toolbar_ = std::move(v); }
    std::shared_ptr<platform::ui::Button> saveImageBtn() const { return saveImageBtn_.lock(); }
    void setSaveImageBtn(std::weak_ptr<platform::ui::Button> v) { saveImageBtn_ = std::move(v); }
    std::shared_ptr<platform::ui::Label> indexLabel() const { return indexLabel_.lock(); }
    void setIndexLabel(std::weak_ptr<platform::ui::Label> v) { indexLabel_ = std::move(v); }

    // The toolbar button's action.
    void actionSaveImage();

    // Pages now in the scroll view, and pages kept for reuse.
    const std::vector<std::shared_ptr<LumoPhotoView>>& visiblePhotoViews() const { return visiblePhotoViews_; }
    const std::vector<std::shared_ptr<LumoPhotoView>>& reusablePhotoViews() const { return reusablePhotoViews_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void scrollViewDidScroll(platform::ui::ScrollView&) override;
    void photoViewImageFinishLoad(LumoPhotoView&) override;
    void photoViewSingleTap(LumoPhotoView&) override;
    void photoViewDidEndZoom(LumoPhotoView&) override;
    const char* className() const override { return "LumoPhotoBrowser"; }

    // Registers the browser's interface file (done by the constructor when absent).
    static void registerInterfaceFile();

private:
    void initScrollView();
    void initToolbar();
    void changeCurrentPhotoIndex();
    void updateTollbarState();
    void showPhotos();
    void showPhotoViewAtIndex(std::size_t index);
    void loadImageNearIndex(std::size_t index);
    bool isShowingPhotoViewAtIndex(std::size_t index) const;

    std::weak_ptr<LumoPhotoBrowserDelegate> delegate_;
    std::vector<LumoPhotoRef> photos_;
    std::size_t currentPhotoIndex_ = 0;
    std::size_t type_ = 0;
    std::weak_ptr<platform::ui::ScrollView> photoScrollView_;
    std::weak_ptr<platform::ui::View> toolbar_;
    std::weak_ptr<platform::ui::Button> saveImageBtn_;
    std::weak_ptr<platform::ui::Label> indexLabel_;
    std::vector<std::shared_ptr<LumoPhotoView>> visiblePhotoViews_;
    std::vector<std::shared_ptr<LumoPhotoView>> reusablePhotoViews_;
    // Held while shown in a window without a root controller to hold it.
    std::shared_ptr<LumoPhotoBrowser> keepAlive_;
};

}  // namespace ui
