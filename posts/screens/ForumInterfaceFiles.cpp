/*
 * Registers the forum's cell interface files and two of its controllers under the "Main"
 * storyboard, and keeps an optional supplier of class groups that forumClassGroups uses in place
 * of the shared manager's Contacts list.
 */
#include "posts/screens/ForumInterfaceFiles.h"

#include "core/NSDictionaryHelper.h"
#include "core/SharedManager.h"
#include "platform/ui/InterfaceFiles.h"
#include "posts/screens/BBSViewController.h"
#include "posts/screens/ContentTableViewCell.h"
#include "posts/screens/HeadTableViewCell.h"
#include "posts/screens/MyPublicViewController.h"
#include "posts/screens/PostTableViewCell.h"

namespace posts {

namespace {
std::function<platform::Value()>& groupSource() {
    static std::function<platform::Value()> source;
    return source;
}
}  // namespace

void registerForumInterfaceFiles(std::function<platform::Value()> classGroups) {
    // An empty supplier keeps the one set by an earlier call.
    if (classGroups) groupSource() = std::move(classGroups);
    PostTableViewCell::registerInterfaceFile();
    HeadTableViewCell::registerInterfaceFile();
    ContentTableViewCell::registerInterfaceFile();
    platform::ui::InterfaceFiles::registerController(
        "Main", BBSViewController::kStoryboardID,
        [](platform::ui::Storyboard&) { return std::make_shared<BBSViewController>(); });
    platform::ui::InterfaceFiles::registerController(
        "Main", MyPublicViewController::kStoryboardID,
        [](platform::ui::Storyboard&) { return std::make_shared<MyPublicViewController>(); });
}

platform::Value forumClassGroups() {
    if (groupSource()) return groupSource()();
    // With no supplier set, the groups are the Contacts array from the shared manager's values.
    return app::arrayForKey(app::SharedManager::manager().values(), "Contacts");
}

}  // namespace posts
