#pragma once
// The live tab's root. Until the live broadcast lists take its place (by
// registering their own builder under "LiveViewController" in "Main") it shows
// an empty page with the base's avatar button and drawer behaviour.

#include "app/screens/RootTabBarViewController.h"

namespace app {

class LiveViewController : public RootTabBarViewController {
public:
    void viewDidLoad() override;
    const char* className() const override { return "LiveViewController"; }
};

}  // namespace app
