#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/ScreenFixture.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Text.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/KeyboardNotifications.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/TextView.h"

using namespace platform;
using namespace platform::ui;

namespace {

// A mobile-number field: digits only, at most 11 of them (UTF-16 units).
struct PhoneRule : TextFieldDelegate {
    std::vector<std::pair<TextRange, std::string>> asked;
    int returns = 0;
    bool answerReturn = true;
    std::shared_ptr<TextField> next;
    bool shouldChangeCharactersInRange(TextField& f, TextRange r, const std::string& s) override {
        asked.push_back({r, s});
        for (char c : s)
            if (c < '0' || c > '9') return false;
        return text::utf16Length(f.text()) - r.length + text::utf16Length(s) <= 11;
    }
    bool textFieldShouldReturn(TextField&) override {
        ++returns;
        if (next) next->becomeFirstResponder();
        return answerReturn;
    }
};

struct Everything : TextFieldDelegate {
    std::vector<std::pair<TextRange, std::string>> asked;
    bool shouldChangeCharactersInRange(TextField&, TextRange r, const std::string& s) override {
        asked.push_back({r, s});
        return true;
    }
};

class TextInputTest : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        for (auto name : {kKeyboardWillShowNotification, kKeyboardDidShowNotification, kKeyboardWillHideNotification,
                          kKeyboardDidHideNotification}) {
            observers.observe(name, [this](const Notification& n) {
                posted.push_back(n.name);
                infos.push_back(n.userInfo);
            });
        }
    }
    std::shared_ptr<TextField> field(Rect frame = {20, 100, 280, 40}) {
        auto f = add(TextField::create(frame));
        f->setBorderStyle(TextBorderStyle::RoundedRect);
        return f;
    }
    ObserverSet observers;
    std::vector<std::string> posted;
    std::vector<Value> infos;
};

TEST_F(TextInputTest, TypingGoesThroughTheDelegateWhichMayRefuseIt) {
    auto f = field();
    auto rule = std::make_shared<PhoneRule>();
    f->setDelegate(rule);
    int changes = 0;
    f->addTarget(nullptr, ControlEvent::EditingChanged, [&](Control&, ControlEvent) { ++changes; });
    EXPECT_FALSE(typeText(*driver, "1"));  // nothing has the focus yet

    driver->tap(*f);
    ASSERT_TRUE(f->isFirstResponder());
    EXPECT_TRUE(f->isEditing());
    typeText(*driver, "138ab0013800138");
    EXPECT_EQ(f->text(), "13800138001");
    EXPECT_EQ(changes, 11);
    EXPECT_EQ(rule->asked[3].first, (TextRange{3, 0}));
    EXPECT_EQ(rule->asked[3].second, "a");

    pressBackspace(*driver, 2);
    EXPECT_EQ(f->text(), "138001380");
    EXPECT_EQ(rule->asked.back().first, (TextRange{9, 1}));
    EXPECT_EQ(rule->asked.back().second, "");
    EXPECT_EQ(changes, 13);
    f->setText("1");  // from code: no delegate, no event
    EXPECT_EQ(changes, 13);
}

TEST_F(TextInputTest, RangesCountUtf16UnitsAndBackspaceTakesWholeCharacters) {
    auto f = field();
    auto all = std::make_shared<Everything>();
    f->setDelegate(all);
    f->becomeFirstResponder();
    typeText(*driver, "你😀a");
    ASSERT_EQ(all->asked.size(), 3u);
    EXPECT_EQ(all->asked[1].first, (TextRange{1, 0}));
    EXPECT_EQ(all->asked[2].first, (TextRange{3, 0}));
    pressBackspace(*driver);
    pressBackspace(*driver);
    EXPECT_EQ(all->asked.back().first, (TextRange{1, 2}));
    EXPECT_EQ(f->text(), "你");
    pasteText(*driver, "两行\n文字");  // a one-line field drops the line break
    EXPECT_EQ(f->text(), "你两行文字");
}

TEST_F(TextInputTest, SecureEntryShowsBulletsAndKeepsTheText) {
    auto f = field();
    f->setSecureTextEntry(true);
    f->setPlaceholder("密码");
    EXPECT_EQ(driver->textOf(*f), "密码");
    f->becomeFirstResponder();
    typeText(*driver, "pa密😀");
    EXPECT_EQ(f->text(), "pa密😀");
    EXPECT_EQ(f->displayedText(), "••••");
    EXPECT_EQ(driver->textOf(*f), "••••");
    EXPECT_FALSE(driver->findByText("pa密😀"));
}

