#pragma once
// A group of application-server endpoints kept in a file of its own (the
// account's, the broadcasts', the posts', the forum's...): the names it answers
// and how. The app server's own endpoints ("/Api/Login", endpointForPath) are
// found by their name in any group; other paths by endpointKey() among the
// groups that do not keep to those paths.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"
#include "testbed/School.h"

namespace testbed {

struct ReceivedRequest;

// A multipart part as it arrived, with its bytes (files included).
struct UploadedPart {
    std::string name, fileName, contentType, bytes;
};

// One request handed to a group.
struct EndpointCall {
    const ReceivedRequest& request;
    const std::vector<UploadedPart>& parts;
    School& school;
    // The account whose name and password the request carries (by default in
    // ValidationUsername / ValidationPassword); nullopt when they do not fit,
    // with `failure` set to the 10000 answer to send.
    std::function<std::optional<Account>(platform::Value& failure, const char* userField, const char* passField)>
        signIn;

    std::optional<Account> signedIn(platform::Value& failure, const char* userField = "ValidationUsername",
                                    const char* passField = "ValidationPassword") const {
        return signIn(failure, userField, passField);
    }
};

class EndpointGroup {
public:
    virtual ~EndpointGroup() = default;
    // Names the tests and scripts use for the group ("live", "posts", "forum").
    virtual std::string_view id() const = 0;
    // Endpoint names as the app writes them without its "Api/" prefix ("PostList"
    // for ".../Api/PostList"), or with their other folders
    // ("LiveApi/Client/GetLiveList"); paths match them in any case.
    virtual std::vector<std::string> names() const = 0;
    // True when its names are reached only through the paths endpointForPath()
    // knows, not through every spelling endpointKey() takes.
    virtual bool ownPaths() const { return false; }
    // The reply to one request of one of the names (as names() spells it).
    // Called on the server's threads, several at once: guard shared state.
    virtual platform::Value answer(std::string_view endpoint, const EndpointCall& call) = 0;
};

// Every group the app server answers for, made over its school.
std::vector<std::unique_ptr<EndpointGroup>> makeEndpointGroups(School& school);

// The key a path or an endpoint name is matched by: lower case, slashes
// collapsed, leading "api" folders dropped ("/API/Api//PostList" -> "postlist").
std::string endpointKey(std::string_view pathOrName);

}  // namespace testbed
