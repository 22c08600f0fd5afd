/*
 * Stateless helpers over platform views: frame accessors, table-cell fetching, hex-colour parsing,
 * the navigation bar's hairline, and presenting controllers. Each frame setter copies the current
 * frame, changes one part and writes the whole rectangle back, so changing x keeps y and the size.
 * The colour parser decodes UTF-8 to code points, trims and upper-cases the text, and checks
 * lengths in 16-bit units. It then scans three hex pairs, and any text it rejects comes back red.
 */
#include "ui/ViewCategories.h"

#include <cstdint>
#include <vector>

#include "core/CommonHelper.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceFiles.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace ui {

using namespace platform::ui;

// ---- Views.

void setCornerRadius(View& view, double radius) {
    // Clipping is turned on so the content is cut to the rounded corners as well.
    view.setClipsToBounds(true);
    view.setCornerRadius(radius);
}

// The radius comes from the width alone at call time; for example, a width of 40 gives a radius of
// 20. The view is a circle only if it is square and already sized.
void setCircle(View& view) { setCornerRadius(view, view.frame().size.width / 2); }

double x(const View& view) { return view.frame().origin.x; }
double y(const View& view) { return view.frame().origin.y; }
double width(const View& view) { return view.frame().size.width; }
double height(const View& view) { return view.frame().size.height; }

void setX(View& view, double v) {
    Rect f = view.frame();
    f.origin.x = v;
    view.setFrame(f);
}
void setY(View& view, double v) {
    Rect f = view.frame();
    f.origin.y = v;
    view.setFrame(f);
}
void setWidth(View& view, double v) {
    Rect f = view.frame();
    f.size.width = v;
    view.setFrame(f);
}
void setHeight(View& view, double v) {
    Rect f = view.frame();
    f.size.height = v;
    view.setFrame(f);
}

double centerX(const View& view) { return view.center().x; }
double centerY(const View& view) { return view.center().y; }
void setCenterX(View& view, double v) { view.setCenter({v, view.center().y}); }
void setCenterY(View& view, double v) { view.setCenter({view.center().x, v}); }

// The center relative to the frame's origin; for example, with frame x 10, width 40 and center x
// 30, this gives 20. setFCenterX below is the inverse.
double fCenterX(const View& view) { return view.center().x - view.frame().origin.x; }
double fCenterY(const View& view) { return view.center().y - view.frame().origin.y; }
void setFCenterX(View& view, double v) { view.setCenter({view.frame().origin.x + v, view.center().y}); }
void setFCenterY(View& view, double v) { view.setCenter({view.center().x, view.frame().origin.y + v}); }

Point frameOrigin(const View& view) { return view.frame().origin; }
Size frameSize(const View& view) { return view.frame().size; }
double frameX(const View& view) { return x(view); }
double frameY(const View& view) { return y(view); }
double frameWidth(const View& view) { return width(view); }
double frameHeight(const View& view) { return height(view); }
void setFrameOrigin(View& view, Point p) { view.setFrame({p, view.frame().size}); }
void setFrameSize(View& view, Size s) { view.setFrame({view.frame().origin, s}); }
void setFrameX(View& view, double v) { setX(view, v); }
void setFrameY(View& view, double v) { setY(view, v); }
void setFrameWidth(View& view, double v) { setWidth(view, v); }
void setFrameHeight(View& view, double v) { setHeight(view, v); }
double frameRight(const View& view) { return view.frame().origin.x + view.frame().size.width; }
double frameBottom(const View& view) { return view.frame().origin.y + view.frame().size.height; }
// Moves the view without resizing it; for example, a width of 50 and a right edge of 320 give x
// 270.
void setFrameRight(View& view, double v) { setX(view, v - view.frame().size.width); }
void setFrameBottom(View& view, double v) { setY(view, v - view.frame().size.height); }

// ---- Tables.

void setExtraCellLineHidden(TableView& table, bool scrollEnabled) {
    // An empty clear footer view is installed; the scroll switch is applied in the same call.
    auto footer = View::create();
    footer->setBackgroundColor(Color::clear());
    table.setTableFooterView(footer);
    table.setScrollEnabled(scrollEnabled);
}

void setSeparatorInsetWithUIEdgeInsets(TableView& table, EdgeInsets insets) {
    // The same insets go to both the separator inset and the layout margins.
    table.setSeparatorInset(insets);
    table.setLayoutMargins(insets);
}

