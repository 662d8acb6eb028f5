/*
 * Follows a server address from ferrowind.ini to the URLs of the two channels and back.
 * ParseSettings turns the file's bytes into URLs, or into the line it is refused for;
 * ResolveBaseUrls then picks a test and a product URL from the typed fields, the file and the
 * build, or returns refusals. WithDownloadAddress and SaveDownloadAddress go the other way and put
 * a new address into the text. The cases are tables of literal bytes, with ToolSettings filled in
 * by hand; only the saving test and the end of the duplicate test write files, in temporary
 * folders.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cli_texts.h"
#include "publish_fixture.h"
#include "settings.h"
#include "text_decoding.h"
#include "sys.h"

namespace {

using namespace publish_fixture;
using std::nullopt;
using Urls = AddressSettings;

// Three optionals are compared, so a key that was not given differs from one given with a value.
// The tests call it inside EXPECT_TRUE: gtest's own templates would not find an operator in this
// unnamed namespace.
bool operator==(const AddressSettings& a, const AddressSettings& b)
{
    return a.downloadAddress == b.downloadAddress && a.testUrl == b.testUrl && a.productUrl == b.productUrl;
}

TEST(Settings, ParsesTheThreeKeysAndRefusesAnythingElse)
{
    const std::string a = "http://dl.example.test/app/";
    const struct {
        const char* what;
        std::string bytes;
        Urls urls;
        std::size_t nBadSetting;
    } cases[] = {
        {"empty", "", {}, 0},
        {"comments and blank lines", "; a\r\n# b\r\n\r\n  \t\r\n", {}, 0},
        {"no section", "download_address = " + a + "\n", {a, nullopt, nullopt}, 0},
        {"our section, any case, keys any case", "[ Ferrowind ]\nTest_Url=http://t/\nproduct_url =http://p/",
         {nullopt, "http://t/", "http://p/"}, 0},
        {"an empty value sets nothing", "download_address =\n", {}, 0},
        {"the value kept whole", "test_url = http://t/a;b#c=d \n", {nullopt, "http://t/a;b#c=d", nullopt}, 0},
        {"UTF-8 with a mark", "\xEF\xBB\xBF" "download_address=" + a, {a, nullopt, nullopt}, 0},
        {"another section", "[server]\nhost = x\n", {}, 1},
        {"an unknown key", "; ok\ndownload_adress = " + a, {}, 2},
        {"a line without =", "download_address " + a, {}, 1},
        {"an unclosed header", "[ferrowind\n", {}, 1},
    };
    for (const auto& c : cases) {
        const SettingsText parsed = ParseSettings(c.bytes);
        // Bytes that are no text and a line that is no setting are reported apart, so each of
        // these cases must pass the decoding first.
        EXPECT_EQ(parsed.nBadLine, 0u) << c.what;
        EXPECT_EQ(parsed.nBadSetting, c.nBadSetting) << c.what;
        // What the URLs hold after a refused line is left open here.
        if (c.nBadSetting == 0) {
            EXPECT_TRUE(parsed.urls == c.urls) << c.what;
        }
    }
    // Not text: the line of the first bad byte, as for exclude.txt.
    EXPECT_EQ(ParseSettings("; ok\r\ndownload_address = http://\xB2\xD0/\r\n").nBadLine, 2u);
    // The same key in UTF-16 must give the same URL, so decoding has to come before the search for
    // lines and keys.
    const std::string utf16 = EncodeTextFile("test_url = http://t/\r\n", TextEncoding::Utf16LE);
    EXPECT_TRUE(ParseSettings(utf16).urls == (Urls{nullopt, "http://t/", nullopt}));
}

// The order holds for each channel by itself, and a typed download address comes before even the
// file's more specific test_url.
TEST(Settings, UrlsComeFromTheFieldThenTheFileThenTheBuild)
{
    ToolSettings file;
    file.strPath = "/w/ferrowind.ini";
    file.urls = {"https://f.example/r", "http://ft.example/", nullopt};
    const BuiltInUrls real{"http://host:86/test/", "http://host:86/product/", false};
    // The last member marks built-in URLs that only fill a place: a channel that falls through to
    // them is refused instead of published.
    const BuiltInUrls placeholder{"http://x:86/test/", "http://x:86/product/", true};

    auto urls = ResolveBaseUrls({}, file, real);
    EXPECT_TRUE(urls.refusals.empty());
    EXPECT_EQ(urls.strTestUrl, "http://ft.example/");
    EXPECT_EQ(urls.strProductUrl, "https://f.example/r/product/");

    urls = ResolveBaseUrls({"http://g.example", nullopt, "https://gp.example/p/"}, file, real);
    EXPECT_EQ(urls.strTestUrl, "http://g.example/test/");
    EXPECT_EQ(urls.strProductUrl, "https://gp.example/p/");

    urls = ResolveBaseUrls({}, ToolSettings{}, real);
    EXPECT_EQ(urls.strTestUrl, real.strTestUrl);
    EXPECT_EQ(urls.strProductUrl, real.strProductUrl);
    urls = ResolveBaseUrls({}, ToolSettings{}, placeholder);
    ASSERT_EQ(urls.refusals.size(), 1u) << "said once for both channels";
    EXPECT_EQ(urls.refusals[0].kind, RefusalKind::NoDownloadAddress);

    // A bad address serves both channels and is named once, as it was typed.
    for (const char* bad : {"dl.example.test/", "ftp://x/", "http:///x/", "", "HTTP:/x/", "http://", "https://",
                            "http://:86/", "http://user@/x/", "http://[]/"}) {
        // Both channels would be built from this one address, so a refusal for each would show the
        // user the same fault twice.
        urls = ResolveBaseUrls({bad, nullopt, nullopt}, ToolSettings{}, real);
        ASSERT_EQ(urls.refusals.size(), 1u) << bad;
        EXPECT_EQ(urls.refusals[0].field, PublishField::DownloadAddress) << bad;
        EXPECT_EQ(urls.refusals[0].names, std::vector<std::string>{bad});
    }
    // A scheme in capitals, a port, a user part and a bracketed IPv6 host are all accepted; what
    // counts is that a host is there.
    for (const char* good : {"HTTPS://X.example", "http://x:86", "http://user@x/", "http://[::1]:86/"})
        EXPECT_TRUE(ResolveBaseUrls({good, nullopt, nullopt}, ToolSettings{}, real).refusals.empty()) << good;
    // A channel's own URL, typed or from the file, needs a host too.
    for (const char* bad : {"http://", "https:///", "http://:86/"}) {
        urls = ResolveBaseUrls({nullopt, bad, nullopt}, ToolSettings{}, real);
        ASSERT_EQ(urls.refusals.size(), 1u) << bad;
        EXPECT_EQ(urls.refusals[0].field, PublishField::TestUrl) << bad;
        ToolSettings withBad;
        withBad.strPath = "/w/ferrowind.ini";
        // The test channel has no URL of its own and falls back to the bad download_address; the
        // product channel fails on its own key. That makes two refusals, each naming the key its
        // channel used. No line number follows the key, as withBad.lines is not filled in.
        withBad.urls = {bad, nullopt, bad};
        urls = ResolveBaseUrls({}, withBad, real);
        ASSERT_EQ(urls.refusals.size(), 2u) << bad;
        EXPECT_EQ(urls.refusals[0].names, (std::vector<std::string>{bad, "/w/ferrowind.ini", "download_address"}));
        EXPECT_EQ(urls.refusals[1].names, (std::vector<std::string>{bad, "/w/ferrowind.ini", "product_url"}));
    }
    file.urls = {nullopt, "http://t", nullopt};
    urls = ResolveBaseUrls({}, file, placeholder);
    ASSERT_EQ(urls.refusals.size(), 2u);
    EXPECT_EQ(urls.refusals[0].names, (std::vector<std::string>{"http://t", "/w/ferrowind.ini", "test_url"}));
    EXPECT_EQ(urls.refusals[1].kind, RefusalKind::NoDownloadAddress);
}

// Line ends of any kind, and tabs around a value, read as a user means them; a URL that is
// still bad is blamed on the file, its key and its line, never on a field nobody typed into.
TEST(Settings, ABadUrlFromTheFileNamesItsLine)
{
    const std::string a = "http://dl.example.test/app/";
    const std::string path = "/w/ferrowind.ini";
    const BuiltInUrls real{"http://host:86/test/", "http://host:86/product/", false};
    const struct {
        const char* what;
        std::string bytes;
        std::string test;                 // the URL given the test channel, when not refused
        std::vector<std::string> names;   // the refusal's, when refused
    } cases[] = {
        {"CR alone ends a line", "; server\rdownload_address = " + a + "\r[ferrowind]\rtest_url = http://t/\r",
         "http://t/", {}},
        {"CR alone, no last line end", "download_address = " + a + "\rtest_url = http://t/", "http://t/", {}},
        {"mixed line ends", "; a\r\n; b\n; c\rtest_url = http://t/\r\n", "http://t/", {}},
        {"tabs around the value and the key", "\ttest_url\t=\thttp://t/\t\r\n", "http://t/", {}},
        {"a tab inside a URL", "; server\r\n\r\ntest_url = http://t\tx/\r\n", "", {"http://t\tx/", path, "test_url", "3"}},
        {"a tab inside, CR line ends", "; server\rdownload_address = http://a\tb/\r", "",
         {"http://a\tb/", path, "download_address", "2"}},
        {"a space inside", "\n\n\n\ntest_url = http://t x/", "", {"http://t x/", path, "test_url", "5"}},
        {"no host", "test_url = http://:86/", "", {"http://:86/", path, "test_url", "1"}},
    };
    for (const auto& c : cases) {
        const SettingsText text = ParseSettings(c.bytes);
        // The parser accepts a bad URL as a value; judging it is left to ResolveBaseUrls, which
        // knows whether the channel uses it.
        ASSERT_EQ(text.nBadSetting, 0u) << c.what << ": " << text.strBadSetting;
        ToolSettings file;
        file.strPath = path;
        file.urls = text.urls;
        // Without the lines the refusal could not end in a line number: four blank lines before
        // test_url make it "5".
        file.lines = text.lines;
        const BaseUrls urls = ResolveBaseUrls({}, file, real);
        EXPECT_EQ(urls.strTestUrl, c.test) << c.what;
        if (c.names.empty()) {
            EXPECT_TRUE(urls.refusals.empty()) << c.what << ": " << RefusalText(urls.refusals[0]);
        } else {
            // Has to stop the test here, since the first refusal is read next.
            ASSERT_FALSE(urls.refusals.empty()) << c.what;
            // The fault is shown at the tool directory, the field that decides which ferrowind.ini
            // is read.
            EXPECT_EQ(urls.refusals[0].field, PublishField::ToolDir) << c.what;
            EXPECT_EQ(urls.refusals[0].names, c.names) << c.what;
        }
    }
}

TEST(Settings, TheAddressIsWrittenKeepingEveryOtherLine)
{
    const std::string a = "http://new.example/";
    // An existing key is replaced where it stands, indent included, and keeps its own line end or
    // the lack of one. Otherwise the new line goes right under the section header, or at the end
    // of a file without one. An added line takes LF after an LF header; with no line end to
    // follow, or after a closing CR alone, it is CR LF.
    const struct {
        const char* what;
        std::string before;
        std::string after;
    } cases[] = {
        {"no file", "", "download_address = " + a + "\r\n"},
        {"replaced, CR LF kept", "; server\r\ndownload_address = http://old/\r\ntest_url = http://t/\r\n",
         "; server\r\ndownload_address = " + a + "\r\ntest_url = http://t/\r\n"},
        {"after the header, LF kept", "# mine\n[ferrowind]\ntest_url = http://t/\n",
         "# mine\n[ferrowind]\ndownload_address = " + a + "\ntest_url = http://t/\n"},
        {"added at the end of an unfinished line", "; only a comment", "; only a comment\r\ndownload_address = " + a + "\r\n"},
        {"an indented key, no final line end", "; x\n  DOWNLOAD_ADDRESS=http://old/", "; x\ndownload_address = " + a},
        {"a last line ending in CR alone", "test_url = http://t/\r", "test_url = http://t/\r\ndownload_address = " + a + "\r\n"},
        {"a header ending in CR alone", "[ferrowind]\r", "[ferrowind]\r\ndownload_address = " + a + "\r\n"},
        {"replaced, CR alone kept", "; s\rdownload_address = http://old/\rtest_url = http://t/\r",
         "; s\rdownload_address = " + a + "\rtest_url = http://t/\r"},
    };
    for (const auto& c : cases) {
        const std::string after = WithDownloadAddress(c.before, a);
        EXPECT_EQ(after, c.after) << c.what;
        // Read back through the parser, as text that looks right may still be lost: joined to ";
        // only a comment" without a line end, the address would be part of the comment.
        EXPECT_EQ(ParseSettings(after).urls.downloadAddress, a) << c.what;
        EXPECT_EQ(ParseSettings(after).urls.testUrl, ParseSettings(c.before).urls.testUrl) << c.what;
    }
}

TEST(Settings, SavingKeepsTheFilesEncodingAndLeavesAFileItCannotReadAlone)
{
    TempDir tmp;
    const std::string tool = tmp / "tool";
    MakeDirectories(tool);
    const std::string path = tool + "/ferrowind.ini";
    const auto utf16be = [](const std::string& text) {
        return EncodeTextFile(text, TextEncoding::Utf16BE);
    };
    WriteFile(path, utf16be("; 发布服务器\r\ndownload_address = http://old/\r\n"));
    // The result is a warning when the address could not be saved, and empty on success.
    const auto unsaved = SaveDownloadAddress(tool, "http://新.example/");
    // The message is evaluated only when the check fails, so the warning is dereferenced only when
    // there is one.
    ASSERT_FALSE(unsaved) << unsaved->names.at(1);
    // Comparing whole files in bytes shows that the encoding, the comment and the CR LF ends all
    // survived the rewrite.
    EXPECT_EQ(ReadFile(path), utf16be("; 发布服务器\r\ndownload_address = http://新.example/\r\n"));
    EXPECT_EQ(AddressFieldText(tool), "http://新.example/");
    EXPECT_EQ(Names(tool), std::vector<std::string>{"ferrowind.ini"}) << "no temporary file left";

    const std::string gbk = "; \xB7\xFE\xCE\xF1\r\ndownload_address = http://old/\r\n";
    WriteFile(path, gbk);
    // Not settings it can read: left alone, and the warning says that, in no system's words.
    const auto left = SaveDownloadAddress(tool, "http://new/");
    ASSERT_TRUE(left);
    EXPECT_EQ(left->kind, WarningKind::AddressFileNotSettings);
    EXPECT_EQ(left->names, std::vector<std::string>{tool + platform::kPathSeparator + "ferrowind.ini"});
    // Saving must not rewrite what it could not decode, or the user's comment would be damaged.
    EXPECT_EQ(ReadFile(path), gbk);
}

// A key given twice is named as such, with the line that gave it first; no key of the file is taken.
TEST(Settings, AKeyGivenTwiceIsNamedWithBothLines)
{
    const struct {
        const char* what;
        std::string bytes;
        std::size_t line, earlier;
        const char* key;
    } cases[] = {
        {"even empty", "download_address =\ndownload_address = http://d/", 2, 1, "download_address"},
        {"in another letter case, comments between", "[ferrowind]\nTest_Url = http://t/\n; x\n\nTEST_URL=http://u/\n", 5,
         2, "test_url"},
        {"the same value", "compression = fast\r\ncompression = fast\r\n", 2, 1, "compression"},
        {"after other keys", "product_url = http://p/\ntest_url = http://t/\nproduct_url = http://p/\n", 3, 1,
         "product_url"},
    };
    for (const auto& c : cases) {
        const SettingsText parsed = ParseSettings(c.bytes);
        // A repeated key is valid in itself, so it has its own fields and is not reported as a bad
        // setting.
        EXPECT_EQ(parsed.nBadSetting, 0u) << c.what << ": " << parsed.strBadSetting;
        EXPECT_EQ(parsed.nDuplicateLine, c.line) << c.what;
        EXPECT_EQ(parsed.nEarlierLine, c.earlier) << c.what;
        EXPECT_EQ(parsed.strDuplicateKey, c.key) << c.what;
        // Even a key given once is dropped: the last case has a single test_url, and it is not
        // taken either.
        EXPECT_FALSE(parsed.urls.downloadAddress || parsed.urls.testUrl || parsed.urls.productUrl) << c.what;
        EXPECT_FALSE(parsed.compression) << c.what;
    }
    // A bad line before the second key is what the file is refused for.
    const SettingsText bad = ParseSettings("test_url = http://t/\nhost = x\ntest_url = http://t/\n");
    EXPECT_EQ(bad.nBadSetting, 2u);
    EXPECT_EQ(bad.nDuplicateLine, 0u);

    Workspace w;
    WriteFile(w.tool + "/ferrowind.ini", "download_address = http://d/\r\ndownload_address = http://e/\r\n");
    // Reading from disk turns the parser's result into a refusal whose names run: file, repeated
    // line, key, first line.
    const ToolSettings read = ReadToolSettings(w.tool);
    ASSERT_TRUE(read.refusal);
    EXPECT_EQ(read.refusal->kind, RefusalKind::DuplicateSetting);
    EXPECT_EQ(read.refusal->names,
              (std::vector<std::string>{w.tool + platform::kPathSeparator + "ferrowind.ini", "2", "download_address", "1"}));
    // Which line the user meant is not ours to decide: the form's address is not saved into it.
    const auto warning = SaveDownloadAddress(w.tool, "http://f/");
    ASSERT_TRUE(warning);
    // The same warning as for a file that does not decode, since here too the file is left for the
    // user to mend.
    EXPECT_EQ(warning->kind, WarningKind::AddressFileNotSettings);
}

}  // namespace
