#pragma once
// The demo school: accounts, classes and their members, rights, SMS codes, chat
// tokens, kept in SQLite under the data folder and created at first start.
// Thread-safe: every call takes the school's lock. The endpoint groups and the
// chat server keep their own tables in the same file (Tables.h).

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/foundation/Value.h"
#include "testbed/Broadcast.h"
#include "testbed/Camera.h"

namespace platform {
class Database;
}

namespace testbed {

// The accounts made at first start, with their passwords (for tests and --help).
struct DemoAccount {
    std::int64_t userId;
    std::string accountName, mobile, password, displayName;
};
const std::vector<DemoAccount>& demoAccounts();

struct Account {
    std::int64_t userId = 0;
    std::string accountName, mobile, displayName, rosterName, headUrl, token;
    std::int64_t rosterTypeId = 0;  // 1 teacher, 2 no role shown, 3 administrator, other parent
};

class School {
public:
    explicit School(std::string dataDir);
    ~School();
    School(const School&) = delete;
    School& operator=(const School&) = delete;

    // Opens the database (creating and filling it the first time) and writes the
    // avatar files that are missing. False with a reason on failure.
    bool open(std::string* error);
    const std::string& dataDir() const { return dataDir_; }
    // Where avatars live: <data>/Upload/Head, served as "/Upload/Head/<file>".
    std::string headDir() const;
    // <data>/school.sqlite, and a connection of its own to it (nullptr with a reason).
    std::string databasePath() const;
    std::unique_ptr<platform::Database> openDatabase(std::string* error = nullptr) const;

    enum class Auth { Ok, NoSuchUser, WrongPassword };
    // The name is an account name or a mobile number.
    Auth authenticate(std::string_view name, std::string_view password, Account* out);
    std::optional<Account> account(std::int64_t userId);
    std::optional<Account> accountByName(std::string_view accountName);
    std::optional<Account> accountByMobile(std::string_view mobile);
    bool mobileRegistered(std::string_view mobile);

    bool setPassword(std::int64_t userId, std::string_view password);
    bool setDisplayName(std::int64_t userId, std::string_view name);
    // Stores an uploaded avatar as a new file; answers its server path.
    std::optional<std::string> storeHead(std::int64_t userId, std::string_view bytes, std::string_view ext);
    void recordClient(std::int64_t userId, std::string_view client);
    std::optional<std::int64_t> createAccount(std::string_view mobile, std::string_view password);

    // Reply records.
    platform::Value profile(const Account& a);
    platform::Value permissions(const Account& a);
    platform::Value userGroups(const Account& a);
    platform::Value rosterIds(const Account& a);
    platform::Value contacts(const Account& a);
    // The user record for the info cache; absent for an unknown id.
    platform::Value userInfo(std::int64_t userId);
    // [{UserID, DisplayName}] of the users among `ids` the school knows, in id order.
    platform::Value namedUsers(const std::set<std::int64_t>& ids);
    platform::Value businessPermissions();

    // Chat tokens: a fresh one at every sign-in, honoured for days, across
    // restarts ("" when it cannot be kept); the user of one that has not expired.
    std::string issueChatToken(std::int64_t userId);
    std::optional<std::int64_t> chatTokenUser(std::string_view token);
    // The private chat room of two users, made the first time it is asked for.
    std::optional<std::int64_t> privateRoom(std::int64_t a, std::int64_t b);

    // SMS codes: issued per mobile and purpose (1 registration, 2 reset), valid
    // for ten minutes, used once.
    std::string issueCode(std::string_view mobile, int typeId);
    bool takeCode(std::string_view mobile, int typeId, std::string_view code);
    std::string lastCode(std::string_view mobile);

    // ---- Camera devices: each belongs to a class's group, or to the whole school
    // (group 0). The records carry no server addresses; the application server
    // adds them.
    // DeviceRecords the account may watch (an administrator: all), by ID.
    platform::Value deviceRecords(const Account& a);
    // {"DeviceID": n} of the devices of one group; absent for an unknown group.
    platform::Value groupDevices(std::int64_t userGroupId);
    // What the device server needs of a device; nullopt for an unknown id.
    std::optional<CameraDevice> camera(std::int64_t deviceId);

    // ---- Broadcasts: running ones (fed by the testbed or by a pusher) and ended
    // ones (with or without a recording).
    std::optional<Broadcast> broadcast(std::int64_t liveId);
    std::vector<Broadcast> broadcasts();
    // Adds a broadcast unless its id exists; false when it did.
    bool addBroadcast(const Broadcast& b);
    // Every field of an existing broadcast at once; false when its id is unknown.
    bool replaceBroadcast(const Broadcast& b);
    // A new end time ("yyyy-MM-dd HH:mm:ss"): an early end.
    bool setBroadcastEnd(std::int64_t liveId, std::string_view endTime);
    bool removeBroadcast(std::int64_t liveId);

    enum class Move { Moved, SameClass, NotAllowed, NoSuchClass, NoSuchPupil };
    // Moves a pupil (a parent account) to another class.
    Move movePupil(const Account& by, std::string_view accountName, std::int64_t newClassId);

private:
    bool createSchema();
    bool seed();
    bool createDeviceTables();
    bool seedDevices();
    bool createBroadcastTable();
    bool seedBroadcasts();
    void writeMissingHeads();
    std::optional<Account> readAccount(std::string_view where, const std::vector<platform::Value>& args);
    platform::Value userRecord(std::int64_t userId);

    std::string dataDir_;
    std::unique_ptr<platform::Database> db_;
    std::recursive_mutex m_;
    // Passwords already checked with the slow hash: user id -> fast digest.
    std::unordered_map<std::int64_t, std::string> verified_;
    std::string digestKey_;
};

}  // namespace testbed
