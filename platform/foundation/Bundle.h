#pragma once
// The app bundle's information: version, identifier, resources and localized texts.
// Values come from the bundle's Info.plist when present, else from settings
// ("BundleVersion", "BundleIdentifier"), else built-in defaults.

#include <string>
#include <string_view>

namespace platform::bundle {

std::string version();     // CFBundleVersion
std::string identifier();  // CFBundleIdentifier
std::string displayName();
// Path of a resource in the bundle ("" when missing): name and extension.
std::string pathForResource(std::string_view name, std::string_view ext);
// The localized text for the key, or the default when there is none.
std::string localizedString(std::string_view key, std::string_view defaultText);

}  // namespace platform::bundle
