#include "app/screens/MyPublicViewController.h"

#include "platform/ui/SegmentedControl.h"

namespace app {

void MyPublicViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    setTitle(type_ == 1 ? "我的收藏" : "我的作品");
    auto segments = std::make_shared<platform::ui::SegmentedControl>(std::vector<std::string>{"帖子", "直播"});
    segments->setFrame({10, 10, view()->bounds().size.width - 20, 30});
    segments->setSelectedSegmentIndex(0);
    view()->addSubview(segments);
}

}  // namespace app
