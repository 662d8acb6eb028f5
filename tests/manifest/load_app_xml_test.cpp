/*
 * Checks what LoadAppXml returns for given file contents. Each row of a table pairs the bytes of
 * app.xml with the CReleaseManifest expected from them, and one parameterised test writes those
 * bytes into a fresh TempDir, loads the file and compares the result. The helpers at the top build
 * one normal file, which some rows use unchanged and others cut short, re-encode or strip of its
 * mark. Two tests outside the table cover a path that names a directory and a list of 20000
 * entries. Bad input shows up only as a manifest with less in it.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "release_manifest.h"
#include "test_support.h"

namespace ferrowind {
namespace {

using namespace std::string_literals;
using test::CrlfLines;
using test::TempDir;

// The UTF-8 byte order mark. At the start of a file it decides the encoding: the row
// Utf8MarkWinsOverDeclaration declares GBK after the mark and still expects E4 B8 AD to be read as
// one UTF-8 character.
const std::string kBom = "\xEF\xBB\xBF";
const std::string kDeclaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";
// Expected values are UTF-8 whatever the encoding of the file, so this is spelled as three UTF-8
// bytes. Rows repeat it once per replacement, which makes the number part of the check: &#xD800;
// and &#99999999999; give one each, while &#x; has no digits, is no reference and stays as
// written.
const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The lines of a file as the writer writes it, between the declaration and the end.
const std::vector<std::string> kNormalBody = {
    "<Tidewater>",
    R"(<versioninfo minver="1.0.0" maxver="2.0.0">Demo</versioninfo>)",
    "<download_server>",
    "<url>http://update.example.com:86/test/</url>",
    "</download_server>",
    "<download_files>",
    R"(<zipfile createtime="2016-08-04 17:05:09" lastupdatetime="2016-08-04 17:05:09">a.zip</zipfile>)",
    R"(<zipfile createtime="2016-08-04 17:05:10" lastupdatetime="2016-08-04 17:05:10" updatemode="always">sys.zip</zipfile>)",
    "</download_files>",
    "<startup>",
    R"(<app wait="1">run.exe</app>)",
    "</startup>",
    "</Tidewater>",
};

// The mark and the declaration share the first line, because both count only at the very start of
// a file. The text is built anew on each call but is the same every time, so a row may search one
// copy and cut another, as in Normal().substr(0, Normal().find(...) + 3).
std::string Normal() {
    std::vector<std::string> lines = {kBom + kDeclaration};
    lines.insert(lines.end(), kNormalBody.begin(), kNormalBody.end());
    return CrlfLines(lines);
}

// Drops as many bytes as the prefix has without comparing them, so the prefix has to be what
// Normal() starts with. With kBom three bytes go and the text begins at the declaration.
std::string NormalWithout(std::string_view prefix) {
    const std::string normal = Normal();
    return normal.substr(prefix.size());
}

// The normal file with the declaration naming `encoding` and no mark.
std::string NormalDeclaring(const std::string& encoding) {
    // The two raw strings supply the quotes around the value, so UTF-16 gives encoding="UTF-16".
    // The text is still UTF-8 here; the rows pass it through test::Utf16 and put FF FE or FE FF in
    // front, so that bytes and declaration agree.
    std::vector<std::string> lines = {R"(<?xml version="1.0" encoding=")" + encoding + R"("?>)"};
    lines.insert(lines.end(), kNormalBody.begin(), kNormalBody.end());
    return CrlfLines(lines);
}

// The values are name, creation time, hash and update mode. An attribute the element lacks is
// expected as an empty string, here the hash and the mode. The lastupdatetime attribute leaves no
// trace: NormalWithLfLineEnds omits it and still expects these records.
const CZipFileInfo kZipA{"a.zip", "2016-08-04 17:05:09", "", ""};
const CZipFileInfo kZipSys{"sys.zip", "2016-08-04 17:05:10", "", "always"};
const CRunExeInfo kRun{"run.exe", "1"};

// What a complete read of Normal() gives. The lists keep document order, so kZipA has to stand
// before kZipSys. The truncated rows take over kNormal's URL list but repeat the version fields by
// hand, so a change to kNormalBody has to be carried over to them as well.
const CReleaseManifest kNormal{
    .m_arrUrl = {"http://update.example.com:86/test/"},
    .m_arrZipFile = {kZipA, kZipSys},
    .m_arrRunExe = {kRun},
    .m_strMinVer = "1.0.0",
    .m_strMaxVer = "2.0.0",
    .m_strProgramName = "Demo",
};

// A missing file and an empty one both give a default manifest, but they reach LoadAppXml in
// different ways, so bytes keeps "no file" apart from an empty string.
struct ReadCase {
    // Also becomes the last part of the gtest test name, so it has to be unique in the table and
    // use only letters, digits and underscores.
    const char* name;
    std::optional<std::string> bytes;  // nothing: the file does not exist
    // Holds values after XML processing. A minver written as a, tab, b, CR LF, c is expected as "a
    // b c", since white space in an attribute turns into spaces and CR LF counts as one line end;
    // element text keeps its line breaks as LF. Spaces at either end stay in both. A field that a
    // row does not name keeps its default, so {} stands for a manifest in which nothing was read.
    CReleaseManifest expected;
};

// gtest prints the parameter of a failing test. Without this operator it would dump the raw bytes
// of the object; the name is enough to find the row.
std::ostream& operator<<(std::ostream& os, const ReadCase& c) { return os << c.name; }

// The rows on structure expect one forward pass over the children of the root, whose own name does
// not matter: versioninfo, download_server, download_files, startup, each looked for after the
// last one found. With download_server ahead of versioninfo the URL is therefore lost while the
// later sections are read, and startup ahead of download_files loses its app. A section that is
// missing altogether moves nothing, so a file with only startup still gives its app. Where
// versioninfo, download_files or startup occurs twice, the first one counts.
const std::vector<ReadCase>& ReadCases() {
    // Built once, on the first call. The rows on encoding fix an order: a mark wins, then a
    // declaration near the start, and an unknown declared name means UTF-8. The first byte matters
    // too: D6 D0 in a file that starts with an angle bracket and declares nothing gives two
    // U+FFFD, while in a file that starts with white space it is read as GBK and gives E4 B8 AD. A
    // cut-off but valid beginning counts as one replacement, so E4 B8 before A gives one, whereas
    // ED A0 80 gives three.
    static const std::vector<ReadCase> cases = {
        {"Normal", Normal(), kNormal},
        {"NormalWithoutMark", NormalWithout(kBom), kNormal},
        {"NormalWithLfLineEnds",
         "<Tidewater>\n<versioninfo minver=\"1.0.0\" maxver=\"2.0.0\">Demo</versioninfo>\n"
         "<download_server>\n<url>http://update.example.com:86/test/</url>\n</download_server>\n"
         "<download_files>\n"
         "<zipfile createtime=\"2016-08-04 17:05:09\">a.zip</zipfile>\n"
         "<zipfile createtime=\"2016-08-04 17:05:10\" updatemode=\"always\">sys.zip</zipfile>\n"
         "</download_files>\n<startup>\n<app wait=\"1\">run.exe</app>\n</startup>\n</Tidewater>\n",
         kNormal},
        {"MissingFile", std::nullopt, {}},
        {"EmptyFile", "", {}},
        {"OnlyMark", kBom, {}},
        {"NoElement", kBom + kDeclaration + "\r\n<!-- nothing -->\r\n", {}},
        {"NotXml", "just some words", {}},
        {"RootOfAnotherName",
         "<Root><versioninfo minver=\"1.0.0\" maxver=\"2.0.0\">Demo</versioninfo>"
         "<download_server><url>http://update.example.com:86/test/</url></download_server>"
         "<download_files><zipfile createtime=\"2016-08-04 17:05:09\">a.zip</zipfile>"
         "<zipfile createtime=\"2016-08-04 17:05:10\" updatemode=\"always\">sys.zip</zipfile>"
         "</download_files><startup><app wait=\"1\">run.exe</app></startup></Root>",
         kNormal},
        {"SectionsOnlyInsideTheRoot",
         "<Tidewater/><versioninfo minver=\"1\">Demo</versioninfo>", {}},
        {"DownloadServerBeforeVersionInfo",
         "<Tidewater><download_server><url>u</url></download_server>"
         "<versioninfo minver=\"1\" maxver=\"2\">P</versioninfo>"
         "<download_files><zipfile createtime=\"t\">a.zip</zipfile></download_files>"
         "<startup><app wait=\"w\">x</app></startup></Tidewater>",
         {.m_arrZipFile = {{"a.zip", "t", "", ""}},
          .m_arrRunExe = {{"x", "w"}},
          .m_strMinVer = "1",
          .m_strMaxVer = "2",
          .m_strProgramName = "P"}},
        {"StartupBeforeDownloadFiles",
         "<Tidewater><versioninfo>P</versioninfo><download_server><url>u</url></download_server>"
         "<startup><app wait=\"w\">x</app></startup>"
         "<download_files><zipfile createtime=\"t\">a.zip</zipfile></download_files></Tidewater>",
         {.m_arrUrl = {"u"}, .m_arrZipFile = {{"a.zip", "t", "", ""}}, .m_strProgramName = "P"}},
        {"MissingSectionsDoNotStopLaterOnes",
         "<Tidewater><startup><app>x</app></startup></Tidewater>",
         {.m_arrRunExe = {{"x", ""}}}},
        {"OtherElementsIgnored",
         "<Tidewater><note>n</note><versioninfo minver=\"1\">P<extra>e</extra></versioninfo>"
         "<versioninfo minver=\"9\">second</versioninfo><download_server><x/><url>u</url>"
         "<x>y</x></download_server><url>outside</url><download_files><other/>"
         "<zipfile createtime=\"t\">a.zip</zipfile><other/></download_files>"
         "<download_files><zipfile>second.zip</zipfile></download_files>"
         "<startup><app wait=\"w\">x</app><zipfile>z</zipfile></startup>"
         "<startup><app>second</app></startup></Tidewater>",
         {.m_arrUrl = {"u"},
          .m_arrZipFile = {{"a.zip", "t", "", ""}},
          .m_arrRunExe = {{"x", "w"}},
          .m_strMinVer = "1",
          .m_strProgramName = "P"}},
        {"ElementNamesMatchCaseIncluded",
         "<Tidewater><VersionInfo minver=\"1\">P</VersionInfo><Download_Server><url>u</url>"
         "</Download_Server><download_server><URL>U</URL><url>u</url></download_server>"
         "<download_files><ZipFile>Z.zip</ZipFile></download_files>"
         "<STARTUP><app>x</app></STARTUP></Tidewater>",
         {.m_arrUrl = {"u"}}},
        {"AttributeNamesMatchCaseIncluded",
         "<Tidewater><versioninfo MinVer=\"1\" maxVer=\"2\" maxver=\"3\">P</versioninfo>"
         "<download_files><zipfile CreateTime=\"t\" HASH=\"h\" UpdateMode=\"always\">a.zip</zipfile>"
         "</download_files><startup><app Wait=\"1\">x</app></startup></Tidewater>",
         {.m_arrZipFile = {{"a.zip", "", "", ""}},
          .m_arrRunExe = {{"x", ""}},
          .m_strMaxVer = "3",
          .m_strProgramName = "P"}},
        {"ReferencesInTextAndAttributes",
         "<Tidewater><versioninfo minver=\"&amp;&lt;&gt;&quot;&apos;\" maxver=\"&#65;&#x42;&#x4e2D;\">"
         "&amp;&lt;&gt;&quot;&apos; &#97;&#x62;&#99;&#20013;&#x1F600;</versioninfo>"
         "<download_server><url>http://h/?a=1&amp;b=2</url></download_server>"
         "<download_files><zipfile createtime=\"&#50;&#x30;16\" hash=\"&quot;h&apos;\" "
         "updatemode='&apos;always&apos;'>R&amp;D.zip</zipfile></download_files>"
         "<startup><app wait=\"&lt;1&gt;\">&quot;C:\\a b\\run.exe&quot; &amp;</app></startup>"
         "</Tidewater>",
         {.m_arrUrl = {"http://h/?a=1&b=2"},
          .m_arrZipFile = {{"R&D.zip", "2016", "\"h'", "'always'"}},
          .m_arrRunExe = {{"\"C:\\a b\\run.exe\" &", "<1>"}},
          .m_strMinVer = "&<>\"'",
          .m_strMaxVer = "AB\xE4\xB8\xAD",
          .m_strProgramName = "&<>\"' abc\xE4\xB8\xAD\xF0\x9F\x98\x80"}},
        // A reference to NUL, a surrogate or beyond U+10FFFF (however many digits) is one U+FFFD,
        // so every value stays UTF-8 and nothing after it is lost.
        {"ReferencesToNoCharacterReplaced",
         "<T><versioninfo minver=\"&#xD800;|&#x110000;|&#0;x\" maxver=\"&#xFFFFFFFF;&#99999999999;\">"
         "a&#0;b&#xDFFF;&#x41F600;</versioninfo></T>",
         {.m_strMinVer = kReplacement + "|" + kReplacement + "|" + kReplacement + "x",
          .m_strMaxVer = kReplacement + kReplacement,
          .m_strProgramName = "a" + kReplacement + "b" + kReplacement + kReplacement}},
        {"IncompleteReferencesKeptAsWritten",
         "<T><versioninfo minver=\"&#x;&#;&#X41;&am&amp;\">&#12 &#x1F600</versioninfo></T>",
         {.m_strMinVer = "&#x;&#;&#X41;&am&", .m_strProgramName = "&#12 &#x1F600"}},
        {"UnknownNamedReferenceKeptAsWritten",
         "<Tidewater><versioninfo>a&nbsp;b</versioninfo></Tidewater>",
         {.m_strProgramName = "a&nbsp;b"}},
        {"WhitespaceTextKept",
         "<Tidewater><versioninfo minver=\" 1 \">   </versioninfo>"
         "<download_server><url> \t </url><url> u </url></download_server>"
         "<download_files><zipfile> a.zip </zipfile></download_files>"
         "<startup><app wait=\"\"> x </app></startup></Tidewater>",
         {.m_arrUrl = {" \t ", " u "},
          .m_arrZipFile = {{" a.zip ", "", "", ""}},
          .m_arrRunExe = {{" x ", ""}},
          .m_strMinVer = " 1 ",
          .m_strProgramName = "   "}},
        // XML 1.0 line-end and attribute-value normalisation, which every reader applies.
        {"LineEndsAndAttributeWhitespaceNormalised",
         "<Tidewater><versioninfo minver=\"a\tb\r\nc\">line1\r\nline2\rline3</versioninfo></Tidewater>",
         {.m_strMinVer = "a b c", .m_strProgramName = "line1\nline2\nline3"}},
        {"MixedContentJoinsOwnText",
         "<Tidewater><versioninfo>Pro<!-- note -->g<b>bold</b>ram<![CDATA[ <&> ]]><?pi x?>!"
         "</versioninfo></Tidewater>",
         {.m_strProgramName = "Program <&> !"}},
        {"ShortFormElements",
         "<Tidewater><versioninfo minver=\"1\" maxver=\"2\"/><download_server><url/></download_server>"
         "<download_files><zipfile createtime=\"t\" updatemode=\"never\"/></download_files>"
         "<startup><app wait=\"0\"/></startup></Tidewater>",
         {.m_arrUrl = {""},
          .m_arrZipFile = {{"", "t", "", "never"}},
          .m_arrRunExe = {{"", "0"}},
          .m_strMinVer = "1",
          .m_strMaxVer = "2"}},
        {"EmptyStartAndEndTags",
         "<Tidewater><versioninfo></versioninfo><download_files><zipfile></zipfile>"
         "</download_files></Tidewater>",
         {.m_arrZipFile = {{}}}},
        {"MissingAndPresentOptionalAttributes",
         "<Tidewater><download_files><zipfile>a.zip</zipfile>"
         "<zipfile createtime=\"t\" lastupdatetime=\"l\" hash=\"abc123\" updatemode=\"sometimes\">b.zip</zipfile>"
         "</download_files><startup><app>x</app><app wait=\"true\">y</app></startup></Tidewater>",
         {.m_arrZipFile = {{"a.zip", "", "", ""}, {"b.zip", "t", "abc123", "sometimes"}},
          .m_arrRunExe = {{"x", ""}, {"y", "true"}}}},
        {"DuplicateZipfilesKeptInOrder",
         "<Tidewater><download_files><zipfile createtime=\"2\">sys.zip</zipfile>"
         "<zipfile createtime=\"1\">a.zip</zipfile><zipfile createtime=\"3\">sys.zip</zipfile>"
         "</download_files></Tidewater>",
         {.m_arrZipFile = {{"sys.zip", "2", "", ""}, {"a.zip", "1", "", ""}, {"sys.zip", "3", "", ""}}}},
        {"SeveralUrls",
         "<Tidewater><download_server><url>http://a/</url>\r\n<url>http://b/</url><url/>"
         "<url>http://a/</url></download_server></Tidewater>",
         {.m_arrUrl = {"http://a/", "http://b/", "", "http://a/"}}},
        {"Utf16LittleEndianWithMark",
         "\xFF\xFE" + test::Utf16(NormalDeclaring("UTF-16"), false), kNormal},
        {"Utf16BigEndianWithMark",
         "\xFE\xFF" + test::Utf16(NormalDeclaring("UTF-16"), true), kNormal},
        {"Utf16LittleEndianWithoutDeclaration",
         "\xFF\xFE" + test::Utf16("<T><versioninfo>\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80"
                                  "</versioninfo></T>", false),
         {.m_strProgramName = "\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80"}},
        {"Utf8MarkWinsOverDeclaration",
         kBom + "<?xml version=\"1.0\" encoding=\"GBK\"?><T><versioninfo>\xE4\xB8\xAD</versioninfo></T>",
         {.m_strProgramName = "\xE4\xB8\xAD"}},
        {"GbkDeclaredWithoutMark",
         "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<Tidewater><versioninfo minver=\"\xD6\xD0\">"
         "\xD6\xD0\xCE\xC4</versioninfo><startup><app wait=\"1\">\xC6\xF4\xB6\xAF.exe</app>"
         "</startup></Tidewater>\r\n",
         {.m_arrRunExe = {{"\xE5\x90\xAF\xE5\x8A\xA8.exe", "1"}},
          .m_strMinVer = "\xE4\xB8\xAD",
          .m_strProgramName = "\xE4\xB8\xAD\xE6\x96\x87"}},
        {"DeclarationInSingleQuotesWithSpaces",
         "<?xml version='1.0'  encoding = 'ISO-8859-1' ?><T><versioninfo>caf\xE9</versioninfo></T>",
         {.m_strProgramName = "caf\xC3\xA9"}},
        {"UnknownDeclaredEncodingReadAsUtf8",
         "<?xml version=\"1.0\" encoding=\"x-no-such-encoding\"?><T><versioninfo>\xC3\xA9</versioninfo></T>",
         {.m_strProgramName = "\xC3\xA9"}},
        {"DeclaredNameOutsideXmlGrammarIgnored",
         "<?xml version=\"1.0\" encoding=\"GBK//IGNORE\"?><T><versioninfo>\xD6\xD0|\xC3\xA9"
         "</versioninfo></T>",
         {.m_strProgramName = kReplacement + kReplacement + "|\xC3\xA9"}},
        {"Utf16DeclaredInAByteFileReadAsUtf8",
         "<?xml version=\"1.0\" encoding=\"UTF-16\"?><T><versioninfo>\xC3\xA9</versioninfo></T>",
         {.m_strProgramName = "\xC3\xA9"}},
        {"DeclarationBeyondFirst1024BytesIgnored",
         std::string(1030, ' ') + "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
                                  "<T><versioninfo>\xC3\xA9</versioninfo></T>",
         {.m_strProgramName = "\xC3\xA9"}},
        {"CodePageWithoutDeclarationAndNoLeadingAngle",
         " \r\n<Tidewater><versioninfo minver=\"1\">\xD6\xD0\xCE\xC4</versioninfo></Tidewater>",
         {.m_strMinVer = "1", .m_strProgramName = "\xE4\xB8\xAD\xE6\x96\x87"}},
        {"Utf8WithoutDeclarationAndNoLeadingAngle",
         "\r\n<Tidewater><versioninfo>\xE4\xB8\xAD\xE6\x96\x87</versioninfo></Tidewater>",
         {.m_strProgramName = "\xE4\xB8\xAD\xE6\x96\x87"}},
        // Invalid sequences: every byte that cannot start a character becomes U+FFFD, the rest
        // of the file is converted as usual.
        {"InvalidUtf8AfterLeadingAngleReplaced",
         "<T><versioninfo>a\xD6\xD0z\xFF\xC3</versioninfo><download_server><url>u</url>"
         "</download_server></T>",
         {.m_arrUrl = {"u"},
          .m_strProgramName = "a" + kReplacement + kReplacement + "z" + kReplacement + kReplacement}},
        {"InvalidUtf8AfterMarkReplaced",
         kBom + "<T><versioninfo>\xED\xA0\x80|\xC0\xAF|\xF4\x90\x80\x80</versioninfo></T>",
         {.m_strProgramName = kReplacement + kReplacement + kReplacement + "|" + kReplacement +
                              kReplacement + "|" + kReplacement + kReplacement + kReplacement +
                              kReplacement}},
        {"IllFormedUtf8ReplacedByMaximalSubpart",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?><T><versioninfo>\xE4\xB8" "A\xF0\x9F\x98"
         "B\xE4\xB8\xAD</versioninfo><startup><app>\xE6\x96</app></startup></T>",
         {.m_arrRunExe = {{kReplacement, ""}},
          .m_strProgramName = kReplacement + "A" + kReplacement + "B\xE4\xB8\xAD"}},
        {"IllFormedUtf8AtTheEnd",
         kBom + "<T><versioninfo>x</versioninfo></T>\xE4\xB8", {.m_strProgramName = "x"}},
        {"InvalidGbkReplaced",
         "<?xml version=\"1.0\" encoding=\"GBK\"?><T><versioninfo>\xD6\xD0\x81<!---->"
         "\xCE\xC4\xFF</versioninfo><startup><app>x</app></startup></T>",
         {.m_arrRunExe = {{"x", ""}},
          .m_strProgramName = "\xE4\xB8\xAD" + kReplacement + "\xE6\x96\x87" + kReplacement}},
        {"Utf16LoneSurrogateReplaced",
         "\xFF\xFE" + test::Utf16("<T><versioninfo>a", false) + std::string("\x00\xD8", 2) +
             test::Utf16("b</versioninfo></T>", false),
         {.m_strProgramName = "a" + kReplacement + "b"}},
        {"Utf16OddLastByteIgnored",
         "\xFF\xFE" + test::Utf16(NormalDeclaring("UTF-16"), false) + "<", kNormal},
        {"TruncatedInsideText", Normal().substr(0, Normal().find(">sys.zip") + 3),
         {.m_arrUrl = kNormal.m_arrUrl,
          .m_arrZipFile = {kZipA, {"sy", "2016-08-04 17:05:10", "", "always"}},
          .m_strMinVer = "1.0.0",
          .m_strMaxVer = "2.0.0",
          .m_strProgramName = "Demo"}},
        {"TruncatedInsideStartTag", Normal().substr(0, Normal().find(" updatemode=\"always\"") + 5),
         {.m_arrUrl = kNormal.m_arrUrl,
          .m_arrZipFile = {kZipA, {"", "2016-08-04 17:05:10", "", ""}},
          .m_strMinVer = "1.0.0",
          .m_strMaxVer = "2.0.0",
          .m_strProgramName = "Demo"}},
        {"TruncatedBeforeStartup", Normal().substr(0, Normal().find("<startup>") + 4),
         {.m_arrUrl = kNormal.m_arrUrl,
          .m_arrZipFile = kNormal.m_arrZipFile,
          .m_strMinVer = "1.0.0",
          .m_strMaxVer = "2.0.0",
          .m_strProgramName = "Demo"}},
        // The unclosed value runs to the end, references and whitespace treated as in any value.
        {"DocumentEndsInsideAttributeValue",
         "<T><versioninfo minver=\"a&amp;b\r\nc&lt;d", {.m_strMinVer = "a&b c<d"}},
        {"MismatchedEndTagKeepsWhatCameBefore",
         "<Tidewater><versioninfo minver=\"1\">P</versioninfo><download_server><url>u</ur>"
         "</download_server><startup><app>x</app></startup></Tidewater>",
         {.m_arrUrl = {"u"}, .m_strMinVer = "1", .m_strProgramName = "P"}},
        {"EmbeddedNulEndsTheDocument",
         "<T><versioninfo>P</versioninfo><download_server><url>u\0v</url>"
         "</download_server><startup><app>x</app></startup></T>"s,
         {.m_arrUrl = {"u"}, .m_strProgramName = "P"}},
        {"DoctypeSkipped",
         "<?xml version=\"1.0\"?><!DOCTYPE Tidewater [<!ENTITY x \"y\">]><Tidewater>"
         "<versioninfo>&x;</versioninfo></Tidewater>",
         {.m_strProgramName = "&x;"}},
    };
    // The offsets in the truncated rows decide what survives. Cutting three bytes into ">sys.zip"
    // leaves the bracket and "sy", which is the name expected; cutting five bytes into the
    // updatemode attribute keeps createtime and leaves the mode empty. Some literals depend on
    // their exact form: "\xE4\xB8" "A" is split because the hex escape would take the A as another
    // digit, and texts holding a NUL need the s suffix or an explicit length, since a plain
    // literal turned into a string stops at the NUL.
    return cases;
}

// Holds no state: each row runs as a test with its own fixture and its own TempDir, so rows can
// run alone or in any order.
class LoadAppXmlCase : public testing::TestWithParam<ReadCase> {};

// Exact values are compared, not just their presence. In MixedContentJoinsOwnText the name has to
// come out as "Program <&> !": the pieces around the comment, the b element and the processing
// instruction are joined, the CDATA text is taken literally, and "bold" is left out because it
// belongs to the child.
TEST_P(LoadAppXmlCase, ReadsExpectedManifest) {
    const ReadCase& c = GetParam();
    TempDir dir;
    const std::string path = dir / "app.xml";
    // For a row without bytes the path stays without a file. Writing an empty string instead would
    // merely repeat the EmptyFile row.
    if (c.bytes) test::WriteBytes(path, *c.bytes);
    EXPECT_EQ(LoadAppXml(path), c.expected);
}

// The lambda replaces the running number that gtest would put at the end of each test name. The
// row for an empty file is then Table/LoadAppXmlCase.ReadsExpectedManifest/EmptyFile and can be
// picked with --gtest_filter.
INSTANTIATE_TEST_SUITE_P(Table, LoadAppXmlCase, testing::ValuesIn(ReadCases()),
                         [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

// A directory exists and on Linux can even be opened for reading, with only the read itself
// failing. The result has to be the same as for a missing file.
TEST(LoadAppXml, DirectoryGivesEmptyManifest) {
    TempDir dir;
    EXPECT_EQ(LoadAppXml(dir.path()), CReleaseManifest{});
}

// Text and expected records come from the same loop, so entry i stands at the same position in
// both: 0 gives f0.zip with t0, 19999 gives f19999.zip with t19999. An entry that is lost, doubled
// or moved makes the two lists differ.
TEST(LoadAppXml, LargeManifestKeepsEveryEntryInOrder) {
    // The root and download_files stay open here; their end tags follow after the loop. There is
    // no versioninfo, so the entries also have to be found without the section that normally comes
    // first.
    std::string text = kBom + kDeclaration + "\r\n<Tidewater>\r\n<download_files>\r\n";
    CReleaseManifest expected;
    for (int i = 0; i < 20000; ++i) {
        // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) about "literal" + a temporary.
        const std::string number = std::to_string(i);
        std::string name = "f";
        name += number;
        name += ".zip";
        std::string time = "t";
        time += number;
        text += "<zipfile createtime=\"";
        text += time;
        text += "\">";
        text += name;
        text += "</zipfile>\r\n";
        // Hash and mode are empty because the element written above carries createtime alone.
        expected.m_arrZipFile.push_back({name, time, "", ""});
    }
    text += "</download_files>\r\n</Tidewater>\r\n";
    TempDir dir;
    test::WriteBytes(dir / "app.xml", text);
    EXPECT_EQ(LoadAppXml(dir / "app.xml"), expected);
}

}  // namespace
}  // namespace ferrowind
