/*
 * Sets a file's write time to the nanosecond through utimensat.
 */
#include "file_times.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace ferrowind::test {

bool SetExactWriteTime(const std::string& path, std::int64_t seconds, long nanoseconds) {
    // The first entry is the access time, which UTIME_OMIT leaves as it was.
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), nanoseconds}};
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

}  // namespace ferrowind::test
