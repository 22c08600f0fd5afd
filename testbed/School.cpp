/*
 * Keeps the demo school's state in the database file school.sqlite under the data directory:
 * accounts, groups, memberships, rights, cameras and channels, broadcasts, SMS codes, chat tokens
 * and private rooms. open must run first: it creates the head directory, opens the database, adds
 * each missing set of tables with its seed rows in its own transaction, and then writes any
 * missing head images. After that, most methods lock m_ and read or write through db_. readAccount
 * and userRecord take no lock and run under a lock their callers already hold. Results go back as
 * Account structs or as platform::Value dictionaries and arrays shaped for the replies.
 */
#include "testbed/School.h"

#include <algorithm>
#include <ctime>

#include "platform/foundation/Database.h"
#include "platform/foundation/Sandbox.h"
#include "testbed/Images.h"
#include "testbed/LocalTime.h"
#include "testbed/Passwords.h"
#include "testbed/Tables.h"

namespace testbed {

using platform::Value;

namespace {

// takeCode refuses a code older than this. It tests strictly greater than, so a code created at
// t=1000 is still accepted at t=1600 and refused at t=1601.
constexpr std::int64_t kCodeLifetime = 600;  // seconds
// A chat token outlives an app restart by days, as a real school's does.
constexpr std::int64_t kChatTokenLifetime = 7 * 24 * 3600;

// One seeded row of members. RosterID must be unique across the table, or the insert fails and
// open rolls back the whole school. The role matters in movePupil: a non-administrator needs role
// 2 or more in the pupil's old group.
struct DemoMember {
    std::int64_t group, user, role, rosterId;
};

// A user may appear in several groups. For example, 1001 has role 2 in class group 11, so it
// passes movePupil's role check there, while 1003 has role 1 in group 11 and would not.
const DemoMember kMembers[] = {
    {11, 1001, 2, 5001}, {90, 1001, 1, 5002}, {11, 1002, 3, 5003}, {12, 1002, 3, 5004},
    {90, 1002, 3, 5005}, {11, 1003, 1, 5006}, {11, 1004, 1, 5007}, {12, 1005, 1, 5008},
    {12, 1006, 2, 5009}, {90, 1006, 1, 5010}, {90, 1007, 1, 5011},
};

// Per-user details that accounts get beyond demoAccounts: the roster name, the roster type (which
// picks the rights that seed grants) and the colour of the generated head image.
struct DemoProfile {
    std::int64_t userId;
    const char* rosterName;
    std::int64_t rosterType;
    std::uint8_t r, g, b;
};

// seed looks each demo account up here by user id and uses the match without checking, so every
// entry of demoAccounts needs one profile here.
const DemoProfile kProfiles[] = {
    {1001, "王芳", 1, 0x3B, 0x82, 0xF6},   {1002, "李明", 3, 0xEF, 0x44, 0x44},   {1003, "张小明", 4, 0x10, 0xB9, 0x81},
    {1004, "刘小红", 4, 0xF5, 0x9E, 0x0B}, {1005, "陈小刚", 4, 0x8B, 0x5C, 0xF6}, {1006, "赵强", 1, 0x06, 0xB6, 0xD4},
    {1007, "孙伟", 2, 0x64, 0x74, 0x8B},
};

// The demo cameras. Codes are 32 characters, as devices hand them out; device
// 302 has no access code; 305 has no channels yet; 306's service has ended.
struct DemoDevice {
    // A group of 0 ties the device to no group; deviceRecords shows such devices to every user.
    std::int64_t id, group;
    const char* name;
    const char* code;
    const char* acode;
    // cloudStore also sets the Store column: 7 when true, 0 otherwise.
    bool cloudStore, canTalk, hasAlarm;
    const char* expiration;
};

const DemoDevice kDevices[] = {
    {301, 11, "一年级一班教室", "5f2c9a7e41d08b36e9a4c1f7d2b6083e", "739412", true, true, true, "2099-12-31 23:59:59"},
    {302, 11, "一年级一班走廊", "a81d4e6f0c93b7255d6e8f1a3b9c4d70", "", false, false, false, "2099-12-31 23:59:59"},
    {303, 12, "一年级二班教室", "c4e07b19f6a2d8350b1e9c7a4f6d2e81", "205816", true, true, true, "2099-12-31 23:59:59"},
    {304, 0, "学校大门", "0e9b3f7a2c5d1e8f46a0b7c3d9e2f514", "468203", true, false, false, "2099-12-31 23:59:59"},
    {305, 12, "新装设备", "7d3a9e1c5b0f2e4a86c1d7b9e3f0a265", "910375", false, false, false, "2099-12-31 23:59:59"},
    {306, 0, "图书馆", "b6f1e8d40a7c3925e1d6b0a8f4c7e392", "552901", true, false, false, "2020-06-30 18:00:00"},
};

// port must be unique within one device, because channels declares UNIQUE(DeviceID, ChannelPort).
// A duplicate fails seedDevices, and open then rolls back the camera tables.
struct DemoChannel {
    std::int64_t id, device;
    const char* name;
    int port;
    bool ptz;
    int width, height, frameRate;
    bool audio;
    // Copied into CameraChannel.alarms by camera(); deviceRecords does not list it.
    int alarms;
};

const DemoChannel kChannels[] = {
    {3011, 301, "教室前方", 1, true, 1280, 720, 25, true, 3}, {3012, 301, "教室后方", 2, false, 640, 360, 25, true, 0},
    {3021, 302, "走廊", 1, false, 640, 360, 25, false, 0},    {3031, 303, "讲台", 1, true, 1280, 720, 25, true, 1},
    {3032, 303, "座位区", 2, false, 640, 360, 25, true, 0},   {3033, 303, "窗边", 3, false, 640, 360, 15, false, 0},
    {3041, 304, "大门口", 1, true, 640, 360, 25, false, 0},   {3042, 304, "操场", 2, false, 1280, 720, 25, true, 0},
    {3061, 306, "阅览室", 1, false, 640, 360, 25, true, 0},
};

// The demo broadcasts. Ids 101 to 200 are watched on their media server directly
// (no scheduling lookup), the others through the scheduling server. 1001's token
// is not ASCII: its logins count UTF-8 bytes, its lookups percent-encode it.
struct DemoBroadcast {
    std::int64_t id;
    const char* title;
    std::int64_t owner;
    const char* begin;
    const char* end;
    // Stored as 0 for Testbed and 1 for Pusher; readBroadcast maps 0 back to Testbed and any other
    // value to Pusher.
    Broadcast::Feed feed;
    int width, height;
    const char* token;
    // Only 1002 has a nonzero duration together with a replay token; the others store 0 and an
    // empty text.
    int duration;
    const char* replayToken;
};

// Broadcast::running only compares endTime with localNow(), so a broadcast ending at this value
// keeps running.
constexpr const char* kForever = "2099-12-31 23:59:59";

// Broadcasts whose end is kForever stay running. The others stop counting as running once
// localNow() passes their EndTime.
const DemoBroadcast kBroadcasts[] = {
    {150, "校园开放日直播", 1001, "2024-09-01 08:00:00", kForever, Broadcast::Feed::Testbed, 1280, 720,
     "4b9e2d7a0c61f385e2a9d04c7b1f6e38", 0, ""},
    {160, "王老师的直播间", 1001, "2024-09-01 08:00:00", kForever, Broadcast::Feed::Pusher, 1280, 720,
     "a3c8f0e5172d94b6c0e7a2f915d3b84e", 0, ""},
    {1001, "一年级二班公开课", 1006, "2024-09-01 08:00:00", kForever, Broadcast::Feed::Testbed, 640, 360,
     "直播-7c4e2a90b15d3f68", 0, ""},
    {1002, "秋季运动会开幕式", 1001, "2024-09-20 09:00:00", "2024-09-20 09:01:00", Broadcast::Feed::Pusher, 640, 360,
     "e61b0d9c3a7f2458b9c1e0d6f3a8275c", 60, "9f2d6b1e0a4c8735d2e9f1b06c4a7d38"},
    {1003, "赵老师的直播间", 1006, "2024-09-01 08:00:00", kForever, Broadcast::Feed::Pusher, 1280, 720,
     "0d7e3a9b5c1f6284e0b7d3a9c5f1e624", 0, ""},
    {1004, "家长会", 1006, "2024-09-25 19:00:00", "2024-09-25 20:00:00", Broadcast::Feed::Pusher, 1280, 720,
     "5a1f8c3e7b0d2946a5f1c8e3b7d02946", 0, ""},
};

// Seconds since the epoch. Chat token expiry and SMS code age are both measured with this clock.
std::int64_t now() { return std::int64_t(std::time(nullptr)); }

// Builds the URL path stored in HeadURL. The file itself lives under headDir(), so
// "/Upload/Head/1001.png" corresponds to the file 1001.png in dataDir_/Upload/Head.
std::string headPath(std::string_view file) { return "/Upload/Head/" + std::string(file); }

}  // namespace

// A function-local static, built once on the first call and shared afterwards. seed hashes each
// plain password before storing the account.
const std::vector<DemoAccount>& demoAccounts() {
    static const std::vector<DemoAccount> accounts{
        {1001, "teacher", "13800000001", "123456", "王老师"},   {1002, "admin", "13800000002", "admin888", "李校长"},
        {1003, "parent", "13800000003", "123456", "小明妈妈"},  {1004, "parent2", "13800000004", "123456", "小红爸爸"},
        {1005, "parent3", "13800000005", "123456", "小刚妈妈"}, {1006, "teacher2", "13800000006", "123456", "赵老师"},
        {1007, "staff", "13800000007", "123456", "门卫孙师傅"},
    };
    return accounts;
}

// No database is opened here; open must succeed before any method touches db_. digestKey_ is drawn
// anew for each School, and authenticate keys the password digests it caches in verified_ with it.
School::School(std::string dataDir) : dataDir_(std::move(dataDir)), digestKey_(passwords::randomHex(32)) {}

School::~School() = default;

// The directory that writeMissingHeads and storeHead write into; headPath gives the matching URL
// path.
std::string School::headDir() const { return platform::sandbox::join(dataDir_, "Upload/Head"); }

// Each stage tests for one table (accounts, devices, broadcasts) and runs in its own transaction.
// A failure rolls back only that stage, and a later open resumes there. For example, a database
// that has accounts but no devices gets only the camera tables and their rows. The token and room
// tables use CREATE TABLE IF NOT EXISTS, outside any transaction.
bool School::open(std::string* error) {
    std::lock_guard lock(m_);
    // Writes the reason only when the caller passed somewhere to put it, and returns false so each
    // check can end open in one statement.
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    if (!platform::sandbox::createDirectories(headDir())) return fail("cannot create " + headDir());
    std::string openError;
    db_ = tables::open(databasePath(), &openError);
    if (!db_) return fail(openError);
    if (!db_->tableExists("accounts")) {
        // The && chain stops at the first failing step, so commit is reached only when the schema
        // and every seed row succeeded.
        const bool made = db_->beginTransaction() && createSchema() && seed() && db_->commit();
        if (!made) {
            // The message is captured before rollback runs, so it describes the failing step.
            const std::string why = db_->lastErrorMessage();
            db_->rollback();
            return fail("cannot create the demo school: " + why);
        }
    }
    // A school made before the cameras came gets them now.
    if (!db_->tableExists("devices")) {
        const bool made = db_->beginTransaction() && createDeviceTables() && seedDevices() && db_->commit();
        if (!made) {
            const std::string why = db_->lastErrorMessage();
            db_->rollback();
            return fail("cannot add the demo cameras: " + why);
        }
    }
    if (!db_->tableExists("broadcasts")) {
        const bool made = db_->beginTransaction() && createBroadcastTable() && seedBroadcasts() && db_->commit();
        if (!made) {
            const std::string why = db_->lastErrorMessage();
            db_->rollback();
            return fail("cannot add the demo broadcasts: " + why);
        }
    }
    // Handed out at sign-in and honoured until they expire; private rooms keep their ids.
    if (!db_->executeStatements(R"sql(
            CREATE TABLE IF NOT EXISTS chat_tokens(Token TEXT PRIMARY KEY, UserID INTEGER NOT NULL,
                                                   Expires INTEGER NOT NULL);
            CREATE TABLE IF NOT EXISTS private_rooms(UserA INTEGER NOT NULL, UserB INTEGER NOT NULL,
                                                     RoomID INTEGER NOT NULL UNIQUE, PRIMARY KEY(UserA, UserB));
        )sql"))
        return fail("cannot add the token tables: " + db_->lastErrorMessage());
    // Runs on every open, after the tables exist. A failed write does not fail open.
    writeMissingHeads();
    return true;
}

std::string School::databasePath() const { return platform::sandbox::join(dataDir_, "school.sqlite"); }

std::unique_ptr<platform::Database> School::openDatabase(std::string* error) const {
    return tables::open(databasePath(), error);
}

// Purges every expired token first, so the table does not grow with each sign-in, then stores a
// fresh random one. A token issued at t=1000 is valid while now() is below 1000+604800=605800. An
// empty string comes back when the insert fails, so callers must treat empty as failure.
std::string School::issueChatToken(std::int64_t userId) {
    std::lock_guard lock(m_);
    const std::int64_t t = now();
    db_->executeUpdate("DELETE FROM chat_tokens WHERE Expires <= ?", {Value(t)});
    const std::string token = passwords::randomHex(16);
    if (!db_->executeUpdate("INSERT INTO chat_tokens(Token, UserID, Expires) VALUES(?,?,?)",
                            {Value(token), Value(userId), Value(t + kChatTokenLifetime)}))
        return {};
    return token;
}

std::optional<std::int64_t> School::chatTokenUser(std::string_view token) {
    std::lock_guard lock(m_);
    // Rejects an empty token before touching the database.
    if (token.empty()) return std::nullopt;
    // The test Expires > now makes a token dead exactly at its Expires second, which matches the
    // purge's Expires <= now.
    auto rs = db_->executeQuery("SELECT UserID FROM chat_tokens WHERE Token = ? AND Expires > ?",
                                {Value(token), Value(now())});
    if (!rs.next()) return std::nullopt;
    return rs.intForColumn("UserID");
}

// Returns the room shared by two users, creating one on first use. The pair is ordered, so (7, 3)
// and (3, 7) find the same row.
std::optional<std::int64_t> School::privateRoom(std::int64_t a, std::int64_t b) {
    std::lock_guard lock(m_);
    const auto [x, y] = std::minmax(a, b);
    auto rs = db_->executeQuery("SELECT RoomID FROM private_rooms WHERE UserA = ? AND UserB = ?", {Value(x), Value(y)});
    if (rs.next()) return rs.intForColumn("RoomID");
    // Releases the read cursor before the insert runs.
    rs.close();
    // Allocates one more than the highest room id, or 5001 when the table is empty. If rooms 5001
    // and 5002 exist, a new pair gets 5003. The lock on m_ keeps two calls on this School from
    // picking the same id, and the UNIQUE RoomID rejects a duplicate.
    if (!db_->executeUpdate("INSERT INTO private_rooms(UserA, UserB, RoomID) "
                            "SELECT ?, ?, COALESCE(MAX(RoomID), 5000) + 1 FROM private_rooms",
                            {Value(x), Value(y)}))
        return std::nullopt;
    // The inserted id is computed inside SQL, so it is read back with a second select.
    auto made =
        db_->executeQuery("SELECT RoomID FROM private_rooms WHERE UserA = ? AND UserB = ?", {Value(x), Value(y)});
    if (!made.next()) return std::nullopt;
    return made.intForColumn("RoomID");
}

// The columns mirror Broadcast's fields; readBroadcast and the write methods convert Feed to and
// from an integer.
bool School::createBroadcastTable() {
    return db_->executeStatements(R"sql(
        CREATE TABLE broadcasts(
            LiveID INTEGER PRIMARY KEY,
            Title TEXT NOT NULL,
            UserID INTEGER NOT NULL,
            BeginTime TEXT NOT NULL,
            EndTime TEXT NOT NULL,
            Feed INTEGER NOT NULL,
            Width INTEGER NOT NULL,
            Height INTEGER NOT NULL,
            FrameRate INTEGER NOT NULL,
            NetType INTEGER NOT NULL,
            Token TEXT NOT NULL,
            Duration INTEGER NOT NULL,
            ReplayToken TEXT NOT NULL);
    )sql");
}

// Every demo broadcast gets FrameRate 25 and NetType 1, because DemoBroadcast carries neither.
bool School::seedBroadcasts() {
    bool ok = true;
    for (const auto& b : kBroadcasts)
        ok = ok && db_->executeUpdate(
                       "INSERT INTO broadcasts(LiveID, Title, UserID, BeginTime, EndTime, Feed, Width, Height, "
                       "FrameRate, NetType, Token, Duration, ReplayToken) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)",
                       {Value(b.id), Value(b.title), Value(b.owner), Value(b.begin), Value(b.end),
                        Value(std::int64_t(b.feed == Broadcast::Feed::Testbed ? 0 : 1)), Value(std::int64_t(b.width)),
                        Value(std::int64_t(b.height)), Value(std::int64_t(25)), Value(std::int64_t(1)), Value(b.token),
                        Value(std::int64_t(b.duration)), Value(b.replayToken)});
    return ok;
}

// Creates the account and group tables. HeadSerial counts head uploads so each one gets a new file
// name, and recordClient fills Client. rights has no key, so the same right can be stored twice
// for one user.
bool School::createSchema() {
    return db_->executeStatements(R"sql(
        CREATE TABLE accounts(
            UserID INTEGER PRIMARY KEY,
            AccountName TEXT NOT NULL UNIQUE,
            Mobile TEXT UNIQUE,
            DisplayName TEXT NOT NULL,
            RosterName TEXT NOT NULL DEFAULT '',
            RosterTypeID INTEGER NOT NULL,
            HeadURL TEXT NOT NULL DEFAULT '',
            Token TEXT NOT NULL,
            Salt TEXT NOT NULL,
            PasswordHash TEXT NOT NULL,
            HeadSerial INTEGER NOT NULL DEFAULT 0,
            Client TEXT NOT NULL DEFAULT '');
        CREATE TABLE user_groups(
            UserGroupID INTEGER PRIMARY KEY,
            Name TEXT NOT NULL,
            ClassID INTEGER NOT NULL);
        CREATE TABLE members(
            UserGroupID INTEGER NOT NULL,
            UserID INTEGER NOT NULL,
            UserGroupRoleID INTEGER NOT NULL,
            RosterID INTEGER NOT NULL UNIQUE,
            PRIMARY KEY(UserGroupID, UserID));
        CREATE TABLE rights(UserID INTEGER NOT NULL, Name TEXT NOT NULL);
        CREATE TABLE business_permissions(BuesnessPermissionID INTEGER PRIMARY KEY, Name TEXT NOT NULL);
        CREATE TABLE sms_codes(Mobile TEXT NOT NULL, TypeID INTEGER NOT NULL, Code TEXT NOT NULL,
                               Created INTEGER NOT NULL);
    )sql");
}

// For each demo account, finds its profile by user id, hashes the password with a fresh salt, and
// inserts the account with HeadURL pointing at its generated head and a random Token. It then
// grants rights by roster type: 1 gets teacherRights, 3 gets adminRights, and any other type gets
// parentRights.
bool School::seed() {
    bool ok = true;
    for (const auto& a : demoAccounts()) {
        const DemoProfile* p = nullptr;
        for (const auto& q : kProfiles)
            if (q.userId == a.userId) p = &q;
        const auto stored = passwords::hash(a.password);
        ok = ok && db_->executeUpdate(
                       "INSERT INTO accounts(UserID, AccountName, Mobile, DisplayName, RosterName, RosterTypeID, "
                       "HeadURL, Token, Salt, PasswordHash) VALUES(?,?,?,?,?,?,?,?,?,?)",
                       {Value(a.userId), Value(a.accountName), Value(a.mobile), Value(a.displayName),
                        Value(p->rosterName), Value(p->rosterType), Value(headPath(std::to_string(a.userId) + ".png")),
                        Value(passwords::randomHex(16)), Value(stored.salt), Value(stored.hash)});
        const char* teacherRights[] = {"发帖", "监控视频", "直播"};
        const char* adminRights[] = {"发帖", "监控视频", "直播", "管理"};
        const char* parentRights[] = {"监控视频"};
        // Takes auto& so the three arrays of different lengths share one body. Once ok is false,
        // the remaining inserts are skipped.
        auto addRights = [&](auto& list) {
            for (const char* r : list)
                ok = ok &&
                     db_->executeUpdate("INSERT INTO rights(UserID, Name) VALUES(?,?)", {Value(a.userId), Value(r)});
        };
        if (p->rosterType == 1)
            addRights(teacherRights);
        else if (p->rosterType == 3)
            addRights(adminRights);
        else
            addRights(parentRights);
    }
    // The two class groups keep their own id as ClassID, and group 90 gets 0. movePupil treats
    // ClassID 0 as not a class.
    const std::pair<std::int64_t, const char*> groups[] = {{11, "一年级一班"}, {12, "一年级二班"}, {90, "教师组"}};
    for (const auto& [id, name] : groups)
        ok = ok && db_->executeUpdate("INSERT INTO user_groups(UserGroupID, Name, ClassID) VALUES(?,?,?)",
                                      {Value(id), Value(name), Value(id == 90 ? std::int64_t(0) : id)});
    for (const auto& m : kMembers)
        ok = ok &&
             db_->executeUpdate("INSERT INTO members(UserGroupID, UserID, UserGroupRoleID, RosterID) VALUES(?,?,?,?)",
                                {Value(m.group), Value(m.user), Value(m.role), Value(m.rosterId)});
    const char* rights[] = {"发布通知", "班级相册", "视频监控", "考勤管理", "直播课堂"};
    // Permission ids count up from 1 in the order of the rights array.
    std::int64_t id = 1;
    for (const char* r : rights)
        ok = ok && db_->executeUpdate("INSERT INTO business_permissions(BuesnessPermissionID, Name) VALUES(?,?)",
                                      {Value(id++), Value(r)});
    return ok;
}

// Creates the camera tables. Flags are stored as 0 or 1, and a channel's port is unique within its
// device.
bool School::createDeviceTables() {
    return db_->executeStatements(R"sql(
        CREATE TABLE devices(
            ID INTEGER PRIMARY KEY,
            UserGroupID INTEGER NOT NULL,
            Name TEXT NOT NULL,
            Code TEXT NOT NULL,
            ACode TEXT NOT NULL,
            HasCloudStore INTEGER NOT NULL,
            CanTalk INTEGER NOT NULL,
            HasAlarm INTEGER NOT NULL,
            Store INTEGER NOT NULL,
            ExpirationTime TEXT NOT NULL);
        CREATE TABLE channels(
            ID INTEGER PRIMARY KEY,
            DeviceID INTEGER NOT NULL,
            Name TEXT NOT NULL,
            ChannelPort INTEGER NOT NULL,
            HasPTZ INTEGER NOT NULL,
            Width INTEGER NOT NULL,
            Height INTEGER NOT NULL,
            FrameRate INTEGER NOT NULL,
            Audio INTEGER NOT NULL,
            Alarms INTEGER NOT NULL,
            UNIQUE(DeviceID, ChannelPort));
    )sql");
}

// Inserts every device and then every channel. No foreign key links channels to devices, so only
// kChannels ties each channel to its device.
bool School::seedDevices() {
    bool ok = true;
    for (const auto& d : kDevices)
        ok = ok &&
             db_->executeUpdate(
                 "INSERT INTO devices(ID, UserGroupID, Name, Code, ACode, HasCloudStore, CanTalk, HasAlarm, Store, "
                 "ExpirationTime) VALUES(?,?,?,?,?,?,?,?,?,?)",
                 {Value(d.id), Value(d.group), Value(d.name), Value(d.code), Value(d.acode),
                  Value(std::int64_t(d.cloudStore)), Value(std::int64_t(d.canTalk)), Value(std::int64_t(d.hasAlarm)),
                  Value(std::int64_t(d.cloudStore ? 7 : 0)), Value(d.expiration)});
    for (const auto& c : kChannels)
        ok = ok && db_->executeUpdate(
                       "INSERT INTO channels(ID, DeviceID, Name, ChannelPort, HasPTZ, Width, Height, FrameRate, Audio, "
                       "Alarms) VALUES(?,?,?,?,?,?,?,?,?,?)",
                       {Value(c.id), Value(c.device), Value(c.name), Value(std::int64_t(c.port)),
                        Value(std::int64_t(c.ptz)), Value(std::int64_t(c.width)), Value(std::int64_t(c.height)),
                        Value(std::int64_t(c.frameRate)), Value(std::int64_t(c.audio)), Value(std::int64_t(c.alarms))});
    return ok;
}

// Writes a generated face only when the file is absent, so uploaded or existing files are kept and
// a deleted default head comes back on the next open. Only ids in kProfiles get one; accounts made
// by createAccount start with an empty HeadURL.
void School::writeMissingHeads() {
    for (const auto& p : kProfiles) {
        const std::string path = platform::sandbox::join(headDir(), std::to_string(p.userId) + ".png");
        // A head that cannot be written is only missing from the head server
        // until the next start tries again.
        if (!platform::sandbox::fileExists(path))
            (void)platform::sandbox::writeFileAtomically(path,
                                                         images::facePng(64, p.r, p.g, p.b, std::uint32_t(p.userId)));
    }
}

// where is pasted verbatim into the SQL, so callers pass fixed clauses with placeholders and give
// the values in args. It takes no lock, and every caller holds m_. Only the first row is read.
std::optional<Account> School::readAccount(std::string_view where, const std::vector<Value>& args) {
    auto rs = db_->executeQuery(
        "SELECT UserID, AccountName, Mobile, DisplayName, RosterName, RosterTypeID, HeadURL, Token FROM accounts "
        "WHERE " +
            std::string(where),
        args);
    if (!rs.next()) return std::nullopt;
    Account a;
    a.userId = rs.intForColumn("UserID");
    a.accountName = rs.stringForColumn("AccountName");
    a.mobile = rs.stringForColumn("Mobile");
    a.displayName = rs.stringForColumn("DisplayName");
    a.rosterName = rs.stringForColumn("RosterName");
    a.rosterTypeId = rs.intForColumn("RosterTypeID");
    a.headUrl = rs.stringForColumn("HeadURL");
    a.token = rs.stringForColumn("Token");
    return a;
}

// Looks the user up by account name or mobile with one bound value, used by all three ?1
// references.
School::Auth School::authenticate(std::string_view name, std::string_view password, Account* out) {
    std::lock_guard lock(m_);
    if (name.empty()) return Auth::NoSuchUser;
    // ORDER BY AccountName = ?1 DESC prefers the exact account name. If one account is named
    // "13800000001" and another has that mobile, the named account wins.
    auto a = readAccount("AccountName = ?1 OR Mobile = ?1 ORDER BY AccountName = ?1 DESC LIMIT 1", {Value(name)});
    if (!a) return Auth::NoSuchUser;
    // The quick path skips the salted verify when verified_ already holds this user's keyed digest
    // of the same password. A wrong password never updates the cache.
    const std::string quick = passwords::keyedDigest(digestKey_, password);
    auto hit = verified_.find(a->userId);
    if (hit == verified_.end() || hit->second != quick) {
        auto rs = db_->executeQuery("SELECT Salt, PasswordHash FROM accounts WHERE UserID = ?", {Value(a->userId)});
        if (!rs.next()) return Auth::NoSuchUser;
        const passwords::Stored stored{rs.stringForColumn("Salt"), rs.stringForColumn("PasswordHash")};
        if (!passwords::verify(password, stored)) return Auth::WrongPassword;
        verified_[a->userId] = quick;
    }
    if (out) *out = *a;
    return Auth::Ok;
}

std::optional<Account> School::account(std::int64_t userId) {
    std::lock_guard lock(m_);
    return readAccount("UserID = ?", {Value(userId)});
}

std::optional<Account> School::accountByName(std::string_view accountName) {
    std::lock_guard lock(m_);
    return readAccount("AccountName = ?", {Value(accountName)});
}

std::optional<Account> School::accountByMobile(std::string_view mobile) {
    std::lock_guard lock(m_);
    return readAccount("Mobile = ?", {Value(mobile)});
}

// Also checks AccountName, because createAccount stores the mobile as the account name and
// authenticate accepts either field.
bool School::mobileRegistered(std::string_view mobile) {
    std::lock_guard lock(m_);
    auto rs =
        db_->executeQuery("SELECT 1 FROM accounts WHERE Mobile = ? OR AccountName = ?", {Value(mobile), Value(mobile)});
    return rs.next();
}

// The cached digest is erased first, so the old password can no longer pass authenticate's quick
// path. changes() == 1 makes an unknown userId return false.
bool School::setPassword(std::int64_t userId, std::string_view password) {
    std::lock_guard lock(m_);
    const auto stored = passwords::hash(password);
    verified_.erase(userId);
    return db_->executeUpdate("UPDATE accounts SET Salt = ?, PasswordHash = ? WHERE UserID = ?",
                              {Value(stored.salt), Value(stored.hash), Value(userId)}) &&
           db_->changes() == 1;
}

// An unknown userId updates nothing, so changes() is 0 and the result is false.
bool School::setDisplayName(std::int64_t userId, std::string_view name) {
    std::lock_guard lock(m_);
    return db_->executeUpdate("UPDATE accounts SET DisplayName = ? WHERE UserID = ?", {Value(name), Value(userId)}) &&
           db_->changes() == 1;
}

std::optional<std::string> School::storeHead(std::int64_t userId, std::string_view bytes, std::string_view ext) {
    std::lock_guard lock(m_);
    if (!db_->executeUpdate("UPDATE accounts SET HeadSerial = HeadSerial + 1 WHERE UserID = ?", {Value(userId)}))
        return std::nullopt;
    auto rs = db_->executeQuery("SELECT HeadSerial FROM accounts WHERE UserID = ?", {Value(userId)});
    if (!rs.next()) return std::nullopt;
    // The file name is ours: nothing the client sent ends up in a path.
    const std::string file =
        std::to_string(userId) + "_" + std::to_string(rs.intForColumn("HeadSerial")) + "." + std::string(ext);
    // If the write fails, the serial stays bumped but HeadURL keeps its old value.
    if (!platform::sandbox::writeFileAtomically(platform::sandbox::join(headDir(), file), bytes)) return std::nullopt;
    const std::string url = headPath(file);
    if (!db_->executeUpdate("UPDATE accounts SET HeadURL = ? WHERE UserID = ?", {Value(url), Value(userId)}))
        return std::nullopt;
    return url;
}

// The update's result is ignored; an unknown userId changes nothing.
void School::recordClient(std::int64_t userId, std::string_view client) {
    std::lock_guard lock(m_);
    db_->executeUpdate("UPDATE accounts SET Client = ? WHERE UserID = ?", {Value(client), Value(userId)});
}

// The new id is one more than the highest UserID, or 1001 on an empty table. After the demo seed,
// the first created account is 1008. The mobile serves as account name, mobile and display name,
// with roster type 4. A mobile already stored trips the UNIQUE constraints and yields nullopt.
std::optional<std::int64_t> School::createAccount(std::string_view mobile, std::string_view password) {
    std::lock_guard lock(m_);
    auto rs = db_->executeQuery("SELECT COALESCE(MAX(UserID), 1000) + 1 AS next FROM accounts");
    if (!rs.next()) return std::nullopt;
    const std::int64_t id = rs.intForColumn("next");
    const auto stored = passwords::hash(password);
    if (!db_->executeUpdate("INSERT INTO accounts(UserID, AccountName, Mobile, DisplayName, RosterName, RosterTypeID, "
                            "HeadURL, Token, Salt, PasswordHash) VALUES(?,?,?,?,?,?,?,?,?,?)",
                            {Value(id), Value(mobile), Value(mobile), Value(mobile), Value(""), Value(4), Value(""),
                             Value(passwords::randomHex(16)), Value(stored.salt), Value(stored.hash)}))
        return std::nullopt;
    // Grants the same single right that parentRights gives; this insert's result is ignored.
    db_->executeUpdate("INSERT INTO rights(UserID, Name) VALUES(?, ?)", {Value(id), Value("监控视频")});
    return id;
}

// Built from the Account alone: no database access, so no lock.
Value School::profile(const Account& a) {
    return Value::dictionary({{"UserID", Value(a.userId)},
                              {"AccountName", Value(a.accountName)},
                              {"Mobile", Value(a.mobile)},
                              {"DisplayName", Value(a.displayName)},
                              {"RosterName", Value(a.rosterName)},
                              {"RosterTypeID", Value(a.rosterTypeId)},
                              {"HeadURL", Value(a.headUrl)},
                              {"Token", Value(a.token)}});
}

Value School::permissions(const Account& a) {
    std::lock_guard lock(m_);
    Value list = Value::array();
    // Ordering by rowid returns the rights in insertion order, which for demo users is the order
    // seed used.
    auto rs = db_->executeQuery("SELECT Name FROM rights WHERE UserID = ? ORDER BY rowid", {Value(a.userId)});
    while (rs.next()) list.append(Value(rs.stringForColumn("Name")));
    return list;
}

// Each row joins a membership with its group, giving the group's name, its ClassID and the user's
// role in it, ordered by group id.
Value School::userGroups(const Account& a) {
    std::lock_guard lock(m_);
    Value list = Value::array();
    auto rs = db_->executeQuery(
        "SELECT m.UserGroupID, m.UserGroupRoleID, g.Name, g.ClassID FROM members m "
        "JOIN user_groups g ON g.UserGroupID = m.UserGroupID WHERE m.UserID = ? ORDER BY m.UserGroupID",
        {Value(a.userId)});
    while (rs.next()) list.append(rs.row().deepMutableCopy());
    return list;
}

Value School::rosterIds(const Account& a) {
    std::lock_guard lock(m_);
    Value list = Value::array();
    auto rs = db_->executeQuery("SELECT RosterID FROM members WHERE UserID = ? ORDER BY RosterID", {Value(a.userId)});
    while (rs.next()) list.append(Value(rs.intForColumn("RosterID")));
    return list;
}

// Gives a smaller record than profile, without Mobile or Token, or an absent Value for an unknown
// id. It takes no lock: contacts calls it while holding m_, and userInfo locks around it.
Value School::userRecord(std::int64_t userId) {
    auto a = readAccount("UserID = ?", {Value(userId)});
    if (!a) return Value();
    return Value::dictionary({{"UserID", Value(a->userId)},
                              {"AccountName", Value(a->accountName)},
                              {"RosterName", Value(a->rosterName)},
                              {"DisplayName", Value(a->displayName)},
                              {"RosterTypeID", Value(a->rosterTypeId)},
                              {"HeadURL", Value(a->headUrl)}});
}

// Lists groups with their members. Each result is drained into a vector before the next query
// starts, so no two cursors are stepped at once. An administrator's list includes group 90 even
// without membership.
Value School::contacts(const Account& a) {
    std::lock_guard lock(m_);
    Value list = Value::array();
    // An administrator sees every group; others see their own.
    auto groups = a.rosterTypeId == 3
                      ? db_->executeQuery("SELECT UserGroupID, Name, ClassID FROM user_groups ORDER BY UserGroupID")
                      : db_->executeQuery(
                            "SELECT g.UserGroupID, g.Name, g.ClassID FROM user_groups g JOIN members m "
                            "ON m.UserGroupID = g.UserGroupID WHERE m.UserID = ? ORDER BY g.UserGroupID",
                            {Value(a.userId)});
    std::vector<Value> rows;
    while (groups.next()) rows.push_back(groups.row().deepMutableCopy());
    for (auto& g : rows) {
        Value users = Value::array();
        auto ms = db_->executeQuery("SELECT UserID FROM members WHERE UserGroupID = ? ORDER BY UserID",
                                    {g.get("UserGroupID")});
        std::vector<std::int64_t> ids;
        while (ms.next()) ids.push_back(ms.intForColumn("UserID"));
        for (auto id : ids)
            if (Value u = userRecord(id)) users.append(u);
        g.set("Users", users);
        // The forum's class chooser titles a class by ClassName.
        g.set("ClassName", g.get("Name"));
        list.append(g);
    }
    return list;
}

// Takes no lock itself; each userInfo call locks m_ on its own. Ids without an account are
// skipped, and std::set yields the rest in ascending order.
Value School::namedUsers(const std::set<std::int64_t>& ids) {
    Value list = Value::array();
    for (auto userId : ids) {
        Value info = userInfo(userId);
        if (!info.isAbsent())
            list.append(Value::dictionary({{"UserID", Value(userId)}, {"DisplayName", info.get("DisplayName")}}));
    }
    return list;
}

Value School::userInfo(std::int64_t userId) {
    std::lock_guard lock(m_);
    return userRecord(userId);
}

// ORDER BY 1 sorts by the first selected column, the permission id.
Value School::businessPermissions() {
    std::lock_guard lock(m_);
    Value list = Value::array();
    auto rs = db_->executeQuery("SELECT BuesnessPermissionID, Name FROM business_permissions ORDER BY 1");
    while (rs.next()) list.append(rs.row().deepMutableCopy());
    return list;
}

// Deleting first means only the newest code per mobile and type can be taken. The statements'
// results are ignored, so the code is returned even if storing it failed.
std::string School::issueCode(std::string_view mobile, int typeId) {
    std::lock_guard lock(m_);
    const std::string code = passwords::randomDigits(6);
    db_->executeUpdate("DELETE FROM sms_codes WHERE Mobile = ? AND TypeID = ?", {Value(mobile), Value(typeId)});
    db_->executeUpdate("INSERT INTO sms_codes(Mobile, TypeID, Code, Created) VALUES(?,?,?,?)",
                       {Value(mobile), Value(typeId), Value(code), Value(now())});
    return code;
}

// Returns true only for the matching, unexpired code. The code is deleted only on success, so a
// wrong guess leaves it in place until it expires or is replaced.
bool School::takeCode(std::string_view mobile, int typeId, std::string_view code) {
    std::lock_guard lock(m_);
    auto rs = db_->executeQuery("SELECT Code, Created FROM sms_codes WHERE Mobile = ? AND TypeID = ?",
                                {Value(mobile), Value(typeId)});
    if (!rs.next()) return false;
    if (rs.stringForColumn("Code") != code || now() - rs.intForColumn("Created") > kCodeLifetime) return false;
    // Releases the read cursor before the delete.
    rs.close();
    db_->executeUpdate("DELETE FROM sms_codes WHERE Mobile = ? AND TypeID = ?", {Value(mobile), Value(typeId)});
    return true;
}

// Returns the newest code for the mobile across all types, or "" when there is none. Codes created
// in the same second are ordered by rowid, so the later insert wins.
std::string School::lastCode(std::string_view mobile) {
    std::lock_guard lock(m_);
    auto rs = db_->executeQuery("SELECT Code FROM sms_codes WHERE Mobile = ? ORDER BY Created DESC, rowid DESC LIMIT 1",
                                {Value(mobile)});
    return rs.next() ? rs.stringForColumn("Code") : std::string();
}

// An administrator gets every device. Anyone else gets devices with group 0 plus those of groups
// they belong to. For example, 1003, a member of group 11 only, gets 301, 302, 304 and 306.
Value School::deviceRecords(const Account& a) {
    std::lock_guard lock(m_);
    auto rs = a.rosterTypeId == 3 ? db_->executeQuery("SELECT * FROM devices ORDER BY ID")
                                  : db_->executeQuery(
                                        "SELECT * FROM devices WHERE UserGroupID = 0 OR UserGroupID IN "
                                        "(SELECT UserGroupID FROM members WHERE UserID = ?) ORDER BY ID",
                                        {Value(a.userId)});
    std::vector<Value> devices;
    while (rs.next())
        devices.push_back(Value::dictionary({{"ID", Value(rs.intForColumn("ID"))},
                                             {"Name", Value(rs.stringForColumn("Name"))},
                                             {"Code", Value(rs.stringForColumn("Code"))},
                                             {"ACode", Value(rs.stringForColumn("ACode"))},
                                             {"HasCloudStore", Value(rs.intForColumn("HasCloudStore") != 0)},
                                             {"Store", Value(rs.intForColumn("Store"))},
                                             {"CanTalk", Value(rs.intForColumn("CanTalk") != 0)},
                                             {"HasAlarm", Value(rs.intForColumn("HasAlarm") != 0)},
                                             {"ExpirationTime", Value(rs.stringForColumn("ExpirationTime"))}}));
    // The device rows are drained and the cursor closed before each device's channel query runs.
    rs.close();
    Value list = Value::array();
    for (auto& d : devices) {
        Value channels = Value::array();
        auto cs = db_->executeQuery("SELECT ID, Name, ChannelPort, HasPTZ FROM channels WHERE DeviceID = ? ORDER BY ID",
                                    {d.get("ID")});
        while (cs.next())
            channels.append(Value::dictionary({{"ID", Value(cs.intForColumn("ID"))},
                                               {"Name", Value(cs.stringForColumn("Name"))},
                                               {"ChannelPort", Value(cs.intForColumn("ChannelPort"))},
                                               {"HasPTZ", Value(cs.intForColumn("HasPTZ") != 0)}}));
        d.set("Channels", channels);
        list.append(d);
    }
    return list;
}

// An unknown group gives an absent Value, while a known group without devices, such as 90, gives
// an empty array, so callers can tell the two apart.
Value School::groupDevices(std::int64_t userGroupId) {
    std::lock_guard lock(m_);
    auto group = db_->executeQuery("SELECT 1 FROM user_groups WHERE UserGroupID = ?", {Value(userGroupId)});
    if (!group.next()) return Value();
    group.close();
    Value list = Value::array();
    auto rs = db_->executeQuery("SELECT ID FROM devices WHERE UserGroupID = ? ORDER BY ID", {Value(userGroupId)});
    while (rs.next()) list.append(Value::dictionary({{"DeviceID", Value(rs.intForColumn("ID"))}}));
    return list;
}

// Returns the stream details of one device and all its channels. Device 305 comes back with an
// empty channel list, and an unknown id gives nullopt.
std::optional<CameraDevice> School::camera(std::int64_t deviceId) {
    std::lock_guard lock(m_);
    auto rs =
        db_->executeQuery("SELECT Code, ACode, HasCloudStore, HasAlarm FROM devices WHERE ID = ?", {Value(deviceId)});
    if (!rs.next()) return std::nullopt;
    CameraDevice d;
    d.id = deviceId;
    d.code = rs.stringForColumn("Code");
    d.acode = rs.stringForColumn("ACode");
    d.cloudStore = rs.intForColumn("HasCloudStore") != 0;
    d.hasAlarm = rs.intForColumn("HasAlarm") != 0;
    rs.close();
    auto cs = db_->executeQuery(
        "SELECT ID, ChannelPort, Width, Height, FrameRate, Audio, Alarms FROM channels WHERE DeviceID = ? ORDER BY ID",
        {Value(deviceId)});
    while (cs.next()) {
        CameraChannel c;
        c.id = cs.intForColumn("ID");
        c.port = int(cs.intForColumn("ChannelPort"));
        c.width = int(cs.intForColumn("Width"));
        c.height = int(cs.intForColumn("Height"));
        c.frameRate = int(cs.intForColumn("FrameRate"));
        c.audio = cs.intForColumn("Audio") != 0;
        c.alarms = int(cs.intForColumn("Alarms"));
        d.channels.push_back(c);
    }
    return d;
}

// Only the end time matters: a broadcast whose begin time lies ahead still counts as running.
bool Broadcast::running() const { return endTime > localNow(); }

namespace {

// Expects a row selected with every broadcasts column. Feed 0 becomes Testbed and any other value
// becomes Pusher.
Broadcast readBroadcast(const platform::ResultSet& rs) {
    Broadcast b;
    b.liveId = rs.intForColumn("LiveID");
    b.title = rs.stringForColumn("Title");
    b.ownerId = rs.intForColumn("UserID");
    b.beginTime = rs.stringForColumn("BeginTime");
    b.endTime = rs.stringForColumn("EndTime");
    b.feed = rs.intForColumn("Feed") == 0 ? Broadcast::Feed::Testbed : Broadcast::Feed::Pusher;
    b.width = int(rs.intForColumn("Width"));
    b.height = int(rs.intForColumn("Height"));
    b.fps = int(rs.intForColumn("FrameRate"));
    b.netType = rs.intForColumn("NetType");
    b.token = rs.stringForColumn("Token");
    b.durationSeconds = int(rs.intForColumn("Duration"));
    b.replayToken = rs.stringForColumn("ReplayToken");
    return b;
}

}  // namespace

std::optional<Broadcast> School::broadcast(std::int64_t liveId) {
    std::lock_guard lock(m_);
    auto rs = db_->executeQuery("SELECT * FROM broadcasts WHERE LiveID = ?", {Value(liveId)});
    if (!rs.next()) return std::nullopt;
    return readBroadcast(rs);
}

std::vector<Broadcast> School::broadcasts() {
    std::lock_guard lock(m_);
    std::vector<Broadcast> out;
    auto rs = db_->executeQuery("SELECT * FROM broadcasts ORDER BY LiveID");
    while (rs.next()) out.push_back(readBroadcast(rs));
    return out;
}

// INSERT OR IGNORE leaves an existing LiveID untouched. changes() is then 0, so the caller gets
// false instead of a silent overwrite.
bool School::addBroadcast(const Broadcast& b) {
    std::lock_guard lock(m_);
    return db_->executeUpdate(
               "INSERT OR IGNORE INTO broadcasts(LiveID, Title, UserID, BeginTime, EndTime, Feed, Width, Height, "
               "FrameRate, NetType, Token, Duration, ReplayToken) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)",
               {Value(b.liveId), Value(b.title), Value(b.ownerId), Value(b.beginTime), Value(b.endTime),
                Value(std::int64_t(b.feed == Broadcast::Feed::Testbed ? 0 : 1)), Value(std::int64_t(b.width)),
                Value(std::int64_t(b.height)), Value(std::int64_t(b.fps)), Value(b.netType), Value(b.token),
                Value(std::int64_t(b.durationSeconds)), Value(b.replayToken)}) &&
           db_->changes() > 0;
}

// Rewrites every column but LiveID. An unknown LiveID updates nothing and returns false, and no
// row is inserted.
bool School::replaceBroadcast(const Broadcast& b) {
    std::lock_guard lock(m_);
    // One statement: a crash leaves the old record or the new one, never none.
    return db_->executeUpdate(
               "UPDATE broadcasts SET Title = ?, UserID = ?, BeginTime = ?, EndTime = ?, Feed = ?, Width = ?, Height = "
               "?, "
               "FrameRate = ?, NetType = ?, Token = ?, Duration = ?, ReplayToken = ? WHERE LiveID = ?",
               {Value(b.title), Value(b.ownerId), Value(b.beginTime), Value(b.endTime),
                Value(std::int64_t(b.feed == Broadcast::Feed::Testbed ? 0 : 1)), Value(std::int64_t(b.width)),
                Value(std::int64_t(b.height)), Value(std::int64_t(b.fps)), Value(b.netType), Value(b.token),
                Value(std::int64_t(b.durationSeconds)), Value(b.replayToken), Value(b.liveId)}) &&
           db_->changes() > 0;
}

// Only EndTime changes. An end time not after localNow() makes Broadcast::running false for that
// broadcast.
bool School::setBroadcastEnd(std::int64_t liveId, std::string_view endTime) {
    std::lock_guard lock(m_);
    return db_->executeUpdate("UPDATE broadcasts SET EndTime = ? WHERE LiveID = ?",
                              {Value(std::string(endTime)), Value(liveId)}) &&
           db_->changes() > 0;
}

// False when no broadcast has that id.
bool School::removeBroadcast(std::int64_t liveId) {
    std::lock_guard lock(m_);
    return db_->executeUpdate("DELETE FROM broadcasts WHERE LiveID = ?", {Value(liveId)}) && db_->changes() > 0;
}

// Rejects roster types 1, 2 and 3 as not pupils. It finds the target group by ClassID (never 0)
// and the pupil's first class membership, then needs an administrator, or role 2 or more in the
// old group. For example, 1001 (role 2 in group 11) may move "parent" (1003) from class 11 to 12,
// while 1006, with no membership in group 11, gets NotAllowed.
School::Move School::movePupil(const Account& by, std::string_view accountName, std::int64_t newClassId) {
    std::lock_guard lock(m_);
    auto pupil = readAccount("AccountName = ?", {Value(accountName)});
    if (!pupil || pupil->rosterTypeId == 1 || pupil->rosterTypeId == 2 || pupil->rosterTypeId == 3)
        return Move::NoSuchPupil;
    auto target = db_->executeQuery("SELECT UserGroupID FROM user_groups WHERE ClassID = ? AND ClassID != 0",
                                    {Value(newClassId)});
    if (!target.next()) return Move::NoSuchClass;
    const std::int64_t newGroup = target.intForColumn("UserGroupID");
    target.close();
    auto current = db_->executeQuery(
        "SELECT m.UserGroupID FROM members m JOIN user_groups g ON g.UserGroupID = m.UserGroupID "
        "WHERE m.UserID = ? AND g.ClassID != 0 LIMIT 1",
        {Value(pupil->userId)});
    if (!current.next()) return Move::NoSuchPupil;
    const std::int64_t oldGroup = current.intForColumn("UserGroupID");
    current.close();
    // This test comes before the permission check, so SameClass is reported even to a user who
    // could not move the pupil.
    if (oldGroup == newGroup) return Move::SameClass;
    // Administrators move anyone; a teacher only pupils of a class she manages.
    if (by.rosterTypeId != 3) {
        auto role = db_->executeQuery("SELECT UserGroupRoleID FROM members WHERE UserID = ? AND UserGroupID = ?",
                                      {Value(by.userId), Value(oldGroup)});
        if (!role.next() || role.intForColumn("UserGroupRoleID") < 2) return Move::NotAllowed;
    }
    // The membership row is moved in place, so the pupil keeps its RosterID and role. Only a
    // failed statement reports NoSuchPupil here.
    if (!db_->executeUpdate("UPDATE members SET UserGroupID = ? WHERE UserID = ? AND UserGroupID = ?",
                            {Value(newGroup), Value(pupil->userId), Value(oldGroup)}))
        return Move::NoSuchPupil;
    return Move::Moved;
}

}  // namespace testbed
