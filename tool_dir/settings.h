#pragma once

// The tool directory's settings file, ferrowind.ini, and where a publish's download base URLs
// come from: the form or the command line first, then ferrowind.ini, then the build.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "built_in_urls.h"
#include "publish_report.h"
#include "zip_writer.h"

namespace ferrowind {

// The URL settings of one level, the form or command line, or ferrowind.ini.
struct AddressSettings {
    std::optional<std::string> downloadAddress;  // each channel: this + "test/" or "product/"
    std::optional<std::string> testUrl;          // the test channel's base URL, over the address
    std::optional<std::string> productUrl;       // the product channel's, likewise
};

// The mode a compression setting names: "standard", "fast" or "smallest", letter case aside.
std::optional<Compression> CompressionNamed(std::string_view name);

// The line of ferrowind.ini each key stands on; 0 when it is not there.
struct AddressLines {
    std::size_t downloadAddress = 0;
    std::size_t testUrl = 0;
    std::size_t productUrl = 0;
};

// ferrowind.ini's bytes read: decoded as exclude.txt is, lines ended by CR LF, LF or CR alone; blank lines, lines starting with ";"
// or "#", an optional [ferrowind] header and the lines `key = value` of the five keys
// (download_address, test_url, product_url, compression, retime), each key at most once, letter case
// aside (a key given twice is told apart from a line that is no setting). An empty value sets nothing;
// retime takes yes or no only, letter case aside (any other value makes the line no setting).
struct SettingsText {
    AddressSettings urls;
    AddressLines lines;           // where each key of `urls` was set
    std::size_t nBadLine = 0;     // the first line that is not text; 0 when none
    std::size_t nBadSetting = 0;  // the first line that is not one of the above; 0 when none
    std::string strBadSetting;    // that line, trimmed
    std::optional<Compression> compression;
    std::size_t nBadCompression = 0;  // the line of a compression value that names no mode; 0 when none
    std::string strBadCompression;    // that value
    std::size_t nDuplicateLine = 0;   // the first line that sets a key set before; 0 when none
    std::size_t nEarlierLine = 0;     // the line that set it before
    std::string strDuplicateKey;      // that key, as this file's keys are written ("test_url")
    bool retime = false;              // retime = yes: consent to new times for files clients would miss
};
SettingsText ParseSettings(std::string_view bytes);

// The settings file of a tool directory.
struct ToolSettings {
    std::string strPath;             // toolDir + separator + "ferrowind.ini"
    AddressSettings urls;            // nothing when the file does not exist or is refused
    AddressLines lines;              // where each of `urls` was set
    std::optional<Compression> compression;  // nothing when the file sets none or is refused
    bool retime = false;             // retime = yes, in a file not refused
    std::optional<Refusal> refusal;  // the file exists but cannot be read, is not text or not settings,
                                     // or its compression names no mode
};

// Reads `toolDir`'s ferrowind.ini; a file that does not exist sets nothing.
ToolSettings ReadToolSettings(const std::string& toolDir);

// The base URLs built into the program.
struct BuiltInUrls {
    std::string strTestUrl = TestBaseUrl();
    std::string strProductUrl = ProductBaseUrl();
    bool placeholder = BuiltInHostIsPlaceholder();
};

struct BaseUrls {
    std::string strTestUrl;
    std::string strProductUrl;
    std::vector<Refusal> refusals;  // the URLs are empty where a refusal stands
};

// Each channel's base URL: the channel's own URL, else the download address followed by
// "test/" or "product/" (an address without its closing "/" gets one), `given` before `file`,
// else the built-in one. Refused: a URL that does not start with http:// or https://, names no
// host, holds a space or a control character, or does not end with "/" (one from the file
// named with its key and line); a channel nothing sets when the built-in host is a placeholder.
BaseUrls ResolveBaseUrls(const AddressSettings& given, const ToolSettings& file, const BuiltInUrls& builtIn = {});

// The download address a form field starts with: the file's, or empty.
std::string AddressFieldText(const std::string& toolDir);

// `text` (ferrowind.ini as UTF-8) with its download_address line set to `address`, or such a
// line added (after [ferrowind] when there is one, else at the end); every other line kept
// as it is, the file's line ends used.
std::string WithDownloadAddress(std::string_view text, std::string_view address);

// Sets download_address in `toolDir`'s ferrowind.ini, creating the file when there is none
// and keeping its encoding otherwise; written to a temporary name and renamed into place.
// Nothing when it was saved; otherwise the warning that says why not (AddressNotSaved with the
// system's reason, or AddressFileNotSettings: a file that is not text or not settings is left
// alone).
std::optional<Warning> SaveDownloadAddress(const std::string& toolDir, const std::string& address);

}  // namespace ferrowind
