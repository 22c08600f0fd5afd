#pragma once
// The user's own works (type 0, "我的作品") or favourites (type 1, "我的收藏").
// Until the posts subsystem's page takes its place (by registering its own
// builder under "MyPublicViewController" in "Main") it shows the title and the
// two segments, with no posts.

#include <cstdint>

#include "platform/ui/ViewController.h"

namespace app {

class MyPublicViewController : public platform::ui::ViewController {
public:
    std::uint64_t type() const { return type_; }
    void setType(std::uint64_t t) { type_ = t; }

    void viewDidLoad() override;
    const char* className() const override { return "MyPublicViewController"; }

private:
    std::uint64_t type_ = 0;
};

}  // namespace app
