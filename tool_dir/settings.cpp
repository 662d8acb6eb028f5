/*
 * Reads the tool directory's ferrowind.ini, combines it with the form's values and the built-in
 * URLs into one base URL per channel, and writes a new download address back into the file.
 * Reading runs from ReadToolSettings through ParseSettings, which stops at the first line it
 * cannot accept; the result then carries either values or one refusal. ResolveBaseUrls works on
 * that result without touching the disk. Saving goes through the same line splitter and line
 * parser as reading, so both agree on which line holds the address.
 */
#include "settings.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "app_xml_writer.h"
#include "file.h"
#include "text_decoding.h"

namespace ferrowind {

namespace {

constexpr const char* kSettingsFile = "ferrowind.ini";
constexpr const char* kSection = "ferrowind";

// Only spaces and tabs count as blank. For "  a b " the first kept index is 2 and the last is 4,
// so the length is 4 - 2 + 1 = 3. The early return guarantees that the second search finds
// something.
std::string_view Trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Folds only A to Z and ignores the locale, so bytes of non-ASCII characters must match exactly.
bool EqualsAsciiNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// One line of the file without its line end.
struct Line {
    std::string_view text;  // without the line end
    std::string_view end;   // "\r\n", "\n" or nothing (the last line)
};

// True when the line ends in LF: something added after it starts a line of its own.
bool Ended(const Line& line)
{
    return !line.end.empty() && line.end.back() == '\n';
}

// Lines end in CR LF, LF, or a CR alone, as an editor of old Mac files saves them and as
// exclude.txt is read.
std::vector<Line> SplitLines(std::string_view text)
{
    std::vector<Line> lines;
    // "a\r\n\nb" gives "a" with CR LF, an empty line with LF, and "b" with no end. Text that
    // closes with a line end yields no extra empty line, and empty text yields no lines. The views
    // point into `text`, which must outlive them.
    while (!text.empty()) {
        const auto cut = std::min(text.find_first_of("\r\n"), text.size());
        std::size_t next = cut;
        // CR LF is taken as one end; splitting it would add a blank line and shift the line
        // numbers reported to the user.
        if (next < text.size())
            next += text.compare(next, 2, "\r\n") == 0 ? 2 : 1;
        lines.push_back({text.substr(0, cut), text.substr(cut, next - cut)});
        text.remove_prefix(next);
    }
    return lines;
}

enum class LineKind { Blank, Section, Setting, Bad };

// Each key's value as the file writes it.
struct Values {
    std::optional<std::string> downloadAddress, testUrl, productUrl, compression, retime;
};

struct ParsedLine {
    LineKind kind = LineKind::Blank;
    std::optional<std::string>* slot = nullptr;  // Setting: the key's place in `urls`
    // A view into the line that was parsed; copy it to keep it longer than that text.
    std::string_view value;
};

// What one line is; `urls` gives the keys their places.
ParsedLine ParseLine(std::string_view raw, Values& urls)
{
    const std::string_view line = Trimmed(raw);
    // Comment marks count only at the start of a line: in "test_url = x ; y" the value is "x ; y".
    if (line.empty() || line.front() == ';' || line.front() == '#')
        return {};
    if (line.front() == '[') {
        // The test for "]" must come first: a lone "[" has size 1, and size - 2 would wrap around.
        // Blanks inside the brackets are allowed, but text after the "]" makes the line bad.
        const bool ours = line.back() == ']' && EqualsAsciiNoCase(Trimmed(line.substr(1, line.size() - 2)), kSection);
        return {ours ? LineKind::Section : LineKind::Bad, nullptr, {}};
    }
    // The first "=" splits the line, so a value may itself contain "=".
    const auto equals = line.find('=');
    if (equals == std::string_view::npos)
        return {LineKind::Bad, nullptr, {}};
    const std::string_view key = Trimmed(line.substr(0, equals));
    // The address of the slot doubles as the key's identity: callers compare it with the members
    // of the Values they passed in. Nothing is stored here.
    std::optional<std::string>* slot = EqualsAsciiNoCase(key, "download_address") ? &urls.downloadAddress
                                       : EqualsAsciiNoCase(key, "test_url")       ? &urls.testUrl
                                       : EqualsAsciiNoCase(key, "product_url")    ? &urls.productUrl
                                       : EqualsAsciiNoCase(key, "compression")    ? &urls.compression
                                       : EqualsAsciiNoCase(key, "retime")         ? &urls.retime
                                                                                  : nullptr;
    if (!slot)
        return {LineKind::Bad, nullptr, {}};
    return {LineKind::Setting, slot, Trimmed(line.substr(equals + 1))};
}

bool IsBaseUrl(std::string_view url)
{
    std::size_t scheme = 0;
    for (const std::string_view prefix : {"http://", "https://"}) {
        if (url.size() >= prefix.size() && EqualsAsciiNoCase(url.substr(0, prefix.size()), prefix))
            scheme = prefix.size();
    }
    if (scheme == 0 || url.size() <= scheme || url.back() != '/')
        return false;
    // The host: the authority up to the path, without user information or port. Without
    // one ("http:///x/", "http://:86/") the updater has no server to ask.
    std::string_view authority = url.substr(scheme, url.find('/', scheme) - scheme);
    // Everything up to the last "@" is user information: "me:pw@host:86" leaves "host:86", so the
    // colon in front of the "@" is not mistaken for the one before the port.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    // An IPv6 literal holds colons of its own, so it is cut at its bracket: "[::1]:86" gives
    // "::1", where a cut at the first colon would give "[".
    const std::string_view host = authority.starts_with('[') ? authority.substr(1, authority.find(']') - 1)
                                                             : authority.substr(0, authority.find(':'));
    if (host.empty())
        return false;
    // A tab or a space inside cannot be part of a URL; one around it would have been trimmed.
    return std::none_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; });
}

