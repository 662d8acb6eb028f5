/*
 * Checks how app.xml is built, saved and read again. AppXmlText makes the bytes, WriteAppXml puts
 * them into a directory, and SaveFileAtomically does the replacing of a file. One table of inputs
 * and expected lines feeds the parameterised tests, which compare bytes, repeat the call, load the
 * file with LoadAppXml and pass it to xmllint. ReadBack works out from the same inputs what the
 * loader should return, so writer and reader are held to one table. The remaining tests cover a
 * large inventory, path joining and failed saves.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_xml_writer.h"
#include "release_manifest.h"
#include "host_tool.h"
#include "test_support.h"

namespace ferrowind {
namespace {

using test::CrlfLines;
using test::SameBytes;
using test::TempDir;

// The text starts with the UTF-8 byte order mark, so the XML declaration begins at the fourth
// byte.
const std::string kHead = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
const std::string kTime = "2016-08-04 17:05:09";

// The title is passed separately and not derived from the name, so a row can pair them freely, as
// with ".sys" and an empty title. The path and the size of 0 appear nowhere in the expected XML.
CLocalFileInfo File(const std::string& name, const std::string& title,
                    const std::string& time = kTime) {
    return CLocalFileInfo{name, time, "/src/" + name, title, 0};
}

// One row holds the inputs and the complete output. In startup, the first string becomes the text
// of the app element and the second its wait attribute.
struct WriteCase {
    // Becomes part of the GoogleTest name, so it has to be unique and made of letters, digits or
    // underscores.
    const char* name;
    ManifestFields fields;
    std::string baseUrl;
    std::vector<CLocalFileInfo> inventory;
    std::vector<CRunExeInfo> startup;
    std::vector<std::string> expectedLines;  // each written with CR LF after it
};

// GoogleTest prints parameters through this operator; without it a failure would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& os, const WriteCase& c) { return os << c.name; }

// The order is program name, lowest version, highest version, as the expected versioninfo lines
// show.
const ManifestFields kFields{"Demo", "1.0.0", "2.0.0"};
const std::string kUrl = "http://update.example.com:86/test/";

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const std::vector<WriteCase>& WriteCases() {
    // An element without text closes itself, but empty attributes are still written. In text, the
    // ampersand and angle brackets are escaped; in attributes, both kinds of quote are too. Input
    // that already looks escaped is escaped again, so &lt; turns into &amp;lt;. Each file gives
    // one zipfile named after its title, even when titles repeat, with its last-write time in both
    // time attributes.
    static const std::vector<WriteCase> cases = {
        {"ThreeFilesTwoStartupPrograms", kFields, kUrl,
         {File("a.exe", "a"), File("sys.dll", "sys"), File("User.dat", "User")},
         {{"run.exe", "1"}, {"helper.exe", "0"}},
         {kHead,
          "<Tidewater>",
          R"(<versioninfo minver="1.0.0" maxver="2.0.0">Demo</versioninfo>)",
          "<download_server>",
          "<url>http://update.example.com:86/test/</url>",
          "</download_server>",
          "<download_files>",
          R"(<zipfile createtime="2016-08-04 17:05:09" lastupdatetime="2016-08-04 17:05:09">a.zip</zipfile>)",
          R"(<zipfile createtime="2016-08-04 17:05:09" lastupdatetime="2016-08-04 17:05:09" updatemode="always">sys.zip</zipfile>)",
          R"(<zipfile createtime="2016-08-04 17:05:09" lastupdatetime="2016-08-04 17:05:09" updatemode="never">User.zip</zipfile>)",
          "</download_files>",
          "<startup>",
          R"(<app wait="1">run.exe</app>)",
          R"(<app wait="0">helper.exe</app>)",
          "</startup>",
          "</Tidewater>"}},
        {"EverythingEmpty", {}, "", {}, {},
         {kHead,
          "<Tidewater>",
          R"(<versioninfo minver="" maxver=""/>)",
          "<download_server>",
          "<url/>",
          "</download_server>",
          "<download_files/>",
          "<startup/>",
          "</Tidewater>"}},
        {"EmptyProgramName", {"", "1", "2"}, kUrl, {File("a.exe", "a")}, {{"run.exe", "1"}},
         {kHead,
          "<Tidewater>",
          R"(<versioninfo minver="1" maxver="2"/>)",
          "<download_server>",
          "<url>http://update.example.com:86/test/</url>",
          "</download_server>",
          "<download_files>",
          R"(<zipfile createtime="2016-08-04 17:05:09" lastupdatetime="2016-08-04 17:05:09">a.zip</zipfile>)",
          "</download_files>",
          "<startup>",
          R"(<app wait="1">run.exe</app>)",
          "</startup>",
          "</Tidewater>"}},
        {"EmptyVersions", {"P", "", ""}, kUrl, {}, {},
         {kHead,
          "<Tidewater>",
          R"(<versioninfo minver="" maxver="">P</versioninfo>)",
          "<download_server>",
          "<url>http://update.example.com:86/test/</url>",
          "</download_server>",
          "<download_files/>",
          "<startup/>",
          "</Tidewater>"}},
        {"NoFiles", kFields, kUrl, {}, {{"run.exe", "1"}},
         {kHead,
          "<Tidewater>",
          R"(<versioninfo minver="1.0.0" maxver="2.0.0">Demo</versioninfo>)",
          "<download_server>",
          "<url>http://update.example.com:86/test/</url>",
          "</download_server>",
          "<download_files/>",
          "<startup>",
          R"(<app wait="1">run.exe</app>)",
          "</startup>",
          "</Tidewater>"}},
        {"NoStartupPrograms", kFields, kUrl, {File("a.exe", "a")}, {},
         {kHead,
          "<Tidewater>",
          R"(<versioninfo minver="1.0.0" maxver="2.0.0">Demo</versioninfo>)",
          "<download_server>",
          "<url>http://update.example.com:86/test/</url>",
          "</download_server>",
          "<download_files>",
          R"(<zipfile createtime="2016-08-04 17:05:09" lastupdatetime="2016-08-04 17:05:09">a.zip</zipfile>)",
          "</download_files>",
          "<startup/>",
          "</Tidewater>"}},
        {"EmptyUrl", kFields, "", {}, {},
         {kHead,
          "<Tidewater>",
          R"(<versioninfo minver="1.0.0" maxver="2.0.0">Demo</versioninfo>)",
          "<download_server>",
          "<url/>",
          "</download_server>",
          "<download_files/>",
          "<startup/>",
          "</Tidewater>"}},
        {"StartupEntriesWithEmptyParts", kFields, kUrl, {}, {{"", "1"}, {"run.exe", ""}, {"", ""}},
         {kHead,
          "<Tidewater>",
          R"(<versioninfo minver="1.0.0" maxver="2.0.0">Demo</versioninfo>)",
          "<download_server>",
          "<url>http://update.example.com:86/test/</url>",
          "</download_server>",
          "<download_files/>",
          "<startup>",
          R"(<app wait="1"/>)",
          R"(<app wait="">run.exe</app>)",
          R"(<app wait=""/>)",
          "</startup>",
          "</Tidewater>"}},
        {"EscapingInTextAndAttributes",
         {"A&B <C> \"q\" 'a' &amp; &#65;", "1\"2'3<4>5&6", "&lt;"},
         "http://h/?a=1&b=<2>\"'",
         {File("R&D <x>.dll", "R&D <x>", "t\"'<>&")},
         {{"\"C:\\Program Files\\run.exe\" & 'x' <y>", "a\"b'c&d<e>f"}},
         {kHead,
          "<Tidewater>",
          R"(<versioninfo minver="1&quot;2&apos;3&lt;4&gt;5&amp;6" maxver="&amp;lt;">A&amp;B &lt;C&gt; "q" 'a' &amp;amp; &amp;#65;</versioninfo>)",
          "<download_server>",
          R"(<url>http://h/?a=1&amp;b=&lt;2&gt;"'</url>)",
          "</download_server>",
          "<download_files>",
          R"(<zipfile createtime="t&quot;&apos;&lt;&gt;&amp;" lastupdatetime="t&quot;&apos;&lt;&gt;&amp;">R&amp;D &lt;x&gt;.zip</zipfile>)",
          "</download_files>",
          "<startup>",
          R"(<app wait="a&quot;b&apos;c&amp;d&lt;e&gt;f">"C:\Program Files\run.exe" &amp; 'x' &lt;y&gt;</app>)",
          "</startup>",
          "</Tidewater>"}},
        {"UpdateModeByWholeTitleIgnoringCase", kFields, kUrl,
         {File("sys.dll", "sys"), File("SYS.DLL", "SYS"), File("Sys", "Sys"),
          File("user.dat", "user"), File("USER.ini", "USER"), File("uSeR", "uSeR"),
          File("System.dll", "System"), File("system.dll", "system"), File("sys2.dll", "sys2"),
          File("sys.user.dll", "sys.user"), File(" sys.dll", " sys"), File("users.dat", "users"),
          File(".sys", ""), File("a.sys", "a")},
         {},
         {kHead,
          "<Tidewater>",
          R"(<versioninfo minver="1.0.0" maxver="2.0.0">Demo</versioninfo>)",
          "<download_server>",
          "<url>http://update.example.com:86/test/</url>",
          "</download_server>",
          "<download_files>",
          R"(<zipfile createtime="2016-08-04 17:05:09" lastupdatetime="2016-08-04 17:05:09" updatemode="always">sys.zip</zipfile>)",
          R"(<zipfile createtime="2016-08-04 17:05:09" lastupdatetime="2016-08-04 17:05:09" updatemode="always">SYS.zip</zipfile>)",
          R"(<zipfile createtime="2016-08-04 17:05:09" lastupdatetime="2016-08-04 17:05:09" updatemode="always">Sys.zip</zipfile>)",
          R"(<zipfile createtime="2016-08-04 17:05:09" lastupdatetime="2016-08-04 17:05:09" updatemode="never">user.zip</zipfile>)",
          R"(<zipfile createtime="2016-08-04 17:05:09" lastupdatetime="2016-08-04 17:05:09" updatemode="never">USER.zip</zipfile>)",
          R"(<zipfile createtime="2016-08-04 17:05:09" lastupdatetime="2016-08-04 17:05:09" updatemode="never">uSeR.zip</zipfile>)",
          R"(<zipfile createtime="2016-08-04 17:05:09" lastupdatetime="2016-08-04 17:05:09">System.zip</zipfile>)",
          R"(<zipfile createtime="2016-08-04 17:05:09" lastupdatetime="2016-08-04 17:05:09">system.zip</zipfile>)",
          R"(<zipfile createtime="2016-08-04 17:05:09" lastupdatetime="2016-08-04 17:05:09">sys2.zip</zipfile>)",
          R"(<zipfile createtime="2016-08-04 17:05:09" lastupdatetime="2016-08-04 17:05:09">sys.user.zip</zipfile>)",
          R"(<zipfile createtime="2016-08-04 17:05:09" lastupdatetime="2016-08-04 17:05:09"> sys.zip</zipfile>)",
          R"(<zipfile createtime="2016-08-04 17:05:09" lastupdatetime="2016-08-04 17:05:09">users.zip</zipfile>)",
          R"(<zipfile createtime="2016-08-04 17:05:09" lastupdatetime="2016-08-04 17:05:09">.zip</zipfile>)",
          R"(<zipfile createtime="2016-08-04 17:05:09" lastupdatetime="2016-08-04 17:05:09">a.zip</zipfile>)",
          "</download_files>",
          "<startup/>",
          "</Tidewater>"}},
        {"DuplicateTitles", kFields, kUrl,
         {File("sys.dll", "sys", "2016-08-04 17:05:09"), File("sys.ini", "sys", "2017-01-02 03:04:05"),
          File("a.exe", "a", "Invalid DateTime"), File("a.dll", "a")},
         {},
         {kHead,
          "<Tidewater>",
          R"(<versioninfo minver="1.0.0" maxver="2.0.0">Demo</versioninfo>)",
          "<download_server>",
          "<url>http://update.example.com:86/test/</url>",
          "</download_server>",
          "<download_files>",
          R"(<zipfile createtime="2016-08-04 17:05:09" lastupdatetime="2016-08-04 17:05:09" updatemode="always">sys.zip</zipfile>)",
          R"(<zipfile createtime="2017-01-02 03:04:05" lastupdatetime="2017-01-02 03:04:05" updatemode="always">sys.zip</zipfile>)",
          R"(<zipfile createtime="Invalid DateTime" lastupdatetime="Invalid DateTime">a.zip</zipfile>)",
          R"(<zipfile createtime="2016-08-04 17:05:09" lastupdatetime="2016-08-04 17:05:09">a.zip</zipfile>)",
          "</download_files>",
          "<startup/>",
          "</Tidewater>"}},
        {"NonAsciiText",
         {"\xE5\x8F\x91\xE5\xB8\x83\xE5\xB7\xA5\xE5\x85\xB7", "v\xC3\xA9", "\xF0\x9F\x98\x80"},
         "http://h/\xE4\xB8\xAD/",
         {File("\xE4\xB8\xAD\xE6\x96\x87.dll", "\xE4\xB8\xAD\xE6\x96\x87")},
         {{"\xE5\x90\xAF\xE5\x8A\xA8.exe", "\xE6\x98\xAF"}},
         {kHead,
          "<Tidewater>",
          "<versioninfo minver=\"v\xC3\xA9\" maxver=\"\xF0\x9F\x98\x80\">"
          "\xE5\x8F\x91\xE5\xB8\x83\xE5\xB7\xA5\xE5\x85\xB7</versioninfo>",
          "<download_server>",
          "<url>http://h/\xE4\xB8\xAD/</url>",
          "</download_server>",
          "<download_files>",
          "<zipfile createtime=\"2016-08-04 17:05:09\" lastupdatetime=\"2016-08-04 17:05:09\">"
          "\xE4\xB8\xAD\xE6\x96\x87.zip</zipfile>",
          "</download_files>",
          "<startup>",
          "<app wait=\"\xE6\x98\xAF\">\xE5\x90\xAF\xE5\x8A\xA8.exe</app>",
          "</startup>",
          "</Tidewater>"}},
        {"WhitespaceKept", {"   ", " 1 ", "2 "}, " u ", {File(" a .dll", " a ")}, {{" x ", " "}},
         {kHead,
          "<Tidewater>",
          R"(<versioninfo minver=" 1 " maxver="2 ">   </versioninfo>)",
          "<download_server>",
          "<url> u </url>",
          "</download_server>",
          "<download_files>",
          R"(<zipfile createtime="2016-08-04 17:05:09" lastupdatetime="2016-08-04 17:05:09"> a .zip</zipfile>)",
          "</download_files>",
          "<startup>",
          R"(<app wait=" "> x </app>)",
          "</startup>",
          "</Tidewater>"}},
    };
    return cases;
}

// What LoadAppXml gives back for a file written from `c`.
CReleaseManifest ReadBack(const WriteCase& c) {
    CReleaseManifest m;
    // There is one entry even when the base URL is empty, because the url element is written in
    // that case as well.
    m.m_arrUrl = {c.baseUrl};
    for (const CLocalFileInfo& file : c.inventory) {
        std::string mode;
        std::string folded;
        // Only A to Z are folded, so the bytes of UTF-8 characters pass through unchanged and the
        // locale has no influence.
        for (const char ch : file.m_strFileTitle) {
            folded += ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
        }
        // The whole title has to match: "SYS" folds to "sys" and gets "always", while "sys2", "
        // sys" and "sys.user" get no mode.
        if (folded == "sys") mode = "always";
        if (folded == "user") mode = "never";
        // The zip name comes from the title, so "sys.dll" and "sys.ini" both give "sys.zip". They
        // stay two entries, in inventory order.
        m.m_arrZipFile.push_back({file.m_strFileTitle + ".zip", file.m_strLastWriteTime, "", mode});
    }
    // Startup entries come back unchanged, including those with an empty program or wait value.
    m.m_arrRunExe = c.startup;
    m.m_strMinVer = c.fields.strMinVer;
    m.m_strMaxVer = c.fields.strMaxVer;
    m.m_strProgramName = c.fields.strProgramName;
    return m;
}


class AppXmlWriterCase : public testing::TestWithParam<WriteCase> {};

TEST_P(AppXmlWriterCase, TextIsExactBytes) {
    const WriteCase& c = GetParam();
    // Comparing bytes also catches changes that an XML parser would overlook, such as line ends,
    // attribute order or the way a character is escaped.
    EXPECT_TRUE(SameBytes(CrlfLines(c.expectedLines),
                          AppXmlText(c.fields, c.baseUrl, c.inventory, c.startup)));
}

// Two calls in a row must agree, so the text may not depend on the clock or on anything left over
// from an earlier call.
TEST_P(AppXmlWriterCase, SameInputsGiveSameBytes) {
    const WriteCase& c = GetParam();
    EXPECT_EQ(AppXmlText(c.fields, c.baseUrl, c.inventory, c.startup),
              AppXmlText(c.fields, c.baseUrl, c.inventory, c.startup));
}

TEST_P(AppXmlWriterCase, WrittenFileIsTheTextAndReadsBack) {
    const WriteCase& c = GetParam();
    TempDir dir;
    // The directory and the base URL come first here, while AppXmlText takes the fields before the
    // URL. Both leading arguments are strings, so swapping them would still compile.
    const SaveResult result = WriteAppXml(dir.path(), c.baseUrl, c.fields, c.inventory, c.startup);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_TRUE(result.message.empty());
    // The directory holds nothing but the result, which shows that no temporary file stays behind
    // after a successful save.
    EXPECT_EQ(test::Names(dir.path()), std::vector<std::string>{"app.xml"});
    EXPECT_TRUE(SameBytes(CrlfLines(c.expectedLines), test::ReadBytes(dir / "app.xml")));
    // Loading undoes the escaping, so the manifest is compared with the raw inputs and not with
    // the escaped text.
    EXPECT_EQ(LoadAppXml(dir / "app.xml"), ReadBack(c));
}

TEST_P(AppXmlWriterCase, WrittenFileIsWellFormedForXmllint) {
    // An empty result means that no command could be run at all, and the test is skipped. If
    // commands do run but xmllint is not found, "command -v" returns a non-zero status and the
    // test fails.
    const auto found = test::RunHostTool("command -v xmllint");
    if (!found) GTEST_SKIP() << "no host programs can be run from here";
    ASSERT_EQ(found->status, 0) << "xmllint is missing (Debian package libxml2-utils)";
    const WriteCase& c = GetParam();
    TempDir dir;
    ASSERT_TRUE(WriteAppXml(dir.path(), c.baseUrl, c.fields, c.inventory, c.startup).ok);
    // The path goes through a shell, so it is quoted to remain a single argument.
    const auto lint = test::RunHostTool("xmllint --noout " + test::ShellQuoted(dir / "app.xml"));
    EXPECT_EQ(lint->status, 0) << lint->output;
}

// The generator uses the row's name in place of an index, so a failing test can be traced to its
// row directly.
INSTANTIATE_TEST_SUITE_P(Table, AppXmlWriterCase, testing::ValuesIn(WriteCases()),
                         [](const testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

TEST(AppXmlText, TwentyThousandFilesAllWrittenInOrder) {
    std::vector<CLocalFileInfo> inventory;
    for (int i = 0; i < 20000; ++i) {
        // Every thousandth title is "sys", which gives 20 entries with the same zip name, at
        // positions 0, 1000 and so on up to 19000.
        const std::string title = i % 1000 == 0 ? "sys" : "file" + std::to_string(i);
        inventory.push_back(File(title + ".dll", title));
    }
    const std::string text = AppXmlText(kFields, kUrl, inventory, {{"run.exe", "1"}});
    std::size_t lines = 0;
    for (const char c : text) lines += c == '\n';
    // The 12 other lines are the declaration, the opening and closing lines of the root,
    // download_server, download_files and startup, and one line each for versioninfo, url and app.
    EXPECT_EQ(lines, 20000u + 12u);
    // The lambda limits the life of the directory to saving and loading. It uses EXPECT_TRUE
    // because ASSERT_TRUE does a plain return, which does not compile in a function that returns a
    // value.
    const CReleaseManifest m = [&] {
        TempDir dir;
        EXPECT_TRUE(SaveFileAtomically(dir / "app.xml", text).ok);
        return LoadAppXml(dir / "app.xml");
    }();
    // The size has to be right before the fixed indexes below are used.
    ASSERT_EQ(m.m_arrZipFile.size(), 20000u);
    EXPECT_EQ(m.m_arrZipFile[19999].m_strName, "file19999.zip");
    // Position 1000 holds a "sys" title, so finding its mode there shows that the order was kept.
    EXPECT_EQ(m.m_arrZipFile[1000].m_strUpdateMode, "always");
}

TEST(WriteAppXml, JoinsDirectoryAndNameByPlainConcatenation) {
    TempDir dir;
    // The path gets a second slash, which the file system treats as one, so the file still ends up
    // directly in the directory.
    ASSERT_TRUE(WriteAppXml(dir.path() + "/", kUrl, kFields, {}, {}).ok);  // "dir//app.xml"
    EXPECT_EQ(test::Names(dir.path()), std::vector<std::string>{"app.xml"});
    EXPECT_EQ(LoadAppXml(dir / "app.xml").m_strProgramName, "Demo");
}

// A missing directory is an error and is not created. The message has to name the full target path
// and also carry the system's own text for a path that is not found.
TEST(WriteAppXml, ReportsAMissingDirectory) {
    TempDir dir;
    const std::string missing = dir / "missing";
    const SaveResult result = WriteAppXml(missing, kUrl, kFields, {}, {});
    EXPECT_FALSE(result.ok);
    // The conversion to bool has to agree with ok, since callers may test either.
    EXPECT_FALSE(static_cast<bool>(result));
    EXPECT_NE(result.message.find(missing + "/app.xml"), std::string::npos) << result.message;
    EXPECT_NE(result.message.find(test::NotFoundText(missing + "/app.xml")), std::string::npos) << result.message;
    EXPECT_TRUE(test::Names(dir.path()).empty());
}

TEST(SaveFileAtomically, CreatesTheFile) {
    TempDir dir;
    const std::string path = dir / "app.xml";
    const SaveResult result = SaveFileAtomically(path, "content\r\n");
    ASSERT_TRUE(result.ok) << result.message;
    // CR LF comes back as the same two bytes, so the save does no line end translation.
    EXPECT_EQ(test::ReadBytes(path), "content\r\n");
    EXPECT_EQ(test::Names(dir.path()), std::vector<std::string>{"app.xml"});
}

TEST(SaveFileAtomically, ReplacesAnExistingLongerFile) {
    TempDir dir;
    const std::string path = dir / "app.xml";
    // The old file has 10000 bytes and the new text 5, so anything left from the old content would
    // show up in the comparison.
    test::WriteBytes(path, std::string(10000, 'x'));
    ASSERT_TRUE(SaveFileAtomically(path, "short").ok);
    EXPECT_EQ(test::ReadBytes(path), "short");
    EXPECT_EQ(test::Names(dir.path()), std::vector<std::string>{"app.xml"});
}

// An empty text is a valid content and gives an empty file, not an error.
TEST(SaveFileAtomically, WritesAnEmptyText) {
    TempDir dir;
    ASSERT_TRUE(SaveFileAtomically(dir / "app.xml", "").ok);
    EXPECT_EQ(test::ReadBytes(dir / "app.xml"), "");
}

TEST(SaveFileAtomically, FailsWhenTheParentIsARegularFile) {
    TempDir dir;
    test::WriteBytes(dir / "file", "x");
    // "file" is a regular file, so no path below it can be opened.
    const std::string path = dir / "file/app.xml";
    const SaveResult result = SaveFileAtomically(path, "content");
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find(path), std::string::npos) << result.message;
    platform::SysError system;
    // Opening the same path for reading provokes the same system error. Its message serves as the
    // expected text, so the test needs no wording of its own for each platform.
    EXPECT_FALSE(platform::File::OpenRead(path, &system));
    EXPECT_NE(result.message.find(system.message), std::string::npos) << result.message;
    EXPECT_EQ(test::Names(dir.path()), std::vector<std::string>{"file"});
    // The file that stood in the way must keep its content after the failed save.
    EXPECT_EQ(test::ReadBytes(dir / "file"), "x");
}

TEST(SaveFileAtomically, FailedRenameRemovesTheTemporaryFile) {
    TempDir dir;
    // The target name is taken by a directory, so the new text can be written next to it and the
    // failure comes only at the rename.
    test::MakeDirectories(dir / "app.xml");
    test::WriteBytes(dir / "app.xml/inside", "x");  // a non-empty directory cannot be replaced
    const SaveResult result = SaveFileAtomically(dir / "app.xml", "content");
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find(dir / "app.xml"), std::string::npos) << result.message;
    // The one name left is the directory itself, so the temporary file was removed after the
    // failed rename.
    EXPECT_EQ(test::Names(dir.path()), std::vector<std::string>{"app.xml"});
}

}  // namespace
}  // namespace ferrowind
