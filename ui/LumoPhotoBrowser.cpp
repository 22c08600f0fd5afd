/*
 * Runs a full-screen, horizontally paged photo browser. The registered interface builder creates
 * the scroll view, toolbar, index label and button, and hands them to the owning browser. Each
 * scroll shows the pages in sight, reusing removed ones found by tag, and updates the current
 * index, label and button. The toolbar button either saves the current picture to the photo
 * library (type_ 0) or toggles its selection. A single tap clears the background and removes the
 * toolbar. photoViewDidEndZoom removes the browser, tells its delegate and lets go of itself.
 * Photos and index should be set before show(), since viewDidLoad sizes the content from them.
 */
#include "ui/LumoPhotoBrowser.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/foundation/Callbacks.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/ui/Button.h"
#include "platform/ui/InterfaceFiles.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "ui/LumoWebCache.h"
#include "ui/ProgressHud.h"

namespace ui {

using platform::Rect;
using platform::media::Image;
using platform::ui::Button;
using platform::ui::Color;
using platform::ui::ControlEvent;
using platform::ui::ControlState;
using platform::ui::Label;
using platform::ui::ScrollView;
using platform::ui::View;

namespace {
constexpr double kToolbarHeight = 44;
}

void LumoPhotoBrowser::registerInterfaceFile() {
    // The builder runs for each owner that loads this interface file and returns the root view.
    platform::ui::InterfaceFiles::registerNib(kNibName, [](platform::ui::Responder* owner) {
        const Rect screen = platform::ui::Screen::main().bounds();
        const double w = screen.width(), h = screen.height();
        auto root = View::create(screen);
        root->setBackgroundColor(Color::black());
        root->setAutoresizingMask(platform::ui::AutoresizingFlexibleWidth | platform::ui::AutoresizingFlexibleHeight);

        // Wider than the screen by the pages' margins, so that each page fills it.
        auto scroll = ScrollView::create({-kPagePadding, 0, w + 2 * kPagePadding, h});
        scroll->setPagingEnabled(true);
        scroll->setShowsHorizontalScrollIndicator(false);
        scroll->setShowsVerticalScrollIndicator(false);
        scroll->setBackgroundColor(Color::clear());
        scroll->setClipsToBounds(true);
        scroll->setAutoresizingMask(platform::ui::AutoresizingFlexibleWidth | platform::ui::AutoresizingFlexibleHeight);
        root->addSubview(scroll);

        auto bar = View::create({0, h - kToolbarHeight, w, kToolbarHeight});
        bar->setBackgroundColor(Color::fromWhite(0, 0.4));
        bar->setAutoresizingMask(platform::ui::AutoresizingFlexibleWidth | platform::ui::AutoresizingFlexibleTopMargin);
        auto label = Label::create({0, 0, w, kToolbarHeight});
        label->setTextAlignment(platform::ui::TextAlignment::Center);
        label->setTextColor(Color::white());
        label->setFont(platform::ui::Font::systemFont(17));
        label->setBackgroundColor(Color::clear());
        label->setAutoresizingMask(platform::ui::AutoresizingFlexibleWidth);
        bar->addSubview(label);
        // Forty-four points wide, ending ten points before the right edge.
        auto button = Button::create({w - 54, 0, 44, kToolbarHeight});
        button->setAccessibilityLabel("LumoPhotoBrowserButton");
        button->setAutoresizingMask(platform::ui::AutoresizingFlexibleLeftMargin);
        bar->addSubview(button);
        root->addSubview(bar);

        // Any other owner gets the views without outlets or actions.
        if (auto* browser = dynamic_cast<LumoPhotoBrowser*>(owner)) {
            // Requires the browser to be owned by a shared pointer.
            auto self = std::dynamic_pointer_cast<LumoPhotoBrowser>(browser->shared_from_this());
            browser->setPhotoScrollView(scroll);
            browser->setToolbar(bar);
            browser->setSaveImageBtn(button);
            browser->setIndexLabel(label);
            scroll->setDelegate(std::weak_ptr<platform::ui::ScrollViewDelegate>(self));
            button->addTarget(browser, ControlEvent::TouchUpInside,
                              platform::bindWeak(self, &LumoPhotoBrowser::actionSaveImage));
        }
        return std::vector<platform::ui::ViewRef>{root};
    });
}

LumoPhotoBrowser::LumoPhotoBrowser() : ViewController(kNibName) {
    // Registers once per process; later browsers reuse the same builder.
    if (!platform::ui::InterfaceFiles::hasNib(kNibName)) registerInterfaceFile();
}

LumoPhotoBrowser::~LumoPhotoBrowser() = default;

void LumoPhotoBrowser::setPhotos(std::vector<LumoPhotoRef> photos) {
    photos_ = std::move(photos);
    if (photos_.size() > 1) {
        visiblePhotoViews_.clear();
        reusablePhotoViews_.clear();
    }
    // An index past the end opens the last picture instead of reading past the list.
    if (!photos_.empty() && currentPhotoIndex_ >= photos_.size()) currentPhotoIndex_ = photos_.size() - 1;
    // Each photo learns its place in the list, and only the current one is marked as the first
    // shown.
    for (std::size_t i = 0; i < photos_.size(); ++i) {
        photos_[i]->setIndex(static_cast<std::int32_t>(i));
        photos_[i]->setFirstShow(i == currentPhotoIndex_);
    }
}

void LumoPhotoBrowser::setCurrentPhotoIndex(std::size_t index) {
    // For example, with 5 photos an index of 7 becomes 4. With no photos the index is kept as
    // given.
    if (!photos_.empty() && index >= photos_.size()) index = photos_.size() - 1;
    currentPhotoIndex_ = index;
    for (std::size_t i = 0; i < photos_.size(); ++i) photos_[i]->setFirstShow(i == index);
    if (isViewLoaded()) {
        if (auto scroll = photoScrollView()) {
            // Moving the offset to index × page width, and showing pages directly, brings the page
            // into view without waiting for a scroll message.
            scroll->setContentOffset({double(index) * scroll->frame().width(), 0});
            showPhotos();
        }
    }
}

void LumoPhotoBrowser::show() {
    auto window = platform::ui::Window::keyWindow();
    // Without a picture there is no page to tap closed: nothing is shown.
    if (!window || photos_.empty()) return;
    auto self = std::dynamic_pointer_cast<LumoPhotoBrowser>(shared_from_this());
    // The browser's view goes on top of the key window's views.
    window->addSubview(view());
    if (auto root = window->rootViewController()) {
        // The browser is kept alive either as a child of the root controller or by keepAlive_;
        // photoViewDidEndZoom undoes both.
        root->addChildViewController(self);
        didMoveToParentViewController(root.get());
    } else {
        keepAlive_ = self;
    }
    // Appearance calls are sent by hand only when the browser is not already visible.
    if (!isVisible()) {
        beginAppearanceTransition(true, false);
        endAppearanceTransition();
    }
}

void LumoPhotoBrowser::viewDidLoad() {
    viewIfLoaded()->setFrame(platform::ui::Screen::main().bounds());
    // The scroll view is sized before the toolbar, because initToolbar reads the offset through
    // updateTollbarState.
    initScrollView();
    initToolbar();
}

void LumoPhotoBrowser::viewWillAppear(bool) {
    changeCurrentPhotoIndex();
    // Offset 0 reports no scroll, so nothing showed the first page yet.
    if (currentPhotoIndex_ == 0) showPhotos();
}

void LumoPhotoBrowser::initScrollView() {
    auto scroll = photoScrollView();
    if (!scroll) return;
    const double width = scroll->frame().width();
    // A content height of 0 allows no vertical scrolling. Each page is one scroll frame wide, and
    // that frame includes the margins on both sides.
    scroll->setContentSize({width * double(photos_.size()), 0});
    scroll->setContentOffset({double(currentPhotoIndex_) * width, 0});
}

void LumoPhotoBrowser::initToolbar() {
    auto button = saveImageBtn();
    if (!button) return;
    // type_ 0 is save mode; any other value is select mode, whose button shows a selected state
    // and sits 10 points inside its edges.
    if (type_ == 0) {
        button->setImage(Image::named(kSaveIcon), ControlState::Normal);
        button->setImage(Image::named(kSaveIconHighlighted), ControlState::Highlighted);
    } else {
        button->setImage(Image::named(kUnselectedIcon), ControlState::Normal);
        button->setImage(Image::named(kSelectedIcon), ControlState::Selected);
        button->setImageEdgeInsets(platform::EdgeInsets::all(10));
    }
    // Sets the current index from the offset that initScrollView applied.
    updateTollbarState();
}

void LumoPhotoBrowser::changeCurrentPhotoIndex() {
    if (auto label = indexLabel()) {
        const std::size_t count = photos_.size();
        // Shows the 1-based position, so the third of five reads "3 / 5"; an empty list reads "0 /
        // 0".
        label->setText(std::to_string(count ? currentPhotoIndex_ + 1 : 0) + " / " + std::to_string(count));
    }
    if (auto button = saveImageBtn())
        button->setSelected(currentPhotoIndex_ < photos_.size() && photos_[currentPhotoIndex_]->selected());
}

void LumoPhotoBrowser::updateTollbarState() {
    auto scroll = photoScrollView();
    if (!scroll || photos_.empty()) return;
    const double width = scroll->frame().width();
    if (width <= 0) return;
    // A bounce past either end must not name a page that does not exist.
    const double raw = std::trunc((scroll->contentOffset().x + width / 2) / width);
    const auto index = static_cast<std::size_t>(std::clamp(raw, 0.0, double(photos_.size() - 1)));
    // The label and button are refreshed only when the page changes.
    if (index != currentPhotoIndex_) {
        currentPhotoIndex_ = index;
        changeCurrentPhotoIndex();
    }
}

void LumoPhotoBrowser::scrollViewDidScroll(ScrollView&) {
    showPhotos();
    updateTollbarState();
}

bool LumoPhotoBrowser::isShowingPhotoViewAtIndex(std::size_t index) const {
    return std::any_of(visiblePhotoViews_.begin(), visiblePhotoViews_.end(),
                       [&](const auto& v) { return v->tag() == int(index) + kPageTagBase; });
}

void LumoPhotoBrowser::showPhotos() {
    auto scroll = photoScrollView();
    if (!scroll || photos_.empty()) return;
    if (photos_.size() == 1) {
        // Bounces report scrolls too; one page is enough.
        if (!isShowingPhotoViewAtIndex(0)) showPhotoViewAtIndex(0);
        return;
    }
    const Rect visible = scroll->bounds();
    const double width = visible.width();
    if (width <= 0) return;
    const int last = int(photos_.size()) - 1;
    // A page counts only when more than 20 points of it are in sight. With width 400, bounds from
    // 390 to 790 give first = floor(410 / 400) = 1 and last = floor(769 / 400) = 1; bounds from
    // 370 give first 0, so pages 0 and 1.
    int first = int(std::floor(float((visible.minX() + 20) / width)));
    int lastShown = int(std::floor(float((visible.maxX() - 20 - 1) / width)));
    first = std::clamp(first, 0, last);
    lastShown = std::clamp(lastShown, 0, last);

    // Pages out of range move to the reusable list and leave the scroll view; they are taken out
    // of the visible list afterwards, not during this loop.
    for (auto& page : visiblePhotoViews_) {
        const int index = page->tag() - kPageTagBase;
        if (index < first || index > lastShown) {
            reusablePhotoViews_.push_back(page);
            page->removeFromSuperview();
        }
    }
    visiblePhotoViews_.erase(std::remove_if(visiblePhotoViews_.begin(), visiblePhotoViews_.end(),
                                            [&](const auto& v) {
                                                return std::find(reusablePhotoViews_.begin(), reusablePhotoViews_.end(),
                                                                 v) != reusablePhotoViews_.end();
                                            }),
                             visiblePhotoViews_.end());
    while (reusablePhotoViews_.size() > kMaxReusablePages) reusablePhotoViews_.pop_back();

    // Pages in range that are not yet shown are filled in, from reused pages first.
    for (int i = first; i <= lastShown; ++i)
        if (!isShowingPhotoViewAtIndex(std::size_t(i))) showPhotoViewAtIndex(std::size_t(i));
}

void LumoPhotoBrowser::showPhotoViewAtIndex(std::size_t index) {
    auto scroll = photoScrollView();
    if (!scroll || index >= photos_.size()) return;
    std::shared_ptr<LumoPhotoView> page;
    if (!reusablePhotoViews_.empty()) {
        // The most recently removed page is reused first.
        page = reusablePhotoViews_.back();
        reusablePhotoViews_.pop_back();
    } else {
        page = LumoPhotoView::create();
        // Only new pages need the delegate; reused ones keep it.
        page->setPhotoViewDelegate(std::dynamic_pointer_cast<LumoPhotoBrowser>(shared_from_this()));
    }
    page->setTag(int(index) + kPageTagBase);
    const Rect b = scroll->bounds();
    // With page width W and margin P, page i starts at i·W + P and is W − 2P wide, so it fills the
    // screen exactly between its margins.
    page->setFrame({double(index) * b.width() + kPagePadding, b.y(), b.width() - 2 * kPagePadding, b.height()});
    // In the scroll view before the photo starts, so a picture without thumbnail
    // grows from the middle of the scroll view.
    visiblePhotoViews_.push_back(page);
    scroll->addSubview(page);
    page->setPhoto(photos_[index]);
    // Neighbours are loaded ahead, so a swipe can find their pictures ready.
    loadImageNearIndex(index);
}

void LumoPhotoBrowser::loadImageNearIndex(std::size_t index) {
    auto preload = [&](std::size_t i) {
        const auto& photo = photos_[i];
        // Only photos without a loaded image are fetched, by their address.
        if (photo->image().isNull()) downloadWithURL(photo->url());
    };
    if (index > 0) preload(index - 1);
    if (index + 1 < photos_.size()) preload(index + 1);
}

void LumoPhotoBrowser::actionSaveImage() {
    if (currentPhotoIndex_ >= photos_.size()) return;
    auto photo = photos_[currentPhotoIndex_];
    auto button = saveImageBtn();
    if (type_ != 0) {
        // Select mode toggles the button and records the new value on the photo, which is what the
        // delegate reads when the browser closes.
        const bool selected = !(button && button->isSelected());
        if (button) button->setSelected(selected);
        photo->setSelected(selected);
        return;
    }
    // The library writes on a global queue and completes on the main queue, where
    // the overlay may be shown.
    platform::media::PhotoLibrary().saveImage(photo->image(),
                                              [photo](const std::string&, const std::optional<platform::Error>& error) {
                                                  if (error) {
                                                      ProgressHud::showError(kSaveFailedText, nullptr);
                                                      return;
                                                  }
                                                  photo->setSave(true);
                                                  ProgressHud::showSuccess(kSavedText, nullptr);
                                              });
}

// A finished load refreshes the label and the button for the current photo.
void LumoPhotoBrowser::photoViewImageFinishLoad(LumoPhotoView&) { changeCurrentPhotoIndex(); }

void LumoPhotoBrowser::photoViewSingleTap(LumoPhotoView&) {
    // Begins closing: the black background and the toolbar go away.
    if (auto v = viewIfLoaded()) v->setBackgroundColor(Color::clear());
    if (auto bar = toolbar()) bar->removeFromSuperview();
}

void LumoPhotoBrowser::photoViewDidEndZoom(LumoPhotoView&) {
    // The local reference keeps the browser alive through its removal from the parent and the
    // reset of keepAlive_ below.
    auto self = std::dynamic_pointer_cast<LumoPhotoBrowser>(shared_from_this());
    auto v = viewIfLoaded();
    // A second close (a tap during the closing animation) tells nobody again.
    if (!v || !v->superview()) return;
    // The delegate receives every photo with its selected and save flags.
    if (auto d = delegate()) d->didHidePhotoBrowserCallback(photos_);
    v->removeFromSuperview();
    if (parentViewController()) {
        willMoveToParentViewController(nullptr);
        removeFromParentViewController();
    } else if (isVisible()) {
        beginAppearanceTransition(false, false);
        endAppearanceTransition();
    }
    keepAlive_.reset();
}

}  // namespace ui
