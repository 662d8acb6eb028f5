// The code pages entry names may be written in: the same names and the same bytes on both builds.
#include <gtest/gtest.h>

#include <string>

#include "code_pages.h"
#include "sys.h"

namespace ferrowind::platform {
namespace {

TEST(EntryCodePages, NamesStandForTheirCodePageAndNothingElse) {
    const struct {
        const char* given;
        const char* page;  // nullptr: refused
    } cases[] = {
        {"CP936", "CP936"},        {"gbk", "CP936"},           {"GB2312", "CP936"},
        {"GB18030", "GB18030"},    {"gb-18030", "GB18030"},    {"Big5", "CP950"},
        {"Shift_JIS", "CP932"},    {"windows-31j", "CP932"},   {"EUC-KR", "CP949"},
        {"windows-1252", "CP1252"}, {"CP 1250", "CP1250"},     {"iso_8859-15", "ISO-8859-15"},
        {"ISO-8859-1", "ISO-8859-1"}, {"latin1", "ISO-8859-1"}, {"UTF-8", "UTF-8"},
        {"utf8", "UTF-8"},         {"CP65001", "UTF-8"},       {"us-ascii", "ASCII"},
        // Bytes 0x00-0x7F that are not ASCII: the updater would read another name.
        {"UTF-16", nullptr},       {"UTF-16LE", nullptr},      {"UCS-2", nullptr},
        {"CP1200", nullptr},       {"UTF-32", nullptr},        {"UTF-32BE", nullptr},
        {"UTF-7", nullptr},        {"CP65000", nullptr},       {"IBM037", nullptr},
        {"CP500", nullptr},        {"ISO-2022-JP", nullptr},   {"HZ-GB-2312", nullptr},
        // Neither a name nor part of one.
        {"", nullptr},             {"-", nullptr},             {"CP93", nullptr},
        {"CP9360", nullptr},       {"ISO-8859-16", nullptr},   {"GBK ", "CP936"},
    };
    for (const auto& c : cases) {
        const auto page = FindEntryCodePage(c.given);
        if (!c.page) {
            EXPECT_FALSE(page) << '"' << c.given << "\" is " << (page ? page->name : "");
            continue;
        }
        ASSERT_TRUE(page) << '"' << c.given << '"';
        EXPECT_EQ(page->name, c.page) << '"' << c.given << '"';
    }
}

TEST(EntryCodePages, NamesAreUniqueAndEachNamesItsOwnPage) {
    for (const EntryCodePage& page : kEntryCodePages) {
        const auto found = FindEntryCodePage(page.name);
        ASSERT_TRUE(found) << page.name;
        EXPECT_EQ(found->windowsCodePage, page.windowsCodePage) << page.name;
        std::string_view aliases = page.aliases;
        while (!aliases.empty()) {
            const std::size_t space = aliases.find(' ');
            const std::string alias(aliases.substr(0, space));
            EXPECT_EQ(FindEntryCodePage(alias)->windowsCodePage, page.windowsCodePage)
                << alias << " is taken by an earlier code page";
            aliases.remove_prefix(space == std::string_view::npos ? aliases.size() : space + 1);
        }
    }
}

// What the updater relies on: an ASCII name is carried as it stands, both ways, on this system.
TEST(EntryCodePages, EveryCodePageCarriesAsciiAsItself) {
    std::string ascii;
    for (int c = 1; c < 0x80; ++c)
        ascii += static_cast<char>(c);
    for (const EntryCodePage& page : kEntryCodePages) {
        const std::string name(page.name);
        SysError error;
        const auto encoded = Utf8ToCodePage(ascii, name, &error);
        ASSERT_TRUE(encoded) << name << ": " << error.message;
        EXPECT_EQ(*encoded, ascii) << name;
        EXPECT_EQ(CodePageToUtf8(ascii, name), ascii) << name;
    }
}

// The bytes both builds write for the same name; the table is the same on Linux and Windows.
TEST(EntryCodePages, SameBytesOnBothBuilds) {
    const struct {
        const char* text;
        const char* codePage;
        std::string bytes;
    } cases[] = {
        {"中文é.dll", "GB18030", "\xD6\xD0\xCE\xC4\xA8\xA6.dll"},
        {"€", "GB18030", "\xA2\xE3"},  // a single 0x80 in CP936
        {"a😀", "GB18030", "a\x94\x39\xFC\x36"},
        {"€", "CP936", "\x80"},
        {"中文é.dll", "CP65001", "\xE4\xB8\xAD\xE6\x96\x87\xC3\xA9.dll"},
        {"中文é.dll", "UTF-8", "\xE4\xB8\xAD\xE6\x96\x87\xC3\xA9.dll"},
        {"中文.exe", "Big5", "\xA4\xA4\xA4\xE5.exe"},
        {"あ漢.txt", "Shift_JIS", "\x82\xA0\x8A\xBF.txt"},
        {"한글", "CP949", "\xC7\xD1\xB1\xDB"},
        {"Žluť", "windows-1250", "\x8Elu\x9D"},
        {"Жук", "CP1251", "\xC6\xF3\xEA"},
        {"Жук", "KOI8-R", "\xF6\xD5\xCB"},
        {"Øre€", "ISO-8859-15", "\xD8re\xA4"},
    };
    for (const auto& c : cases) {
        SysError error;
        const auto encoded = Utf8ToCodePage(c.text, c.codePage, &error);
        ASSERT_TRUE(encoded) << c.text << " in " << c.codePage << ": " << error.message;
        EXPECT_EQ(*encoded, c.bytes) << c.text << " in " << c.codePage;
        EXPECT_EQ(CodePageToUtf8(c.bytes, c.codePage), c.text) << c.codePage;
    }
}

// A code page the system knows but the updater cannot read is refused as an entry code page.
TEST(EntryCodePages, OthersAreNoEntryCodePage) {
    for (const char* name : {"UTF-16LE", "UTF-16", "UTF-32", "UTF-7", "IBM037", ""}) {
        SysError error;
        EXPECT_FALSE(Utf8ToCodePage("a", name, &error)) << '"' << name << '"';
        EXPECT_FALSE(error.message.empty()) << '"' << name << '"';
    }
}

}  // namespace
}  // namespace ferrowind::platform
