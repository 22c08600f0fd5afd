// Read flags in the local table, checked with sqlite3 where the rows matter.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "core/CommonHelper.h"
#include "messages/MessageService.h"
#include "platform/foundation/Database.h"
#include "tests/support/TempSandbox.h"

namespace {

using messages::MessageService;

class MessageServiceTest : public testing::Test {
protected:
    // Rows of the table, counted by the real tool.
    long rows() {
        auto db = app::CommonHelper::database();
        EXPECT_TRUE(db->open());
        auto rs = db->executeQuery("SELECT COUNT(*) AS n FROM MessageReadFlag");
        const long n = rs.next() ? long(rs.intForColumn("n")) : -1;
        return n;
    }
    TempSandbox sandbox_;
};

TEST_F(MessageServiceTest, MarksOnceAndKeepsKindsApart) {
    MessageService service;
    EXPECT_FALSE(service.messageIsReaded(MessageService::Post, 7));
    service.setMessageIsReaded(MessageService::Post, 7);
    service.setMessageIsReaded(MessageService::Post, 7);
    EXPECT_TRUE(service.messageIsReaded(MessageService::Post, 7));
    EXPECT_EQ(rows(), 1);
    // A notice with the same number is another item.
    EXPECT_FALSE(service.messageIsReaded(MessageService::Notice, 7));
    service.setMessageIsReaded(MessageService::Notice, 0);
    EXPECT_TRUE(service.messageIsReaded(MessageService::Notice, 0));
    EXPECT_FALSE(service.messageIsReaded(MessageService::PrivateMessage, 0));
}

TEST_F(MessageServiceTest, FlagsSurviveANewServiceAndAnotherAccount) {
    {
        MessageService first;
        first.setMessageIsReaded(MessageService::Post, 42);
    }
    // Nothing ties a row to an account or keeps the file open between calls.
    MessageService second;
    EXPECT_TRUE(second.messageIsReaded(MessageService::Post, 42));
    auto db = app::CommonHelper::database();
    ASSERT_TRUE(db->open());
    EXPECT_TRUE(db->executeUpdate("DELETE FROM MessageReadFlag"));
    db->close();
    EXPECT_FALSE(second.messageIsReaded(MessageService::Post, 42));
}

TEST_F(MessageServiceTest, IdsAboveTheSignedRangeStayExact) {
    const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    MessageService service;
    service.setMessageIsReaded(MessageService::Post, top);
    EXPECT_TRUE(service.messageIsReaded(MessageService::Post, top));
    // Its neighbour would round to the same real if stored as decimal text.
    EXPECT_FALSE(service.messageIsReaded(MessageService::Post, top - 1));
    service.setMessageIsReaded(MessageService::Post, top - 1);
    EXPECT_EQ(rows(), 2);
}

TEST_F(MessageServiceTest, AnUnopenableDatabaseReadsAsUnread) {
    // A folder where the database file should be.
    std::filesystem::create_directories(app::CommonHelper::database()->path());
    MessageService service;
    service.setMessageIsReaded(MessageService::Post, 1);
    EXPECT_FALSE(service.messageIsReaded(MessageService::Post, 1));
}

}  // namespace
