/*
 * Builds the app server's endpoint groups over one school, and turns paths and endpoint names into
 * the keys they are matched by.
 */
#include "testbed/AttendanceGroup.h"
#include "testbed/CheckInGroup.h"
#include "testbed/EndpointGroup.h"
#include "testbed/ForumEndpoints.h"
#include "testbed/HttpRequests.h"
#include "testbed/LiveEndpoints.h"
#include "testbed/PostsGroup.h"

namespace testbed {

std::vector<std::unique_ptr<EndpointGroup>> makeEndpointGroups(School& school) {
    std::vector<std::unique_ptr<EndpointGroup>> groups;
    groups.push_back(makeLiveEndpoints(school));
    groups.push_back(makePostsGroup(school));
    groups.push_back(makeAttendanceGroup(school));
    groups.push_back(makeForumEndpoints(school));
    groups.push_back(makeCheckInGroup(school));
    return groups;
}

// Empty segments are dropped, so doubled or trailing slashes vanish. Example: "/API/Api//PostList"
// splits into api, api and postlist; both leading api folders go, leaving "postlist". A path of
// api folders only, or an empty one, gives "".
std::string endpointKey(std::string_view path) {
    std::vector<std::string> segments;
    std::size_t pos = 0;
    while (pos < path.size()) {
        auto next = path.find('/', pos);
        if (next == std::string_view::npos) next = path.size();
        if (next > pos) segments.push_back(lower(path.substr(pos, next - pos)));
        pos = next + 1;
    }
    std::size_t first = 0;
    while (first < segments.size() && segments[first] == "api") ++first;
    std::string key;
    for (std::size_t i = first; i < segments.size(); ++i) {
        if (!key.empty()) key.push_back('/');
        key += segments[i];
    }
    return key;
}

}  // namespace testbed
