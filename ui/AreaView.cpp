/*
 * Ties an AreaPicker to one process-wide remembered area: each picker report overwrites it, and
 * updateArea formats it for the delegate. build turns the wheels through selectArea, whose report
 * comes back through areaSelectedCallback. That is how the delegate hears the area while the view
 * is still being created.
 */
#include "ui/AreaView.h"

#include "platform/dispatch/SequenceChecker.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Text.h"

namespace ui {

using platform::Value;
using namespace platform::ui;

namespace {

// Main thread only, like the views that share it.
struct RememberedArea {
    std::string province = AreaView::kInitialProvince;
    std::string city;
    std::string district;
};

RememberedArea& remembered() {
    // The shared area has no lock, so each access checks that it runs on the main thread.
    SF_DCHECK_ON_MAIN_THREAD();
    static RememberedArea area;
    return area;
}

}  // namespace

std::shared_ptr<AreaView> AreaView::initWithFrame(Rect frame, std::weak_ptr<AreaViewDelegate> delegate) {
    auto view = std::make_shared<AreaView>(frame);
    view->delegate_ = std::move(delegate);
    view->build();
    return view;
}

AreaView::AreaView(Rect frame) : View(frame) {}

AreaView::~AreaView() = default;

void AreaView::build() {
    contentView_ = View::create({5, center().y - kPanelHeight / 2, frame().size.width - 10, kPanelHeight});
    addFramedBackground(*contentView_);
    areaPicker_ = AreaPicker::initWithFrame(contentView_->bounds(), true);
    areaPicker_->setDelegate(std::weak_ptr<AreaPickerDelegate>(self<AreaView>()));
    contentView_->addSubview(areaPicker_);
    addSubview(contentView_);
    // Runs only after the picker's delegate is wired, because the report it triggers is what first
    // tells this view's delegate the area.
    resetCurArea();
    setBackgroundColor(Color::fromWhite(0.0, 25.0 / 255));
}

void AreaView::setHidden(bool hidden) {
    if (hidden) {
        // Hiding goes through fade_ and stops there. Showing also reports the area again.
        fade_.hide(self<View>(), kFadeOutDuration);
        return;
    }
    fade_.show(*this);
    updateArea();
}

void AreaView::touchesBegan(const TouchSet&, const Event&) { setHidden(true); }

void AreaView::resetCurArea() {
    const RememberedArea& area = remembered();
    // A province shorter than two characters is taken whole.
    const std::string province = platform::text::utf16Substring(area.province, 0, 2);
    areaPicker_->selectArea(Value::dictionary(
        {{"Province", Value(province)}, {"City", Value(area.city)}, {"District", Value(area.district)}}));
}

void AreaView::areaSelectedCallback(const Value& values) {
    RememberedArea& area = remembered();
    // Each report replaces all three fields, so the next AreaView starts from this choice.
    area.province = values.get("Province").string();
    area.city = values.get("City").string();
    area.district = values.get("District").string();
    updateArea();
}

void AreaView::updateArea() {
    const RememberedArea& area = remembered();
    const std::string text = platform::stringWithFormat("%@ %@ %@", {area.province, area.city, area.district});
    if (auto d = delegate()) d->updateAreaCallback(text);
}

std::string AreaView::curProvince() { return remembered().province; }
std::string AreaView::curCity() { return remembered().city; }
std::string AreaView::curDistrict() { return remembered().district; }

void AreaView::resetRememberedArea() { remembered() = RememberedArea{}; }

}  // namespace ui