TEST_F(TextInputTest, ReturnAsksTheDelegateAndEndsEditingWhenSomeoneListens) {
    auto name = field({20, 100, 280, 40});
    auto password = field({20, 150, 280, 40});
    auto rule = std::make_shared<PhoneRule>();
    rule->next = password;  // as a sign-in form passes the focus on
    name->setDelegate(rule);
    name->becomeFirstResponder();
    driver->advance(1);
    posted.clear();

    pressReturn(*driver);
    EXPECT_EQ(rule->returns, 1);
    EXPECT_TRUE(password->isFirstResponder());
    EXPECT_FALSE(name->isEditing());
    // The keyboard stays up while the focus moves between fields.
    EXPECT_EQ(posted, std::vector<std::string>{std::string(kKeyboardWillShowNotification)});
    EXPECT_TRUE(Keyboard::shared().isVisible());

    // Return on a field with an end-on-exit listener gives up the focus.
    int exits = 0;
    password->addTarget(nullptr, ControlEvent::EditingDidEndOnExit, [&](Control&, ControlEvent) { ++exits; });
    auto refuse = std::make_shared<PhoneRule>();
    refuse->answerReturn = false;
    password->setDelegate(refuse);
    pressReturn(*driver);
    EXPECT_EQ(exits, 0);
    EXPECT_TRUE(password->isFirstResponder());
    password->setDelegate(std::weak_ptr<TextFieldDelegate>());
    pressReturn(*driver);
    EXPECT_EQ(exits, 1);
    EXPECT_FALSE(password->isFirstResponder());
    EXPECT_FALSE(Keyboard::shared().isVisible());
}

TEST_F(TextInputTest, TheKeyboardPostsItsFramesAndDurationAroundTheClock) {
    auto f = field();
    driver->tap(*f);
    ASSERT_EQ(posted, std::vector<std::string>{std::string(kKeyboardWillShowNotification)});
    auto end = keyboardFrame(infos[0]);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, (Rect{0, 568 - 216, 320, 216}));
    EXPECT_EQ(keyboardFrame(infos[0], kKeyboardFrameBeginUserInfoKey), (Rect{0, 568, 320, 216}));
    EXPECT_EQ(infos[0][kKeyboardAnimationDurationUserInfoKey].doubleValue(), 0.25);
    EXPECT_EQ(infos[0][kKeyboardAnimationCurveUserInfoKey].int64Value(), 7);
    EXPECT_EQ(Keyboard::shared().frame(), *end);

    driver->advance(0.2);
    EXPECT_EQ(posted.size(), 1u);
    driver->advance(0.06);
    EXPECT_EQ(posted.back(), kKeyboardDidShowNotification);

    window->endEditing(true);
    EXPECT_EQ(posted.back(), kKeyboardWillHideNotification);
    EXPECT_EQ(keyboardFrame(infos.back()), (Rect{0, 568, 320, 216}));
    driver->advance(0.25);
    EXPECT_EQ(posted.back(), kKeyboardDidHideNotification);
    EXPECT_EQ(posted.size(), 4u);

    // A field taken off the screen while editing gives the keyboard up.
    auto holder = add(View::create({0, 0, 320, 200}));
    auto inner = TextField::create({10, 10, 200, 30});
    holder->addSubview(inner);
    inner->becomeFirstResponder();
    EXPECT_EQ(posted.back(), kKeyboardWillShowNotification);
    holder->removeFromSuperview();
    EXPECT_FALSE(inner->isFirstResponder());
    EXPECT_EQ(posted.back(), kKeyboardWillHideNotification);
}

TEST_F(TextInputTest, ThePlaceholderIsDrawnInItsOwnColourWithItsAlpha) {
    auto f = field({0, 0, 200, 40});
    f->setBorderStyle(TextBorderStyle::None);
    f->setBackgroundColor(Color::white());
    f->setFont(Font::boldSystemFont(24));
    f->setPlaceholder("请输入用户名");
    EXPECT_EQ(f->effectivePlaceholderColor(), TextField::kDefaultPlaceholderColor);
    // The deepest red drawn: how far green fell below white.
    auto leastGreen = [&](Color c) {
        f->setPlaceholderColor(c);
        media::Image pic = renderView(*f);
        double least = 1;
        for (int y = 0; y < pic.pixelHeight(); ++y)
            for (int x = 0; x < pic.pixelWidth(); ++x) {
                std::uint32_t p = pic.pixel(x, y);
                double r = ((p >> 16) & 0xff) / 255.0, g = ((p >> 8) & 0xff) / 255.0;
                EXPECT_GT(r, 0.99);
                least = std::min(least, g);
            }
        return least;
    };
    EXPECT_LT(leastGreen(Color::rgb(1, 0, 0)), 0.1);
    double half = leastGreen(Color::rgb(1, 0, 0).withAlpha(0.5));
    EXPECT_GT(half, 0.45);
    EXPECT_LT(half, 0.6);
    // Typed text replaces the placeholder.
    f->setText("x");
    f->setTextColor(Color::rgb(1, 0, 0).withAlpha(0.0));
    EXPECT_EQ(leastGreen(Color::rgb(1, 0, 0)), 1.0);
}

