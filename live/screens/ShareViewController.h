/*
 * Declares the share screen. Set the broadcast with setItem before Done is tapped. The picker's
 * selection reaches classList_ through the delegate method. ClassShareRequest is held by value,
 * lives as long as the screen, and is given the item, the selection and the progress overlay.
 */
#pragma once
// "分享": a teacher picks some of the classes they manage and shares one
// broadcast to them (the Done button of the bar).

#include <memory>

#include "live/screens/ClassShareRequest.h"
#include "platform/foundation/Value.h"
#include "platform/ui/ViewController.h"
#include "ui/PickerViewController.h"

namespace ui {
class ProgressHud;
}

namespace live {

class ShareViewController : public platform::ui::ViewController, public ::ui::PickerViewControllerDelegate {
public:
    ShareViewController() : ViewController("ShareViewController") {}
    static std::shared_ptr<ShareViewController> create() { return std::make_shared<ShareViewController>(); }

    const platform::Value& item() const { return item_; }
    void setItem(platform::Value item) { item_ = std::move(item); }
    const platform::Value& classList() const { return classList_; }
    const std::shared_ptr<::ui::PickerViewController>& pvc() const { return pvc_; }
    const std::shared_ptr<::ui::ProgressHud>& hud() const { return hud_; }

    void actionDone();
    void actionReturn();

    void viewDidLoad() override;
    const char* className() const override { return "ShareViewController"; }
    void pickerViewController(::ui::PickerViewController& picker, const platform::Value& selectedItems) override;

private:
    platform::Value item_;
    // Empty until the picker first reports a selection.
    platform::Value classList_ = platform::Value::array();
    std::shared_ptr<::ui::PickerViewController> pvc_;
    std::shared_ptr<::ui::ProgressHud> hud_;
    // A value member, so a request in flight belongs to this screen's lifetime.
    ClassShareRequest request_;
};

}  // namespace live
