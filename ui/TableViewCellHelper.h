#pragma once
// A cell's separator inset and layout margins in one call.

#include "platform/ui/Geometry.h"

namespace platform::ui {
class TableViewCell;
}

namespace ui {

void setSeparatorInsetWithUIEdgeInsets(platform::ui::TableViewCell& cell, platform::EdgeInsets insets);

}  // namespace ui
