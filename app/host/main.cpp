// The app on a desktop. With a display: the app in a 320x568-point window. Without
// one, or with --walk DIR: the headless walk through the main screens. The
// testbed program is started on free ports for the app unless SCHOOL_APP_SERVER
// names a server.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "app/host/DesktopWindow.h"
#include "app/host/HostTestbed.h"
#include "app/host/Walk.h"
#include "app/screens/AppDelegate.h"
#include "app/screens/InterfaceFilesRegistry.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Settings.h"
#include "platform/http/Http.h"
#include "platform/ui/Application.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"

#if defined(__SANITIZE_ADDRESS__)
// fontconfig keeps caches for the life of the process and never frees them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
// As in the test programs: the runtime misreads Mesa's dynamic TLS blocks now
// and then, and the leak checker's tracer dies at exit.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif

namespace {

namespace pui = platform::ui;
using Steady = std::chrono::steady_clock;

void usage() {
    std::cout << "usage: app [--walk DIR] [--first-frame]\n\n"
                 "With a display, the app opens in a 320x568-point window; without one it walks\n"
                 "through its main screens and writes their pictures (default ./out/walk).\n\n"
                 "  --walk DIR      the headless walk, pictures and walk.txt into DIR\n"
                 "  --first-frame   start, draw the first frame, print the time taken, exit\n\n"
                 "The testbed program is started for the app unless SCHOOL_APP_SERVER=host:port\n"
                 "names an application server. Demo account: parent, password 123456 (see\n"
                 "`testbed --help` for the others).\n";
}

bool serverConfigured() {
    const char* env = std::getenv(platform::settings::environmentName("AppServer").c_str());
    return env && *env;
}

// Says once where the passwords are kept, and how moving them there went.
void startKeychain() {
    const auto& keychain = platform::keychain::start();
    std::cout << "app: passwords kept in " << keychain.description << "\n";
    auto items = [](std::size_t n) { return std::to_string(n) + (n == 1 ? " keychain item" : " keychain items"); };
    if (keychain.moved > 0)
        std::cout << "app: moved " << items(keychain.moved) << " from the file into the secret store\n";
    if (keychain.error) {
        std::cerr << "app: keychain: " << keychain.error.text();
        if (keychain.left > 0) std::cerr << "; " << items(keychain.left) << " stay in the file";
        std::cerr << "\n";
    }
}

// A fresh sandbox for a first start; removed when the walk ends.
class FreshSandbox {
public:
    FreshSandbox() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "school-walk-XXXXXX").string();
        if (::mkdtemp(tmpl.data())) path_ = tmpl;
        if (!path_.empty()) platform::sandbox::setRoot(path_);
    }
    ~FreshSandbox() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

int walk(const std::string& outDir) {
    FreshSandbox sandbox;
    if (sandbox.path().empty()) {
        std::cerr << "app: no temporary folder for the walk\n";
        return 1;
    }
    // The walk's sandbox goes when it ends; so do the passwords it signs in with.
    platform::settings::set("KeychainBackend", "file");
    startKeychain();
    host::HostTestbed testbed;
    if (!serverConfigured() && !testbed.start(platform::sandbox::join(sandbox.path(), "testbed"))) {
        std::cerr << "app: " << testbed.error() << "\n";
        return 1;
    }
    app::registerInterfaceFiles();
    host::WalkOptions options;
    options.outDir = outDir;
    options.controlPort = testbed.controlPort();
    const int result = host::runWalk(options);
    platform::http::shutdown();
    return result;
}

// Start to the first drawn frame of the first screen: what the benchmark measures.
int firstFrame(Steady::time_point start) {
    app::registerInterfaceFiles();
    auto delegate = app::AppDelegate::create();
    auto& application = pui::Application::shared();
    application.setDelegate(delegate);
    application.finishLaunching();
    platform::dispatch::drainMain();
    const auto frame = pui::renderView(*delegate->window());
    const double ms = std::chrono::duration<double, std::milli>(Steady::now() - start).count();
    std::printf("first-frame %.3f ms %dx%d\n", ms, frame.pixelWidth(), frame.pixelHeight());
    std::fflush(stdout);
    application.setDelegate(nullptr);
    return frame.pixelWidth() > 0 ? 0 : 1;
}

int window(std::unique_ptr<host::DesktopWindow> desktop) {
    // The system shows the launch picture from the start, through the launch pause.
    desktop->showLaunchScreen();
    host::HostTestbed testbed;
    if (!serverConfigured()) {
        // The window keeps its school between runs, beside the app's own folders.
        if (!testbed.start(platform::sandbox::join(platform::sandbox::root(), "testbed-data"))) {
            std::cerr << "app: " << testbed.error() << "\n";
            return 1;
        }
    }
    std::cout << "app: application server " << platform::settings::string("AppServer")
              << "; sign in as parent / 123456\n";
    startKeychain();
    app::registerInterfaceFiles();
    auto delegate = app::AppDelegate::create();
    auto& application = pui::Application::shared();
    application.setDelegate(delegate);
    host::DesktopWindow* screen = desktop.get();
    application.setBlockedWaitHandler([screen](double seconds) { return screen->waitBlocked(seconds); });
    application.finishLaunching();
    application.setBlockedWaitHandler(nullptr);
    // Closed during the launch pause: the app ends as soon as its delegate returns.
    if (!application.isTerminationRequested()) desktop->run(delegate->window());
    application.terminate();
    application.setDelegate(nullptr);
    platform::http::shutdown();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const auto start = Steady::now();
    std::string walkDir;
    bool walkAsked = false, firstFrameAsked = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--walk") && i + 1 < argc) {
            walkAsked = true;
            walkDir = argv[++i];
        } else if (!std::strcmp(argv[i], "--first-frame")) {
            firstFrameAsked = true;
        } else if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            usage();
            return 0;
        } else {
            std::cerr << "app: unknown argument " << argv[i] << "\n";
            usage();
            return 2;
        }
    }
    if (firstFrameAsked) return firstFrame(start);
    if (walkAsked) return walk(walkDir);

    std::string why;
    if (auto desktop = host::DesktopWindow::open(platform::bundle::displayName(), &why))
        return window(std::move(desktop));
    std::cout << "app: no display (" << why << "); walking through the screens into out/walk\n";
    return walk("out/walk");
}
