/*
 * Registers the live screens' interface files, the controller, tile and form, so each can then be
 * loaded by its interface name.
 */
#include "live/screens/LiveInterfaceFiles.h"

#include "live/screens/LiveAddViewController.h"
#include "live/screens/LiveCollectionViewCell.h"
#include "live/screens/LiveViewControllerInternal.h"

namespace live {

void registerLiveInterfaceFiles() {
    LiveViewControllerInternal::registerInterfaceFile();
    LiveCollectionViewCell::registerInterfaceFile();
    LiveAddViewController::registerInterfaceFile();
}

}  // namespace live
