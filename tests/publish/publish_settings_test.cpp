/*
 * Checks how the settings in ferrowind.ini combine with what a form or the command line gives. Two
 * tests go the whole way through PublishFromForm and read the outcome from app.xml, the settings
 * file or the report. The two table tests stop at ApplySettings, which changes the inputs it is
 * given and returns refusals, so they publish nothing. Each case starts from its own Workspace,
 * and the settings file has to be written before the call that reads it. A bad value in the file
 * is refused even where an option was given.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "publish_fixture.h"
#include "publish_settings.h"

namespace {

using namespace publish_fixture;
using std::nullopt;

// The steps share one workspace and build on each other: the file must still hold the old address,
// byte for byte, until the last publish replaces it.
TEST(Settings, AFormSavesOnlyAnAddressOfItsOwnThatPublished)
{
    Workspace w;
    w.Source("a.exe", "program");
    const std::string path = w.tool + "/ferrowind.ini";
    const std::string file = "; uploads go here\r\ndownload_address = http://old.example/\r\ntest_url = http://qa.example/\r\n";
    WriteFile(path, file);
    const auto url = [&w](const char* dir) {
        const std::string xml = ReadFile(w.tool + dir + "/app.xml");
        const auto at = xml.find("<url>") + 5;
        return xml.substr(at, xml.find("</url>") - at);
    };

    // The file's own address, slash aside: the file decides, its test_url included, and stays.
    for (const char* field : {"", "http://old.example/", "http://old.example"}) {
        ASSERT_TRUE(PublishFromForm(w.Inputs(), field, w.previous).Succeeded()) << field;
        EXPECT_EQ(url("/test"), "http://qa.example/") << field;
        EXPECT_EQ(url("/product"), "http://old.example/product/") << field;
        EXPECT_EQ(ReadFile(path), file) << field;
    }

    // A refused publish saves nothing.
    PublishInputs refused = w.Inputs();
    // This folder is never created, which is enough to have the publish refused.
    refused.strTestDir = w.tool + "/nope";
    EXPECT_FALSE(PublishFromForm(refused, "http://new.example", w.previous).refusals.empty());
    EXPECT_EQ(ReadFile(path), file);

    const auto report = PublishFromForm(w.Inputs(), "http://new.example", w.previous);
    ASSERT_TRUE(report.Succeeded());
    EXPECT_TRUE(report.warnings.empty());
    // With an address of the form's own, the file's test_url no longer decides, and both addresses
    // are derived from the new one.
    EXPECT_EQ(url("/test"), "http://new.example/test/");
    EXPECT_EQ(url("/product"), "http://new.example/product/");
    // Only the value of download_address changes, and it gains a closing slash. The comment, the
    // test_url line and the CRLF line ends stay as they were.
    EXPECT_EQ(ReadFile(path),
              "; uploads go here\r\ndownload_address = http://new.example/\r\ntest_url = http://qa.example/\r\n");
}

// The command line's compression over the file's, standard when neither sets one; a value
// that names no mode is refused with the file and its line, like any other bad setting.
TEST(Settings, CompressionComesFromTheOptionThenTheFile)
{
    // Used in two columns: as the given value it means that no option was set, as the expected one
    // that the file is refused.
    const std::optional<Compression> none;
    const struct {
        const char* what;
        const char* file;  // nullptr: no ferrowind.ini
        std::optional<Compression> given;
        std::optional<Compression> expected;  // nothing: refused
        std::vector<std::string> names;        // the refusal's, after the path
    } cases[] = {
        {"no file", nullptr, none, Compression::Standard, {}},
        {"no key", "download_address = http://d/\n", none, Compression::Standard, {}},
        {"fast", "compression = fast\n", none, Compression::Fast, {}},
        {"any letter case", "[ferrowind]\nCompression = SMALLEST\n", none, Compression::Smallest, {}},
        {"standard said", "compression=standard", none, Compression::Standard, {}},
        {"an empty value sets nothing", "compression =\n", none, Compression::Standard, {}},
        {"the option wins", "compression = smallest\n", Compression::Fast, Compression::Fast, {}},
        {"the option's standard wins", "compression = fast\n", Compression::Standard, Compression::Standard, {}},
        {"no mode", "; modes\r\ncompression = quick\r\n", none, none, {"2", "quick"}},
        {"a level is no mode", "compression = 6", Compression::Fast, none, {"1", "6"}},
    };
    for (const auto& c : cases) {
        Workspace w;
        w.Source("a.exe", "program");
        const std::string path = w.tool + platform::kPathSeparator + "ferrowind.ini";
        if (c.file)
            WriteFile(path, c.file);
        PublishInputs in = w.Inputs();
        in.compression = c.given;
        // The same address is passed in each case, so that only the compression makes a
        // difference.
        const std::vector<Refusal> refusals = ApplySettings(in, {"http://d/", nullopt, nullopt});
        if (c.expected) {
            // The message is built only when the check fails, so refusals[0] is not read from an
            // empty list.
            EXPECT_TRUE(refusals.empty()) << c.what << ": " << RefusalText(refusals[0]);
            EXPECT_EQ(in.compression, c.expected) << c.what;
            continue;
        }
        ASSERT_EQ(refusals.size(), 1u) << c.what;
        EXPECT_EQ(refusals[0].kind, RefusalKind::BadCompression) << c.what;
        std::vector<std::string> names{path};
        names.insert(names.end(), c.names.begin(), c.names.end());
        EXPECT_EQ(refusals[0].names, names) << c.what;
    }
}

// A build server's consent to new times: yes or no only, and never taken away from an option.
TEST(Settings, RetimeIsConsentOnlyWhenTheFileSaysYes)
{
    const struct {
        const char* what;
        const char* file;  // nullptr: no ferrowind.ini
        bool given;
        bool expected;
        // Lines count from 1, which leaves 0 free to mean that no refusal is expected.
        std::size_t badLine;  // 0: not refused
    } cases[] = {
        {"no file", nullptr, false, false, 0},
        {"yes", "retime = yes\n", false, true, 0},
        {"any letter case", "[ferrowind]\r\nRETIME = Yes\r\n", false, true, 0},
        {"no", "retime = no\n", false, false, 0},
        {"an empty value sets nothing", "retime =\n", false, false, 0},
        {"the option stays", "retime = no\n", true, true, 0},
        {"a word of another kind", "; server\nretime = true\n", false, false, 2},
        {"a number", "retime = 1\n", true, true, 1},
    };
    for (const auto& c : cases) {
        Workspace w;
        w.Source("a.exe", "program");
        const std::string path = w.tool + platform::kPathSeparator + "ferrowind.ini";
        if (c.file)
            WriteFile(path, c.file);
        PublishInputs in = w.Inputs();
        in.retime = c.given;
        const std::vector<Refusal> refusals = ApplySettings(in, {"http://d/", nullopt, nullopt});
        // Checked before the refusal, because a refused file must not alter the consent either:
        // "retime = true" leaves it false, and "retime = 1" leaves the option's true.
        EXPECT_EQ(in.retime, c.expected) << c.what;
        if (c.badLine == 0) {
            EXPECT_TRUE(refusals.empty()) << c.what << ": " << RefusalText(refusals[0]);
            continue;
        }
        ASSERT_EQ(refusals.size(), 1u) << c.what;
        EXPECT_EQ(refusals[0].kind, RefusalKind::BadSetting) << c.what;
        EXPECT_EQ(refusals[0].names.at(1), std::to_string(c.badLine)) << c.what;
    }
    // A repeated key is reported at its second line, even though both lines say the same.
    EXPECT_EQ(ParseSettings("retime = yes\nretime = yes\n").nDuplicateLine, 2u);
}

// The dialog's publish takes the file's mode and says which it was.
TEST(Settings, AFormPublishesWithTheFilesCompression)
{
    Workspace w;
    // Noise that hardly shrinks is followed by a long run of one letter that shrinks well, so the
    // archive read back below holds both kinds of data.
    w.Source("a.exe", Noise(5000, 1) + std::string(100000, 'a'));
    WriteFile(w.tool + "/ferrowind.ini", "download_address = http://d/\ncompression = smallest\n");
    // The empty address field leaves the address to the file.
    const PublishReport report = PublishFromForm(w.Inputs(), "", w.previous);
    ASSERT_TRUE(report.Succeeded());
    EXPECT_EQ(report.compression, Compression::Smallest);
    ExpectReadableByPython(w.tool + "/test");
}

}  // namespace
