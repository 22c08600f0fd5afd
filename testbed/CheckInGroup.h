#pragma once
// The client check-in "GetNewest": answers 200, or 302 with the successor
// product's download page ("RedirectURL") to a client that reports itself
// (Client) while the setting "TestbedSuccessorURL" names such a page. Tests
// script other answers (302 without an address, 10000) as for any endpoint.

#include <memory>

#include "testbed/EndpointGroup.h"

namespace testbed {

std::unique_ptr<EndpointGroup> makeCheckInGroup(School& school);

}  // namespace testbed
