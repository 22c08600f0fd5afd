#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Text.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/KeyboardNotifications.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/TextView.h"
#include "tests/support/ScreenFixture.h"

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

// ---- Focus, caret, following the caret, select all -------------------------------------

// What the window shows: its picture at 2x, read in points.
struct Picture {
    media::Image image;
    explicit Picture(Window& w) : image(renderView(w)) {}
    std::uint32_t at(double x, double y) const { return image.pixel(int(std::floor(x * 2)), int(std::floor(y * 2))); }
    static int red(std::uint32_t p) { return int((p >> 16) & 0xff); }
    static int green(std::uint32_t p) { return int((p >> 8) & 0xff); }
    static int blue(std::uint32_t p) { return int(p & 0xff); }
    // The default tint (0, 122, 255) and nothing near white or black.
    static bool isTint(std::uint32_t p) { return red(p) < 60 && blue(p) > 200 && green(p) > 90 && green(p) < 160; }
    // The caret: a tinted column at the middle of the rectangle (window points).
    bool showsCaret(const Rect& r) const { return isTint(at(r.midX(), r.midY())); }
    // The rightmost x (points) in the row band with dark ink (text), or -1.
    double inkRightEdge(const Rect& band) const {
        for (int x = int(band.maxX() * 2) - 1; x >= int(band.minX() * 2); --x)
            for (int y = int(band.minY() * 2); y < int(band.maxY() * 2); ++y)
                if (red(image.pixel(x, y)) < 100 && blue(image.pixel(x, y)) < 100) return x / 2.0;
        return -1;
    }
};

class TextFocusTest : public TextInputTest {
protected:
    // A screen that ends editing on any tap on its background, as a composer's
    // table does; the inputs sit on it.
    std::shared_ptr<View> sheetEndingEditingOnTap() {
        backgroundTaps = 0;
        auto sheet = add(View::create({0, 0, 320, 400}));
        sheet->setBackgroundColor(Color::white());
        sheet->addGestureRecognizer(TapGestureRecognizer::create([this](GestureRecognizer&) {
            ++backgroundTaps;
            window->endEditing(true);
        }));
        return sheet;
    }
    int backgroundTaps = 0;

    // The caret in window points, for a field or a text view.
    Rect caretInWindow(View& v) {
        if (auto* f = dynamic_cast<TextField*>(&v)) return f->convertRect(f->caretRect(), nullptr);
        auto* t = dynamic_cast<TextView*>(&v);
        return t->convertRect(t->caretRect(), nullptr);
    }
    static double caretFlipsIn(View& v) {
        if (auto* f = dynamic_cast<TextField*>(&v)) return f->caretFlipsIn();
        return dynamic_cast<TextView&>(v).caretFlipsIn();
    }
};

// The inputs under test: a field and a multi-line view, each on the sheet.
std::vector<std::pair<const char*, std::function<std::shared_ptr<View>(View&)>>> inputs() {
    return {
        {"text field",
         [](View& sheet) {
             auto f = TextField::create({20, 40, 280, 40});
             f->setFont(Font::systemFont(17));
             sheet.addSubview(f);
             return std::static_pointer_cast<View>(f);
         }},
        {"text view",
         [](View& sheet) {
             auto t = TextView::create({20, 100, 280, 90});
             t->setFont(Font::systemFont(17));
             sheet.addSubview(t);
             return std::static_pointer_cast<View>(t);
         }},
    };
}

TEST_F(TextFocusTest, ATapTakesTheFocusAlsoWhereTheScreenEndsEditingOnTaps) {
    for (auto& [name, make] : inputs()) {
        SCOPED_TRACE(name);
        auto sheet = sheetEndingEditingOnTap();
        auto input = make(*sheet);
        driver->settle();
        ASSERT_EQ(driver->tap(*input), input);
        EXPECT_TRUE(input->isFirstResponder());
        EXPECT_TRUE(Keyboard::shared().isVisible());
        typeText(*driver, "ab");
        // A second tap in the text keeps the focus (and the keyboard) there.
        driver->tap(*input);
        EXPECT_TRUE(input->isFirstResponder());
        typeText(*driver, "c");
        EXPECT_EQ(driver->textOf(*input), "abc");
        EXPECT_EQ(backgroundTaps, 0);
        // A tap beside it ends editing; a tap on it again brings the focus back.
        driver->tap(Point{160, 390});
        EXPECT_EQ(backgroundTaps, 1);
        EXPECT_FALSE(input->isFirstResponder());
        driver->tap(*input);
        EXPECT_TRUE(input->isFirstResponder());
        sheet->removeFromSuperview();
        driver->advance(1);
    }
}

