// The composer driven as a teacher would: its five kinds, the new post's two
// rules, title tags, classes, emoji, pictures within their limit, the video
// rule, what reaches the delegate (pictures to the JPEG budget) and drafts kept
// after a failed send.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "chat/screens/EmojiList.h"
#include "core/SharedManager.h"
#include "messages/PostPictures.h"
#include "messages/screens/ReplyViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Sandbox.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/Button.h"
#include "platform/ui/ControllerDriver.h"
#include "platform/ui/InterfaceFiles.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TestDriverInput.h"
#include "tests/support/ScreenFixture.h"
#include "tests/support/TempSandbox.h"
#include "ui/AVFileRecorderViewController.h"
#include "ui/LumoPhoto.h"
#include "ui/LumoPhotoBrowser.h"
#include "ui/MyImageView.h"
#include "ui/PickerViewController.h"
#include "ui/ProgressHud.h"

namespace {

using messages::PostImageList;
using messages::ReplyViewController;
using platform::Value;
using platform::media::Image;
namespace pui = platform::ui;

struct Sent {
    int calls = 0;
    Value outItem;
    PostImageList images;
    std::shared_ptr<ui::MyImageView> video;
};

class Recorder : public messages::ReplyViewControllerDelegate {
public:
    void sendPostCallback(Value outItem, const PostImageList& images,
                          const std::shared_ptr<ui::MyImageView>& video) override {
        ++sent.calls;
        sent.outItem = outItem;
        sent.images = images;
        sent.video = video;
    }
    Sent sent;
};

Image picture(int w, int h) { return Image::blank(w, h); }

class ComposerTest : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        pui::InterfaceFiles::clear();
        ui::PickerViewController::registerInterfaceFile();
        ui::LumoPhotoBrowser::registerInterfaceFile();
        app::SharedManager::manager().setValues(Value::dictionary(
            {{"UserID", Value(1001)},
             {"ManageUserGroups",
              Value::array({Value::dictionary({{"UserGroupID", Value(11)}, {"Name", Value("一年级1班")}}),
                            Value::dictionary({{"UserGroupID", Value(12)}, {"Name", Value("一年级2班")}})})}}));
        ReplyViewController::clearDrafts();
        root = std::make_shared<pui::ViewController>();
        nav = pui::NavigationController::create(root);
        window->setRootViewController(nav);
        driver->settle();
        controllers = std::make_unique<pui::ControllerDriver>(*driver);
    }
    void TearDown() override {
        ReplyViewController::clearDrafts();
        controllers.reset();
        nav.reset();
        root.reset();
        ScreenFixture::TearDown();
    }

    std::shared_ptr<ReplyViewController> open(std::uint64_t type, Value message = Value()) {
        auto c = ReplyViewController::initWithType(type, message);
        EXPECT_TRUE(c);
        if (!c) return nullptr;
        c->setDelegate(recorder);
        c->setHidesBottomBarWhenPushed(true);
        nav->pushViewController(c, false);
        controllers->finishTransitions();
        driver->settle();
        return c;
    }
    void send() {
        driver->tapText("发送");
        controllers->finishTransitions();
        driver->settle();
    }
    void chooseClass(const char* name) {
        driver->tap(*composer->lblClass());
        composer->actionClassQuickly();
        driver->settle();
        ASSERT_TRUE(driver->findByText(name)) << driver->dump();
        driver->tapText(name);
        driver->settle();
    }
    std::string hudText() {
        auto label = driver->findByText(ReplyViewController::kTitleMissing);
        return label ? ReplyViewController::kTitleMissing : "";
    }

    TempSandbox sandbox;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<pui::ViewController> root;
    std::shared_ptr<pui::NavigationController> nav;
    std::unique_ptr<pui::ControllerDriver> controllers;
    std::shared_ptr<ReplyViewController> composer;
};

TEST_F(ComposerTest, KindsHaveTheirTitlesRowsAndRecords) {
    struct Case {
        std::uint64_t type;
        const char* title;
        int rows;
    } cases[] = {{0, "发新帖", 3}, {1, "编辑帖子", 3}, {2, "评论帖子", 1}, {3, "回复评论", 1}, {4, "编辑评论", 1}};
    const Value post = Value::dictionary({{"PostID", Value(5)}, {"Title", Value("t")}}).deepMutableCopy();
    for (const auto& c : cases) {
        auto r = ReplyViewController::initWithType(c.type, c.type ? post : Value());
        ASSERT_TRUE(r);
        EXPECT_EQ(r->title(), c.title);
        EXPECT_EQ(r->cellCount(), c.rows);
        EXPECT_EQ(r->outItem().get("Type").uint64Value(), c.type);
        // Every kind but the new post needs its record.
        if (c.type) {
            EXPECT_FALSE(ReplyViewController::initWithType(c.type, Value()));
        }
    }
    EXPECT_FALSE(ReplyViewController::initWithType(5, post));
}