// The names are compared too, so two different bad addresses of the same kind remain two refusals.
bool SameRefusal(const Refusal& a, const Refusal& b)
{
    return a.kind == b.kind && a.field == b.field && a.names == b.names;
}

constexpr std::pair<Compression, const char*> kCompressionNames[] = {
    {Compression::Standard, "standard"}, {Compression::Fast, "fast"}, {Compression::Smallest, "smallest"}};

}  // namespace

std::optional<Compression> CompressionNamed(std::string_view name)
{
    for (const auto& [compression, word] : kCompressionNames) {
        if (EqualsAsciiNoCase(name, word))
            return compression;
    }
    return std::nullopt;
}

// Values gather in `seen` and move to the result only after the last line, so each return from
// inside the loop leaves the URLs, compression and retime unset.
SettingsText ParseSettings(std::string_view bytes)
{
    SettingsText settings;
    const TextFile file = DecodeTextFile(bytes);
    if (file.nBadLine != 0) {
        settings.nBadLine = file.nBadLine;
        return settings;
    }
    // Presence, not content, marks a key as used: "test_url =" followed by a second test_url line
    // is still a duplicate.
    Values seen;  // a key once set, even to nothing
    AddressLines seenLines;
    std::size_t compressionLine = 0;
    std::size_t retimeLine = 0;
    std::size_t number = 0;
    for (const Line& line : SplitLines(file.utf8)) {
        ++number;
        const ParsedLine parsed = ParseLine(line.text, seen);
        if (parsed.kind == LineKind::Bad) {
            settings.nBadSetting = number;
            settings.strBadSetting = Trimmed(line.text);
            return settings;
        }
        // The section header changes nothing for the lines around it; keys before it count as much
        // as keys after it.
        if (parsed.kind != LineKind::Setting)
            continue;
        // Pairs the slot with the key's spelling for messages and with the place of its line
        // number. Compression is what remains when the others do not match, so a key added to
        // Values and ParseLine needs a branch here too, or it would be reported as compression.
        const auto [key, keyLine] =
            parsed.slot == &seen.downloadAddress ? std::pair{"download_address", &seenLines.downloadAddress}
            : parsed.slot == &seen.testUrl       ? std::pair{"test_url", &seenLines.testUrl}
            : parsed.slot == &seen.productUrl    ? std::pair{"product_url", &seenLines.productUrl}
            : parsed.slot == &seen.retime        ? std::pair{"retime", &retimeLine}
                                                 : std::pair{"compression", &compressionLine};
        // Twice the same key: which one the user meant is a guess.
        if (parsed.slot->has_value()) {
            settings.nDuplicateLine = number;
            settings.nEarlierLine = *keyLine;
            settings.strDuplicateKey = key;
            return settings;
        }
        // Only yes or no: a build server's consent to write into its source is never a guess.
        if (parsed.slot == &seen.retime && !parsed.value.empty() && !EqualsAsciiNoCase(parsed.value, "yes") &&
            !EqualsAsciiNoCase(parsed.value, "no")) {
            settings.nBadSetting = number;
            settings.strBadSetting = Trimmed(line.text);
            return settings;
        }
        *parsed.slot = std::string(parsed.value);
        *keyLine = number;
    }
    // An absent key, an empty value and "no" all end up as false; other words were turned away in
    // the loop.
    settings.retime = seen.retime && EqualsAsciiNoCase(*seen.retime, "yes");
    for (auto [from, to, fromLine, line] :
         {std::tuple{&seen.downloadAddress, &settings.urls.downloadAddress, seenLines.downloadAddress,
                     &settings.lines.downloadAddress},
          std::tuple{&seen.testUrl, &settings.urls.testUrl, seenLines.testUrl, &settings.lines.testUrl},
          std::tuple{&seen.productUrl, &settings.urls.productUrl, seenLines.productUrl, &settings.lines.productUrl}}) {
        // Skipping an empty value leaves its line number at 0 as well, so a URL and its line are
        // set together or not at all.
        if (from->has_value() && !(*from)->empty()) {  // an empty value sets nothing
            *to = std::move(*from);
            *line = fromLine;
        }
    }
    if (seen.compression && !seen.compression->empty()) {
        // Unlike the other errors, an unknown mode is noted after the URLs are already in the
        // result. ReadToolSettings still refuses the file, while SaveDownloadAddress does not look
        // at this error and can update the address.
        settings.compression = CompressionNamed(*seen.compression);
        if (!settings.compression) {
            settings.nBadCompression = compressionLine;
            settings.strBadCompression = *seen.compression;
        }
    }
    return settings;
}

