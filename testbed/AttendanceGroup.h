#pragma once
// Attendance of the demo school: the pupils of a class (the parents' accounts
// in it, each with its roster id), the notices teachers send for them, and
// each family's notice list, newest first, kept in the school's database; and
// a pupil's move to another class (StudentCheck with UpdatingAccountName).

#include <memory>

#include "testbed/EndpointGroup.h"

namespace testbed {

std::unique_ptr<EndpointGroup> makeAttendanceGroup(School& school);

}  // namespace testbed
