/*
 * Loads the nested area dictionary, flattens it into three name lists and serves them to the
 * picker as rows. The lists are the provinces, the cities of one province and the districts of one
 * city. A row number is a list position, and list order comes from sorting index keys by integer
 * value. Turning the province wheel reloads cities and puts the lower wheels back to row 0.
 * Turning the city wheel reloads districts. Every turn then reports through callback.
 */
#include "ui/AreaPicker.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"

namespace ui {

using platform::Value;
using namespace platform::ui;

namespace {

// The keys of an index dictionary in ascending integer order.
std::vector<std::string> sortedIndexKeys(const Value& dict) {
    std::vector<std::string> keys;
    if (auto ref = dict.dictionaryRef())
        for (const auto& [key, value] : ref->items()) keys.push_back(key);
    // Keys compare as integers, so "0", "1", "10", "2" sort to "0", "1", "2", "10". stable_sort
    // keeps the dictionary's order among keys whose integer values tie.
    std::stable_sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
        return platform::strings::integerValue(a) < platform::strings::integerValue(b);
    });
    return keys;
}

// The one key of an entry {name: ...}; "" for anything else.
std::string onlyKey(const Value& entry) {
    auto ref = entry.dictionaryRef();
    // An entry with several keys yields its first key in iteration order. A bad or empty entry
    // yields "", which still takes a row, so positions stay aligned with the sorted keys.
    if (!ref || ref->items().empty()) return {};
    return ref->items().begin()->first;
}

std::vector<std::string> stringsOf(const Value& list) {
    std::vector<std::string> out;
    if (auto ref = list.arrayRef())
        for (const Value& v : ref->items())
            if (v.isString()) out.push_back(v.string());
    return out;
}

// The first name containing the text; an empty text matches nothing.
int firstContaining(const std::vector<std::string>& names, const std::string& text) {
    // Every string contains "", so without this guard an empty remembered city would select the
    // first row.
    if (text.empty()) return -1;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i].find(text) != std::string::npos) return static_cast<int>(i);
    return -1;
}

}  // namespace

std::shared_ptr<AreaPicker> AreaPicker::initWithFrame(Rect frame, bool bShowDistricts) {
    auto picker = std::make_shared<AreaPicker>(frame);
    picker->bShowDistricts_ = bShowDistricts;
    picker->build();
    return picker;
}

AreaPicker::AreaPicker(Rect frame) : View(frame) {}

AreaPicker::~AreaPicker() = default;

void AreaPicker::awakeFromNib() {
    bShowDistricts_ = false;
    build();
}

void AreaPicker::build() {
    const std::string path = platform::bundle::pathForResource("Area", "plist");
    // A missing resource, or a file that is not a dictionary, leaves an empty dictionary and
    // wheels without rows.
    areaDic_ = path.empty() ? Value::dictionary(false) : platform::plist::readFile(path);
    if (!areaDic_.isDictionary()) areaDic_ = Value::dictionary(false);

    provinces_.clear();
    for (const auto& key : sortedIndexKeys(areaDic_)) provinces_.push_back(onlyKey(areaDic_.get(key)));
    // With no provinces, loadCities(0) fails the index check in cityDictionaryForProvince and
    // leaves cities and districts empty.
    selectedProvince_ = provinces_.empty() ? std::string() : provinces_.front();
    loadCities(0);

    // A rebuild removes the old picker first, so pickers never stack.
    if (picker_) picker_->removeFromSuperview();
    picker_ = PickerView::create(bounds());
    auto self = this->self<AreaPicker>();
    picker_->setDataSource(std::weak_ptr<PickerViewDataSource>(self));
    picker_->setDelegate(std::weak_ptr<PickerViewDelegate>(self));
    picker_->setShowsSelectionIndicator(true);
    picker_->selectRow(0, 0, true);
    addSubview(picker_);
}

Value AreaPicker::cityDictionaryForProvince(long long index) const {
    if (index < 0 || index >= static_cast<long long>(provinces_.size())) return {};
    // Position i is looked up under root key std::to_string(i); for example, index 3 reads
    // areaDic_["3"][provinces_[3]]. This matches the sorted order when the root keys run "0",
    // "1"... without gaps.
    return areaDic_.get(std::to_string(index)).get(provinces_[static_cast<std::size_t>(index)]);
}

void AreaPicker::loadCities(long long provinceIndex) {
    const Value cities = cityDictionaryForProvince(provinceIndex);
    const auto keys = sortedIndexKeys(cities);
    citys_.clear();
    for (const auto& key : keys) citys_.push_back(onlyKey(cities.get(key)));
    districts_.clear();
    // Districts come from the first city, matching the city wheel's row 0.
    if (!keys.empty()) districts_ = stringsOf(cities.get(keys.front()).get(citys_.front()));
}

const std::vector<std::string>* AreaPicker::namesOf(int component) const {
    switch (component) {
        case 0:
            return &provinces_;
        case 1:
            return &citys_;
        case 2:
            return &districts_;
        default:
            return nullptr;
    }
}

Value AreaPicker::selectAreaValues() const {
    auto nameOn = [&](int component) -> std::string {
        const auto* names = namesOf(component);
        // Before build there is no picker, so every wheel reads as row -1 and gives "".
        const int row = picker_ ? picker_->selectedRowInComponent(component) : -1;
        if (!names || row < 0 || row >= static_cast<int>(names->size())) return {};
        return (*names)[static_cast<std::size_t>(row)];
    };
    return Value::dictionary({{"Province", Value(nameOn(0))},
                              {"City", Value(nameOn(1))},
                              {"District", Value(bShowDistricts_ ? nameOn(2) : std::string())}});
}

