/*
 * Renders every registered gallery page to a PNG named after the page, in the directory given as
 * the first argument or else SF_GALLERY_DIR. Pages join the list through static Register objects
 * whose constructors append to pages(), and Sheet stacks each page's captioned views. For each
 * page, main builds the view and drains the main queue before writing it. It exits with 1 if any
 * write failed.
 */
#include <filesystem>
#include <iostream>

#include "Gallery.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/media/Image.h"
#include "platform/media/VideoCaptureSource.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"

namespace gallery {

std::vector<Page>& pages() {
    // A function-local static is built on first call, so Register objects in other source files
    // can append to it during their own static initialisation in any order.
    static std::vector<Page> p;
    return p;
}

// The sheet starts 10 points tall; every add() resets its height to the new bottom.
Sheet::Sheet(double width) : root_(platform::ui::View::create({0, 0, width, 10})) {
    root_->setBackgroundColor(platform::ui::Color::fromWhite(0.95));
}

void Sheet::add(const std::string& caption, std::shared_ptr<platform::ui::View> view, double height) {
    using namespace platform::ui;
    // Each caption spans the width less 10 points on each side; y_ then moves 22 down, past the
    // 18-point caption and a 4-point gap.
    auto label = Label::create({10, y_, root_->bounds().size.width - 20, 18});
    label->setText(caption);
    label->setFont(Font::systemFont(12));
    label->setTextColor(Color::darkGray());
    root_->addSubview(label);
    y_ += 22;
    Rect f = view->frame();
    // A positive height argument only changes how far y_ advances; the view keeps its own frame
    // height.
    double h = height > 0 ? height : f.size.height;
    // A positive frame x is kept as the left inset, otherwise 10 is used. A positive frame y
    // becomes extra space above the view. Example: y_ 10 and frame {10, 0, 300, 80} put the view
    // at y 32, and y_ becomes 32 + 80 + 14 = 126.
    view->setFrame(
        {f.origin.x > 0 ? f.origin.x : 10, y_ + (f.origin.y > 0 ? f.origin.y : 0), f.size.width, f.size.height});
    root_->addSubview(view);
    y_ += h + (f.origin.y > 0 ? f.origin.y : 0) + 14;
    root_->setFrame({0, 0, root_->bounds().size.width, y_});
}

platform::media::Image cameraPicture(double seconds) {
    auto source = platform::media::makePatternVideoSource(320, 240, 30);
    return platform::media::captureStillImage(*source, seconds);
}

}  // namespace gallery

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::path(SF_GALLERY_DIR);
    std::error_code ec;
    // The error_code overload reports failure through ec instead of throwing, and ec is not read.
    fs::create_directories(dir, ec);
    platform::dispatch::mainQueue();  // this thread is the main thread
    int failures = 0;
    for (auto& page : gallery::pages()) {
        auto view = page.build();
        // Runs main-queue work queued while the page was built, so it is drawn in its settled
        // state.
        platform::dispatch::drainMain();
        fs::path file = dir / (page.name + ".png");
        if (platform::ui::writePNG(*view, file.string())) {
            std::cout << file.string() << "\n";
        } else {
            std::cerr << "could not write " << file.string() << "\n";
            ++failures;
        }
    }
    return failures ? 1 : 0;
}
