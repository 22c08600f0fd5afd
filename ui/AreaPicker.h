#pragma once
// Wheels over the Chinese area list (the bundle's "Area.plist"): province, city
// and, when asked, district. Every turn of a wheel is reported to the delegate as
// a dictionary {Province, City, District}. Screens make it with initWithFrame; an
// interface file's picker is made with the plain constructor and awakeFromNib,
// which shows two wheels.
//
// The list: root keys "0", "1"... hold {province name: {city index: {city name:
// [district names]}}}; indexes order the entries by integer value.

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/View.h"

namespace ui {

class AreaPickerDelegate {
public:
    virtual ~AreaPickerDelegate() = default;
    virtual void areaSelectedCallback(const platform::Value& /*values*/) {}
};

class AreaPicker : public platform::ui::View,
                   public platform::ui::PickerViewDataSource,
                   public platform::ui::PickerViewDelegate {
public:
    static constexpr double kRowHeight = 30;
    static constexpr double kFontSize = 14;

    static std::shared_ptr<AreaPicker> initWithFrame(platform::Rect frame, bool bShowDistricts);
    explicit AreaPicker(platform::Rect frame = {});
    ~AreaPicker() override;
    // An interface file's picker: builds the wheels without districts.
    void awakeFromNib();

    const std::shared_ptr<platform::ui::PickerView>& picker() const { return picker_; }
    const platform::Value& areaDic() const { return areaDic_; }
    const std::vector<std::string>& provinces() const { return provinces_; }
    const std::string& selectedProvince() const { return selectedProvince_; }
    const std::vector<std::string>& citys() const { return citys_; }
    const std::vector<std::string>& districts() const { return districts_; }
    bool bShowDistricts() const { return bShowDistricts_; }
    std::shared_ptr<AreaPickerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<AreaPickerDelegate> d) { delegate_ = std::move(d); }

    // {Province, City, District} on the selected rows; District is "" with two
    // wheels, and a wheel without rows gives "".
    platform::Value selectAreaValues() const;
    std::string selectedArea() const;
    // "%@ %@ %@" after blanking repeats (all three equal: city and district blank;
    // else province = city: city blank; else city = district: district blank).
    static std::string areaStringWithValues(const platform::Value& values);

    // Turns the wheels to the first names containing the given texts (an empty text
    // matches nothing), then reports. Nothing happens when a value is missing.
    void selectArea(const platform::Value& values);
    void resetCityWithProvinceIndex(long long index);
    void resetDistrictWithCityIndex(long long index);
    // Reports selectAreaValues to the delegate.
    void callback();

    int numberOfComponentsInPickerView(platform::ui::PickerView&) override;
    int numberOfRowsInComponent(platform::ui::PickerView&, int component) override;
    std::optional<double> widthForComponent(platform::ui::PickerView&, int component) override;
    std::optional<std::string> titleForRow(platform::ui::PickerView&, int row, int component) override;
    std::shared_ptr<platform::ui::View> viewForRow(platform::ui::PickerView&, int row, int component,
                                                   std::shared_ptr<platform::ui::View> reusing) override;
    void didSelectRow(platform::ui::PickerView&, int row, int component) override;

    const char* className() const override { return "AreaPicker"; }

private:
    void build();
    const std::vector<std::string>* namesOf(int component) const;
    // The province's {city index: {name: districts}} dictionary.
    platform::Value cityDictionaryForProvince(long long index) const;
    void loadCities(long long provinceIndex);

    std::shared_ptr<platform::ui::PickerView> picker_;
    platform::Value areaDic_;
    std::vector<std::string> provinces_;
    std::string selectedProvince_;
    std::vector<std::string> citys_;
    std::vector<std::string> districts_;
    bool bShowDistricts_ = false;
    std::weak_ptr<AreaPickerDelegate> delegate_;
};

}  // namespace ui
