#pragma once
// Fonts by name and size. The system font is Noto Sans CJK (so Chinese shows), the
// bold system font its bold face; named fonts ("HelveticaNeue-Bold", "Helvetica",
// "PingFangSC-Medium"...) map to one of the two by their weight word. Metrics come
// from pango.

#include <ostream>
#include <string>
#include <string_view>

namespace platform::ui {

class Font {
public:
    // The system font of 17 points, the platform's default for labels.
    Font() = default;

    static Font systemFont(double size);
    static Font boldSystemFont(double size);
    // Any name gives a font: names with "Bold", "Heavy", "Black", "Semibold" or
    // "Medium" take the bold face, others the regular one.
    static Font named(std::string_view name, double size);

    // The name it was made with ("System", "System-Bold" for the system fonts).
    const std::string& fontName() const { return name_; }
    double pointSize() const { return size_; }
    bool isBold() const { return bold_; }
    bool isSystem() const { return name_ == "System" || name_ == "System-Bold"; }
    Font withSize(double size) const {
        Font f = *this;
        f.size_ = size;
        return f;
    }

    // The font family and weight pango is given ("Noto Sans CJK SC").
    std::string familyName() const;
    // A pango font description text ("Noto Sans CJK SC Bold 14px").
    std::string pangoDescription() const;

    // Points above the baseline (positive), below it (negative, as the platform's
    // descender), and the distance between baselines of single-spaced lines.
    double ascender() const;
    double descender() const;
    double lineHeight() const;
    double capHeight() const;

    friend bool operator==(const Font& a, const Font& b) {
        return a.name_ == b.name_ && a.size_ == b.size_ && a.bold_ == b.bold_;
    }

private:
    Font(std::string name, double size, bool bold) : name_(std::move(name)), size_(size), bold_(bold) {}

    std::string name_ = "System";
    double size_ = 17;
    bool bold_ = false;
};

inline std::ostream& operator<<(std::ostream& os, const Font& f) { return os << f.fontName() << " " << f.pointSize(); }

}  // namespace platform::ui
