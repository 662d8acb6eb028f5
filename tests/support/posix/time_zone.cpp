/*
 * Switches TZ for the whole process, and on destruction puts back the earlier value or its
 * absence.
 */
#include "time_zone.h"

#include <stdlib.h>
#include <time.h>

namespace ferrowind::test {

ScopedTimeZone::ScopedTimeZone(const char* zone) {
    // Copied, since setenv may invalidate the pointer getenv returned.
    if (const char* previous = ::getenv("TZ")) m_previous = previous;
    ::setenv("TZ", zone, 1);
    ::tzset();
    m_active = true;
}

ScopedTimeZone::~ScopedTimeZone() {
    if (m_previous)
        ::setenv("TZ", m_previous->c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

}  // namespace ferrowind::test
