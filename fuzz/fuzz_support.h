#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "line_ends.h"

namespace ferrowind::fuzz {

// A finding: abort so that libFuzzer saves the input. Release builds drop assert().
#define FUZZ_CHECK(condition) \
    do {                      \
        if (!(condition)) __builtin_trap(); \
    } while (0)

// An attribute value as an XML reader gives it back: line ends as the manifest reader
// normalises them, then TAB and LF as a space.
inline std::string NormalisedAttribute(std::string_view value) {
    std::string out = NormalizeLineEnds(value);
    for (char& c : out) {
        if (c == '\t' || c == '\n') c = ' ';
    }
    return out;
}

// The length of the well-formed UTF-8 character at the start of `text` (Unicode's table of
// well-formed byte sequences), or 0 when there is none. Written apart from the reader's own
// check so that the two do not share a fault.
inline std::size_t Utf8Length(std::string_view text) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    auto inRange = [&](std::size_t i, unsigned lo, unsigned hi) {
        return i < text.size() && byte(i) >= lo && byte(i) <= hi;
    };
    if (text.empty()) return 0;
    const unsigned lead = byte(0);
    if (lead <= 0x7F) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return inRange(1, 0x80, 0xBF) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned lo = lead == 0xE0 ? 0xA0 : 0x80, hi = lead == 0xED ? 0x9F : 0xBF;
        return inRange(1, lo, hi) && inRange(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned lo = lead == 0xF0 ? 0x90 : 0x80, hi = lead == 0xF4 ? 0x8F : 0xBF;
        return inRange(1, lo, hi) && inRange(2, 0x80, 0xBF) && inRange(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

inline bool IsValidUtf8(std::string_view text) {
    while (!text.empty()) {
        const std::size_t length = Utf8Length(text);
        if (length == 0) return false;
        text.remove_prefix(length);
    }
    return true;
}

// One file per process for the current input, in memory where /dev/shm exists; removed at exit.
class ScratchFile {
public:
    explicit ScratchFile(const char* name) {
        const char* dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
        m_path = std::string(dir && *dir ? dir : "/tmp") + "/" + name + "." +
                 std::to_string(::getpid()) + ".xml";
    }
    ~ScratchFile() { ::unlink(m_path.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::string& path() const { return m_path; }

    // The file holds exactly `bytes` afterwards. A failure here is the machine's, not a
    // finding, so it ends the run with a message instead of a crash report.
    void Write(std::string_view bytes) const {
        const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) Fail();
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) Fail();
            done += static_cast<std::size_t>(n);
        }
        if (::close(fd) != 0) Fail();
    }

private:
    [[noreturn]] void Fail() const {
        std::perror(m_path.c_str());
        std::_Exit(2);
    }

    std::string m_path;
};

}  // namespace ferrowind::fuzz
