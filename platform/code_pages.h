#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

// The code pages archive entry names may be written in, by the names both builds accept.
namespace ferrowind::platform {

// A code page whose bytes 0x00-0x7F are ASCII, as each system names it.
struct EntryCodePage {
    std::string_view name;        // the name messages give it: "CP936", "UTF-8"
    std::string_view iconvName;   // iconv's name on Linux
    unsigned windowsCodePage = 0; // the code page number on Windows
    // Every name that stands for it, in upper case without "-", "_" or " ", space-separated.
    std::string_view aliases;
};

inline constexpr std::array<EntryCodePage, 34> kEntryCodePages{{
    {"CP936", "CP936", 936, "CP936 GBK MS936 WINDOWS936 GB2312 EUCCN"},
    {"GB18030", "GB18030", 54936, "GB18030 CP54936"},
    {"CP950", "CP950", 950, "CP950 BIG5 MS950 WINDOWS950"},
    {"CP932", "CP932", 932, "CP932 SHIFTJIS SJIS MS932 WINDOWS31J MSKANJI"},
    {"CP949", "CP949", 949, "CP949 EUCKR UHC MS949 WINDOWS949 KSC56011987"},
    {"CP874", "CP874", 874, "CP874 WINDOWS874 MS874 TIS620"},
    {"CP1250", "CP1250", 1250, "CP1250 WINDOWS1250 MS1250"},
    {"CP1251", "CP1251", 1251, "CP1251 WINDOWS1251 MS1251"},
    {"CP1252", "CP1252", 1252, "CP1252 WINDOWS1252 MS1252"},
    {"CP1253", "CP1253", 1253, "CP1253 WINDOWS1253 MS1253"},
    {"CP1254", "CP1254", 1254, "CP1254 WINDOWS1254 MS1254"},
    {"CP1255", "CP1255", 1255, "CP1255 WINDOWS1255 MS1255"},
    {"CP1256", "CP1256", 1256, "CP1256 WINDOWS1256 MS1256"},
    {"CP1257", "CP1257", 1257, "CP1257 WINDOWS1257 MS1257"},
    {"CP1258", "CP1258", 1258, "CP1258 WINDOWS1258 MS1258"},
    {"ISO-8859-1", "ISO-8859-1", 28591, "ISO88591 LATIN1 CP28591"},
    {"ISO-8859-2", "ISO-8859-2", 28592, "ISO88592 LATIN2 CP28592"},
    {"ISO-8859-3", "ISO-8859-3", 28593, "ISO88593 LATIN3 CP28593"},
    {"ISO-8859-4", "ISO-8859-4", 28594, "ISO88594 LATIN4 CP28594"},
    {"ISO-8859-5", "ISO-8859-5", 28595, "ISO88595 CP28595"},
    {"ISO-8859-6", "ISO-8859-6", 28596, "ISO88596 CP28596"},
    {"ISO-8859-7", "ISO-8859-7", 28597, "ISO88597 CP28597"},
    {"ISO-8859-8", "ISO-8859-8", 28598, "ISO88598 CP28598"},
    {"ISO-8859-9", "ISO-8859-9", 28599, "ISO88599 LATIN5 CP28599"},
    {"ISO-8859-13", "ISO-8859-13", 28603, "ISO885913 LATIN7 CP28603"},
    {"ISO-8859-15", "ISO-8859-15", 28605, "ISO885915 LATIN9 CP28605"},
    {"KOI8-R", "KOI8-R", 20866, "KOI8R CP20866"},
    {"KOI8-U", "KOI8-U", 21866, "KOI8U CP21866"},
    {"CP437", "CP437", 437, "CP437 IBM437"},
    {"CP850", "CP850", 850, "CP850 IBM850"},
    {"CP852", "CP852", 852, "CP852 IBM852"},
    {"CP866", "CP866", 866, "CP866 IBM866"},
    {"ASCII", "ASCII", 20127, "ASCII USASCII CP20127"},
    {"UTF-8", "UTF-8", 65001, "UTF8 CP65001"},
}};

namespace code_pages_detail {

constexpr char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr bool Ignored(char c) { return c == '-' || c == '_' || c == ' '; }

// `given` is `alias` once its letters are upper case and its separators left out.
constexpr bool Names(std::string_view given, std::string_view alias)
{
    std::size_t at = 0;
    for (const char c : given) {
        if (Ignored(c))
            continue;
        if (at == alias.size() || Upper(c) != alias[at])
            return false;
        ++at;
    }
    return at == alias.size() && at != 0;
}

}  // namespace code_pages_detail

// The code page `name` stands for, letter case, "-", "_" and " " aside ("cp936", "GBK",
// "windows-1252", "Shift_JIS", "UTF-8", "CP65001"); nothing for any other name, among them
// UTF-16, UTF-32, UCS-2, UTF-7, EBCDIC and ISO-2022 code pages and the empty name.
constexpr std::optional<EntryCodePage> FindEntryCodePage(std::string_view name)
{
    for (const EntryCodePage& page : kEntryCodePages) {
        std::string_view aliases = page.aliases;
        while (!aliases.empty()) {
            const std::size_t space = aliases.find(' ');
            if (code_pages_detail::Names(name, aliases.substr(0, space)))
                return page;
            aliases.remove_prefix(space == std::string_view::npos ? aliases.size() : space + 1);
        }
    }
    return std::nullopt;
}

// The name of every code page of the table, in its order.
std::vector<std::string_view> EntryCodePageNames();

}  // namespace ferrowind::platform
