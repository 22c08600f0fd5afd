#include "app/screens/FindViewController.h"

namespace app {

void FindViewController::viewDidLoad() {
    RootTabBarViewController::viewDidLoad();
    setTitle("发现");
}

}  // namespace app
