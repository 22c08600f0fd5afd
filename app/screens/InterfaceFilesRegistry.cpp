#include "app/screens/InterfaceFilesRegistry.h"

#include "app/screens/LoginStoryboard.h"
#include "app/screens/SideslipStoryboard.h"

namespace app {

void registerInterfaceFiles() {
    registerLoginStoryboard();
    registerSideslipStoryboard();
}

}  // namespace app
