#include "built_in_urls.h"

#include <string_view>

namespace ferrowind {

namespace {

// A build given no release host keeps the example host, so the URLs keep their layout.
std::string ReleaseHost()
{
    return BuiltInHostIsPlaceholder() ? std::string("update.example.com") : std::string(FERROWIND_RELEASE_HOST);
}

}  // namespace

bool BuiltInHostIsPlaceholder() { return std::string_view(FERROWIND_RELEASE_HOST).empty(); }
std::string TestBaseUrl() { return "http://" + ReleaseHost() + ":86/test/"; }
std::string ProductBaseUrl() { return "http://" + ReleaseHost() + ":86/product/"; }

}  // namespace ferrowind
