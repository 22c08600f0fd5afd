#pragma once
// User defaults: a dictionary of values kept in a property-list file under
// Library/Preferences, written at once by synchronize() (and by every setter).

#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace platform {

class UserDefaults {
public:
    static UserDefaults& standard();  // the app's defaults in the current sandbox
    // Drops the cached standard defaults, so the next standard() reads the file of
    // the sandbox in force (tests that change the sandbox root call this).
    static void resetStandard();

    explicit UserDefaults(std::string path);
    ~UserDefaults();

    Value objectForKey(std::string_view key) const;  // absent when missing
    void setObject(std::string_view key, Value v);   // absent removes
    void removeObject(std::string_view key);
    std::string stringForKey(std::string_view key) const;
    std::int64_t integerForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    bool boolForKey(std::string_view key) const;
    // Writes the file now; false when it cannot be written (nulls are left out).
    bool synchronize();
    const std::string& path() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
