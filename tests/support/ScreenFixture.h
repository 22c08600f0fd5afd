/*
 * Gives each test a 320 by 568 key window on a ManualClock installed at a fixed date, driven by a
 * TestDriver. TearDown undoes SetUp in reverse order and drains the main dispatch queue last,
 * after the clock is uninstalled.
 */
#pragma once
// A screen for tests: a key window on a manual clock, driven like a user would.

#include <gtest/gtest.h>

#include <memory>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/Responder.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/TestDriverInput.h"
#include "platform/ui/Window.h"

class ScreenFixture : public testing::Test {
protected:
    void SetUp() override {
        clock = platform::ManualClock::install(platform::Date{1'400'000'000});
        window = platform::ui::Window::create({0, 0, 320, 568});
        window->makeKeyAndVisible();
        driver = std::make_unique<platform::ui::TestDriver>(window);
    }
    void TearDown() override {
        // Any first responder resigns, and the driver advances once more, while the driver and
        // window still exist, so work that the resignation queues can run against them.
        if (auto fr = platform::ui::Responder::currentFirstResponder()) fr->resignFirstResponder();
        driver->advance(1);
        driver.reset();
        window.reset();
        platform::ManualClock::uninstall();
        platform::dispatch::drainMain();
    }
    // The driver settles before the view is handed back, so the test starts from a settled screen.
    template <class V>
    std::shared_ptr<V> add(std::shared_ptr<V> v) {
        window->addSubview(v);
        driver->settle();
        return v;
    }

    std::shared_ptr<platform::ManualClock> clock;
    std::shared_ptr<platform::ui::Window> window;
    std::unique_ptr<platform::ui::TestDriver> driver;
};
