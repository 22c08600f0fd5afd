#pragma once
// The forum's endpoints of the application server (group "forum"): catalogs of
// posts with comments under numeric rights codes, read and written with the
// older AccountName / AccountPassword fields, kept in the school's database.
// Demo catalogs of each type are made once per data folder; pictures sent with
// posts and comments are kept beside the avatars.
//
// The rights are checked here too: a request the account's codes do not allow
// is answered 403 and changes nothing.

#include <cstdint>
#include <memory>

#include "platform/foundation/Value.h"
#include "testbed/EndpointGroup.h"

namespace testbed {

// The forum rights of a demo account as its Permissions dictionary (code -> "Y")
// and its account type (8 the administrator, 11 an account without forum
// rights, 1 teachers, 2 parents).
platform::Value forumPermissions(const Account& a);
std::int64_t forumAccountType(const Account& a);

std::unique_ptr<EndpointGroup> makeForumEndpoints(School& school);

}  // namespace testbed
