#pragma once
// The camera device lists (group "devices"): the devices an account may watch,
// each pointed at this testbed's device, record and alarm servers, and the
// devices of one class's group.

#include <memory>

#include "testbed/EndpointGroup.h"

namespace testbed {

class ServerDirectory;

std::unique_ptr<EndpointGroup> makeDeviceListGroup(School& school, const ServerDirectory& servers);

}  // namespace testbed