TEST_F(ComposerTest, ANewPostNeedsATitleAndAClassThenHandsEverythingOver) {
    composer = open(0);
    send();
    EXPECT_TRUE(driver->findByText("请输入标题"));
    EXPECT_EQ(nav->topViewController(), composer);
    driver->tap(*composer->tfTitle());
    pui::typeText(*driver, "春游");
    driver->advance(2);
    send();
    EXPECT_EQ(recorder->sent.calls, 0);
    EXPECT_EQ(nav->topViewController(), composer);

    // Tags go in front, the last chosen first.
    for (const char* tag : {"作业", "通知"}) {
        composer->actionTitleQuickly();
        driver->settle();
        driver->tapText(tag);
        driver->advance(1);
    }
    EXPECT_EQ(composer->tfTitle()->text(), "[通知][作业]春游");

    chooseClass("一年级2班");
    EXPECT_EQ(composer->lblClass()->text(), "一年级2班 ");
    // The text stays empty: allowed.
    composer->didSelectedImagesCallback({picture(3000, 2000), picture(600, 800)});
    send();
    ASSERT_EQ(recorder->sent.calls, 1);
    const Value& item = recorder->sent.outItem;
    EXPECT_EQ(item.get("Title").string(), "[通知][作业]春游");
    EXPECT_EQ(item.get("Content").string(), "");
    EXPECT_EQ(item.get("UserGroupIDs").string(), "12");
    EXPECT_TRUE(item.get("RemovedImageIDs").isAbsent());
    ASSERT_EQ(recorder->sent.images.size(), 2u);
    const auto& big = recorder->sent.images[0];
    const Image back = Image::decode(std::span<const std::uint8_t>(big.data(), big.size()));
    EXPECT_EQ(back.pixelWidth(), 1000);
    EXPECT_EQ(back.pixelHeight(), 667);
    EXPECT_EQ(recorder->sent.images[1], messages::postPictureJpeg(picture(600, 800)));
    // The composer left the stack.
    EXPECT_EQ(nav->topViewController(), root);
}

TEST_F(ComposerTest, PicturesStopAtNineAndAVideoStandsAlone) {
    composer = open(0);
    composer->didSelectedImagesCallback(std::vector<Image>(5, picture(100, 100)));
    composer->didSelectedImagesCallback(std::vector<Image>(6, picture(100, 100)));
    EXPECT_EQ(composer->imageBtnList().size(), 9u);
    driver->settle();
    EXPECT_FALSE(composer->btnAddImage()->superview());

    ui::ImageActionSheetVideoInfo video;
    video.videoPath = sandbox / "clip.mp4";
    EXPECT_TRUE(platform::sandbox::writeFileAtomically(video.videoPath, std::string(1234, 'v')));
    video.thumbImage = picture(320, 240);
    composer->didRecordVideoCallback(video);
    EXPECT_TRUE(driver->findByText(ReplyViewController::kPictureAndVideo));
    EXPECT_EQ(composer->imageBtnList().size(), 9u);

    auto second = open(0);
    second->didRecordVideoCallback(video);
    driver->settle();
    ASSERT_EQ(second->imageBtnList().size(), 1u);
    EXPECT_EQ(second->imageBtnList()[0]->videoSize(), 1234);
    EXPECT_EQ(second->maxCount(), 1);
    EXPECT_FALSE(second->btnAddImage()->superview());
}