ToolSettings ReadToolSettings(const std::string& toolDir)
{
    ToolSettings settings;
    settings.strPath = toolDir + platform::kPathSeparator + kSettingsFile;
    platform::SysError error;
    // A link whose target is gone exists all the same: it cannot be read, not left out.
    if (!platform::Stat(settings.strPath, &error) && error.NotFound())
        return settings;
    // Also reached when Stat failed for a reason other than a missing file; the read then supplies
    // the error text for the refusal.
    const auto bytes = platform::ReadWholeFile(settings.strPath, &error);
    if (!bytes) {
        settings.refusal = Refusal{RefusalKind::UnreadableExcludeFile, PublishField::ToolDir,
                                   {settings.strPath, error.message}};
        return settings;
    }
    SettingsText text = ParseSettings(*bytes);
    // At most one of the first three numbers is nonzero, because ParseSettings returns at each of
    // them, and a bad compression is found only after all lines passed. The values are copied in
    // the last branch alone, so a refused file contributes none.
    if (text.nBadLine != 0)
        settings.refusal = Refusal{RefusalKind::ExcludeFileNotText, PublishField::ToolDir,
                                   {settings.strPath, std::to_string(text.nBadLine)}};
    else if (text.nBadSetting != 0)
        settings.refusal = Refusal{RefusalKind::BadSetting, PublishField::ToolDir,
                                   {settings.strPath, std::to_string(text.nBadSetting), text.strBadSetting}};
    else if (text.nDuplicateLine != 0)
        settings.refusal = Refusal{RefusalKind::DuplicateSetting, PublishField::ToolDir,
                                   {settings.strPath, std::to_string(text.nDuplicateLine), text.strDuplicateKey,
                                    std::to_string(text.nEarlierLine)}};
    else if (text.nBadCompression != 0)
        settings.refusal = Refusal{RefusalKind::BadCompression, PublishField::ToolDir,
                                   {settings.strPath, std::to_string(text.nBadCompression), text.strBadCompression}};
    else {
        settings.urls = std::move(text.urls);
        settings.lines = text.lines;
        settings.compression = text.compression;
        settings.retime = text.retime;
    }
    return settings;
}

