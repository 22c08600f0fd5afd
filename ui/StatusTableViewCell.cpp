/*
 * Builds the row in code, not from an interface file. A switch goes into the content view and its
 * value change is forwarded to the delegate. The title and switch are kept as weak outlets.
 * layoutSubviews pins the switch to the right edge, setTitle fills the row, and
 * registerInterfaceFile makes the cell available under kNibName.
 */
#include "ui/StatusTableViewCell.h"

#include "platform/media/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceFiles.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"

namespace ui {

using namespace platform::ui;

StatusTableViewCell::StatusTableViewCell(std::string reuseIdentifier)
    : TableViewCell(TableViewCellStyle::Default, std::move(reuseIdentifier)) {
    setFrame({0, 0, 320, 44});
    setSelectionStyle(TableViewCellSelectionStyle::None);
    // The content view owns the switch; the cell keeps only a weak pointer to it.
    auto toggle = Switch::create();
    // The switch lives in this cell, so `this` outlives its action.
    toggle->addTarget(this, ControlEvent::ValueChanged, [this](Control& sender, ControlEvent) {
        // The cast skips any sender that isn't a switch.
        if (auto* s = dynamic_cast<Switch*>(&sender)) actionValueChanged(*s);
    });
    contentView()->addSubview(toggle);
    // The title outlet is the row's own text label, which setTitle fills.
    lblTitle_ = textLabel();
    switchStatus_ = toggle;
}

void StatusTableViewCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    if (auto s = switchStatus()) {
        const Size bounds = contentView()->bounds().size;
        const Size size = s->frame().size;
        // In a 320 by 44 content view, a switch of 51 by 31 lands at x = 320 - 15 - 51 = 254, y =
        // 6.5.
        s->setFrame({bounds.width - 15 - size.width, (bounds.height - size.height) / 2, size.width, size.height});
    }
}

void StatusTableViewCell::awakeFromNib() { textLabel()->setFont(Font::systemFont(16)); }

void StatusTableViewCell::setTitle(const std::string& title, const std::string& imageName, bool status,
                                   std::int64_t tag) {
    textLabel()->setText(title);
    imageView()->setImage(platform::media::Image::named(imageName));
    if (auto s = switchStatus()) {
        s->setOn(status);
        // The tag is cut to int; the delegate tells rows apart only by it.
        s->setTag(static_cast<int>(tag));
    }
}

void StatusTableViewCell::actionValueChanged(Switch& sender) {
    if (auto d = delegate()) d->didValueChangedCallback(sender);
}

void StatusTableViewCell::registerInterfaceFile() {
    // Registers once; later calls do nothing.
    if (InterfaceFiles::hasNib(kNibName)) return;
    InterfaceFiles::registerNib(
        kNibName, [](Responder*) { return std::vector<ViewRef>{std::make_shared<StatusTableViewCell>()}; });
}

}  // namespace ui
