#pragma once
// The discover tab's root, the tab a user without classes starts on. Until the
// discover page takes its place (by registering its own builder under
// "FindViewController" in "Main") it shows an empty page with the base's avatar
// button and drawer behaviour.

#include "app/screens/RootTabBarViewController.h"

namespace app {

class FindViewController : public RootTabBarViewController {
public:
    void viewDidLoad() override;
    const char* className() const override { return "FindViewController"; }
};

}  // namespace app
