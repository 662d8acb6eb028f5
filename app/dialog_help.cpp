/*
 * Answers the help and version options from the raw arguments. The argument scan returns a
 * finished text at the first option it knows, and nothing otherwise, so the caller can go on to
 * start the form. The help text is built on request from fixed paragraphs and aligned entries,
 * whose form labels come from the same text table the dialog uses.
 */
#include "dialog_help.h"

#include <string_view>

#include "dialog_texts.h"

namespace ferrowind {
namespace {

// Columns a terminal gives the text: two for each CJK character, one for anything else.
std::size_t ColumnsOf(std::string_view utf8)
{
    std::size_t columns = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the length of the character: below 0x80 one byte, below 0xE0 two,
        // below 0xF0 three, else four. Width follows from that length, so 发布, six bytes, counts as
        // four columns.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        columns += length >= 3 ? 2 : 1;
        // A sequence cut short at the end steps past the size, which ends the loop.
        i += length;
    }
    return columns;
}

// One entry as the command line's help lays it out: the name, then its text from column 30.
std::string Entry(std::string_view name, std::string_view text)
{
    std::string line = "  " + std::string(name);
    // Padding goes by columns, not bytes, or CJK labels would be misaligned. "-h,--help" uses 2 +
    // 9 = 11 columns and gets 19 spaces; a name that reaches column 30 or beyond gets two spaces
    // instead of none.
    const std::size_t used = 2 + ColumnsOf(name);
    line.append(used < 30 ? 30 - used : 2, ' ');
    return line + std::string(text) + '\n';
}

std::string Help()
{
    std::string help =
        "Opens the publisher dialog: publishes the built files of the source folder for the\n"
        "application's updater into the test and product folders, as ferrowind-cli publish does.\n"
        "Usage: ferrowind [OPTIONS] [TOOLDIR]\n\n"
        "TOOLDIR: the tool directory, holding app.xml (default: the program's folder, then the\n"
        "current folder, whichever holds app.xml or ferrowind.ini; else the one chosen last; else\n"
        "a folder chooser asks, and the choice is kept for the next start)\n\n"
        "Options:\n";
    help += Entry("-h,--help", "Print this help message and exit");
    help += Entry("--version", "Display program version information and exit");
    help += "\nForm:\n";
    const struct {
        DialogTextId id;
        const char* text;
    } form[] = {
        {DialogTextId::SourceDirLabel, "source folder: the built files to publish (default: TOOLDIR/source)"},
        {DialogTextId::TestDirLabel, "the test channel's publishing folder (default: TOOLDIR/test)"},
        {DialogTextId::ProductDirLabel, "the product channel's publishing folder (default: TOOLDIR/product)"},
        {DialogTextId::FullPackageLabel, "folder of the full package of the release (default: TOOLDIR/zip)"},
        {DialogTextId::ProgramNameLabel, "program name (default: from TOOLDIR/app.xml)"},
        {DialogTextId::MinVersionLabel, "minimum version (default: from TOOLDIR/app.xml)"},
        {DialogTextId::MaxVersionLabel, "maximum version (default: from TOOLDIR/app.xml)"},
        {DialogTextId::DownloadUrlLabel, "release server address: the channels' base URLs are URL + test/ and "
                                         "URL + product/ (default: TOOLDIR/ferrowind.ini)"},
        {DialogTextId::PublishButton, "publish: clear the test and product folders, write app.xml into each "
                                      "and pack every new or changed file"},
        {DialogTextId::VerifyButton, "verify: check the test and product folders, as ferrowind-cli verify does"},
        {DialogTextId::PromoteButton, "promote: after asking, make the product folder's app.xml the tool "
                                      "directory's, as ferrowind-cli promote does"},
        {DialogTextId::OkButton, "close the dialog"},
        {DialogTextId::CancelButton, "close the dialog; during a publish, ask whether to stop it"},
    };
    // Labels are looked up by id, so the help names a field or button as the form shows it.
    for (const auto& field : form)
        help += Entry(DialogText(field.id), field.text);
    return help;
}

}  // namespace

std::optional<std::string> DialogHelpRequested(int argc, char** argv)
{
    // Starts past the program name. The first match wins: with --version before --help, the
    // version is printed.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h")
            return Help();
        if (argument == "--version")
            return std::string("ferrowind ") + FERROWIND_VERSION + '\n';
    }
    return std::nullopt;
}

}  // namespace ferrowind