std::string AreaPicker::selectedArea() const { return areaStringWithValues(selectAreaValues()); }

std::string AreaPicker::areaStringWithValues(const Value& values) {
    const Value province = values.get("Province");
    Value city = values.get("City");
    Value district = values.get("District");
    // Only neighbours are compared. {北京市, 北京市, 东城区} gives "北京市  东城区", with two spaces, because the
    // blanked city still fills its place in the format.
    if (province == city && city == district) {
        city = Value("");
        district = Value("");
    } else if (province == city) {
        city = Value("");
    } else if (city == district) {
        district = Value("");
    }
    return platform::stringWithFormat("%@ %@ %@", {province, city, district});
}

void AreaPicker::selectArea(const Value& values) {
    if (!values.isDictionary()) return;
    const Value province = values.get("Province");
    const Value city = values.get("City");
    const Value district = values.get("District");
    // isAbsent tells a missing key from an empty string: an empty City is present, goes on, and
    // matches no row.
    if (province.isAbsent() || city.isAbsent() || district.isAbsent()) return;

    // Matching is by containment, so "四川" selects "四川省". When no province matches, the city search
    // runs over the cities already loaded.
    if (const int p = firstContaining(provinces_, province.description()); p >= 0) {
        // Set before any city reset, because resetDistrictWithCityIndex finds the province's
        // cities by this name.
        selectedProvince_ = provinces_[static_cast<std::size_t>(p)];
        picker_->selectRow(p, 0, false);
        resetCityWithProvinceIndex(p);
    }
    if (const int c = firstContaining(citys_, city.description()); c >= 0) {
        picker_->selectRow(c, 1, false);
        if (bShowDistricts_) resetDistrictWithCityIndex(c);
    }
    if (bShowDistricts_) {
        if (const int d = firstContaining(districts_, district.description()); d >= 0) picker_->selectRow(d, 2, false);
    }
    // Reports once after all wheels are set, whether or not any text matched.
    callback();
}

void AreaPicker::resetCityWithProvinceIndex(long long index) {
    loadCities(index);
    picker_->selectRow(0, 1, false);
    picker_->reloadComponent(1);
    if (bShowDistricts_) {
        picker_->selectRow(0, 2, false);
        picker_->reloadComponent(2);
    }
}

void AreaPicker::resetDistrictWithCityIndex(long long index) {
    // The province comes from selectedProvince_, not the wheel: the first equal name wins, and an
    // unknown name gives -1 and no districts.
    const auto it = std::find(provinces_.begin(), provinces_.end(), selectedProvince_);
    const Value cities = cityDictionaryForProvince(it == provinces_.end() ? -1 : it - provinces_.begin());
    const auto keys = sortedIndexKeys(cities);
    districts_.clear();
    // An out-of-range city row leaves districts_ empty; the city name is the entry's own key, not
    // citys_.
    if (index >= 0 && index < static_cast<long long>(keys.size())) {
        const Value entry = cities.get(keys[static_cast<std::size_t>(index)]);
        districts_ = stringsOf(entry.get(onlyKey(entry)));
    }
    if (bShowDistricts_) {
        picker_->selectRow(0, 2, false);
        picker_->reloadComponent(2);
    }
}

void AreaPicker::callback() {
    if (auto d = delegate()) d->areaSelectedCallback(selectAreaValues());
}

int AreaPicker::numberOfComponentsInPickerView(PickerView&) { return bShowDistricts_ ? 3 : 2; }

int AreaPicker::numberOfRowsInComponent(PickerView&, int component) {
    const auto* names = namesOf(component);
    return names ? static_cast<int>(names->size()) : 0;
}

std::optional<double> AreaPicker::widthForComponent(PickerView& picker, int component) {
    const double w = picker.frame().size.width;
    // The first two wheels get a third of the width, truncated, less 5, and the third gets the
    // rest less 5. For width 320: t = 106, so the widths are 101, 101 and 103.
    const double t = std::trunc(w / 3);
    return component == 2 ? w - 2 * t - 5 : t - 5;
}

std::optional<std::string> AreaPicker::titleForRow(PickerView&, int row, int component) {
    const auto* names = namesOf(component);
    if (!names || row < 0 || row >= static_cast<int>(names->size())) return std::nullopt;
    return (*names)[static_cast<std::size_t>(row)];
}

std::shared_ptr<View> AreaPicker::viewForRow(PickerView& picker, int row, int component, std::shared_ptr<View>) {
    // The reusing view is ignored, so each row gets a new label sized to its wheel's width.
    const double width = widthForComponent(picker, component).value_or(0);
    auto label = Label::create({0, 0, width, kRowHeight});
    label->setTextAlignment(TextAlignment::Center);
    label->setFont(Font::systemFont(kFontSize));
    label->setBackgroundColor(Color::clear());
    label->setText(titleForRow(picker, row, component).value_or(std::string()));
    return label;
}

void AreaPicker::didSelectRow(PickerView&, int row, int component) {
    if (component == 0) {
        // An out-of-range province row changes nothing but still reports.
        if (row >= 0 && row < static_cast<int>(provinces_.size())) {
            selectedProvince_ = provinces_[static_cast<std::size_t>(row)];
            resetCityWithProvinceIndex(row);
        }
    } else if (component == 1) {
        resetDistrictWithCityIndex(row);
    }
    callback();
}

}  // namespace ui
