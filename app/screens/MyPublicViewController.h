#pragma once
// The user's own works (type 0, "我的作品") or favourites (type 1, "我的收藏").
// Until the posts subsystem's page takes its place (by registering its own
// builder under "MyPublicViewController" in "Main") it shows the title and the
// two segments in the navigation bar, with no posts.

#include <cstdint>
#include <memory>

#include "platform/ui/Color.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {
class SegmentedControl;
}

namespace app {

class MyPublicViewController : public platform::ui::ViewController {
public:
    // The app's red: the segments' colour.
    static constexpr platform::ui::Color kTint = platform::ui::Color::rgb255(208, 7, 17);

    std::uint64_t type() const { return type_; }
    void setType(std::uint64_t t) { type_ = t; }

    const std::shared_ptr<platform::ui::SegmentedControl>& segmentedControl() const { return segmentedControl_; }

    void viewDidLoad() override;
    const char* className() const override { return "MyPublicViewController"; }

private:
    std::uint64_t type_ = 0;
    std::shared_ptr<platform::ui::SegmentedControl> segmentedControl_;
};

}  // namespace app
