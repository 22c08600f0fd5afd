#include "app/screens/InterfaceFilesRegistry.h"

#include "app/screens/AddressView.h"
#include "app/screens/LoginStoryboard.h"
#include "app/screens/SideslipStoryboard.h"
#include "chat/screens/ChatInterfaceFiles.h"
#include "core/NSDictionaryHelper.h"
#include "core/SharedManager.h"
#include "live/screens/LiveInterfaceFiles.h"
#include "posts/screens/ForumInterfaceFiles.h"
#include "ui/MenuTableViewCell.h"
#include "ui/StatusTableViewCell.h"

namespace app {

void registerInterfaceFiles() {
    registerLoginStoryboard();
    registerSideslipStoryboard();
    chat::registerChatInterfaceFiles();
    live::registerLiveInterfaceFiles();
    // The forum board's class chooser lists the contacts tree's groups.
    posts::registerForumInterfaceFiles([] {
        const platform::Value groups = AddressView::instance()->groupList();
        if (groups.isArray() && groups.count() > 0) return groups;
        return arrayForKey(SharedManager::manager().values(), "Contacts");
    });
    // Cells of the shared views that screens load by nib name.
    ::ui::StatusTableViewCell::registerInterfaceFile();
    ::ui::MenuTableViewCell::registerInterfaceFile();
}

}  // namespace app
