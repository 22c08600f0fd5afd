#pragma once
// A gnome-keyring daemon serving the Secret Service on the test's private
// session bus (see run-on-private-bus), its keyrings in a folder of its own,
// the login keyring created and unlocked with a known password as a desktop
// session does at log-in. No prompter exists on that bus: whatever the daemon
// asks the user (unlock a locked collection) is dismissed, as by a user who
// cancels.
//
//   KeyringDaemon keyring;
//   ASSERT_TRUE(keyring.start()) << keyring.error();
//   ... keyring.stop();   // also when it goes out of scope

#include <fcntl.h>
#include <gio/gio.h>
#include <libsecret/secret.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

class KeyringDaemon {
public:
    KeyringDaemon() {
        std::string tmpl = "/tmp/sf-keyring-XXXXXX";
        if (::mkdtemp(tmpl.data())) home_ = tmpl;
    }
    ~KeyringDaemon() {
        stop();
        std::error_code ec;
        if (!home_.empty()) std::filesystem::remove_all(home_, ec);
    }
    KeyringDaemon(const KeyringDaemon&) = delete;
    KeyringDaemon& operator=(const KeyringDaemon&) = delete;

    // The bus run-on-private-bus made, not a desktop's.
    static bool onPrivateBus() {
        const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        const char* own = std::getenv("SF_PRIVATE_SESSION_BUS");
        return address && own && *address && std::string(address) == own;
    }

    // Starts the daemon and waits until it owns the Secret Service's name. A
    // second start after stop() finds the same keyrings.
    bool start() {
        if (pid_ > 0) return true;
        if (home_.empty()) return fail("no temporary folder");
        if (!onPrivateBus()) return fail("not on a private session bus: run the program through run-on-private-bus");
        if (nameOwned()) return fail("another secret service is on the bus");
        const std::string runtime = home_ + "/run";
        ::mkdir(runtime.c_str(), 0700);

        std::vector<std::string> env = {
            "HOME=" + home_,
            "XDG_DATA_HOME=" + home_ + "/data",
            "XDG_CONFIG_HOME=" + home_ + "/config",
            "XDG_RUNTIME_DIR=" + runtime,
            std::string("DBUS_SESSION_BUS_ADDRESS=") + std::getenv("DBUS_SESSION_BUS_ADDRESS"),
            "PATH=/usr/bin:/bin"};
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::array<const char*, 5> argv = {"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets",
                                           nullptr};

        int in[2];
        if (::pipe2(in, O_CLOEXEC) != 0) return fail("no pipe");
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid < 0) return fail("no fork");
        if (pid == 0) {
            // The daemon goes with the test, however the test ends.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) ::_exit(127);
            ::dup2(in[0], 0);
            int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) {
                ::dup2(null, 1);
                ::dup2(null, 2);
            }
            ::execve("/usr/bin/gnome-keyring-daemon", const_cast<char* const*>(argv.data()), envp.data());
            ::_exit(127);
        }
        pid_ = pid;
        ::close(in[0]);
        // --unlock reads the login password from standard input, up to its end.
        const bool written = ::write(in[1], kLoginPassword, sizeof kLoginPassword - 1) > 0;
        ::close(in[1]);
        if (!written) return fail("the password was not handed over");
        if (!waitForName(true)) {
            stop();
            return fail("gnome-keyring-daemon did not take the Secret Service's name");
        }
        return true;
    }

    // Ends the daemon and waits until the bus has seen it go.
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        waitForName(false);
    }

    bool running() const { return pid_ > 0; }
    const std::string& error() const { return error_; }
    const std::string& home() const { return home_; }

    // Locks the default collection, as the desktop does after a while or on request.
    static bool lockDefaultCollection() {
        GError* e = nullptr;
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &e);
        if (!service) {
            g_clear_error(&e);
            return false;
        }
        SecretCollection* collection =
            secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &e);
        bool locked = false;
        if (collection) {
            GList one{collection, nullptr, nullptr};
            locked = secret_service_lock_sync(service, &one, nullptr, nullptr, &e) == 1;
            g_object_unref(collection);
        }
        g_clear_error(&e);
        g_object_unref(service);
        // libsecret keeps one shared service object; a later get must not find
        // the one connected to a daemon that is gone.
        secret_service_disconnect();
        return locked;
    }

private:
    static constexpr char kLoginPassword[] = "login-password";

    bool fail(std::string why) {
        error_ = std::move(why);
        return false;
    }

    static bool nameOwned() {
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!bus) return false;
        GVariant* reply =
            g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"),
                                        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        gboolean owned = FALSE;
        if (reply) {
            g_variant_get(reply, "(b)", &owned);
            g_variant_unref(reply);
        }
        g_object_unref(bus);
        return owned;
    }

    static bool waitForName(bool owned) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            if (nameOwned() == owned) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    std::string home_;
    std::string error_;
    pid_t pid_ = -1;
};

// Standard output of a command run by the shell ("" when it fails to start).
inline std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}
