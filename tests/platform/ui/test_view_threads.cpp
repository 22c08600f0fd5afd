/*
 * Checks that views change only on the main thread. Work posted to the main queue may add subviews
 * and lay out. The same calls, or reading a controller's view, from a global-queue thread fail a
 * debug check and end the process. Builds without debug checks skip that test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "platform/dispatch/Check.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

using namespace platform;
using namespace platform::ui;

namespace {

// Runs fn as global-queue work, on a pool thread, and waits for it.
[[maybe_unused]] void onPoolThread(const std::function<void()>& fn) {
    // The wait keeps the caller blocked until fn has run, which keeps the by-reference captures
    // valid.
    std::promise<void> done;
    dispatch::globalQueue()->async([&] {
        fn();
        done.set_value();
    });
    done.get_future().wait();
}

TEST(ViewThreads, MainQueueWorkMayChangeViews) {
    auto root = View::create({0, 0, 100, 100});
    auto child = View::create({0, 0, 10, 10});
    bool ran = false;
    dispatch::mainQueue()->async([&] {
        root->addSubview(child);
        root->layoutIfNeeded();
        ran = true;
    });
    ASSERT_TRUE(dispatch::runUntil([&] { return ran; }, 10));
    EXPECT_EQ(child->superviewPtr(), root.get());
}

TEST(ViewThreads, AViewTouchedFromAPoolThreadStopsTheProcess) {
#if !SF_DCHECK_IS_ON
    GTEST_SKIP() << "debug checks are off in this build";
#else
    // The threadsafe style runs each death test in a fresh process, as gtest advises when other
    // threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::function<void(View&)> touches[] = {
        [](View& v) { v.addSubview(View::create()); },
        [](View& v) { v.setNeedsLayout(); },
        [](View& v) { v.layoutIfNeeded(); },
    };
    for (const auto& touch : touches) {
        auto view = View::create({0, 0, 50, 50});
        // The message must name the isMainThread check and the pool thread sf-global.
        EXPECT_DEATH(onPoolThread([&] { touch(*view); }), "check failed: .*isMainThread.*thread sf-global");
    }
    auto controller = std::make_shared<ViewController>();
    EXPECT_DEATH(onPoolThread([&] { controller->view(); }), "check failed: .*isMainThread");
#endif
}

}  // namespace
