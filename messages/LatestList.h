#pragma once
// The message tab's latest list: the posts of the post list (the very records,
// shared), the newest attendance notice of each kind 1 to 3 and one entry for
// the newest private message. The steps that change it, apart from the screen
// so that they can be run and measured alone. Lists are changeable lists of
// records and are changed in place.

#include <cstdint>
#include <string>

#include "platform/foundation/Value.h"

namespace chat {
class Message;
}

namespace messages {

// A notice's row title: "%@到校了", "%@晨检通过", "%@已离校"; another kind gives "".
std::string titleForChecking(std::uint64_t kind, const std::string& name);

// The page without the posts the list already holds (by PostID) and without a
// post repeated in the page itself: an overlapping refresh and load-more never
// show a row twice.
platform::Value pageWithoutDuplicates(const platform::Value& list, const platform::Value& page);

struct CheckingMerge {
    bool found = false;    // some notice of kind 1 to 3 is in the reply
    bool changed = false;  // a notice was appended to the latest list
};
// Takes the first notice of each kind 1 to 3 from the reply (marking it
// IsCheckingMessage YES), drops the notices the latest list shows that are no
// longer the first of their kind, and appends each taken notice not yet shown,
// kind 1, then 2, then 3. Nothing is sorted here. Without any notice the list
// is left as it is.
CheckingMerge mergeCheckings(const platform::Value& allMessageList, const platform::Value& checkingList);

// The newest private message as the latest list's entry: when the shown entry
// stands for the same message with the same partner nothing changes and absent
// is returned; the same message seen with another partner (an entry built
// while the chat took every message as received) is built again in its place,
// without name and head, and returned; otherwise the old entry goes, the new
// one is appended, the list is sorted newest first and the new entry returned.
platform::Value mergePrivateMessage(const platform::Value& allMessageList, const chat::Message& newest,
                                    std::uint64_t signedInUserID);

// Newest first by CreationDate compared as text (the form is fixed, so text
// order is time order); entries of the same time keep their order.
void sortByCreationDate(const platform::Value& list);

// Removes the first record with this PostID; true when one was found.
bool removeFirstPost(const platform::Value& list, std::uint64_t postID);
// Puts `post` in place of the first record with its PostID; true when found.
bool replaceFirstPost(const platform::Value& list, const platform::Value& post);

// ---- The tab's menu.
enum MenuOption : std::uint64_t { MenuPost = 1, MenuContacts = 2, MenuChecking = 4, MenuCameras = 8 };
// Whether the session's Permissions (a list of right names) holds the right;
// anything else holds none.
bool hasRight(const platform::Value& permissions, const std::string& right);
// 7 with "发帖", else 2; plus 8 with "监控视频".
std::uint64_t menuOptionsForPermissions(const platform::Value& permissions);
// 57 for one row and 44 for each further one.
double menuHeight(std::uint64_t options);

}  // namespace messages