TEST_F(TextFocusTest, TheCaretBlinksOnTheClockAfterTheTypedText) {
    for (auto& [name, make] : inputs()) {
        SCOPED_TRACE(name);
        auto sheet = sheetEndingEditingOnTap();
        auto input = make(*sheet);
        driver->tap(*input);
        typeText(*driver, "Wi");
        const Rect first = caretInWindow(*input);
        EXPECT_TRUE(Picture(*window).showsCaret(first));
        // Right of the typed text's ink, within the input.
        const double ink = Picture(*window).inkRightEdge({first.minX() - 60, first.minY(), 60, first.height()});
        EXPECT_GT(ink, first.minX() - 20);
        EXPECT_LE(ink, first.minX() + 0.5);
        EXPECT_TRUE(driver->frameInWindow(*input).contains(first.center()));

        // Half a second off, half a second on.
        driver->advance(0.6);
        EXPECT_FALSE(Picture(*window).showsCaret(first));
        driver->advance(0.5);
        EXPECT_TRUE(Picture(*window).showsCaret(first));
        driver->advance(0.5);
        EXPECT_FALSE(Picture(*window).showsCaret(first));
        // Typing moves it on and shows it at once.
        typeText(*driver, "W");
        const Rect next = caretInWindow(*input);
        EXPECT_GT(next.minX(), first.minX() + 8);
        EXPECT_TRUE(Picture(*window).showsCaret(next));
        EXPECT_FALSE(Picture(*window).showsCaret(first));
        // Each change is announced (a window draws only then): on until just
        // before it, off just after, and the next one due half a second later.
        const double flip = caretFlipsIn(*input);
        EXPECT_NEAR(flip, 0.5, 0.05);
        driver->advance(flip - 0.01);
        EXPECT_TRUE(Picture(*window).showsCaret(next));
        driver->advance(0.02);
        EXPECT_FALSE(Picture(*window).showsCaret(next));
        EXPECT_NEAR(caretFlipsIn(*input), 0.49, 1e-6);
        // No caret once editing ends.
        window->endEditing(true);
        driver->advance(1);
        EXPECT_FALSE(Picture(*window).showsCaret(next));
        EXPECT_EQ(caretFlipsIn(*input), -1);
        sheet->removeFromSuperview();
        driver->advance(1);
    }
}

TEST_F(TextFocusTest, ATapInTheTextPutsTheCaretWhereItLands) {
    auto sheet = sheetEndingEditingOnTap();
    auto view = TextView::create({20, 100, 280, 90});
    view->setFont(Font::systemFont(17));
    view->setText("hello world");
    sheet->addSubview(view);
    auto field = TextField::create({20, 40, 280, 40});
    field->setFont(Font::systemFont(17));
    field->setText("hello world");
    sheet->addSubview(field);
    driver->settle();

    // Between "hello" and " world" of the text view, focus and caret in one tap.
    driver->tap(view->convertPoint(view->caretRectForPosition(5).center(), nullptr));
    ASSERT_TRUE(view->isFirstResponder());
    EXPECT_EQ(view->selectedRange(), (TextRange{5, 0}));
    typeText(*driver, ",");
    EXPECT_EQ(view->text(), "hello, world");
    // Below the last line: the end.
    driver->tap(Point{60, 185});
    EXPECT_EQ(view->selectedRange(), (TextRange{12, 0}));

    // A field takes the focus with the caret at the end, then a tap moves it.
    driver->tap(*field);
    ASSERT_TRUE(field->isFirstResponder());
    EXPECT_EQ(field->selectedRange(), (TextRange{11, 0}));
    driver->tap(Point{field->convertPoint({1, 20}, nullptr)});
    EXPECT_EQ(field->selectedRange(), (TextRange{0, 0}));
    typeText(*driver, ">");
    EXPECT_EQ(field->text(), ">hello world");
}

TEST_F(TextFocusTest, TypingAtTheEndOfALongTextKeepsTheCaretInView) {
    auto sheet = sheetEndingEditingOnTap();
    auto field = TextField::create({20, 40, 150, 40});
    field->setFont(Font::systemFont(17));
    sheet->addSubview(field);
    driver->tap(*field);
    typeText(*driver, "a long title typed past the end of its field");
    const Rect caret = caretInWindow(*field);
    const Rect box = driver->frameInWindow(*field);
    EXPECT_GT(field->textScroll(), 100);
    EXPECT_TRUE(box.contains(caret.center()));
    Picture shown(*window);
    EXPECT_TRUE(shown.showsCaret(caret));
    // The last letters show just before the caret.
    EXPECT_GT(shown.inkRightEdge({caret.minX() - 15, caret.minY(), 15, caret.height()}), caret.minX() - 6);
    // Done editing, the field shows its start again.
    window->endEditing(true);
    EXPECT_EQ(field->textScroll(), 0);
    EXPECT_GT(Picture(*window).inkRightEdge({20, caret.minY(), 10, caret.height()}), 20);

    auto view = TextView::create({20, 100, 280, 60});
    view->setFont(Font::systemFont(17));
    sheet->addSubview(view);
    driver->tap(*view);
    for (int i = 0; i < 6; ++i) typeText(*driver, "line by line, ");
    pressReturn(*driver);  // a line break of its own
    typeText(*driver, "end");
    const Rect inView = view->caretRect();
    EXPECT_GT(view->contentOffset().y, 20);
    EXPECT_GE(inView.minY(), view->contentOffset().y);
    EXPECT_LE(inView.maxY(), view->contentOffset().y + view->bounds().height());
    EXPECT_TRUE(Picture(*window).showsCaret(caretInWindow(*view)));
}

