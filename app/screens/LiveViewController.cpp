#include "app/screens/LiveViewController.h"

namespace app {

void LiveViewController::viewDidLoad() {
    RootTabBarViewController::viewDidLoad();
    setTitle("直播");
}

}  // namespace app
