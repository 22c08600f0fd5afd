/*
 * Applies the same insets to a cell as both its separator inset and its layout margins.
 */
#include "ui/TableViewCellHelper.h"

#include "platform/ui/TableViewCell.h"

namespace ui {

void setSeparatorInsetWithUIEdgeInsets(platform::ui::TableViewCell& cell, platform::EdgeInsets insets) {
    cell.setSeparatorInset(insets);
    cell.setLayoutMargins(insets);
}

}  // namespace ui
