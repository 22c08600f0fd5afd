#pragma once
// The interface files of a signed-in session:
//   "Sideslip": initial scene the side drawer.
//   "Main": "MainTabBarController" (three navigation controllers around the
//           scenes "MainMessageViewController", "LiveViewController" and
//           "FindViewController"); the forum registers "MyPublicViewController".
//   "Setting": "SettingNavigationController" around "SettingViewController",
//           and "UserSettingsTableViewController" (the account page).
//   nibs "PMUserListTableViewCell", "PMUserTableViewCell".
// The tab roots and the account page are stand-ins where no
// builder is registered yet: a real screen replaces one by registering its own
// builder under the same storyboard and identifier, before or after this call.

namespace app {

void registerSideslipStoryboard();

}  // namespace app
