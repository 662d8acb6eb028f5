#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ferrowind::test {

// Puts the process in the time zone `zone` (a TZ name such as "Europe/Berlin") for one scope.
// Linux switches at once. Windows takes the zone from the system, which a test cannot change:
// there the zone is in force only when the tests were started in it (wine maps the TZ it is
// started with); Active() tells, and a test that needs the zone skips otherwise.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

    bool Active() const { return m_active; }

private:
    std::optional<std::string> m_previous;
    bool m_active = false;
};

// Skips the running test when the zone it asked for is not in force.
#define FERROWIND_REQUIRE_ZONE(scopedZone, name)                                                        \
    if (!(scopedZone).Active()) GTEST_SKIP() << "needs the tests started with TZ=" << (name)

// The name of a zone's instance of an InZone test: the TZ name with each character but
// letters and digits made "_", as tests/CMakeLists.txt forms it to start the case in the zone.
inline std::string ZoneLabel(const testing::TestParamInfo<const char*>& info) {
    std::string label = info.param;
    for (char& c : label) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) c = '_';
    }
    return label;
}

}  // namespace ferrowind::test
