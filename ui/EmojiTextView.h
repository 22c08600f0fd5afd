#pragma once
// A read-only text view showing a chat text with its emoji, sized to the text.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/AttributedString.h"
#include "platform/ui/Color.h"
#include "platform/ui/TextView.h"

namespace ui {

class EmojiTextView : public platform::ui::TextView {
public:
    // Kinds of data a text view may turn into links.
    enum DataDetectorTypes : unsigned {
        DataDetectorNone = 0,
        DataDetectorPhoneNumber = 1 << 0,
        DataDetectorLink = 1 << 1,
        DataDetectorAddress = 1 << 2,
        DataDetectorCalendarEvent = 1 << 3,
        DataDetectorAll = ~0u,
    };

    explicit EmojiTextView(platform::Rect frame = {});
    static std::shared_ptr<EmojiTextView> create(platform::Rect frame = {}) {
        return std::make_shared<EmojiTextView>(frame);
    }

    // The text last shown (nothing for a nil text).
    const std::optional<std::string>& content() const { return content_; }
    void setContent(std::optional<std::string> text) { content_ = std::move(text); }

    // Stores the text and shows it built with the font size (20 when not given)
    // and the emoji height (20 when not given); a nil text shows nothing.
    void setContent(std::optional<std::string_view> text, std::optional<platform::ui::Color> color);
    void setContent(std::optional<std::string_view> text, std::optional<platform::ui::Color> color, double fontSize);
    void setContent(std::optional<std::string_view> text, std::optional<platform::ui::Color> color, double fontSize,
                    double emojiHeight);

    // Shows the string and sizes the view to fit it.
    void setAttributedString(std::optional<platform::ui::AttributedString> string);

    unsigned dataDetectorTypes() const { return dataDetectorTypes_; }
    void setDataDetectorTypes(unsigned types) { dataDetectorTypes_ = types; }
    double lineFragmentPadding() const { return 0; }

    // The width kept (a later, longer text wraps in the same width), the height
    // of all the text's lines.
    platform::Size sizeThatFits(platform::Size size) const override;
    const char* className() const override { return "EmojiTextView"; }

private:
    std::optional<std::string> content_;
    unsigned dataDetectorTypes_ = DataDetectorAll;
};

}  // namespace ui
