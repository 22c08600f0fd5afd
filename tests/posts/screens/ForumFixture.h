#pragma once
// The forum's screens against a testbed: a session as the forum reads it for a
// demo account (its credentials, its account type and rights codes as the
// testbed gives them, its classes), and the board of a catalog in a navigation
// controller.

#include "core/SharedManager.h"
#include "platform/ui/NavigationController.h"
#include "posts/screens/BBSViewController.h"
#include "testbed/ForumEndpoints.h"
#include "testbed/School.h"
#include "tests/app_screens/ScreensFixture.h"

class ForumFixture : public ScreensFixture {
protected:
    // Signs in `name` as far as the forum is concerned.
    void signIn(const std::string& name) {
        testbed::School school(sandbox / "testbed");
        ASSERT_TRUE(school.open(nullptr));
        auto a = school.accountByName(name);
        ASSERT_TRUE(a);
        std::string password = "123456";
        for (const auto& d : testbed::demoAccounts())
            if (d.accountName == name) password = d.password;
        platform::Value classIds = platform::Value::array();
        platform::Value contacts = school.contacts(*a);
        for (std::size_t i = 0; i < contacts.count(); ++i)
            if (contacts.at(i).get("ClassID").int64Value() > 0) classIds.append(contacts.at(i).get("ClassID"));
        app::SharedManager::manager().setValues(platform::Value::dictionary({
            {"ValidationUsername", platform::Value(name)},
            {"ValidationPassword", platform::Value(password)},
            {"UserID", platform::Value(a->userId)},
            {"AccountType", platform::Value(testbed::forumAccountType(*a))},
            {"Permissions", testbed::forumPermissions(*a)},
            {"SchoolID", platform::Value(1)},
            {"ClassIDs", classIds},
            {"Contacts", contacts},
            {"Profile", platform::Value::dictionary({{"DisplayName", platform::Value(a->displayName)},
                                                     {"HeadURL", platform::Value(a->headUrl)}})},
        }));
    }

    std::shared_ptr<posts::BBSViewController> openBoard(std::int64_t typeID, const char* name) {
        auto board = std::make_shared<posts::BBSViewController>();
        board->setItem(
            platform::Value::dictionary({{"CatalogName", platform::Value(name)}, {"TypeID", platform::Value(typeID)}}));
        nav = platform::ui::NavigationController::create(board);
        show(nav);
        return board;
    }

    std::size_t requestCount(std::string_view endpoint) { return server().requests(endpoint).size(); }

    std::shared_ptr<platform::ui::NavigationController> nav;
};
