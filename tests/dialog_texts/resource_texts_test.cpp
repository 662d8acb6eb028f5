// The Windows dialog's resource script carries the form's fixed texts itself; they must be
// the table's, word for word, so the two dialogs cannot drift apart.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "dialog_texts.h"

using namespace ferrowind;

namespace {

// Every text of the dialogs and the string table, keyed "DIALOG CAPTION",
// "DIALOG ID x,y" for a control, "STRINGTABLE ID" for a string.
std::map<std::string, std::string> ResourceTexts(const std::string& path)
{
    static const std::regex dialog(R"(^(\w+)\s+DIALOGEX\b)");
    static const std::regex caption(R"(^CAPTION\s+"([^"]*)\")");
    // KIND "text", ID, x, y, ... or CONTROL "text", ID, "class", style, x, y, ...
    static const std::regex control(
        R"re(^\s*\w+\s+"([^"]*)"\s*,\s*(\w+)\s*,\s*(?:"[^"]*"\s*,[^,]*,\s*)?(\d+)\s*,\s*(\d+)\s*,)re");
    static const std::regex string(R"re(^\s*(\w+)\s+"([^"]*)")re");
    std::map<std::string, std::string> texts;
    std::ifstream in(path);
    std::string line, block;
    bool inBody = false;
    std::smatch m;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (std::regex_search(line, m, dialog)) {
            block = m[1];
        } else if (line.rfind("STRINGTABLE", 0) == 0) {
            block = "STRINGTABLE";
        } else if (line == "BEGIN") {
            inBody = !block.empty();
        } else if (line == "END") {
            inBody = false;
            block.clear();
        } else if (!block.empty() && !inBody && std::regex_search(line, m, caption)) {
            texts[block + " CAPTION"] = m[1];
        } else if (inBody && block == "STRINGTABLE" && std::regex_search(line, m, string)) {
            texts[block + " " + m[1].str()] = m[2];
        } else if (inBody && std::regex_search(line, m, control) && m[1].length() > 0) {
            texts[block + " " + m[2].str() + " " + m[3].str() + "," + m[4].str()] = m[1];
        }
    }
    return texts;
}

TEST(ResourceTexts, TheWindowsTemplateSaysWhatTheTableSays)
{
    const std::map<std::string, DialogTextId> expected = {
        {"IDD_FERROWIND_DIALOG CAPTION", DialogTextId::Caption},
        {"IDD_FERROWIND_DIALOG IDOK 209,179", DialogTextId::OkButton},
        {"IDD_FERROWIND_DIALOG IDCANCEL 263,179", DialogTextId::CancelButton},
        {"IDD_FERROWIND_DIALOG IDC_PUBLISH 42,175", DialogTextId::PublishButton},
        {"IDD_FERROWIND_DIALOG IDC_STATIC 10,17", DialogTextId::SourceDirLabel},
        {"IDD_FERROWIND_DIALOG IDC_STATIC 11,35", DialogTextId::TestDirLabel},
        {"IDD_FERROWIND_DIALOG IDC_STATIC 11,53", DialogTextId::ProductDirLabel},
        {"IDD_FERROWIND_DIALOG IDC_STATIC 11,71", DialogTextId::FullPackageLabel},
        {"IDD_FERROWIND_DIALOG IDC_STATIC 11,87", DialogTextId::ProgramNameLabel},
        {"IDD_FERROWIND_DIALOG IDC_MIN_VERSION_LABEL 115,88", DialogTextId::MinVersionLabel},
        {"IDD_FERROWIND_DIALOG IDC_MAX_VERSION_LABEL 189,88", DialogTextId::MaxVersionLabel},
        {"IDD_FERROWIND_DIALOG IDC_STATIC 10,156", DialogTextId::DownloadUrlLabel},
        {"IDD_FERROWIND_DIALOG IDC_VERIFY 96,175", DialogTextId::VerifyButton},
        {"IDD_FERROWIND_DIALOG IDC_PROMOTE 150,175", DialogTextId::PromoteButton},
        {"IDD_ABOUTBOX CAPTION", DialogTextId::AboutCaption},
        {"IDD_ABOUTBOX IDC_STATIC 42,14", DialogTextId::AboutVersion},
        {"IDD_ABOUTBOX IDC_STATIC 42,26", DialogTextId::AboutTagline},
        {"IDD_ABOUTBOX IDOK 113,41", DialogTextId::OkButton},
        {"STRINGTABLE IDS_ABOUTBOX", DialogTextId::AboutMenuItem},
    };
    const auto texts = ResourceTexts(FERROWIND_RC_PATH);
    ASSERT_FALSE(texts.empty()) << FERROWIND_RC_PATH;
    for (const auto& [key, id] : expected) {
        const auto found = texts.find(key);
        ASSERT_NE(found, texts.end()) << key;
        EXPECT_EQ(found->second, DialogText(id)) << key;
    }
    // A text added to the script must come into the table too.
    for (const auto& [key, text] : texts)
        EXPECT_EQ(expected.count(key), 1u) << key << " \"" << text << "\" is not in the table";
}

}  // namespace
