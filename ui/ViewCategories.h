#pragma once
// Small additions to the platform's views, tables, colours, bars and controllers
// that every screen uses: frame shortcuts, round views, table footers and cell
// factories, hexadecimal colour texts, the bar's hairline, rotation that follows the
// top screen, and modal presentation deferred to the main queue.

#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextLayout.h"

namespace platform::ui {
class ImageView;
class NavigationBar;
class TableView;
class TextField;
class View;
class ViewController;
}  // namespace platform::ui

namespace ui {

using platform::EdgeInsets;
using platform::Point;
using platform::Rect;
using platform::Size;
using platform::ui::Color;

// ---- Views.
void setCornerRadius(platform::ui::View& view, double radius);
void setCircle(platform::ui::View& view);

double x(const platform::ui::View& view);
double y(const platform::ui::View& view);
double width(const platform::ui::View& view);
double height(const platform::ui::View& view);
void setX(platform::ui::View& view, double v);
void setY(platform::ui::View& view, double v);
void setWidth(platform::ui::View& view, double v);
void setHeight(platform::ui::View& view, double v);
double centerX(const platform::ui::View& view);
double centerY(const platform::ui::View& view);
void setCenterX(platform::ui::View& view, double v);
void setCenterY(platform::ui::View& view, double v);
// The centre measured from the frame's origin.
double fCenterX(const platform::ui::View& view);
double fCenterY(const platform::ui::View& view);
void setFCenterX(platform::ui::View& view, double v);
void setFCenterY(platform::ui::View& view, double v);

Point frameOrigin(const platform::ui::View& view);
Size frameSize(const platform::ui::View& view);
double frameX(const platform::ui::View& view);
double frameY(const platform::ui::View& view);
double frameWidth(const platform::ui::View& view);
double frameHeight(const platform::ui::View& view);
void setFrameOrigin(platform::ui::View& view, Point p);
void setFrameSize(platform::ui::View& view, Size s);
void setFrameX(platform::ui::View& view, double v);
void setFrameY(platform::ui::View& view, double v);
void setFrameWidth(platform::ui::View& view, double v);
void setFrameHeight(platform::ui::View& view, double v);
double frameRight(const platform::ui::View& view);
double frameBottom(const platform::ui::View& view);
// Moves the view (size kept) so its right or bottom edge lies at the value.
void setFrameRight(platform::ui::View& view, double v);
void setFrameBottom(platform::ui::View& view, double v);

// ---- Tables.
// An empty clear footer (no lines under the last row); scrolling follows the flag.
void setExtraCellLineHidden(platform::ui::TableView& table, bool scrollEnabled);
void setSeparatorInsetWithUIEdgeInsets(platform::ui::TableView& table, EdgeInsets insets);
// A cell whose identifier is the nib name, registering the nib on a miss; selection
// style none. nullptr when no such nib exists or it holds no cell.
std::shared_ptr<platform::ui::TableViewCell> getCellWithNibName(platform::ui::TableView& table,
                                                                const std::string& nibName);
// A reused cell, or a new default-style one with selection style none.
std::shared_ptr<platform::ui::TableViewCell> getCellWithIdentifier(platform::ui::TableView& table,
                                                                   const std::string& identifier);
// As above; only a new cell is dressed with the colours, font, alignment and
// accessory. A reused cell comes back as it was.
std::shared_ptr<platform::ui::TableViewCell> getCellWithIdentifier(
    platform::ui::TableView& table, const std::string& identifier, Color backColor, Color textColor,
    const platform::ui::Font& textFont, platform::ui::TextAlignment textAlignment,
    platform::ui::TableViewCellAccessoryType accessoryType);

// ---- Text fields, colours, the navigation bar.
void setPlaceHolderColor(platform::ui::TextField& field, Color color);

// "#RRGGBB", "0xRRGGBB" or "RRGGBB", spaces around allowed; anything else is pure red.
// The colour is always opaque, whatever alpha is passed.
Color colorWithHexString(std::string_view text);
Color colorWithHexString(std::string_view text, double alpha);

// The first image view, depth first, whose bounds are at most 1 point high.
std::shared_ptr<platform::ui::ImageView> findHairlineImageViewUnder(const std::shared_ptr<platform::ui::View>& view);
void hideBottomHairline(platform::ui::NavigationBar& bar);
void showBottomHairline(platform::ui::NavigationBar& bar);

// ---- Controllers.
// Makes every navigation controller rotate as its top screen says (the app calls
// it once at start-up).
void applyNavigationRotationFollowsTop();
// Presents modally, animated. From system version 8 on the presentation waits for
// the main queue, after the caller has returned; before 8 it is made at once.
void showViewController(platform::ui::ViewController& presenter,
                        std::shared_ptr<platform::ui::ViewController> controller);
void showViewController(platform::ui::ViewController& presenter,
                        std::shared_ptr<platform::ui::ViewController> controller, int majorSystemVersion);
void setPopGestureEnabled(platform::ui::ViewController& controller, bool enabled);

}  // namespace ui
