#pragma once
// Class operations the whole app shares: device and app information, the
// AppFiles folder, identifiers, IPv4 texts, the local database handle, per-name
// saved values, remembered accounts, date texts and guarded delegate calls.
// Never instantiated. Main thread, like the screens that call it.
//
// The application-server request operations live in their own source file and
// are declared in the request section below.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/AppServer.h"
#include "core/ProjectUtils.h"
#include "platform/foundation/Value.h"

namespace platform {
class Database;
}

namespace app {

class CommonHelper {
public:
    CommonHelper() = delete;

    // ---- Device and app -----------------------------------------------------
    using Acceleration = ProjectUtils::Acceleration;
    struct Point {
        double x = 0, y = 0;
    };

    // Model name of this machine's hardware id (platform::device::info().model).
    static std::string deviceVersion();
    // The model name for a hardware id; an unknown id comes back unchanged.
    static std::string deviceVersion(std::string_view machine);
    // The system version read as a number ("6.1.0-18-amd64" gives 6.1).
    static double systemVersion();
    static std::string appVersion();  // CFBundleVersion
    static std::string appName();     // CFBundleIdentifier
    // YES when at least two of the three axes differ by more than the threshold.
    static bool accelerationIsShaked(const Acceleration& last, const Acceleration& current, double threshold);
    // Distance between two points, the squares summed in single precision.
    static float spaceToPoint(const Point& to, const Point& from);
    // "[ID]" when asked, then the Name of every entry of Channels, joined by ",".
    static std::string getFullDeviceName(const platform::Value& device, bool addDevID);

    // ---- Paths and files ----------------------------------------------------
    static std::string bundlePath(std::string_view name);
    static std::string documentsPath(std::string_view name);
    // Documents/AppFiles/name; AppFiles is created when missing.
    static std::string getAppFilesPath(std::string_view name);
    static bool fileExistsAtPath(const std::string& path);
    static bool fileExistsAtAppFiles(std::string_view name);
    // YES only when something was there and is gone afterwards.
    static bool removeFileAtPath(const std::string& path);
    static bool removeFileAtAppFiles(std::string_view name);

    // ---- Identifiers and texts ----------------------------------------------
    // A new random UUID, upper-case 8-4-4-4-12.
    static std::string stringWithUUID();
    // The persistent device id, kept in the keychain store (outside Documents),
    // made once. An access group, when given, keeps a separate id.
    static std::string udid(std::string_view accessGroup = {});
    static std::string encodeToPercentEscapeString(std::string_view text);
    // Nothing when the escapes do not decode to UTF-8.
    static std::optional<std::string> decodeFromPercentEscapeString(std::string_view text);
    // YES when the whole text is a dotted IPv4 address; absent or null counts as empty.
    static bool isIP(const platform::Value& text);
    // a.b.c.d as a*2^24 + b*2^16 + c*2^8 + d; 0 for anything that is not an address.
    static std::uint32_t ipToUInt32(const platform::Value& text);
    static std::string uInt32ToIP(std::uint32_t ip);

    // ---- Local database -----------------------------------------------------
    // A new, unopened handle for Documents/CoreDatabase.db; each call a new one.
    static std::unique_ptr<platform::Database> database();

    // ---- Saved values (AppFiles/UpdateData.dat) -----------------------------
    // name: absent or null for the top level, else a group named by its text (a
    // number by its decimal text). Stores newValue under key unless newValue is
    // absent or null (then a pure read that writes nothing). Returns the value
    // stored before the call, absent when none.
    static platform::Value updateDataWithName(const platform::Value& name, std::string_view key,
                                              const platform::Value& newValue);
    // The same write for values that change often (a chat's newest message id):
    // read back at once by every caller, written to the file with the rest of
    // its burst, off the calling thread (SavedValues.h). Main thread.
    static void updateDataLaterWithName(const platform::Value& name, std::string_view key,
                                        const platform::Value& newValue);
    // The values written later go to the file now; with wait, before returning.
    static void flushUpdateData(bool wait);

    // ---- Remembered accounts (user defaults "LoginUserList") ----------------
    // Keychain service of remembered passwords; the account is the user name.
    static constexpr const char* kRememberedPasswordService = "LoginUserList";
    // Puts the account first in the list (replacing an entry of the same
    // Username, keeping its other fields), with AutoLogin set to the flag. The
    // list's Password is always the empty text: with the flag set the password
    // is kept in the keychain store, without it a kept one is forgotten. The
    // list is saved at once and returned.
    static platform::Value saveUserInfo(bool autoLogin, std::string_view username, std::string_view password);
    // The password kept for a remembered account, "" when none.
    static std::string rememberedPassword(std::string_view username);

    // ---- Dates ("yyyy-MM-dd HH:mm:ss" in the device time zone) -------------
    // 今天/昨天/前天 HH:mm, else MM-dd HH:mm this year, yy-MM-dd HH:mm before;
    // "无时间信息" for an empty text; a text too short to read is returned as is.
    static std::string formatDateTime(std::string_view dateTime);
    static std::string getCurTimeByAddingTimeInterval(double seconds);
    static std::string getCurTimeByAddingTimeInterval(double seconds, std::string_view dateFormat);
    // Nothing when the text does not match the format.
    static std::optional<platform::Date> dateFromString(std::string_view text);
    static std::optional<platform::Date> dateFromString(std::string_view text, std::string_view dateFormat);

    // ---- Guarded delegate calls ---------------------------------------------
    // Sends the message only while the delegate is alive:
    //   CommonHelper::performSelector(delegate_, [&](auto& d) { d.didSelPageIndexCallback(i); });
    template <class T, class F>
    static void performSelector(const std::weak_ptr<T>& target, F&& message) {
        if (auto t = target.lock()) message(*t);
    }

    // ---- Application-server requests ----------------------------------------
    // Each call is one request of its own; any number may be in flight. The URL
    // is finished here (what a URL cannot hold escaped as UTF-8, existing escapes
    // kept), so a URL carrying its own query must have its values escaped
    // already: build it with platform::http::appendQuery, never by pasting raw
    // values. Parameters are a dictionary, each value escaped as a component.
    // Replies are accepted as "application/json", "text/json", "text/javascript"
    // or "application/x-javascript" and parsed as JSON into changeable
    // containers; success or failure then runs on the main queue. A reply that
    // arrives after a sign-out (SharedManager::clearSession) runs neither: it
    // belonged to the session that ended.

    // GET of the URL as it is.
    static void getJSON(const std::string& url, double timeoutInterval, RequestSuccess success, RequestFailure failure);
    // GET with the parameters appended as the query.
    static void getJSON(const std::string& url, double timeoutInterval, const platform::Value& parameters,
                        RequestSuccess success, RequestFailure failure);
    // Multipart POST, 60 s: one part per parameter, then what the block appends.
    static void postData(const std::string& url, const platform::Value& parameters, FormDataBlock block,
                         RequestSuccess success, RequestFailure failure);
    static void postData(const std::string& url, const platform::Value& parameters, double timeoutInterval,
                         FormDataBlock block, RequestSuccess success, RequestFailure failure);
    // Changes nothing: the types accepted are fixed.
    static void addAcceptableContentType(std::string_view contentType);
};

}  // namespace app
