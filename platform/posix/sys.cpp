#include "sys.h"

#include "code_pages.h"

#include <iconv.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace ferrowind::platform {
namespace {

// iconv_open looks the code page up and sets up its conversion steps on each call, which costs
// more than converting a file name: each thread keeps the few converters it opened last.
class Converters {
public:
    Converters() = default;
    Converters(const Converters&) = delete;
    Converters& operator=(const Converters&) = delete;
    ~Converters() {
        for (const Open& open : m_open) ::iconv_close(open.cd);
    }

    // A converter in its initial state; (iconv_t)-1 with errno set when the system has none.
    iconv_t Get(const char* to, const char* from) {
        for (const Open& open : m_open) {
            if (open.to == to && open.from == from) {
                ::iconv(open.cd, nullptr, nullptr, nullptr, nullptr);  // an earlier failure may have left a state
                return open.cd;
            }
        }
        const iconv_t cd = ::iconv_open(to, from);
        if (cd == kNone) return cd;
        if (m_open.size() == kKept) {
            ::iconv_close(m_open.front().cd);
            m_open.erase(m_open.begin());
        }
        m_open.push_back({to, from, cd});
        return cd;
    }

    static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);

private:
    static constexpr std::size_t kKept = 4;
    struct Open {
        std::string to, from;
        iconv_t cd;
    };
    std::vector<Open> m_open;
};

iconv_t Converter(const std::string& to, const std::string& from) {
    thread_local Converters converters;
    return converters.Get(to.c_str(), from.c_str());
}

// Bytes of the UTF-8 character that begins with `lead`; the text is known to be well formed.
std::size_t Utf8Length(unsigned char lead) {
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// Code units of an encoding, from its name: 2 for UTF-16 and UCS-2, 4 for UTF-32 and
// UCS-4, else 1 (byte-oriented code pages step over one byte after a bad one).
std::size_t UnitSize(const std::string& encoding) {
    std::string folded;
    for (const char c : encoding) {
        if (c != '-' && c != '_') folded += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    if (folded.rfind("UTF16", 0) == 0 || folded.rfind("UCS2", 0) == 0) return 2;
    if (folded.rfind("UTF32", 0) == 0 || folded.rfind("UCS4", 0) == 0) return 4;
    return 1;
}

int Descriptor(Stream stream) { return stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO; }

// Touched by the signal handler: lock-free atomics only, so the handler is async-signal-safe.
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);
std::atomic<bool> g_stopRequest{false};
std::atomic<int> g_signal{0};  // the first signal received
std::atomic<bool> g_stoppable{false};

extern "C" void OnInterrupt(int signal)
{
    int none = 0;
    if (!g_stoppable.load() || !g_signal.compare_exchange_strong(none, signal))
        ::_exit(128 + signal);  // asked not to wait, or asked twice
    g_stopRequest.store(true);
}

}  // namespace

unsigned long ProcessId() { return static_cast<unsigned long>(::getpid()); }

bool ProcessIsRunning(unsigned long pid) {
    const auto id = static_cast<pid_t>(pid);
    // Ids that kill() takes for a group or for every process name no one process.
    if (pid == 0 || id <= 0 || static_cast<unsigned long>(id) != pid) return false;
    // EPERM: another user's process, running all the same.
    return ::kill(id, 0) == 0 || errno == EPERM;
}

std::optional<std::int64_t> UtcOffsetNow() {
    // localtime_r need not re-read TZ by itself; a changed TZ must take effect.
    tzset();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &local) == nullptr)
        return std::nullopt;
    return static_cast<std::int64_t>(local.tm_gmtoff);
}

std::optional<std::int64_t> StandardOffsetNow() {
    tzset();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &local) == nullptr)
        return std::nullopt;
    if (local.tm_isdst <= 0) return static_cast<std::int64_t>(local.tm_gmtoff);
    // Summer time now: the same calendar time read as standard time lies that much apart.
    std::tm asStandard = local;
    asStandard.tm_isdst = 0;
    const std::time_t standard = std::mktime(&asStandard);
    std::tm asUtc = local;
    const std::time_t fields = timegm(&asUtc);
    if (standard == static_cast<std::time_t>(-1) || fields == static_cast<std::time_t>(-1))
        return std::nullopt;
    return static_cast<std::int64_t>(fields - standard);
}

std::optional<std::int64_t> SummerTimeShift() {
    const auto standard = StandardOffsetNow();  // sets the zone up
    const std::time_t now = std::time(nullptr);
    if (!standard || now == static_cast<std::time_t>(-1)) return std::nullopt;
    // Every day at noon UTC over two years: each summer-time rule of the year is in force on
    // one of them for weeks at least.
    std::int64_t shift = 0;
    constexpr std::time_t kDay = 86400;
    for (std::time_t t = now - 366 * kDay; t <= now + 366 * kDay; t += kDay) {
        const std::time_t noon = t - t % kDay + kDay / 2;
        std::tm local{};
        if (localtime_r(&noon, &local) == nullptr || local.tm_isdst <= 0) continue;
        const std::int64_t apart = static_cast<std::int64_t>(local.tm_gmtoff) - *standard;
        shift = std::max(shift, apart < 0 ? -apart : apart);
    }
    return shift;
}

