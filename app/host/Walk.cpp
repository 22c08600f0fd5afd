#include "app/host/Walk.h"

#include "app/host/WalkInternal.h"

namespace host {

namespace walk {

namespace {

const char* const kSteps[] = {"00-launch",
                              "01-login",
                              "03-tab-messages",
                              "04-tab-live",
                              "04a-live-types",
                              "04b-live-type-list",
                              "04c-live-form",
                              "05-tab-discover",
                              "05a-discover-types",
                              "06-drawer-settings",
                              "07-account",
                              "08-contacts",
                              "09-user-info",
                              "09a-chat",
                              "09b-chat-emoji-board",
                              "09c-chat-add-board",
                              "09d-live-page",
                              "09e-live-replay",
                              "10-restart",
                              "11-signed-out-accounts",
                              "12-register-countdown",
                              "13-cameras",
                              "13a-camera-channel",
                              "13b-camera-wall",
                              "13c-camera-history",
                              "09f-push-screen",
                              "09g-clip-recorder",
                              "09h-live-player",
                              "09i-replay-seek",
                              "15-forum-board",
                              "15a-forum-school",
                              "15b-forum-post",
                              "15c-own-favourites",
                              "15d-own-favourites-broadcasts",
                              "03a-messages-menu",
                              "03b-messages-classes",
                              "03c-class-posts",
                              "03d-private-messages",
                              "09j-post-detail",
                              "09k-post-composer",
                              "09l-attendance",
                              "09m-notice-list"};

}  // namespace

int Walker::run() {
    std::filesystem::create_directories(options_.outDir);
    // Pictures of an earlier walk go, so that a skipped step leaves none behind.
    for (const char* name : kSteps) {
        std::error_code ec;
        std::filesystem::remove(picturePath(name), ec);
    }
    log_.open(std::filesystem::path(options_.outDir) / "walk.txt", std::ios::trunc);

    auto clock = platform::ManualClock::install(platform::Clock::wallNow());
    launchPicture();
    launch();

    int result = 0;
    if (!step("01-login", "first start: the sign-in screen", [&] { return driver_->findByText("登录") != nullptr; })) {
        result = 1;
    } else if (!signIn()) {
        result = 1;
    } else {
        signedInSteps();
        if (restartStep()) signedOutSteps();
    }
    // Every step has its line, those an earlier failure kept the walk from too.
    for (const char* name : kSteps)
        if (!noted_.count(name)) note(name, "not reached", "skipped: not reached after an earlier step failed");

    pui::Application::shared().setDelegate(nullptr);
    driver_.reset();
    delegate_.reset();
    platform::dispatch::drainMain();
    platform::ManualClock::uninstall();
    std::cout << "walk: pictures in " << options_.outDir << "\n";
    return result;
}

std::string Walker::picturePath(const std::string& name) const {
    return (std::filesystem::path(options_.outDir) / (name + ".png")).string();
}

// What the window shows from the start through the launch pause.
void Walker::launchPicture() {
    const std::string name = "00-launch";
    const bool ok = pui::launchScreenImage(pui::Screen::main().bounds().size, 2).writePNG(picturePath(name));
    note(name, "launch: the picture shown during the launch pause",
         ok ? name + ".png" : "skipped: the picture could not be written");
}

void Walker::launch() {
    delegate_ = app::AppDelegate::create();
    auto& application = pui::Application::shared();
    application.setDelegate(delegate_);
    application.finishLaunching();
    driver_ = std::make_unique<pui::TestDriver>(delegate_->window());
}

// The app started again while signed in, as a new process would: no shared
// bar looks and no session in memory until the launch restores them. The
// picture is the first frame.
bool Walker::restartStep() {
    pui::Application::shared().setDelegate(nullptr);
    driver_.reset();
    delegate_.reset();
    platform::dispatch::drainMain();
    pui::NavigationBar::appearance() = {};
    pui::TabBar::appearance() = {};
    pui::TabBarItem::appearance() = {};
    app::SharedManager::manager().setValues(platform::Value::dictionary());
    launch();
    const std::string name = "10-restart";
    if (!drawer()) return note(name, "restart signed in: the first frame", "skipped: the drawer did not show");
    return note(name, "restart signed in: the first frame",
                driver_->writePicture(picturePath(name)) ? name + ".png" : "skipped: the picture could not be written");
}

// Signed out from the drawer: the sign-in screen with the remembered account in
// its open list, then registration waiting for its code.
void Walker::signedOutSteps() {
    platform::NotificationCenter::defaultCenter().post(app::SideslipViewControllerLeftNotification,
                                                       platform::Value(true));
    driver_->advance(1);
    if (auto row = driver_->findByText("退出当前账户")) driver_->tap(*row);
    waitFor([&] { return drawer() == nullptr && driver_->findByText("注册新用户") != nullptr; });
    if (auto list = driver_->findByAccessibilityLabel("LoginUserList")) driver_->tap(*list);
    // The name shows in its field and, once the list is open, in the list's row.
    step("11-signed-out-accounts", "signed out: the remembered accounts open",
         [&] { return drawer() == nullptr && driver_->findAllByText(options_.account).size() >= 2; });
    // Closed again by a touch elsewhere, as a user would.
    driver_->tap(pui::Point{160, 500});

    if (auto link = driver_->findByText("注册新用户")) driver_->tap(*link);
    driver_->advance(1);
    auto fields = driver_->findAllOfType<pui::TextField>();
    if (!fields.empty()) typeInto(fields[0], "13900000009");
    if (auto fr = pui::Responder::currentFirstResponder()) fr->resignFirstResponder();
    std::shared_ptr<pui::Button> code;
    for (auto& v : driver_->findAllByText("获取验证码"))
        if (auto b = std::dynamic_pointer_cast<pui::Button>(v)) code = b;
    if (code) driver_->tap(*code);
    // The reply ends the spinner; its message comes and goes; the countdown stays.
    waitFor([&] {
        auto nav = std::dynamic_pointer_cast<pui::NavigationController>(delegate_->window()->rootViewController());
        auto form = nav ? std::dynamic_pointer_cast<app::SmsCodeFormViewController>(nav->topViewController()) : nullptr;
        return form && form->hud() && !(form->hud()->isShowing() && form->hud()->labelText().empty());
    });
    driver_->advance(3);
    step("12-register-countdown", "registration: the code's countdown",
         [&] { return driver_->findByTextContaining("秒后可重新获取") != nullptr; });
}

// Pictures on their way from the server are waited for (a few seconds at most),
// so that a screen is not pictured with a placeholder.
void Walker::waitForPictureLoads() {
    platform::dispatch::runUntil(
        [&] {
            driver_->settle();
            return ::ui::WebImageCache::shared().pendingCount() == 0;
        },
        10);
    driver_->settle();
}

bool Walker::waitFor(const std::function<bool()>& condition, double seconds) {
    const bool ok = platform::dispatch::runUntil(
        [&] {
            driver_->settle();
            return condition();
        },
        seconds);
    driver_->advance(0.5);  // animations and overlays settle
    return ok;
}

// Takes the picture when the screen is there; lists the step either way.
bool Walker::step(const std::string& name, const std::string& what, const std::function<bool()>& ready) {
    return step(name, what, ready, Shot());
}

bool Walker::step(const std::string& name, const std::string& what, const std::function<bool()>& ready,
                  const Shot& shot) {
    driver_->advance(1);
    const bool ok = ready();
    if (ok) {
        waitForPictureLoads();
        if (!driver_->writePicture(picturePath(name)))
            return note(name, what, "skipped: the picture could not be written");
        std::string outcome = name + ".png";
        if (shot.video) {
            const pui::Rect f = driver_->frameInWindow(*shot.video);
            auto px = [](double points) { return std::to_string(std::lround(points * 2)); };
            outcome += ", video at " + px(f.origin.x) + "," + px(f.origin.y) + "," + px(f.size.width) + "," +
                       px(f.size.height);
        }
        return note(name, what, outcome);
    }
    return note(name, what, "skipped: " + (shot.whyNot ? shot.whyNot() : std::string("the screen did not show")));
}

bool Walker::note(const std::string& name, const std::string& what, const std::string& outcome) {
    noted_.insert(name);
    const std::string line = name + "  " + what + "  -> " + outcome;
    log_ << line << "\n";
    log_.flush();
    std::cout << "walk: " << line << "\n";
    return outcome.rfind("skipped", 0) != 0;
}

std::shared_ptr<app::SideslipViewController> Walker::drawer() const {
    return std::dynamic_pointer_cast<app::SideslipViewController>(delegate_->window()->rootViewController());
}

std::shared_ptr<pui::TabBarController> Walker::tabs() const {
    auto d = drawer();
    return d ? std::dynamic_pointer_cast<pui::TabBarController>(d->mainViewController()) : nullptr;
}

std::shared_ptr<pui::NavigationController> Walker::frontNavigation() const {
    auto t = tabs();
    return t ? std::dynamic_pointer_cast<pui::NavigationController>(t->selectedViewController()) : nullptr;
}

bool Walker::typeInto(const std::shared_ptr<pui::TextField>& field, const std::string& text) {
    if (!field) return false;
    driver_->tap(*field);
    return pui::typeText(*driver_, text);
}

bool Walker::signIn() {
    auto fields = driver_->findAllOfType<pui::TextField>();
    if (fields.size() < 2) return note("02-sign-in", "sign-in", "skipped: no name and password fields");
    typeInto(fields[0], options_.account);
    typeInto(fields[1], options_.password);
    if (auto fr = pui::Responder::currentFirstResponder()) fr->resignFirstResponder();
    std::shared_ptr<pui::Button> button;
    for (auto& v : driver_->findAllByText("登录"))
        if (auto b = std::dynamic_pointer_cast<pui::Button>(v)) button = b;
    if (!button) return note("02-sign-in", "sign-in", "skipped: no sign-in button");
    driver_->tap(*button);
    if (!waitFor([&] { return drawer() != nullptr; }))
        return note("02-sign-in", "sign-in as " + options_.account,
                    "failed: the drawer did not show\n" + driver_->dump());
    return note("02-sign-in", "sign-in as " + options_.account, "signed in");
}

void Walker::signedInSteps() {
    // Each tab, by its button in the tab bar.
    const char* names[] = {"03-tab-messages", "04-tab-live", "05-tab-discover"};
    auto buttons = driver_->findAllOfType<pui::TabBarButton>();
    for (std::size_t i = 0; i < 3; ++i) {
        if (i < buttons.size()) driver_->tap(*buttons[i]);
        // The latest list arrives from the server.
        if (i == 0)
            waitFor([&] {
                auto tab = messageTab();
                return tab && !tab->isMessageListLoading() && tab->messageList().count() > 0;
            });
        // The live and discover tabs' lists and types arrive from the server.
        if (i == 1)
            waitFor([&] {
                auto live = frontRoot<app::LiveViewController>();
                return live && live->listClient()->bInit() && live->grid()->isInited() && !live->hud()->isShowing();
            });
        if (i == 2)
            waitFor([&] {
                auto find = frontRoot<app::FindViewController>();
                return find && find->panel()->client()->bInit() && find->grid()->isInited() &&
                       !find->hud()->isShowing();
            });
        step(names[i], "tab " + std::to_string(i + 1), [&] {
            auto t = tabs();
            return t && i < buttons.size() && t->selectedIndex() == i;
        });
        if (i == 1) liveTabSteps();
        if (i == 2) discoverTabSteps();
    }
    if (!buttons.empty()) driver_->tap(*buttons[0]);
    driver_->advance(1);

    // The drawer, dragged open from the left edge: the settings page.
    driver_->pan({8, 300}, {300, 300});
    step("06-drawer-settings", "drawer open: the settings page",
         [&] { return drawer() && drawer()->mainContainerView()->frame().origin.x > 100; });

    // The account page opens on the front side and the drawer closes.
    if (auto row = driver_->findByText("我的账户")) driver_->tap(*row);
    step("07-account", "settings: my account", [&] {
        auto nav = frontNavigation();
        return nav && nav->viewControllers().size() > 1;
    });
    if (auto nav = frontNavigation()) nav->popToRootViewControllerAnimated(false);
    driver_->advance(1);
    // A tap on the main side closes a drawer still open.
    if (drawer() && drawer()->mainContainerView()->frame().origin.x > 100) driver_->tap(pui::Point{290, 300});
    driver_->advance(1);

    contactsSteps();
    forumSteps();
    favouritesSteps();
}

// A picture from the server, decoded; a null image when none came.
platform::media::Image Walker::fetchImage(const std::string& url) {
    namespace http = platform::http;
    http::Request r;
    r.url = url;
    r.timeout = 10;
    platform::media::Image image;
    bool done = false;
    r.completion = [&](const http::Response& response) {
        if (response.ok() && response.status == 200) image = platform::media::Image::decode(response.body);
        done = true;
    };
    http::send(std::move(r));
    platform::dispatch::runUntil([&] { return done; }, 15);
    return image;
}

// An app-server request of the signed-in user's, waited for.
platform::Value Walker::askServer(const std::string& address, platform::Value params) {
    const auto& values = app::SharedManager::manager().values();
    if (!params.get("ValidationUsername").isString()) {
        params.set("ValidationUsername", values.get("ValidationUsername"));
        params.set("ValidationPassword", values.get("ValidationPassword"));
    }
    platform::Value out;
    bool done = false;
    app::CommonHelper::getJSON(
        address, 10, params, [&](const platform::Value& reply) { out = reply, done = true; },
        [&](const app::RequestError&) { done = true; });
    platform::dispatch::runUntil([&] { return done; }, 15);
    return out;
}

// Runs the main queue and the manual clock (the chat's send and heartbeat
// timers) until the condition holds.
bool Walker::waitTicking(const std::function<bool()>& condition, double seconds) {
    return platform::dispatch::runUntil(
        [&] {
            driver_->advance(0.05);
            return condition();
        },
        seconds);
}

// A video screen's picture, and the pictures it has drawn.
std::shared_ptr<pui::View> Walker::videoOf(const std::shared_ptr<live::engine::AVVideoPlayerViewController>& p) {
    return p ? p->glView() : nullptr;
}

std::shared_ptr<pui::View> Walker::videoOf(const std::shared_ptr<devices::PlayerViewController>& p) {
    return p ? p->glView() : nullptr;
}

std::uint64_t Walker::picturesDrawn(const std::shared_ptr<live::engine::AVVideoPlayerViewController>& p) {
    return p ? p->picturesDrawn() : 0;
}

// Runs the main queue with the clock keeping pace with real time: the camera,
// the testbed's servers and the sockets' time-outs count real seconds, and a
// clock run ahead would time out a connection the testbed is still answering.
bool Walker::waitRealTime(const std::function<bool()>& condition, double seconds) {
    using std::chrono::steady_clock;
    // The clock's repeating timers skip what a long turn passed over, as real
    // ones do: a player's 2 ms tick caught up firing by firing would take the
    // main thread of a busy machine from the reads it waits on.
    platform::dispatch::setManualTimersSkipMissed(true);
    struct Restore {
        ~Restore() { platform::dispatch::setManualTimersSkipMissed(false); }
    } restore;
    auto last = steady_clock::now();
    return platform::dispatch::runUntil(
        [&] {
            // Between turns the main queue's work runs as it comes, as in the
            // app's own run loop: a player's socket hands it each read and waits
            // for the next one to be asked, so a loop that slept between pieces
            // of work would feed it a frame a turn and fall ever further behind.
            const auto now = steady_clock::now();
            const double turn = std::chrono::duration<double>(now - last).count();
            if (turn < kTurn) return false;
            // The clock moves by the real time the turn took: on a starved machine
            // a turn takes many times its length, and a clock moved a fixed step
            // would fall behind the camera, the servers and the sockets. A turn the
            // main thread spent blocked counts as a short one: what other threads
            // did meanwhile was stamped with the clock before it, and a long jump
            // would make that work look late.
            driver_->advance(std::min(kLongestTurn, turn));
            last = now;
            return condition();
        },
        seconds);
}

Walker::PictureWait Walker::waitForPictures(const std::function<std::uint64_t()>& count, std::uint64_t goal,
                                            double seconds, const std::function<bool()>& also,
                                            const std::vector<Stage>& stages) {
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    // The stages are read a few times a second (some ask the testbed), the
    // pictures at every turn.
    constexpr double kStageEvery = 0.25;
    std::vector<std::pair<double, std::uint64_t>> samples{{0.0, count()}};
    std::vector<std::vector<std::pair<double, std::uint64_t>>> stageSamples(stages.size());
    auto sampleStages = [&](double t) {
        for (std::size_t i = 0; i < stages.size(); ++i) stageSamples[i].emplace_back(t, stages[i].count());
    };
    sampleStages(0.0);
    double stagesAt = 0;
    waitRealTime(
        [&] {
            const std::uint64_t n = count();
            const double t = elapsed();
            samples.emplace_back(t, n);
            if (t - stagesAt >= kStageEvery) sampleStages(stagesAt = t);
            return n >= goal && (!also || also());
        },
        seconds);
    PictureWait w{.pictures = count(), .goal = goal, .seconds = elapsed(), .pipeline = {}};
    sampleStages(w.seconds);
    auto lately = [&](const std::vector<std::pair<double, std::uint64_t>>& s) {
        std::uint64_t before = s.front().second;
        for (const auto& [t, n] : s)
            if (t <= w.seconds - PictureWait::kLately) before = n;
        return s.back().second - std::min(before, s.back().second);
    };
    samples.emplace_back(w.seconds, w.pictures);
    w.lately = lately(samples);
    for (std::size_t i = 0; i < stages.size(); ++i)
        w.pipeline.push_back({stages[i].name, stageSamples[i].back().second, lately(stageSamples[i])});
    return w;
}

std::vector<Walker::Stage> Walker::playerStages(
    const std::function<const live::engine::FrameClient*()>& client,
    const std::function<live::engine::AVVideoPlayerViewController*()>& player) {
    return {{"read by the player", [client] { return client() ? client()->videoFramesRead() : 0; }},
            {"released to the decoder", [client] { return client() ? client()->videoFramesRendered() : 0; }},
            {"decoded", [player] { return player() ? player()->picturesDecoded() : 0; }},
            {"drawn", [player] { return player() ? player()->picturesDrawn() : 0; }}};
}

std::function<std::uint64_t()> Walker::controlFigure(const std::string& path, const std::string& list,
                                                     std::int64_t liveId, const std::string& key) const {
    struct Figure {
        std::uint64_t value = 0;
        bool asking = false;
    };
    auto figure = std::make_shared<Figure>();
    const std::string url =
        options_.controlPort > 0 ? "http://127.0.0.1:" + std::to_string(options_.controlPort) + path : "";
    return [figure, url, list, liveId, key] {
        if (url.empty() || figure->asking) return figure->value;
        figure->asking = true;
        namespace http = platform::http;
        http::Request r;
        r.url = url;
        r.timeout = 5;
        r.completionQueue = platform::dispatch::mainQueue();
        r.completion = [figure, list, liveId, key](const http::Response& response) {
            figure->asking = false;
            if (!response.ok() || response.status != 200) return;
            const platform::Value entries = platform::json::parse(response.body).get(list);
            std::uint64_t sum = 0;
            for (std::size_t i = 0; i < entries.count(); ++i)
                if (entries.at(i).get("liveId").int64Value() == liveId)
                    sum += std::uint64_t(std::max<std::int64_t>(0, entries.at(i).get(key).int64Value()));
            figure->value = sum;
        };
        http::send(std::move(r));
        return figure->value;
    };
}

// Why a screen that opened and got what it needed is not pictured: too few
// pictures, how loaded the machine was, and where the pictures stood.
std::string Walker::shortfall(const std::string& got, const PictureWait& w) {
    std::string text = "opened, " + got + ", " + std::to_string(w.pictures) + " of " + std::to_string(w.goal) +
                       " pictures in " + std::to_string(std::lround(w.seconds)) + " s (" + std::to_string(w.lately) +
                       " in the last " + std::to_string(std::lround(PictureWait::kLately)) + " s), " + machineLoad();
    for (std::size_t i = 0; i < w.pipeline.size(); ++i) {
        const auto& r = w.pipeline[i];
        text +=
            (i == 0 ? "; " : ", ") + r.stage + " " + std::to_string(r.count) + " (+" + std::to_string(r.lately) + ")";
    }
    return text;
}

// The load average of the last minute against the cores this process may use.
std::string Walker::machineLoad() {
    double load = -1;
    std::ifstream("/proc/loadavg") >> load;
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores =
        ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : int(std::thread::hardware_concurrency());
    if (load < 0) return "load unknown";
    char text[64];
    std::snprintf(text, sizeof text, "load %.2f on %d cores", load, cores);
    return text;
}

// Has the testbed's chat server deliver a message from one member to another.
bool Walker::deliver(std::int64_t from, std::int64_t to, int type, const std::string& content, bool binary) {
    if (options_.controlPort <= 0) return false;
    platform::Value body = platform::Value::dictionary(
        {{"from", platform::Value(from)}, {"to", platform::Value(to)}, {"type", platform::Value(type)}});
    if (binary) {
        static const char* digits = "0123456789abcdef";
        std::string hex;
        for (unsigned char c : content) {
            hex.push_back(digits[c >> 4]);
            hex.push_back(digits[c & 15]);
        }
        body.set("hex", platform::Value(hex));
    } else {
        body.set("content", platform::Value(content));
    }
    namespace http = platform::http;
    http::Request r;
    r.method = http::Method::Post;
    r.url = "http://127.0.0.1:" + std::to_string(options_.controlPort) + "/control/chat/message";
    r.body = platform::json::serialize(body);
    r.contentType = "application/json";
    r.timeout = 10;
    bool done = false, ok = false;
    r.completion = [&](const http::Response& response) {
        ok = response.ok() && response.status == 200;
        done = true;
    };
    http::send(std::move(r));
    platform::dispatch::runUntil([&] { return done; }, 15);
    return ok;
}

}  // namespace walk

int runWalk(const WalkOptions& options) { return walk::Walker(options).run(); }

}  // namespace host