BaseUrls ResolveBaseUrls(const AddressSettings& given, const ToolSettings& file, const BuiltInUrls& builtIn)
{
    BaseUrls urls;
    // A refused file does not end the work: its URLs are empty, so the channels can still be
    // filled from `given` or the build, and the refusal is listed first.
    if (file.refusal)
        urls.refusals.push_back(*file.refusal);
    const auto refuse = [&urls](Refusal r) {
        for (const Refusal& known : urls.refusals) {
            if (SameRefusal(known, r))
                return;  // one bad address serves both channels: said once
        }
        urls.refusals.push_back(std::move(r));
    };
    const auto withSlash = [](std::string text) {
        if (!text.empty() && text.back() != '/')
            text += '/';
        return text;
    };
    // The members are references, so writing `url` through a const Channel fills the matching
    // field of `urls`.
    struct Channel {
        const std::optional<std::string>& givenUrl;
        PublishField field;
        const std::optional<std::string>& fileUrl;
        const char* fileKey;
        std::size_t fileLine;
        const char* folder;
        const std::string& builtInUrl;
        std::string& url;
    };
    const Channel channels[] = {
        {given.testUrl, PublishField::TestUrl, file.urls.testUrl, "test_url", file.lines.testUrl, "test/",
         builtIn.strTestUrl, urls.strTestUrl},
        {given.productUrl, PublishField::ProductUrl, file.urls.productUrl, "product_url", file.lines.productUrl,
         "product/", builtIn.strProductUrl, urls.strProductUrl},
    };
    for (const Channel& c : channels) {
        // The URL chosen, and what to name when it is no base URL: the value as set, the
        // field or the file's key.
        std::string url;
        std::string address;  // the download address the URL was made of, its "/" added
        Refusal bad{RefusalKind::BadBaseUrl, c.field};
        // The order of these branches is the precedence: a download address in `given` beats even
        // a channel URL in the file. A value that is present but empty also counts as given, and
        // is refused rather than passed over.
        if (c.givenUrl) {
            url = *c.givenUrl;
            bad.names = {url};
        } else if (given.downloadAddress) {
            address = withSlash(*given.downloadAddress);
            bad = {RefusalKind::BadBaseUrl, PublishField::DownloadAddress, {*given.downloadAddress}};
            url = address + c.folder;
        } else if (c.fileUrl) {
            url = *c.fileUrl;
            bad = {RefusalKind::BadBaseUrl, PublishField::ToolDir, {url, file.strPath, c.fileKey}};
            if (c.fileLine != 0)
                bad.names.push_back(std::to_string(c.fileLine));
        } else if (file.urls.downloadAddress) {
            address = withSlash(*file.urls.downloadAddress);
            bad = {RefusalKind::BadBaseUrl, PublishField::ToolDir,
                   {*file.urls.downloadAddress, file.strPath, "download_address"}};
            if (file.lines.downloadAddress != 0)
                bad.names.push_back(std::to_string(file.lines.downloadAddress));
            url = address + c.folder;
        } else if (builtIn.placeholder) {
            // A file that could not be read is the refusal to fix; its address may be in it.
            if (!file.refusal)
                refuse({RefusalKind::NoDownloadAddress, PublishField::DownloadAddress});
            continue;
        } else {
            // The built-in URL is taken as it is, without the IsBaseUrl check below.
            c.url = c.builtInUrl;
            continue;
        }
        // "http://" as the address would give "http://test/": the address needs a host itself.
        if (IsBaseUrl(url) && (address.empty() || IsBaseUrl(address)))
            c.url = std::move(url);
        else
            refuse(std::move(bad));
    }
    return urls;
}