std::shared_ptr<TableViewCell> getCellWithNibName(TableView& table, const std::string& nibName) {
    auto cell = table.dequeueReusableCellWithIdentifier(nibName);
    // A nib is loaded and registered only when nothing is registered under that name. If the nib
    // is missing or the second dequeue still yields nothing, the caller gets null.
    if (!cell && !table.hasRegistration(nibName)) {
        if (auto nib = Nib::nibWithName(nibName)) {
            table.registerNib(
                [nib]() -> std::shared_ptr<TableViewCell> {
                    // The factory returns the first table cell among the nib's top-level objects,
                    // or null if there is none.
                    for (auto& v : nib->instantiateWithOwner(nullptr))
                        if (auto c = std::dynamic_pointer_cast<TableViewCell>(v)) return c;
                    return nullptr;
                },
                nibName);
            cell = table.dequeueReusableCellWithIdentifier(nibName);
        }
    }
    // Applied to every returned cell, reused ones included.
    if (cell) cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    return cell;
}

std::shared_ptr<TableViewCell> getCellWithIdentifier(TableView& table, const std::string& identifier) {
    // Reused cells come back untouched; only new cells get the selection style.
    if (auto cell = table.dequeueReusableCellWithIdentifier(identifier)) return cell;
    auto cell = TableViewCell::create(TableViewCellStyle::Default, identifier);
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    return cell;
}

std::shared_ptr<TableViewCell> getCellWithIdentifier(TableView& table, const std::string& identifier, Color backColor,
                                                     Color textColor, const Font& textFont, TextAlignment textAlignment,
                                                     TableViewCellAccessoryType accessoryType) {
    // Colours, font, alignment and accessory are applied only when the cell is newly created,
    // never to a reused one.
    if (auto cell = table.dequeueReusableCellWithIdentifier(identifier)) return cell;
    auto cell = TableViewCell::create(TableViewCellStyle::Default, identifier);
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    cell->setBackgroundColor(backColor);
    auto label = cell->textLabel();
    label->setTextColor(textColor);
    label->setFont(textFont);
    label->setTextAlignment(textAlignment);
    cell->setAccessoryType(accessoryType);
    return cell;
}

// ---- Text fields and colours.

void setPlaceHolderColor(TextField& field, Color color) { field.setPlaceholderColor(color); }

namespace {

// A Unicode whitespace set, used to trim colour texts and inside a hex pair.
bool isSpace(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == 0x85 || c == 0xA0 ||
           c == 0x2028 || c == 0x2029 || c == 0x3000 || (c >= 0x2000 && c <= 0x200A);
}

// Code points of UTF-8 text; a malformed byte stands for itself as U+FFFD.
std::u32string decodeUtf8(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The length comes from the lead byte: 0xC3 gives 2, 0xE4 gives 3, 0xF0 gives 4, and a
        // stray continuation byte such as 0x80 gives 0.
        int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        // A truncated sequence at the end becomes U+FFFD, and decoding resumes at the next byte.
        if (len == 0 || i + len > s.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three and 0x07
        // for four.
        char32_t c = len == 1 ? b : b & (0x7F >> len);
        bool ok = true;
        for (int k = 1; k < len; ++k) {
            const auto cb = static_cast<unsigned char>(s[i + k]);
            if ((cb >> 6) != 2) ok = false;
            c = (c << 6) | (cb & 0x3F);
        }
        out.push_back(ok ? c : 0xFFFD);
        // On a bad continuation byte, only one byte is consumed so the following bytes are
        // examined again.
        i += ok ? len : 1;
    }
    return out;
}

// Length in 16-bit units, as the platform's text counts.
std::size_t utf16Length(const std::u32string& s) {
    std::size_t n = 0;
    // Code points above U+FFFF count as two units, as a surrogate pair would.
    for (char32_t c : s) n += c > 0xFFFF ? 2 : 1;
    return n;
}

int hexDigit(char32_t c) {
    if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
    if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
    if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
    return -1;
}

// A hexadecimal scan of a two-character pair: leading spaces skipped, then digits up
// to the first other character; no digit at all counts as 0.
unsigned scanPair(char32_t a, char32_t b) {
    // For example, "F0" gives 240, " A" gives 10, "1G" gives 1 and "G1" gives 0.
    char32_t pair[2] = {a, b};
    std::size_t i = 0;
    while (i < 2 && isSpace(pair[i])) ++i;
    unsigned v = 0;
    for (; i < 2; ++i) {
        const int d = hexDigit(pair[i]);
        if (d < 0) break;
        v = v * 16 + static_cast<unsigned>(d);
    }
    return v;
}

}  // namespace