void PinTimeZone() {
    // With TZ unset, glibc stats /etc/localtime on every mktime and tzset; naming that same
    // file once spares the calls and changes no result.
    if (!std::getenv("TZ")) ::setenv("TZ", ":/etc/localtime", 0);
}

std::optional<std::string> Utf8ToCodePage(std::string_view utf8, const std::string& codePage,
                                          SysError* error) {
    const auto page = FindEntryCodePage(codePage);
    if (!page) {
        SetSysError(error, EINVAL);
        return std::nullopt;
    }
    const iconv_t cd = Converter(std::string(page->iconvName), "UTF-8");
    if (cd == Converters::kNone) {
        SetLastSysError(error);
        return std::nullopt;
    }
    std::string out;
    std::string input(utf8);
    char* in = input.data();  // iconv's signature; the input is not written
    std::size_t inLeft = input.size();
    char chunk[1024];
    for (;;) {
        char* outPos = chunk;
        std::size_t outLeft = sizeof chunk;
        const std::size_t rc = inLeft > 0 ? ::iconv(cd, &in, &inLeft, &outPos, &outLeft)
                                          : ::iconv(cd, nullptr, nullptr, &outPos, &outLeft);
        const int failure = errno;
        out.append(chunk, static_cast<std::size_t>(outPos - chunk));
        if (rc != static_cast<std::size_t>(-1)) {
            if (inLeft == 0 && outPos == chunk) return out;  // flushed
            continue;
        }
        if (failure == E2BIG) continue;
        if (failure == EILSEQ) {
            // The input is well formed, so this character has no form in the code page.
            out += '?';
            const std::size_t skip = std::min(inLeft, Utf8Length(static_cast<unsigned char>(*in)));
            in += skip;
            inLeft -= skip;
            continue;
        }
        SetSysError(error, failure);
        return std::nullopt;
    }
}

std::optional<std::string> CodePageToUtf8(std::string_view bytes, const std::string& named) {
    // A code page of the table by iconv's name for it (CP65001 is UTF-8); any other name, as
    // a manifest declares it, as it stands.
    const auto page = FindEntryCodePage(named);
    const std::string encoding = page ? std::string(page->iconvName) : named;
    const iconv_t cd = Converter("UTF-8", encoding);
    if (cd == Converters::kNone) return std::nullopt;
    const std::size_t unitSize = UnitSize(encoding);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2 + 16);
    std::string input(bytes);
    char* in = input.data();
    std::size_t inLeft = input.size();
    char chunk[16384];
    while (inLeft > 0) {
        char* outPtr = chunk;
        std::size_t outLeft = sizeof chunk;
        const std::size_t rc = ::iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        const int failure = errno;
        out.append(chunk, static_cast<std::size_t>(outPtr - chunk));
        if (rc != static_cast<std::size_t>(-1) || failure == E2BIG) continue;
        out += "\xEF\xBF\xBD";
        if (failure == EILSEQ && inLeft > unitSize) {
            in += unitSize;
            inLeft -= unitSize;
            ::iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
        } else {
            break;  // EINVAL: the input ends inside a sequence
        }
    }
    // A stateful encoding's closing sequence, if any.
    char* outPtr = chunk;
    std::size_t outLeft = sizeof chunk;
    ::iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(chunk, static_cast<std::size_t>(outPtr - chunk));
    return out;
}

bool IsTerminal(Stream stream) { return ::isatty(Descriptor(stream)) == 1; }

std::optional<int> TerminalWidth(Stream stream) {
    winsize size{};
    if (::ioctl(Descriptor(stream), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
    return static_cast<int>(size.ws_col);
}

bool WriteText(Stream stream, std::string_view utf8) {
    const int fd = Descriptor(stream);
    while (!utf8.empty()) {
        const ssize_t done = ::write(fd, utf8.data(), utf8.size());
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        utf8.remove_prefix(static_cast<std::size_t>(done));
    }
    return true;
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

const std::atomic<bool>* InstallInterruptHandler(bool stoppable)
{
    g_stoppable.store(stoppable);
    struct sigaction action{};
    action.sa_handler = OnInterrupt;
    // Restarted: a read or write the signal falls on goes on, and the run sees the flag next.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    return &g_stopRequest;
}

InterruptKind InterruptReceived()
{
    const int signal = g_signal.load();
    return signal == 0 ? InterruptKind::None : signal == SIGINT ? InterruptKind::Interrupt : InterruptKind::Terminate;
}

int InterruptExitStatus()
{
    const int signal = g_signal.load();
    return 128 + (signal == 0 ? SIGINT : signal);
}

}  // namespace ferrowind::platform
