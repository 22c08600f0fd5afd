#pragma once
// The chat rooms of the application server (group "chatrooms"): the private
// room of two users, made once and kept in the school's database.

#include <memory>

#include "testbed/EndpointGroup.h"

namespace testbed {

std::unique_ptr<EndpointGroup> makeChatRoomGroup(School& school);

}  // namespace testbed
