// The picture of the phone's keyboard: a light keyboard of letter rows laid out
// for a 320-point-wide screen and stretched to the frame's width.
#include <array>
#include <string>
#include <string_view>

#include "platform/ui/Canvas.h"
#include "platform/ui/KeyInput.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Path.h"
#include "platform/ui/Responder.h"

namespace platform::ui {

namespace {

constexpr Color kBackground = Color::rgb255(209, 213, 219);
constexpr Color kLetterKey = Color::white();
constexpr Color kFunctionKey = Color::rgb255(172, 179, 188);
constexpr Color kKeyShadow = Color::rgb255(136, 138, 142);
constexpr Color kLabel = Color::black();

// Horizontal places and widths are in points of this width and are scaled by sx; vertical ones are
// not scaled.
constexpr double kDesignWidth = 320;
constexpr double kTop = 11;
constexpr double kKeyHeight = 39;
// The row pitch is 39 + 15 = 54, so row 3 spans 173 to 212 from the top, inside the 216-point
// keyboard.
constexpr double kRowGap = 15;
constexpr double kKeyWidth = 26;
constexpr double kKeyGap = 6;
constexpr double kEdge = 3;
constexpr double kRadius = 5;

// Google, Yahoo and Search share one label. Default, and any value outside the cases, falls out of
// the switch to the last label.
std::string_view returnKeyName(ReturnKeyType t) {
    switch (t) {
        case ReturnKeyType::Go:
            return "前往";
        case ReturnKeyType::Google:
        case ReturnKeyType::Yahoo:
        case ReturnKeyType::Search:
            return "搜索";
        case ReturnKeyType::Join:
            return "加入";
        case ReturnKeyType::Next:
            return "下一项";
        case ReturnKeyType::Route:
            return "路线";
        case ReturnKeyType::Send:
            return "发送";
        case ReturnKeyType::Done:
            return "完成";
        case ReturnKeyType::EmergencyCall:
            return "紧急呼叫";
        case ReturnKeyType::Default:
            break;
    }
    return "换行";
}

// One key: a rounded face on a one-point shadow, its label centred.
void key(Canvas& canvas, const Rect& r, const Color& face, std::string_view label, double size) {
    // The shadow goes first, one point lower, so the face covers all of it but a one-point rim at
    // the bottom.
    canvas.fillPath(Path::roundedRect(r.offsetBy(0, 1), kRadius), kKeyShadow);
    canvas.fillPath(Path::roundedRect(r, kRadius), face);
    // Function keys pass an empty label with size 0; their marks are drawn over them afterwards.
    if (label.empty()) return;
    const Font font = Font::systemFont(size);
    const double h = font.lineHeight();
    // The label is centred vertically by the font's line height and clipped to one line.
    canvas.drawText(label, {r.x(), r.y() + (r.height() - h) / 2, r.width(), h}, font, kLabel, TextAlignment::Center,
                    LineBreakMode::Clip, 1);
}

// The arrow is drawn at a fixed size, about 18 by 17 points around the key's centre, and does not
// stretch with the frame.
void shiftArrow(Canvas& canvas, const Rect& r) {
    const Point c = r.center();
    Path p;
    p.moveTo({c.x, c.y - 9});
    p.lineTo({c.x + 9, c.y + 1});
    p.lineTo({c.x + 4, c.y + 1});
    p.lineTo({c.x + 4, c.y + 8});
    p.lineTo({c.x - 4, c.y + 8});
    p.lineTo({c.x - 4, c.y + 1});
    p.lineTo({c.x - 9, c.y + 1});
    p.close();
    canvas.strokePath(p, kLabel, 1.2);
}

void deleteMark(Canvas& canvas, const Rect& r) {
    const Point c = r.center();
    Path p;
    p.moveTo({c.x - 12, c.y});
    p.lineTo({c.x - 5, c.y - 7});
    p.lineTo({c.x + 11, c.y - 7});
    p.lineTo({c.x + 11, c.y + 7});
    p.lineTo({c.x - 5, c.y + 7});
    p.close();
    canvas.strokePath(p, kLabel, 1.2);
    canvas.drawLine({c.x - 1, c.y - 3}, {c.x + 6, c.y + 3}, kLabel, 1.2);
    canvas.drawLine({c.x + 6, c.y - 3}, {c.x - 1, c.y + 3}, kLabel, 1.2);
}

}  // namespace

void drawKeyboardStandIn(Canvas& canvas, const Rect& frame) {
    ReturnKeyType returnKey = ReturnKeyType::Default;
    // The return key's label follows the owner's traits only when the owner takes text; otherwise
    // it keeps the Default label.
    if (auto* input = dynamic_cast<KeyInput*>(Keyboard::shared().owner().get()))
        returnKey = input->textInputTraits().returnKeyType;

    // save, clip and restore keep the clip and drawing state from reaching whatever is drawn after
    // the keyboard.
    canvas.save();
    canvas.clipToRect(frame);
    canvas.fillRect(frame, kBackground);
    // A 0.5-point line centred 0.25 below the top sits wholly inside the frame.
    canvas.drawLine({frame.minX(), frame.minY() + 0.25}, {frame.maxX(), frame.minY() + 0.25}, kKeyShadow, 0.5);
    // Places along the rows stretch with the width; keys keep their height and labels.
    const double sx = frame.width() / kDesignWidth;
    // On a 375-point-wide frame, sx = 1.171875, so a 26-point letter key becomes about 30.5 points
    // wide while staying 39 high.
    auto place = [&](double x, int row, double width) {
        return Rect{frame.x() + x * sx, frame.y() + kTop + row * (kKeyHeight + kRowGap), width * sx, kKeyHeight};
    };
    // step is 32. The top row ends at 3 + 10 × 32 - 6 = 317, leaving 3 points at the right edge to
    // match kEdge on the left.
    const double step = kKeyWidth + kKeyGap;
    auto letters = [&](std::string_view row, double x, int line) {
        for (char c : row) {
            key(canvas, place(x, line, kKeyWidth), kLetterKey, std::string_view(&c, 1), 22);
            x += step;
        }
    };
    letters("qwertyuiop", kEdge, 0);
    // The second row starts half a step in, at 19. The third starts 48 in, at 51, and its seven
    // keys end at 269.
    letters("asdfghjkl", kEdge + step / 2, 1);
    letters("zxcvbnm", kEdge + step * 1.5, 2);

    // side = 48 - 6 = 42. Shift spans 3 to 45, six short of z at 51. Backspace starts at 320 - 3 -
    // 42 = 275, six past m's end at 269.
    const double side = step * 1.5 - kKeyGap;
    const Rect shift = place(kEdge, 2, side);
    key(canvas, shift, kFunctionKey, {}, 0);
    shiftArrow(canvas, shift);
    const Rect backspace = place(kDesignWidth - kEdge - side, 2, side);
    key(canvas, backspace, kFunctionKey, {}, 0);
    deleteMark(canvas, backspace);

    const double returnWidth = 74, numbersWidth = 40;
    key(canvas, place(kEdge, 3, numbersWidth), kFunctionKey, "123", 16);
    const double spaceX = kEdge + numbersWidth + kKeyGap;
    // returnX = 243 and spaceX = 3 + 40 + 6 = 49, so the space bar is 243 - 6 - 49 = 188 design
    // points wide.
    const double returnX = kDesignWidth - kEdge - returnWidth;
    key(canvas, place(spaceX, 3, returnX - kKeyGap - spaceX), kLetterKey, "空格", 16);
    key(canvas, place(returnX, 3, returnWidth), kFunctionKey, returnKeyName(returnKey), 16);
    canvas.restore();
}

}  // namespace platform::ui
