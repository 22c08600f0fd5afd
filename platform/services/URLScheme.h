#pragma once
// URL schemes: each of the QQ, WeChat and Weibo stand-ins claims only URLs whose
// scheme it owns (its app id or key behind its own prefix), so a URL handed back
// reaches one library only.

#include <string>
#include <string_view>

namespace platform::services {

// The scheme of a URL in lower case ("wx1234://x" -> "wx1234"); empty when the
// text has no valid scheme.
std::string urlScheme(std::string_view url);

}  // namespace platform::services
