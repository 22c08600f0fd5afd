#pragma once
// A gallery page: a name (the picture's file name) and a function that builds the
// view to draw. Pages register themselves from any source file of the gallery.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace platform::media {
class Image;
}

namespace gallery {

struct Page {
    std::string name;
    std::function<std::shared_ptr<platform::ui::View>()> build;
};

std::vector<Page>& pages();

struct Register {
    Register(std::string name, std::function<std::shared_ptr<platform::ui::View>()> build) {
        pages().push_back({std::move(name), std::move(build)});
    }
};

// A white sheet of the width with captioned rows stacked down it; each add() puts
// a caption and the view below it and grows the sheet.
class Sheet {
public:
    explicit Sheet(double width = 320);
    void add(const std::string& caption, std::shared_ptr<platform::ui::View> view, double height = 0);
    std::shared_ptr<platform::ui::View> view() const { return root_; }

private:
    std::shared_ptr<platform::ui::View> root_;
    double y_ = 10;
};

// A frame of the test camera's moving pattern (320 x 240) at the second.
platform::media::Image cameraPicture(double seconds);

}  // namespace gallery
