#include "sys.h"

#include <array>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "code_page_gaps.h"
#include "code_pages.h"
#include "gb18030.h"
#include "win32.h"

#include <shellapi.h>

namespace ferrowind::platform {
namespace {

using win32::Narrow;
using win32::Widen;

constexpr UINT kUtf16Le = 1200;
constexpr UINT kUtf16Be = 1201;
constexpr UINT kGb18030 = 54936;

// A system without GB18030's tables (wine) still writes and reads GB18030's bytes for every
// character code page 936 carries.
bool Gb18030ByGbk(UINT codePage) { return codePage == kGb18030 && !::IsValidCodePage(kGb18030); }

std::string Folded(const std::string& name) {
    std::string folded;
    for (const char c : name) {
        if (c != '-' && c != '_' && c != ' ') folded += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return folded;
}

std::optional<UINT> Digits(std::string_view text) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    UINT value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<UINT>(c - '0');
    }
    return value;
}

// The Windows code page an encoding name stands for, as iconv and XML spell them.
std::optional<UINT> CodePageOf(const std::string& name) {
    const std::string folded = Folded(name);
    static constexpr std::pair<const char*, UINT> kNames[] = {
        {"UTF8", CP_UTF8},        {"UTF16LE", kUtf16Le},   {"UTF16BE", kUtf16Be},  {"UTF16", kUtf16Be},
        {"UCS2LE", kUtf16Le},     {"UCS2BE", kUtf16Be},    {"GBK", 936},           {"GB2312", 936},
        {"EUCCN", 936},           {"GB18030", 54936},      {"BIG5", 950},          {"BIG5HKSCS", 951},
        {"SHIFTJIS", 932},        {"SJIS", 932},           {"EUCJP", 20932},       {"EUCKR", 949},
        {"KOI8R", 20866},         {"KOI8U", 21866},        {"ASCII", 20127},       {"USASCII", 20127},
        {"LATIN1", 28591},        {"LATIN2", 28592},       {"TIS620", 874},        {"MACINTOSH", 10000},
    };
    for (const auto& [known, codePage] : kNames) {
        if (folded == known) return codePage;
    }
    // Numbered names: CP936, WINDOWS1252, IBM437, MS936, ISO88591 ... ISO885916.
    for (const char* prefix : {"CP", "WINDOWS", "IBM", "MS"}) {
        const std::size_t length = std::strlen(prefix);
        if (folded.rfind(prefix, 0) == 0) return Digits(std::string_view(folded).substr(length));
    }
    if (folded.rfind("ISO8859", 0) == 0) {
        const auto part = Digits(std::string_view(folded).substr(7));
        if (part && *part >= 1 && *part <= 16) return 28590 + *part;
    }
    return std::nullopt;
}

// UTF-16 code units to UTF-8; a lone surrogate, or an odd byte at the end, becomes U+FFFD.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    std::wstring wide;
    wide.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        wide += static_cast<wchar_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    }
    // Narrow replaces lone surrogates with U+FFFD.
    std::string out = Narrow(wide);
    if (bytes.size() % 2 != 0) out += "\xEF\xBF\xBD";
    return out;
}

HANDLE StreamHandle(Stream stream) {
    return ::GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool IsConsole(HANDLE h) {
    DWORD mode = 0;
    return h != INVALID_HANDLE_VALUE && h != nullptr && ::GetFileType(h) == FILE_TYPE_CHAR &&
           ::GetConsoleMode(h, &mode);
}

// Console control events come on a thread of their own, while the run goes on.
constexpr DWORD kNoEvent = ~DWORD{0};
std::atomic<bool> g_stopRequest{false};
std::atomic<DWORD> g_event{kNoEvent};  // the first event received
std::atomic<bool> g_stoppable{false};
// STATUS_CONTROL_C_EXIT: what Windows' own handling ends a console program with at Ctrl-C.
constexpr UINT kControlCExit = 0xC000013AU;

BOOL WINAPI OnConsoleEvent(DWORD event)
{
    DWORD none = kNoEvent;
    if (!g_stoppable.load() || !g_event.compare_exchange_strong(none, event))
        ::TerminateProcess(::GetCurrentProcess(), kControlCExit);  // asked not to wait, or asked twice
    g_stopRequest.store(true);
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)
        return TRUE;
    // The console's closing, a log-off or a shut-down end the process once this returns:
    // held here, the run has the few seconds the system gives to remove its temporaries and
    // end with its own status.
    ::Sleep(INFINITE);
    return TRUE;
}

}  // namespace

