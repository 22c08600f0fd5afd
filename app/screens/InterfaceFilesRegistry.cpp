#include "app/screens/InterfaceFilesRegistry.h"

#include "app/screens/LoginStoryboard.h"
#include "app/screens/SideslipStoryboard.h"
#include "chat/screens/ChatInterfaceFiles.h"
#include "ui/MenuTableViewCell.h"
#include "ui/StatusTableViewCell.h"

namespace app {

void registerInterfaceFiles() {
    registerLoginStoryboard();
    registerSideslipStoryboard();
    chat::registerChatInterfaceFiles();
    // Cells of the shared views that screens load by nib name.
    ::ui::StatusTableViewCell::registerInterfaceFile();
    ::ui::MenuTableViewCell::registerInterfaceFile();
}

}  // namespace app
