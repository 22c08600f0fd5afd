/*
 * Sets up each controller test the same way: a key 320×568 window on a manual clock started at a
 * fixed date, a TestDriver that steps it, a ControllerDriver built on that driver, and a fresh
 * shared log. Probe screens override every appearance, rotation and status-bar callback to append
 * "name:event" to the log, and carry public fields that tests set to steer their orientation and
 * status-bar answers. take() returns the log and clears it, so a test can check each step on its
 * own.
 */
#pragma once
// A window on a manual clock, a driver for it, and screens that write what they
// hear into a shared log ("A:willAppear").

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/Application.h"
#include "platform/ui/ControllerDriver.h"
#include "platform/ui/InterfaceFiles.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/TabBarItem.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace controller_test {

using namespace platform;
using namespace platform::ui;

using Log = std::vector<std::string>;

class Probe : public ViewController {
public:
    Probe(std::string name, std::shared_ptr<Log> log) : name_(std::move(name)), log_(std::move(log)) {}
    static std::shared_ptr<Probe> make(std::string name, std::shared_ptr<Log> log) {
        return std::make_shared<Probe>(std::move(name), std::move(log));
    }

    void viewDidLoad() override { note("load"); }
    void viewWillAppear(bool) override { note("willAppear"); }
    void viewDidAppear(bool) override { note("didAppear"); }
    void viewWillDisappear(bool) override { note("willDisappear"); }
    void viewDidDisappear(bool) override { note("didDisappear"); }
    void willRotateToInterfaceOrientation(InterfaceOrientation to, double) override {
        // The orientation is logged as its integer value, so "willRotate4" means the target's enum
        // value is 4.
        note("willRotate" + std::to_string(int(to)));
    }
    void didRotateFromInterfaceOrientation(InterfaceOrientation from) override {
        note("didRotate" + std::to_string(int(from)));
    }
    unsigned supportedInterfaceOrientations() const override {
        // Counted so a test can prove the question was actually asked; mutable because the
        // override is const.
        ++orientationQuestions;
        return mask;
    }
    bool prefersStatusBarHidden() const override { return hideStatusBar; }

    const std::string& name() const { return name_; }
    void note(const std::string& what) {
        // A probe built without a log stays silent instead of failing.
        if (log_) log_->push_back(name_ + ":" + what);
    }

    // Tests overwrite this before a rotation to allow or forbid orientations for this screen.
    unsigned mask = InterfaceOrientationMaskAllButUpsideDown;
    mutable int orientationQuestions = 0;
    bool hideStatusBar = false;

private:
    std::string name_;
    std::shared_ptr<Log> log_;
};

class ControllerFixture : public testing::Test {
protected:
    void SetUp() override {
        clock = ManualClock::install(Date{1'000'000});
        Application::shared().reset();
        window = Window::create({0, 0, 320, 568});
        window->makeKeyAndVisible();
        driver = std::make_unique<TestDriver>(window);
        // Holds a reference to the TestDriver, so TearDown destroys it before the driver.
        controllers = std::make_unique<ControllerDriver>(*driver);
        log = std::make_shared<Log>();
    }
    void TearDown() override {
        // Order matters: the ControllerDriver goes before the driver it refers to, and the root
        // controller is detached before the window is released. The clock is moved on and the main
        // queue drained before the next test, and the appearance proxies and interface files are
        // cleared because they are global and outlive the window.
        controllers.reset();
        driver.reset();
        if (window) window->setRootViewController(nullptr);
        window.reset();
        clock->advance(5);
        ManualClock::uninstall();
        dispatch::drainMain();
        Application::shared().reset();
        InterfaceFiles::clear();
        NavigationBar::appearance() = {};
        TabBar::appearance() = {};
        TabBarItem::appearance() = {};
    }
    std::shared_ptr<Probe> probe(const std::string& name) { return Probe::make(name, log); }
    // The log since the last call.
    Log take() {
        Log out = *log;
        log->clear();
        return out;
    }
    void advance(double seconds) { driver->advance(seconds); }

    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<Window> window;
    std::unique_ptr<TestDriver> driver;
    std::unique_ptr<ControllerDriver> controllers;
    std::shared_ptr<Log> log;
};

}  // namespace controller_test
