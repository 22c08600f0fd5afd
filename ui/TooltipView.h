#pragma once
// A bubble showing a form rule's message under its field; a touch gives the focus
// back to the rule's field and removes the bubble. Make them with create(), which
// builds the content (the subclasses pick their picture there).

#include <memory>
#include <string>

#include "core/Validator.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace ui {

class TooltipView : public platform::ui::ImageView {
public:
    static constexpr const char* kFontName = "HelveticaNeue-Bold";

    TooltipView() : ImageView(platform::Rect{}) {}
    static std::shared_ptr<TooltipView> create();

    const std::shared_ptr<platform::ui::Label>& textLabel() const { return textLabel_; }
    const std::string& text() const { return text_; }
    void setText(const std::string& text);
    const std::shared_ptr<app::Rule>& rule() const { return rule_; }
    void setRule(std::shared_ptr<app::Rule> rule) { rule_ = std::move(rule); }

    void touchesBegan(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    const char* className() const override { return "TooltipView"; }

protected:
    template <class T>
    static std::shared_ptr<T> make() {
        auto v = std::make_shared<T>();
        static_cast<TooltipView*>(v.get())->buildUserInterface();
        return v;
    }
    virtual void buildUserInterface();
    void updateUserInterface();
    void collapseToContent();

private:
    std::shared_ptr<platform::ui::Label> textLabel_;
    std::string text_;
    std::shared_ptr<app::Rule> rule_;
};

class ValidTooltipView : public TooltipView {
public:
    static std::shared_ptr<ValidTooltipView> create() { return make<ValidTooltipView>(); }
    const char* className() const override { return "ValidTooltipView"; }

protected:
    void buildUserInterface() override;
};

class InvalidTooltipView : public TooltipView {
public:
    static std::shared_ptr<InvalidTooltipView> create() { return make<InvalidTooltipView>(); }
    const char* className() const override { return "InvalidTooltipView"; }

protected:
    void buildUserInterface() override;
};

}  // namespace ui
