#pragma once
// Registers the forum's interface files: the board's scene "BBSViewController"
// and the own works and favourites "MyPublicViewController" in the storyboard
// "Main", and the nibs of its rows ("PostTableViewCell",
// "HeadTableViewCell", "ContentTableViewCell"). The board's class chooser lists
// the contacts tree's groups, which the app hands in. Safe to call again.

#include <functional>

#include "platform/foundation/Value.h"

namespace posts {

void registerForumInterfaceFiles(std::function<platform::Value()> classGroups = {});

// The groups of the contacts tree (each with ClassID, ClassName and Name);
// without a source: the session's Contacts.
platform::Value forumClassGroups();

}  // namespace posts
