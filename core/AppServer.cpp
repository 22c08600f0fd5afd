#include "core/AppServer.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "platform/foundation/Settings.h"
#include "platform/foundation/Strings.h"

namespace app {
namespace {

constexpr const char* kDefaultHost = "127.0.0.1";
constexpr int kDefaultPort = 9004;

// The setting without white space or a trailing slash.
std::string_view trimmedHost(std::string_view s) {
    s = platform::strings::trimmed(s);
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    return s;
}

// Only a whole decimal number from 1 to 65535 counts: "80x", "0" and "70000" all give the
// fallback.
int portOr(std::string_view text, int fallback) {
    int port = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (ec != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) return fallback;
    return port;
}

}  // namespace

std::string AppServerBase() {
    // A scheme written in the host setting overrides this one.
    std::string scheme = platform::strings::asciiLower(platform::settings::string("AppServerScheme", "http"));
    const std::string setting = platform::settings::string("AppServer", kDefaultHost);
    std::string_view server = trimmedHost(setting);
    // A full address in the setting names its own scheme.
    if (const auto sep = server.find("://"); sep != std::string_view::npos) {
        scheme = platform::strings::asciiLower(server.substr(0, sep));
        server.remove_prefix(sep + 3);
    }
    // Any other scheme, such as "ftp", falls back to "http".
    if (scheme != "http" && scheme != "https") scheme = "http";

    std::string host;
    int port = kDefaultPort;
    // Bracketed form: "[a::b]:8080" gives host "[a::b]" and port 8080; a missing ']' keeps the
    // whole text as host with the default port.
    if (server.starts_with('[')) {
        const auto close = server.find(']');
        host = std::string(server.substr(0, close == std::string_view::npos ? server.size() : close + 1));
        if (close != std::string_view::npos && close + 1 < server.size() && server[close + 1] == ':')
            port = portOr(server.substr(close + 2), kDefaultPort);
    } else if (std::count(server.begin(), server.end(), ':') == 1) {
        const auto colon = server.find(':');
        host = std::string(server.substr(0, colon));
        port = portOr(server.substr(colon + 1), kDefaultPort);
    } else if (server.find(':') != std::string_view::npos) {
        host = "[" + std::string(server) + "]";  // a bare IPv6 address
    } else {
        host = std::string(server);
    }
    // An empty setting, or one that is only a scheme or slashes, gets the default host.
    if (host.empty() || host == "[]") host = kDefaultHost;
    return scheme + "://" + host + ":" + std::to_string(port);
}

std::string AppServerAPIBase() { return AppServerBase() + "/API"; }

}  // namespace app
