/*
 * Holds the process-wide grid layout and builds the picker. compute() sets columns from the device
 * idiom and thumbnail size from the main screen's width. The picker starts with an album list as
 * its root. viewDidLoad recomputes the layout each time a picker's view loads.
 */
#include "ui/PebbleAssetPickerController.h"

#include "platform/foundation/Settings.h"
#include "platform/ui/Screen.h"
#include "ui/PebbleAssetGroupViewController.h"

namespace ui {

using namespace platform::ui;

int PebbleAssetPickerLayout::columns = 4;
float PebbleAssetPickerLayout::minimumInteritemSpacing = 2.0f;
float PebbleAssetPickerLayout::minimumLineSpacing = 2.0f;
double PebbleAssetPickerLayout::thumbnailLength = 0;
Size PebbleAssetPickerLayout::thumbnailSize{};

bool deviceIdiomIsPhone() {
    auto idiom = platform::settings::string("UserInterfaceIdiom", "phone");
    // An empty setting counts as a phone.
    return idiom.empty() || idiom == "phone";
}

void PebbleAssetPickerLayout::compute() {
    columns = deviceIdiomIsPhone() ? 4 : 8;
    minimumInteritemSpacing = 2.0f;
    minimumLineSpacing = 2.0f;
    // A 320-wide phone: (320 - 2 × 3) / 4 = 78.5. A 768-wide pad: (768 - 14) / 8 = 94.25.
    thumbnailLength = (Screen::main().bounds().size.width - double(minimumInteritemSpacing) * (columns - 1)) / columns;
    thumbnailSize = Size{thumbnailLength, thumbnailLength};
}

PebbleAssetPickerController::PebbleAssetPickerController()
    : NavigationController(std::make_shared<PebbleAssetGroupViewController>()) {}

std::shared_ptr<PebbleAssetPickerController> PebbleAssetPickerController::create() {
    auto picker = std::make_shared<PebbleAssetPickerController>();
    picker->setViewControllers(picker->viewControllers());  // links the album list to its parent
    return picker;
}

void PebbleAssetPickerController::setDelegate(std::weak_ptr<PebbleAssetPickerControllerDelegate> d) {
    // The same delegate is kept for picker messages and also set as the navigation delegate.
    delegate_ = d;
    NavigationController::delegate = std::move(d);
}

void PebbleAssetPickerController::viewDidLoad() {
    NavigationController::viewDidLoad();
    PebbleAssetPickerLayout::compute();
}

}  // namespace ui