std::string AddressFieldText(const std::string& toolDir)
{
    // A refused file has no URLs, so the field starts empty for it just as for a missing file.
    return ReadToolSettings(toolDir).urls.downloadAddress.value_or(std::string());
}

std::string WithDownloadAddress(std::string_view text, std::string_view address)
{
    const std::vector<Line> lines = SplitLines(text);
    // One CR LF anywhere decides for CR LF, otherwise an LF decides for LF. Empty text, a single
    // unended line and a file with CR ends only get CR LF.
    const std::string_view newline = text.find("\r\n") != std::string_view::npos ? "\r\n"
                                     : text.find('\n') != std::string_view::npos  ? "\n"
                                                                                 : "\r\n";
    // With an empty address the line reads back as a key that sets nothing.
    const std::string setting = "download_address = " + std::string(address);
    std::optional<std::size_t> replace;
    std::optional<std::size_t> section;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Fresh slots for each line serve only to recognise the key by address; no value is kept
        // in them.
        Values slots;
        const ParsedLine parsed = ParseLine(lines[i].text, slots);
        if (parsed.kind == LineKind::Section && !section)
            section = i;
        if (parsed.kind == LineKind::Setting && parsed.slot == &slots.downloadAddress)
            replace = i;
    }
    std::string out;
    out.reserve(text.size() + setting.size() + 2);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (replace && *replace == i) {
            out += setting;
        } else {
            out += lines[i].text;
        }
        // The old line end is copied even for the replaced line, so the rest of the text stays
        // byte for byte the same.
        out += lines[i].end;
        if (!replace && section && *section == i) {
            // A header that is the last line, "[ferrowind]" without an end, gets `newline` first;
            // otherwise the setting would be glued to it.
            if (!Ended(lines[i]))
                out += lines[i].end.empty() ? newline : "\n";  // a lone CR becomes CR LF
            out += setting;
            out += Ended(lines[i]) ? lines[i].end : newline;
        }
    }
    // Empty text arrives here with no lines and becomes just the setting and CR LF.
    if (!replace && !section) {
        if (!lines.empty() && !Ended(lines.back()))
            out += lines.back().end.empty() ? newline : "\n";
        out += setting;
        out += newline;
    }
    return out;
}

std::optional<Warning> SaveDownloadAddress(const std::string& toolDir, const std::string& address)
{
    const std::string path = toolDir + platform::kPathSeparator + kSettingsFile;
    const auto fail = [&path](std::string why) {
        return std::optional<Warning>(Warning{WarningKind::AddressNotSaved, {path, std::move(why)}});
    };
    platform::SysError sysError;
    std::string bytes;
    // A missing file leaves `bytes` empty, which decodes as plain UTF-8 without a mark, and that
    // is how the new file is written.
    if (platform::Stat(path, &sysError)) {
        auto read = platform::ReadWholeFile(path, &sysError);
        if (!read)
            return fail(sysError.message);
        bytes = std::move(*read);
    } else if (!sysError.NotFound()) {
        // Any other failure must stop here: treated as a missing file, it could replace existing
        // settings with the address line alone.
        return fail(sysError.message);
    }
    const TextFile file = DecodeTextFile(bytes);
    // Parsed only for its error numbers; the text to edit and its encoding come from `file`.
    const SettingsText settings = ParseSettings(bytes);
    // What the user wrote is not ours to rewrite when we cannot read it.
    if (file.nBadLine != 0 || settings.nBadLine != 0 || settings.nBadSetting != 0 || settings.nDuplicateLine != 0)
        return Warning{WarningKind::AddressFileNotSettings, {path}};
    const SaveResult saved = SaveFileAtomically(path, EncodeTextFile(WithDownloadAddress(file.utf8, address), file.encoding));
    if (!saved)
        return fail(saved.reason);
    return std::nullopt;
}

}  // namespace ferrowind
