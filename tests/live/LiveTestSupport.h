#pragma once
// A testbed application server with a signed-in session, for the broadcast
// requests: the session's credentials as the sign-in stores them.

#include <string>

#include "core/SharedManager.h"
#include "platform/foundation/Value.h"
#include "tests/core/ServerTestSupport.h"

namespace livetest {

class LiveServerTest : public servertest::AppServerTest {
protected:
    void SetUp() override {
        AppServerTest::SetUp();
        signIn("parent", 1003);
    }
    void TearDown() override {
        app::SharedManager::manager().setValues(platform::Value::dictionary());
        AppServerTest::TearDown();
    }

    void signIn(const std::string& name, std::int64_t userId, const std::string& password = "123456") {
        platform::Value session = platform::Value::dictionary();
        session.set("ValidationUsername", platform::Value(name));
        session.set("ValidationPassword", platform::Value(password));
        session.set("UserID", platform::Value(userId));
        app::SharedManager::manager().setValues(session);
    }
};

}  // namespace livetest
