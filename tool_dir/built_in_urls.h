#pragma once

#include <string>

namespace ferrowind {

// The built-in download base URLs of the two channels.
std::string TestBaseUrl();
std::string ProductBaseUrl();

// True when the build was given no release host: the built-in URLs then name a host of no
// one's, and a publish needs an address set in ferrowind.ini or on the form.
bool BuiltInHostIsPlaceholder();

}  // namespace ferrowind