// A field whose text sits 10 points in and keeps 20 clear on the right.
class InsetField : public TextField {
public:
    using TextField::TextField;
    Rect textRectForBounds(const Rect& b) const override { return {b.x() + 10, b.y(), b.width() - 30, b.height()}; }
    Rect editingRectForBounds(const Rect& b) const override { return textRectForBounds(b); }
};

TEST_F(TextInputTest, OverriddenRectanglesPlaceTheText) {
    auto f = std::make_shared<InsetField>(Rect{0, 0, 200, 40});
    add(f);
    f->setBackgroundColor(Color::white());
    f->setTextColor(Color::black());
    f->setText("WWWWWWWWWWWWWWWWWWWWWWWWW");
    EXPECT_EQ(f->textRectForBounds(f->bounds()), (Rect{10, 0, 170, 40}));
    EXPECT_EQ(f->placeholderRectForBounds(f->bounds()), (Rect{10, 0, 170, 40}));
    media::Image pic = renderView(*f);
    auto inkIn = [&](double x0, double x1) {
        for (int y = 0; y < pic.pixelHeight(); ++y)
            for (int x = int(x0 * 2); x < int(x1 * 2); ++x)
                if ((pic.pixel(x, y) & 0xff) < 0x80) return true;
        return false;
    };
    EXPECT_FALSE(inkIn(0, 9.5));
    EXPECT_TRUE(inkIn(10, 180));
    EXPECT_FALSE(inkIn(180.5, 200));
}

TEST_F(TextInputTest, TheClearButtonAsksAndEmptiesTheField) {
    auto f = field();
    f->setClearButtonMode(TextFieldViewMode::WhileEditing);
    f->setText("abc");
    EXPECT_FALSE(f->isClearButtonShown());
    f->becomeFirstResponder();
    EXPECT_TRUE(f->isClearButtonShown());
    EXPECT_LT(f->textRectForBounds(f->bounds()).maxX(), f->clearButtonRectForBounds(f->bounds()).minX() + 0.01);
    int changes = 0;
    f->addTarget(nullptr, ControlEvent::EditingChanged, [&](Control&, ControlEvent) { ++changes; });
    ASSERT_TRUE(clearText(*driver));
    EXPECT_EQ(f->text(), "");
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(f->isClearButtonShown());
}

// A composer's text view: return gives up the keyboard and types nothing.
struct Composer : TextViewDelegate {
    int changes = 0;
    bool shouldChangeTextInRange(TextView& v, TextRange, const std::string& s) override {
        if (s == "\n") {
            v.resignFirstResponder();
            return false;
        }
        return true;
    }
    void textViewDidChange(TextView&) override { ++changes; }
};

TEST_F(TextInputTest, ATextViewGrowsItsContentWithTheTextAndKeepsTheCaretInView) {
    auto v = add(TextView::create({10, 100, 300, 80}));
    v->setFont(Font::systemFont(17));
    auto composer = std::make_shared<Composer>();
    v->setDelegate(composer);
    double empty = v->contentSize().height;
    EXPECT_NEAR(empty, std::ceil(Font::systemFont(17).lineHeight()) + 16, 1);

    driver->tap(*v);
    ASSERT_TRUE(v->isFirstResponder());
    EXPECT_TRUE(Keyboard::shared().isVisible());
    std::string longText;
    for (int i = 0; i < 12; ++i) longText += "说点什么吧，";
    pasteText(*driver, longText);
    EXPECT_EQ(composer->changes, 1);
    double lines = measureText(longText, v->font(), {300 - 10, 0}).height;
    EXPECT_EQ(v->contentSize().height, std::ceil(lines) + 16);
    EXPECT_GT(v->contentSize().height, 80);
    EXPECT_EQ(v->contentOffset().y, v->maximumContentOffset().y);  // the caret's line shows
    EXPECT_EQ(driver->textOf(*v), longText);

    pressReturn(*driver);
    EXPECT_EQ(v->text(), longText);
    EXPECT_FALSE(v->isFirstResponder());
    EXPECT_FALSE(Keyboard::shared().isVisible());
}

}  // namespace