unsigned long ProcessId() { return ::GetCurrentProcessId(); }

bool ProcessIsRunning(unsigned long pid) {
    if (pid == 0) return false;
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        // Denied: a process of another user or a protected one, which exists; no such id: gone.
        return ::GetLastError() == ERROR_ACCESS_DENIED;
    }
    // An ended process is kept while a handle to it is open; its handle is then signalled.
    const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return running;
}

std::optional<std::int64_t> UtcOffsetNow() {
    // The system's zone as FileTimeToLocalFileTime applies it; the C run-time's TZ is never read.
    TIME_ZONE_INFORMATION zone{};
    const DWORD id = ::GetTimeZoneInformation(&zone);
    if (id == TIME_ZONE_ID_INVALID) return std::nullopt;
    LONG bias = zone.Bias;
    if (id == TIME_ZONE_ID_DAYLIGHT) bias += zone.DaylightBias;
    else if (id == TIME_ZONE_ID_STANDARD) bias += zone.StandardBias;
    return -static_cast<std::int64_t>(bias) * 60;
}

std::optional<std::int64_t> StandardOffsetNow() {
    TIME_ZONE_INFORMATION zone{};
    if (::GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return std::nullopt;
    LONG bias = zone.Bias;
    if (zone.StandardDate.wMonth != 0) bias += zone.StandardBias;  // a zone with summer time
    return -static_cast<std::int64_t>(bias) * 60;
}

std::optional<std::int64_t> SummerTimeShift() {
    TIME_ZONE_INFORMATION zone{};
    if (::GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return std::nullopt;
    if (zone.StandardDate.wMonth == 0 || zone.DaylightDate.wMonth == 0) return 0;  // no summer time
    const std::int64_t apart = static_cast<std::int64_t>(zone.DaylightBias) - zone.StandardBias;
    return (apart < 0 ? -apart : apart) * 60;
}

void PinTimeZone() {}  // the zone comes from the system, read when asked

std::optional<std::string> Utf8ToCodePage(std::string_view utf8, const std::string& codePage,
                                          SysError* error) {
    const auto page = FindEntryCodePage(codePage);
    if (!page) {
        SetSysError(error, ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    const std::optional<UINT> cp = page->windowsCodePage;
    if (*cp == CP_UTF8) return std::string(utf8);
    if (Gb18030ByGbk(*cp)) return win32::WideToGb18030(Widen(utf8));
    if (!::IsValidCodePage(*cp)) {
        SetSysError(error, ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    const std::wstring wide = Widen(utf8);
    // No best fit: a character the code page lacks becomes "?", never a look-alike. Some code
    // pages take neither flags nor a default character.
    const bool plain = *cp == 54936 || (*cp >= 50220 && *cp <= 50229) || *cp == 42;
    const DWORD flags = plain ? 0 : WC_NO_BEST_FIT_CHARS;
    auto convert = [&](std::wstring_view part, BOOL* usedDefault) -> std::optional<std::string> {
        if (part.empty()) return std::string();
        const int n = ::WideCharToMultiByte(*cp, flags, part.data(), static_cast<int>(part.size()), nullptr, 0,
                                            plain ? nullptr : "?", plain ? nullptr : usedDefault);
        if (n <= 0) return std::nullopt;
        std::string out(static_cast<std::size_t>(n), '\0');
        ::WideCharToMultiByte(*cp, flags, part.data(), static_cast<int>(part.size()), out.data(), n,
                              plain ? nullptr : "?", plain ? nullptr : usedDefault);
        return out;
    };
    BOOL usedDefault = FALSE;
    auto whole = convert(wide, &usedDefault);
    if (!whole) {
        SetLastSysError(error);
        return std::nullopt;
    }
    if (!usedDefault) return whole;
    // One "?" per character: a surrogate pair would otherwise give two.
    std::string out;
    for (std::size_t i = 0; i < wide.size();) {
        const std::size_t length = wide[i] >= 0xD800 && wide[i] <= 0xDBFF && i + 1 < wide.size() ? 2 : 1;
        BOOL missing = FALSE;
        const auto one = convert(std::wstring_view(wide).substr(i, length), &missing);
        out += one && !missing ? *one : std::string("?");
        i += length;
    }
    return out;
}

std::optional<std::string> CodePageToUtf8(std::string_view bytes, const std::string& encoding) {
    const auto page = FindEntryCodePage(encoding);
    const auto cp = page ? std::optional<UINT>(page->windowsCodePage) : CodePageOf(encoding);
    if (!cp) return std::nullopt;
    if (*cp == kUtf16Le || *cp == kUtf16Be) return Utf16ToUtf8(bytes, *cp == kUtf16Be);
    if (Gb18030ByGbk(*cp)) return Narrow(win32::Gb18030ToWide(bytes));
    if (!::IsValidCodePage(*cp)) return std::nullopt;
    if (bytes.empty()) return std::string();
    const UINT codePage = *cp;
    // A byte the code page leaves undefined becomes U+FFFD, whatever the system's table makes
    // of it; and without MB_ERR_INVALID_CHARS a decoder may swallow the byte after a bad lead
    // byte (often a "<").
    std::array<bool, 256> undefined{};
    for (const char c : win32::UndefinedBytes(codePage).value_or(std::string_view()))
        undefined[static_cast<unsigned char>(c)] = true;
    const auto isUndefined = [&undefined](char c) { return undefined[static_cast<unsigned char>(c)]; };
    const auto decode = [codePage](const char* data, int size, std::wstring& out) {
        const int n = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, data, size, nullptr, 0);
        if (n <= 0) return false;
        out.resize(static_cast<std::size_t>(n));
        return ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, data, size, out.data(), n) == n;
    };
    std::wstring wide;
    if (bytes.size() <= INT32_MAX && std::none_of(bytes.begin(), bytes.end(), isUndefined) &&
        decode(bytes.data(), static_cast<int>(bytes.size()), wide))
        return Narrow(wide);

    // One character at a time: the shortest run of one to four bytes that decodes is a
    // character; an undefined byte, or one that starts none, becomes U+FFFD and decoding goes
    // on after it. (An undefined lead byte's value may still be a valid trail byte.)
    wide.clear();
    std::wstring unit;
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t taken = 0;
        const std::size_t longest = isUndefined(bytes[i]) ? 0 : std::min<std::size_t>(4, bytes.size() - i);
        for (std::size_t length = 1; length <= longest; ++length) {
            if (decode(bytes.data() + i, static_cast<int>(length), unit)) {
                taken = length;
                break;
            }
        }
        if (taken == 0) {
            wide.push_back(L'\xFFFD');
            ++i;
            continue;
        }
        wide += unit;
        i += taken;
    }
    return Narrow(wide);
}

bool IsTerminal(Stream stream) { return IsConsole(StreamHandle(stream)); }

std::optional<int> TerminalWidth(Stream stream) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(StreamHandle(stream), &info)) return std::nullopt;
    const int width = info.srWindow.Right - info.srWindow.Left + 1;
    return width > 0 ? std::optional<int>(width) : std::nullopt;
}

bool WriteText(Stream stream, std::string_view utf8) {
    const HANDLE h = StreamHandle(stream);
    if (IsConsole(h)) {
        // Control sequences ("\r\033[K") are understood once the console is asked to.
        DWORD mode = 0;
        if (::GetConsoleMode(h, &mode) && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0)
            ::SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
        const std::wstring wide = Widen(utf8);
        std::wstring_view left = wide;
        while (!left.empty()) {
            DWORD done = 0;
            const auto chunk = static_cast<DWORD>(std::min<std::size_t>(left.size(), 8192));
            if (!::WriteConsoleW(h, left.data(), chunk, &done, nullptr) || done == 0) return false;
            left.remove_prefix(done);
        }
        return true;
    }
    while (!utf8.empty()) {
        DWORD done = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(utf8.size(), DWORD{1} << 30));
        if (!::WriteFile(h, utf8.data(), chunk, &done, nullptr) || done == 0) return false;
        utf8.remove_prefix(done);
    }
    return true;
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide) return std::vector<std::string>(argv, argv + argc);  // the ANSI ones are better than none
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) arguments.push_back(Narrow(wide[i]));
    ::LocalFree(wide);
    return arguments;
}

const std::atomic<bool>* InstallInterruptHandler(bool stoppable)
{
    g_stoppable.store(stoppable);
    // Without a handler of its own, a console program ends at Ctrl-C with the status of the
    // default one, which under wine is 0: the one answer a script takes for success.
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    return &g_stopRequest;
}

InterruptKind InterruptReceived()
{
    const DWORD event = g_event.load();
    return event == kNoEvent                                        ? InterruptKind::None
           : event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? InterruptKind::Interrupt
                                                                    : InterruptKind::Terminate;
}

int InterruptExitStatus() { return static_cast<int>(kControlCExit); }

}  // namespace ferrowind::platform
