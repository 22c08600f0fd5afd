#pragma once
// The school platform's application server on loopback: every endpoint over
// HTTP with JSON replies ({"ResultCode": 200, ...} or another code with a
// "Message"), answered by its endpoint groups (EndpointGroup.h: the account's,
// the device lists', the broadcasts', the posts', the forum's...) over the demo
// school, which keeps what users write in its data folder. Tests link it and
// script it in-process; the testbed program also exposes the same controls over
// HTTP (ControlServer).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Value.h"

namespace testbed {

class School;
class EndpointGroup;

using FieldList = std::vector<std::pair<std::string, std::string>>;

// {"ResultCode": code}, with "Message" when there is one: the shape of every answer.
platform::Value resultReply(int code, std::string_view message = {});

// One request as the server received it.
struct ReceivedRequest {
    struct Part {
        std::string name, fileName, contentType;
        std::size_t size = 0;
        std::string value;  // text parts (no file name) only
    };
    std::string method;       // "GET", "POST"
    std::string path;         // as sent, without the query
    std::string endpoint;     // "Login", "ChangeHead" ... ("" when none matched)
    std::string query;        // raw query text
    FieldList queryFields;    // decoded
    FieldList formFields;     // decoded url-encoded body
    std::string contentType;  // of the body
    std::vector<Part> parts;  // multipart body, in order
    int resultCode = 0;       // ResultCode of the reply (0: none)

    // The first value of a field across query, form and text parts ("" if none).
    std::string field(std::string_view name) const;
    bool hasField(std::string_view name) const;
    // A copy with the values of password and token fields masked, in the query
    // text too: what logs and the control API show.
    ReceivedRequest masked() const;
    platform::Value toValue() const;
};

// How the next replies of an endpoint misbehave.
struct Script {
    std::optional<int> resultCode;  // reply {"ResultCode": n[, "Message": m]} without acting
    std::optional<std::string> message;
    double delaySeconds = 0;                 // wait this long before replying
    std::optional<std::string> contentType;  // serve the reply as this type
    std::optional<std::string> body;         // serve this body instead of the reply
    std::optional<int> httpStatus;           // HTTP status of the reply
    bool drop = false;                       // send the headers, then close the connection
    bool hold = false;                       // wait for releaseHeld() before replying
    int times = 1;                           // replies it applies to (<= 0: until cleared)

    platform::Value toValue() const;
    static std::optional<Script> fromValue(const platform::Value& v);
};

// Where the broadcast lookups send the app: the scheduling server (HTTP), the
// media server (for live ids 101 to 200, which skip the scheduling lookup) and
// the replay server.
struct LiveServers {
    std::string host = "127.0.0.1";
    int scheduling = 0, media = 0, replay = 0;
};

class AppServer {
public:
    struct Options {
        std::string dataDir;  // database and uploads; created when missing
        // Where sign-in sends the chat client; defaults from the settings
        // "TestbedChatHost" (127.0.0.1) and "TestbedChatPort" (9005).
        std::string chatHost;
        int chatPort = -1;
        bool log = true;  // one line per request on stderr
    };

    explicit AppServer(Options options);
    ~AppServer();
    AppServer(const AppServer&) = delete;
    AppServer& operator=(const AppServer&) = delete;

    // Opens the school and serves on 127.0.0.1:port (0 picks a free port).
    // Answers the port, or -1 (error() says why); after a port that was taken,
    // it may be started again on another.
    int start(int port = 0);
    void stop();
    int port() const;
    std::string baseUrl() const;  // "http://127.0.0.1:<port>"
    const std::string& error() const;
    School& school();
    // A group of endpoints kept apart (EndpointGroup.h) by its id, once started;
    // tests reach its demo data through it.
    EndpointGroup* group(std::string_view id);

    // ---- Scripting: endpoint names as in ReceivedRequest::endpoint, any case;
    // "*" matches every endpoint. Scripts queue up per endpoint.
    // "UploadChunk" names the chunk requests of the video upload (Init stays "Upload").
    void script(std::string_view endpoint, Script s);
    void forceResultCode(std::string_view endpoint, int code, std::optional<std::string> message = std::nullopt);
    void forceDelay(std::string_view endpoint, double seconds);
    void forceContentType(std::string_view endpoint, std::string contentType);
    void forceBody(std::string_view endpoint, std::string body, std::string contentType = "text/html");
    void forceDrop(std::string_view endpoint);
    void forceHttpStatus(std::string_view endpoint, int status);
    // The next request of the endpoint is recorded, then its reply (as the
    // script says, by default the endpoint's own) waits until releaseHeld() (a
    // stop ends the wait with 503): a test decides when the reply arrives.
    void forceHold(std::string_view endpoint, Script reply = {});
    void releaseHeld();
    // Requests whose replies are being held.
    std::size_t heldCount() const;
    void clearScripts();

    // ---- What arrived (in order, unmasked: the process's own memory).
    std::vector<ReceivedRequest> requests() const;
    std::vector<ReceivedRequest> requests(std::string_view endpoint) const;
    // The most requests of an endpoint that were being answered at once, each
    // from its arrival to its reply, since the start or clearRequests(); chunk
    // requests of the video upload count as "UploadChunk".
    std::size_t mostInFlight(std::string_view endpoint) const;
    void clearRequests();
    // The SMS inbox: the last code sent to a mobile ("" if none).
    std::string lastValidationCode(std::string_view mobile);

    void setChatServer(std::string host, int port);
    // Hears of every display name changed through ChangeDisplayName, once it is
    // kept: the program hands it to the chat server, as a school's servers tell
    // the chat rooms of a member's new name.
    void setRenameListener(std::function<void(std::int64_t userId, const std::string& name)> onRename);
    // Where the device lists send the players: ServerIP/ServerPort, RSIP/RSPort and
    // ASIP/ASPort of every device. Until set: the settings "TestbedDeviceHost"
    // (127.0.0.1), "TestbedDevicePort" (9024), "TestbedRecordPort" (9025) and
    // "TestbedAlarmPort" (9026).
    void setDeviceServers(std::string host, int devicePort, int recordPort, int alarmPort);
    // The broadcast lookups' servers; `onLookup` hears of every lookup answered
    // 200 ("LiveAPI/Client/GetSS", "LiveAPI/Device/GetSS", "ReplayApi/Client/GetRS")
    // with its id, so media can be made before the first login.
    void setLiveServers(LiveServers servers,
                        std::function<void(std::string_view endpoint, std::int64_t id)> onLookup = nullptr);
    // The user a chat token was handed to at sign-in, while it has not expired
    // (in this run or an earlier one on the same data folder).
    std::optional<std::int64_t> chatTokenUser(std::string_view token) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The endpoint a path names, tolerant of "Api"/"API" spellings, repeated
// slashes and a doubled "/API/Api/" prefix; "" when it names none. The broadcast
// lookups keep their folders: "LiveAPI/Client/GetSS", "LiveAPI/Device/GetSS",
// "ReplayApi/Client/GetRS" (any case).
std::string endpointForPath(std::string_view path);

}  // namespace testbed
