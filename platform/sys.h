#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys_error.h"

// Time zone, code pages, console and command line.
namespace ferrowind::platform {

// Seconds east of UTC in force now in the process's time zone, daylight saving included
// when in force now; nothing when the local time cannot be determined. On Linux a changed
// TZ takes effect; on Windows the zone is the system's, never the C run-time's reading of TZ.
std::optional<std::int64_t> UtcOffsetNow();

// Seconds east of UTC of the zone's standard time in force now, daylight saving never
// applied; nothing when it cannot be determined.
std::optional<std::int64_t> StandardOffsetNow();

// Seconds between the zone's standard offset in force now and its summer-time offset, over
// the year before and after now: 3600 in Europe/Berlin in winter and in summer alike, 0 in a
// zone without summer time; nothing when the local time cannot be determined. The zone as
// UtcOffsetNow reads it.
std::optional<std::int64_t> SummerTimeShift();

// Lets the process read its time zone once rather than on each local-time call, where that
// changes no result (on Linux: an unset TZ names /etc/localtime). Call before any thread starts.
void PinTimeZone();

// `utf8` (well-formed UTF-8) in the code page `codePage` names, one of kEntryCodePages ("CP936",
// "GBK", "windows-1252", "ISO-8859-1", "UTF-8", ...); each character the code page cannot hold
// becomes one "?". Fails for any other name, and for a code page this system lacks.
std::optional<std::string> Utf8ToCodePage(std::string_view utf8, const std::string& codePage,
                                          SysError* error = nullptr);

// `bytes` in the encoding `encoding` names (a code page of kEntryCodePages by any of its names,
// or another encoding a manifest may declare, UTF-16LE/BE among them) as UTF-8. Each invalid
// sequence becomes U+FFFD and decoding goes on one code unit later; an incomplete sequence at
// the end becomes one U+FFFD. Nothing for an encoding this system does not know. The result
// may still hold ill-formed UTF-8 where the system's decoder lets it through.
std::optional<std::string> CodePageToUtf8(std::string_view bytes, const std::string& encoding);

// This process's id: with a counter, a name no other running publish gives a file.
unsigned long ProcessId();

// True while a process of id `pid` runs on this machine (one this process may not inspect
// counts as running); false once it has ended or never was.
bool ProcessIsRunning(unsigned long pid);

enum class Stream { Out, Err };

// True when the stream is a terminal (a console on Windows).
bool IsTerminal(Stream stream);

// Columns of the terminal the stream writes to; nothing when it is none or does not say.
std::optional<int> TerminalWidth(Stream stream);

// Writes UTF-8 text as it stands: to a Windows console as characters, so any script shows
// right, and as bytes to anything else. Terminal control sequences work on both systems.
bool WriteText(Stream stream, std::string_view utf8);

// The command-line arguments as UTF-8, the program's name first. On Windows they are read
// from the wide command line, so no character is lost to the ANSI code page.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// What asked the process to stop from outside.
enum class InterruptKind {
    None,
    Interrupt,  // SIGINT; on Windows Ctrl-C or Ctrl-Break
    Terminate,  // SIGTERM or SIGHUP; on Windows the console's closing, a log-off or a shut-down
};

// Installs the process's interrupt handler. With `stoppable`, the handler does no more at the
// first interrupt than set the flag returned, which a run polls to stop as the dialogs' stop
// does; without it, and at any later interrupt, the process ends at once with
// InterruptExitStatus(). The flag lives as long as the process.
const std::atomic<bool>* InstallInterruptHandler(bool stoppable);

// The first interrupt received since the handler was installed.
InterruptKind InterruptReceived();

// The exit status for the interrupt received: 128 + the signal's number on Linux (130 for
// SIGINT, 143 for SIGTERM, 129 for SIGHUP), STATUS_CONTROL_C_EXIT on Windows; never 0.
int InterruptExitStatus();

}  // namespace ferrowind::platform
