#include "time_zone.h"

#include <cstdlib>
#include <string>

namespace ferrowind::test {

// The system zone is what wine made of the TZ it was started with, read here, never set.
ScopedTimeZone::ScopedTimeZone(const char* zone) {
    const char* started = std::getenv("TZ");
    m_active = started && std::string(started) == zone;
}

ScopedTimeZone::~ScopedTimeZone() = default;

}  // namespace ferrowind::test