TEST_F(ComposerTest, AVideosOwnCopyGoesOnceNothingCanSendIt) {
    const std::string clip = sandbox / "clip.mp4";
    ASSERT_TRUE(platform::sandbox::writeFileAtomically(clip, std::string(2048, 'v')));
    auto leave = [&] {
        nav->popToRootViewControllerAnimated(false);
        controllers->finishTransitions();
        composer.reset();
        driver->settle();
    };
    auto sendAndLetGo = [&](bool keepDraft) {
        composer->tfTitle()->setText("运动会");
        chooseClass("一年级1班");
        send();
        ASSERT_EQ(recorder->sent.calls, 1);
        if (keepDraft)
            ReplyViewController::keepDraft(1001, recorder->sent.outItem, recorder->sent.images, recorder->sent.video);
        recorder->sent = {};
        composer.reset();
        driver->settle();
    };
    struct Case {
        const char* name;
        bool copy;  // the HD recorder's copy, as the source sheet hands it over
        bool besidePicture;
        std::function<void()> then;
        bool removed;
    } cases[] = {
        {"refused beside a picture", true, true, [] {}, true},
        {"taken out in the browser", true, false,
         [&] {
             auto photo = ui::LumoPhoto::create();
             photo->setSelected(false);
             composer->didHidePhotoBrowserCallback({photo});
             driver->settle();
         },
         true},
        {"composer left unsent", true, false, leave, true},
        {"sent, and the send ended", true, false, [&] { sendAndLetGo(false); }, true},
        {"kept in a draft", true, false, [&] { sendAndLetGo(true); }, false},
        {"kept in a draft, then a sign-out", true, false,
         [&] {
             sendAndLetGo(true);
             platform::NotificationCenter::defaultCenter().post("LoginViewControllerLogoutNotification", Value(0));
         },
         true},
        {"not the composer's file", false, false, leave, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        composer = open(0);
        if (c.besidePicture) composer->didSelectedImagesCallback({picture(100, 100)});
        ui::ImageActionSheetVideoInfo video;
        video.videoPath = c.copy ? ui::AVFileRecorderViewController::handOverCopy(clip) : clip;
        ASSERT_FALSE(video.videoPath.empty());
        video.videoPathIsCopy = c.copy;
        composer->didRecordVideoCallback(video);
        c.then();
        EXPECT_EQ(std::filesystem::exists(video.videoPath), !c.removed) << video.videoPath;
        leave();
        ReplyViewController::clearDrafts();
    }
}

TEST_F(ComposerTest, RemovedServerPicturesAreReportedAndOnlyNewOnesSent) {
    const Value post =
        Value::dictionary(
            {{"PostID", Value(7)},
             {"Title", Value("旧标题")},
             {"Content", Value("旧内容")},
             {"UserGroups", Value::array({Value::dictionary({{"UserGroupID", Value(11)}})})},
             {"Images", Value::array({Value::dictionary({{"PostImageID", Value(31)}, {"URL", Value("/a.jpg")}}),
                                      Value::dictionary({{"PostImageID", Value(32)}, {"URL", Value("/b.jpg")}}),
                                      Value::dictionary({{"PostImageID", Value(33)}, {"URL", Value("/c.jpg")}})})}})
            .deepMutableCopy();
    composer = open(1, post);
    EXPECT_EQ(composer->tfTitle()->text(), "旧标题");
    EXPECT_EQ(composer->lblClass()->text(), "一年级1班 ");
    ASSERT_EQ(composer->imageBtnList().size(), 3u);
    composer->didSelectedImagesCallback({picture(50, 50)});
    // Two visits of the browser, each deselecting one server picture.
    auto photos = [&](std::size_t drop) {
        std::vector<ui::LumoPhotoRef> list;
        for (std::size_t i = 0; i < composer->imageBtnList().size(); ++i) {
            auto p = ui::LumoPhoto::create();
            p->setSelected(i != drop);
            list.push_back(p);
        }
        return list;
    };
    composer->didHidePhotoBrowserCallback(photos(0));
    composer->didHidePhotoBrowserCallback(photos(1));
    send();
    ASSERT_EQ(recorder->sent.calls, 1);
    EXPECT_EQ(recorder->sent.outItem.get("RemovedImageIDs").string(), "31,33");
    EXPECT_EQ(recorder->sent.outItem.get("UserGroupIDs").string(), "11");
    EXPECT_EQ(recorder->sent.images.size(), 1u);  // the new one only
}

TEST_F(ComposerTest, AReplyQuotesTheCommentAndEmojiGoInAtTheCursor) {
    const Value comment = Value::dictionary({{"PostID", Value(9)},
                                             {"Content", Value("好的")},
                                             {"User", Value::dictionary({{"DisplayName", Value("李妈妈")}})}})
                              .deepMutableCopy();
    composer = open(3, comment);
    EXPECT_EQ(composer->tvContent()->text(), " // @李妈妈：好的 ");
    EXPECT_EQ(composer->tvContent()->selectedRange().location, 0u);
    EXPECT_TRUE(composer->tvContent()->isFirstResponder());
    ASSERT_FALSE(composer->emojiKeys().empty());
    const std::string name = "/" + chat::EmojiList::load().name(0);
    composer->emojiTap(0);
    EXPECT_EQ(composer->tvContent()->text(), name + " // @李妈妈：好的 ");
    // The delete key takes the whole token off the end, or one character.
    composer->tvContent()->setText("ab" + name);
    composer->emojiTap(-1);
    EXPECT_EQ(composer->tvContent()->text(), "ab");
    composer->emojiTap(-1);
    EXPECT_EQ(composer->tvContent()->text(), "a");
    send();
    EXPECT_EQ(recorder->sent.outItem.get("Title").string(), "Re");
    EXPECT_EQ(recorder->sent.outItem.get("UserGroupIDs").string(), "");
}

TEST_F(ComposerTest, AFailedSendLeavesADraftForTheNextComposerOfItsKind) {
    composer = open(0);
    composer->tfTitle()->setText("运动会");
    composer->tvContent()->setText("明天见");
    chooseClass("一年级1班");
    composer->didSelectedImagesCallback({picture(200, 100)});
    send();
    ASSERT_EQ(recorder->sent.calls, 1);
    // The delegate's send failed after the composer had gone.
    ReplyViewController::keepDraft(1001, recorder->sent.outItem, recorder->sent.images, recorder->sent.video);
    EXPECT_TRUE(ReplyViewController::hasDraft(0, Value()));
    // A comment composer does not take it.
    auto comment = open(2, Value::dictionary({{"PostID", Value(1)}}).deepMutableCopy());
    EXPECT_EQ(comment->tvContent()->text(), "");
    nav->popViewControllerAnimated(false);
    controllers->finishTransitions();

    auto again = open(0);
    EXPECT_EQ(again->tfTitle()->text(), "运动会");
    EXPECT_EQ(again->tvContent()->text(), "明天见");
    EXPECT_EQ(again->lblClass()->text(), "一年级1班 ");
    ASSERT_EQ(again->imageBtnList().size(), 1u);
    EXPECT_FALSE(ReplyViewController::hasDraft(0, Value()));
    send();
    EXPECT_EQ(recorder->sent.calls, 2);
    EXPECT_EQ(recorder->sent.outItem.get("UserGroupIDs").string(), "11");
    EXPECT_EQ(recorder->sent.images.size(), 1u);
}

TEST_F(ComposerTest, NoDraftOutlivesASignOutOrReachesAnotherAccount) {
    const Value& session = app::SharedManager::manager().values();
    auto signOut = [] {
        platform::NotificationCenter::defaultCenter().post("LoginViewControllerLogoutNotification", Value(0));
    };
    struct Case {
        const char* name;
        std::function<void()> between;
        // The failure arrives, and its draft is kept, after `between` rather
        // than before it.
        bool lateFailure;
        // The author (1001) finds it when back.
        bool authorKeepsIt;
    } cases[] = {
        // Signed out, and another account signed in on this phone.
        {"sign-out", [&] { signOut(), session.set("UserID", Value(1002)); }, false, false},
        // Signed out, and the same account back: the sign-out took the draft.
        {"sign-out, same account", signOut, false, false},
        // Another account without a sign-out seen here (a forced one mid-send).
        {"other account", [&] { session.set("UserID", Value(1002)); }, false, true},
        // The author's failure arrives once another account has signed in: it
        // is the author's draft, not the one signed in now.
        {"late failure, other account", [&] { signOut(), session.set("UserID", Value(1002)); }, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session.set("UserID", Value(1001));
        composer = open(0);
        composer->tfTitle()->setText("家长会");
        composer->tvContent()->setText("周五下午");
        chooseClass("一年级1班");
        send();
        auto fail = [&] {
            ReplyViewController::keepDraft(1001, recorder->sent.outItem, recorder->sent.images, recorder->sent.video);
        };
        if (!c.lateFailure) {
            fail();
            ASSERT_TRUE(ReplyViewController::hasDraft(0, Value()));
        }
        c.between();
        if (c.lateFailure) fail();
        auto next = open(0);
        EXPECT_EQ(next->tfTitle()->text(), "");
        EXPECT_EQ(next->tvContent()->text(), "");
        nav->popViewControllerAnimated(false);
        controllers->finishTransitions();
        // Kept under its author's account.
        session.set("UserID", Value(1001));
        EXPECT_EQ(ReplyViewController::hasDraft(0, Value()), c.authorKeepsIt);
        ReplyViewController::clearDrafts();
    }
    // Sent by nobody signed in: a failure keeps nothing.
    ReplyViewController::keepDraft(0, recorder->sent.outItem, {}, nullptr);
    session.set("UserID", Value(0));
    EXPECT_FALSE(ReplyViewController::hasDraft(0, Value()));
    session.set("UserID", Value(1001));
    EXPECT_FALSE(ReplyViewController::hasDraft(0, Value()));
}

TEST_F(ComposerTest, ACommentBeingEditedShowsNoPictures) {
    const Value review =
        Value::dictionary(
            {{"PostID", Value(21)},
             {"Content", Value("原评论")},
             {"Images", Value::array({Value::dictionary({{"PostImageID", Value(3)}, {"URL", Value("/x.jpg")}})})}})
            .deepMutableCopy();
    composer = open(4, review);
    EXPECT_EQ(composer->tvContent()->text(), "原评论");
    EXPECT_FALSE(composer->btnAddImage()->superview());
    for (const auto& v : composer->imageBtnList()) EXPECT_FALSE(v->superview());
    send();
    EXPECT_TRUE(recorder->sent.images.empty());
    EXPECT_TRUE(recorder->sent.outItem.get("RemovedImageIDs").isAbsent());
}

}  // namespace