TEST_F(TextFocusTest, SelectAllThenTypingReplacesTheWholeText) {
    struct Case {
        const char* name;
        bool secure;
        bool multiLine;
    };
    for (auto c : {Case{"field", false, false}, Case{"secure field", true, false}, Case{"text view", false, true}}) {
        SCOPED_TRACE(c.name);
        auto sheet = sheetEndingEditingOnTap();
        std::shared_ptr<View> input;
        if (c.multiLine) {
            auto t = TextView::create({20, 100, 280, 90});
            t->setFont(Font::systemFont(17));
            t->setText("第一行\n第二行😀");
            input = t;
        } else {
            auto f = TextField::create({20, 40, 280, 40});
            f->setFont(Font::systemFont(17));
            f->setSecureTextEntry(c.secure);
            f->setText("旧的文字😀");
            input = f;
        }
        sheet->addSubview(input);
        driver->tap(*input);
        ASSERT_TRUE(selectAll(*driver));
        // The selection shows as a tinted band over the text; no caret meanwhile.
        const Rect r = driver->frameInWindow(*input);
        Picture shown(*window);
        int tinted = 0;
        for (double x = r.minX(); x < r.maxX(); x += 1)
            for (double y = r.minY(); y < r.maxY(); y += 1) {
                auto p = shown.at(x, y);
                if (Picture::blue(p) > 230 && Picture::red(p) < 215 && Picture::red(p) > 150) ++tinted;
            }
        EXPECT_GT(tinted, 100);
        typeText(*driver, "新");
        EXPECT_EQ(c.multiLine ? std::static_pointer_cast<TextView>(input)->text()
                              : std::static_pointer_cast<TextField>(input)->text(),
                  "新");
        // Select all and backspace: nothing left.
        selectAll(*driver);
        pressBackspace(*driver);
        EXPECT_EQ(c.multiLine ? std::static_pointer_cast<TextView>(input)->text()
                              : std::static_pointer_cast<TextField>(input)->text(),
                  "");
        window->endEditing(true);
        sheet->removeFromSuperview();
        driver->advance(1);
    }
}

// ---- The keyboard's stand-in ------------------------------------------------------------

TEST_F(TextInputTest, TheKeyboardStandInShowsWhereTheKeyboardIsWhileItIsUp) {
    auto f = field();
    window->setBackgroundColor(Color::white());
    auto keyboardGrey = [](std::uint32_t p) {
        return std::abs(int((p >> 16) & 0xff) - 209) < 4 && std::abs(int(p & 0xff) - 219) < 4;
    };
    auto greyRows = [&](const media::Image& pic) {
        // Rows of the picture (points) whose left edge shows the keyboard's grey
        // (all but the keyboard's top line).
        int rows = 0;
        for (int y = 0; y < pic.pixelHeight(); y += 2)
            if (keyboardGrey(pic.pixel(1, y))) ++rows;
        return rows;
    };
    EXPECT_EQ(greyRows(renderView(*window)), 0);
    driver->tap(*f);
    media::Image up = renderView(*window);
    EXPECT_EQ(greyRows(up), int(Keyboard::kHeight) - 1);
    EXPECT_TRUE(keyboardGrey(up.pixel(2, (568 - 216) * 2 + 2)));
    EXPECT_FALSE(keyboardGrey(up.pixel(2, (568 - 216) * 2 - 2)));
    // Keys: white faces on the grey in the top row.
    EXPECT_EQ(up.pixel(int((3 + 13) * 2), int((568 - 216 + 11 + 5) * 2)) & 0xffffff, 0xffffffu);
    // Only a window's picture has it: a view drawn on its own does not.
    EXPECT_EQ(greyRows(renderView(*f)), 0);

    // Drawn as it slides: half way up after half the animation.
    window->endEditing(true);
    EXPECT_EQ(greyRows(renderView(*window)), 0);
    driver->tap(*f);
    RenderOptions sliding;
    sliding.interpolateAnimations = true;
    // The tap itself takes a moment of the clock: just on its way.
    EXPECT_LT(greyRows(renderView(*window, sliding)), 216 / 4);
    clock->advance(Keyboard::kAnimationDuration / 2);
    const int halfway = greyRows(renderView(*window, sliding));
    EXPECT_GT(halfway, 216 / 2);
    EXPECT_LT(halfway, 215);
    driver->advance(Keyboard::kAnimationDuration);
    EXPECT_EQ(greyRows(renderView(*window, sliding)), 215);
    window->endEditing(true);
    driver->advance(Keyboard::kAnimationDuration);
    EXPECT_EQ(greyRows(renderView(*window, sliding)), 0);
}

}  // namespace
