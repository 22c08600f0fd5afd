#include "app/screens/MyPublicViewController.h"

#include "platform/ui/NavigationItem.h"
#include "platform/ui/SegmentedControl.h"

namespace app {

namespace pui = platform::ui;

void MyPublicViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    setTitle(type_ == 1 ? "我的收藏" : "我的作品");
    view()->setBackgroundColor(pui::Color::rgb255(240, 240, 240));
    // In the dark navigation bar, in the app's red: the selected segment filled,
    // the other outlined.
    segmentedControl_ = pui::SegmentedControl::create({" 帖子 ", " 直播 "});
    segmentedControl_->setTintColor(kTint);
    segmentedControl_->setSelectedSegmentIndex(0);
    segmentedControl_->sizeToFit();
    navigationItem().setTitleView(segmentedControl_);
}

}  // namespace app
