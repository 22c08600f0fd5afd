#pragma once
// Hosts the shared contacts view for a class transfer (type 1, "班级调班"), a
// class move (type 2, "移动班级") or a user pick (any other type, "选择用户").

#include <string>

#include "platform/ui/ViewController.h"

namespace app {

class MoveClassViewController : public platform::ui::ViewController {
public:
    explicit MoveClassViewController(std::string nibName = "MoveClassViewController")
        : ViewController(std::move(nibName)) {}

    int addressViewType() const { return addressViewType_; }
    void setAddressViewType(int t) { addressViewType_ = t; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    const char* className() const override { return "MoveClassViewController"; }

private:
    int addressViewType_ = 0;
};

}  // namespace app