Color colorWithHexString(std::string_view text) { return colorWithHexString(text, 1.0); }

// The alpha argument is ignored; the result is always opaque.
Color colorWithHexString(std::string_view text, double /*alpha: always opaque*/) {
    std::u32string s = decodeUtf8(text);
    std::size_t b = 0, e = s.size();
    while (b < e && isSpace(s[b])) ++b;
    while (e > b && isSpace(s[e - 1])) --e;
    s = s.substr(b, e - b);
    // ASCII is upper-cased so "0x" becomes "0X" and the hex letters only need one case.
    for (auto& c : s)
        if (c >= U'a' && c <= U'z') c = c - U'a' + U'A';

    // Checked before the prefixes are stripped, so "#FFF" comes back red.
    if (utf16Length(s) < 6) return Color::redColor();
    // "0X" is removed first, then a "#"; "#ff8800" becomes "FF8800", which gives r 255, g 136, b
    // 0.
    if (s.size() >= 2 && s[0] == U'0' && s[1] == U'X') s.erase(0, 2);
    if (!s.empty() && s[0] == U'#') s.erase(0, 1);
    // Exactly six units must remain, so "#FF880" comes back red.
    if (utf16Length(s) != 6) return Color::redColor();
    // Characters past the BMP make the count differ from the code points; none of
    // them is a hex digit, so such a pair simply scans as far as it can.
    std::u32string units = s;
    while (units.size() < 6) units.push_back(0xFFFD);
    const unsigned r = scanPair(units[0], units[1]);
    const unsigned g = scanPair(units[2], units[3]);
    const unsigned bl = scanPair(units[4], units[5]);
    // Each component is scaled from 0 to 255 down to the range 0 to 1.
    return Color(static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(bl) / 255.0f, 1.0);
}

// ---- The navigation bar.

std::shared_ptr<ImageView> findHairlineImageViewUnder(const std::shared_ptr<View>& view) {
    // A depth-first search that returns the first image view (the view itself included) whose
    // bounds are at most one point high.
    if (!view) return nullptr;
    if (auto iv = std::dynamic_pointer_cast<ImageView>(view); iv && iv->bounds().size.height <= 1.0) return iv;
    for (const auto& sub : view->subviews())
        if (auto found = findHairlineImageViewUnder(sub)) return found;
    return nullptr;
}

namespace {
void setHairlineHidden(NavigationBar& bar, bool hidden) {
    // shared_from_this requires that the bar is already owned by a shared_ptr.
    auto self = std::static_pointer_cast<View>(bar.shared_from_this());
    // When no such image view is found, nothing changes.
    if (auto hairline = findHairlineImageViewUnder(self)) hairline->setHidden(hidden);
}
}  // namespace

void hideBottomHairline(NavigationBar& bar) { setHairlineHidden(bar, true); }
void showBottomHairline(NavigationBar& bar) { setHairlineHidden(bar, false); }

// ---- Controllers.

void applyNavigationRotationFollowsTop() { NavigationController::setOrientationFollowsTopViewController(true); }

void showViewController(ViewController& presenter, std::shared_ptr<ViewController> controller) {
    showViewController(presenter, std::move(controller), static_cast<int>(app::CommonHelper::systemVersion()));
}

void showViewController(ViewController& presenter, std::shared_ptr<ViewController> controller, int majorSystemVersion) {
    // Below version 8 the controller is presented at once; otherwise presentation is queued on the
    // main queue.
    if (majorSystemVersion < 8) {
        presenter.presentViewController(std::move(controller), true);
        return;
    }
    // A weak reference keeps the queued block from keeping the presenter alive; if the presenter
    // is gone by the time the block runs, nothing is presented.
    std::weak_ptr<Responder> weak = presenter.weak_from_this();
    platform::dispatch::mainQueue()->async([weak, controller = std::move(controller)]() mutable {
        if (auto p = std::dynamic_pointer_cast<ViewController>(weak.lock()))
            p->presentViewController(std::move(controller), true);
    });
}

void setPopGestureEnabled(ViewController& controller, bool enabled) {
    auto nav = controller.navigationController();
    // Without a navigation controller, or below without a pop gesture, the call does nothing.
    if (!nav) return;
    if (auto gesture = nav->interactivePopGestureRecognizer()) gesture->setUserInteractionEnabled(enabled);
}

}  // namespace ui
