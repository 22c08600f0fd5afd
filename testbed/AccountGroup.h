#pragma once
// The application server's own account endpoints (group "account"): sign-in
// (which hands out the chat server and a chat token), sign-out, user records,
// SMS codes, registration and reset, the avatar, nickname and password, the
// contacts and the business permissions.

#include <functional>
#include <memory>
#include <string>

#include "testbed/EndpointGroup.h"

namespace testbed {

class ServerDirectory;

// `log` hears the lines the SMS inbox writes.
std::unique_ptr<EndpointGroup> makeAccountGroup(School& school, const ServerDirectory& servers,
                                                std::function<void(const std::string&)> log);

}  // namespace testbed
