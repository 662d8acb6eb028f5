/*
 * Pins the exact English of verify findings and promote failures, the detail lists of findings,
 * and the form of the finding kinds' names. Most tests are tables: a row builds a finding or
 * failure by brace initialisation, a function from cli_texts.h turns it into text or details, and
 * the result is compared whole with what the row expects. The rows fill a finding in the order
 * kind, path, values and, where one is given, the archive reader's problem, so a change to that
 * order touches several tables. The name test walks the enum by number instead. The tests share no
 * state and can run in any order.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "cli_texts.h"

using namespace ferrowind;

namespace {

// verify prints these lines, and build servers read them: each kind keeps its English to the byte.
TEST(VerifyFinding, EnglishOfEveryKind)
{
    using K = VerifyFindingKind;
    // The expected strings are built from the same two paths, so a row fails on its wording and
    // not on a path typed differently in two places.
    const std::string a = "/w/p/a.zip";
    const std::string x = "/w/p/app.xml";
    // The meaning of the values goes by position and differs from kind to kind. A size picks its
    // own noun: ArchiveTooShort with "1" gives "1 byte" and with "97" gives "97 bytes". A further
    // value can add a clause: EntryNotArchiveName gets its --codepage hint only when a third value
    // names the code page.
    const struct {
        // The reader's account can come as plain text among the values or as a ZipProblem in the
        // fourth place. PackageDirectoryUnreadable has a row for each form with the same expected
        // line, so both must read alike. HeaderZip64Broken with 3 puts the number into the
        // sentence, as "central header 3".
        VerifyFinding finding;
        // For OlderBuild and NewerBuild the first value is the archive's date, the second the one
        // in app.xml and the third the raw DOS date. The raw number shows only when the first is
        // empty: "18596" stays out of the line beside a readable date, while "65535" appears as
        // "no date (DOS date 65535)".
        std::string expected;
    } cases[] = {
        {{K::NotRead, a, {}}, a + ": cannot be read"},
        {{K::ArchiveTooShort, a, {"1"}}, a + ": too short for a one-entry archive (1 byte)"},
        {{K::ArchiveTooShort, a, {"97"}}, a + ": too short for a one-entry archive (97 bytes)"},
        {{K::NoEndRecord, a, {}}, a + ": no end record at the end of the file"},
        {{K::NotOneEntry, a, {"2"}}, a + ": holds 2 entries, not one"},
        {{K::NoLocalHeader, a, {}}, a + ": no local header at the start"},
        {{K::SizeDisagrees, a, {"200", "190"}}, a + ": is 200 bytes, its headers say 190"},
        {{K::CentralDirectoryMisplaced, a, {}}, a + ": central directory is not where the end record says"},
        {{K::VersionNeeded, a, {}}, a + ": version needed is not 20"},
        {{K::VersionMadeBy, a, {}}, a + ": version made by is not 0x0B17"},
        {{K::CompressionMethod, a, {"12"}}, a + ": compression method 12"},
        {{K::GeneralPurposeFlags, a, {"8"}}, a + ": general-purpose flags 8"},
        {{K::LocalTimestampForm, a, {}}, a + ": local extended timestamp is not the 17-byte form"},
        {{K::CentralTimestampForm, a, {}}, a + ": central extended timestamp is not the 9-byte form"},
        {{K::HeadersDisagree, a, {}}, a + ": local and central headers disagree"},
        {{K::CentralPointsElsewhere, a, {}}, a + ": central directory points at a local header other than the first"},
        {{K::EntryNameUnreadable, a, {"CP936"}}, a + ": entry name cannot be read in code page CP936"},
        {{K::EntryNotArchiveName, a, {"b.exe", "a"}},
         a + ": holds \"b.exe\", not a file named \"a\" with or without an extension"},
        {{K::EntryNotArchiveName, a, {"涓枃.dll", "中文", "UTF-8"}},
         a + ": holds \"涓枃.dll\", not a file named \"中文\" with or without an extension (written in UTF-8? verify "
             "with --codepage UTF-8)"},
        {{K::DeflateBroken, a, {}}, a + ": deflated data is broken"},
        {{K::DataSizeDisagrees, a, {"1", "2"}}, a + ": data is 1 byte, recorded 2"},
        {{K::CrcDisagrees, a, {}}, a + ": CRC of the data does not match the recorded CRC"},
        {{K::PackageDirectoryUnreadable, a, {"too short for an archive"}}, a + ": too short for an archive"},
        {{K::PackageDirectoryUnreadable, a, {}, {ZipProblemKind::TooShort}}, a + ": too short for an archive"},
        {{K::PackageDirectoryUnreadable, a, {}, {ZipProblemKind::HeaderZip64Broken, 3}},
         a + ": central header 3 has a broken ZIP64 field"},
        {{K::PackageEntryNameUnreadable, a, {"\\x81", "CP936"}},
         a + ": \"\\x81\": name cannot be read in code page CP936"},
        {{K::PackageEntryNameUnusable, a, {"a:b"}}, a + ": \"a:b\": a name Windows cannot hold as a file name"},
        {{K::PackageEntrySameOnWindows, a, {"A.txt", "a.txt"}},
         a + ": \"A.txt\": the same file on Windows as \"a.txt\""},
        {{K::PackageEntryMethod, a, {"b.txt", "14"}}, a + ": \"b.txt\": compression method 14"},
        {{K::PackageEntryNotLocated, a, {"b.txt", "data runs past the end of the file"}},
         a + ": \"b.txt\": data runs past the end of the file"},
        {{K::PackageEntryNotLocated, a, {"b.txt"}, {ZipProblemKind::DataPastEnd}},
         a + ": \"b.txt\": data runs past the end of the file"},
        {{K::PackageEntryNotLocated, a, {"b.txt"}, {ZipProblemKind::NoLocalHeader}},
         a + ": \"b.txt\": no local header where the central directory says"},
        {{K::PackageEntryDataBroken, a, {"b.txt"}}, a + ": \"b.txt\": data is broken"},
        {{K::PackageEntrySizeDisagrees, a, {"b.txt", "1", "2"}}, a + ": \"b.txt\": data is 1 bytes, recorded 2"},
        {{K::PackageEntryCrcDisagrees, a, {"b.txt"}},
         a + ": \"b.txt\": CRC of the data does not match the recorded CRC"},
        {{K::ManifestMissing, x, {}},
         x + ": missing: the folder is incomplete (a publish did not finish or failed)"},
        {{K::ManifestUnreadable, x, {}}, x + ": unreadable"},
        {{K::ManifestBadCharacter, x, {"3", "\\x01"}},
         x + ": not well-formed XML: line 3: a character XML does not allow (\\x01)"},
        {{K::ManifestNotParsed, x, {"Start-end tags mismatch", "4"}},
         x + ": not well-formed XML: Start-end tags mismatch at line 4"},
        {{K::ManifestTextOutsideRoot, x, {}}, x + ": not well-formed XML: text outside the root element"},
        {{K::ManifestNoRoot, x, {}}, x + ": not well-formed XML: no root element"},
        {{K::ManifestManyRoots, x, {}}, x + ": not well-formed XML: more than one root element"},
        {{K::ArchiveMissing, a, {}}, a + ": named in app.xml but missing"},
        {{K::OlderBuild, a, {"2016-05-04 10:00:00", "2016-05-05 10:01:01", "18596"}},
         a + ": holds an older build than app.xml names (2016-05-04 10:00:00 in the archive, 2016-05-05 10:01:01 "
             "in app.xml)"},
        {{K::NewerBuild, a, {"", "2016-05-04 10:00:00", "65535"}},
         a + ": holds a newer build than app.xml names (no date (DOS date 65535) in the archive, 2016-05-04 "
             "10:00:00 in app.xml)"},
        {{K::LeftoverTemporary, "/w/p/~ferrowind-7-1.tmp", {}},
         "/w/p/~ferrowind-7-1.tmp: leftover temporary file: the folder is incomplete (a publish did not finish)"},
        {{K::NotNamedInAppXml, a, {}}, a + ": not named in app.xml (left from an earlier release)"},
        {{K::FolderMissing, "/w/p", {}}, "/w/p: missing: there is no such folder"},
        {{K::SourceFolderMissing, "/w/s", {}}, "/w/s: missing: there is no such source folder"},
        {{K::SourceDiffers, a, {"a.exe", "1", "0000abcd", "/w/s/a.exe", "14", "12345678"}},
         a + ": holds \"a.exe\" of 1 byte, CRC-32 0000abcd, not the source file /w/s/a.exe of 14 bytes, CRC-32 "
             "12345678"},
        {{K::SourceFileMissing, a, {"a.exe", "/w/s"}}, a + ": holds \"a.exe\", which the source folder /w/s does not have"},
        {{K::NoSourceForArchive, a, {"/w/s"}},
         a + ": named in app.xml, but no file of the source folder /w/s goes into it"},
        {{K::SourceNotNamed, "/w/s/b.exe", {"b.zip"}},
         "/w/s/b.exe: not in the release: app.xml names no b.zip, so clients never get it"},
        {{K::SourceNotRead, "/w/s/b.exe", {"Permission denied"}}, "/w/s/b.exe: cannot be read: Permission denied"},
        {{K::DataPastRecordedSize, a, {"200000"}}, a + ": data inflates past its recorded size of 200000 bytes"},
        {{K::PackageEntryPastRecordedSize, a, {"b.txt", "1"}},
         a + ": \"b.txt\": data inflates past its recorded size of 1 byte"},
        {{K::ArchiveIsLink, a, {}}, a + ": is a link, not an archive: never followed"},
        {{K::ArchiveIsFolder, a, {}}, a + ": is a folder, not an archive"},
        {{K::ArchiveIsSpecial, a, {}}, a + ": is a fifo, socket or device, not an archive: never opened"},
        {{K::ManifestArchiveNameUnusable, x, {"../x.zip"}},
         x + ": names the archive \"../x.zip\", which is no plain file name of this folder (never looked up)"},
        {{K::LeftoverUploadTemporary, "/w/p/~ferrowind-7-upload-0.tmp", {}},
         "/w/p/~ferrowind-7-upload-0.tmp: a temporary file of an upload that did not finish (the next upload into "
         "this folder removes it)"},
    };
    // The kind's machine-read name is the failure message, so a failing row can be found without
    // counting down the table.
    for (const auto& c : cases)
        EXPECT_EQ(VerifyFindingText(c.finding), c.expected) << VerifyFindingName(c.finding.kind);
}

// The JSON output's details carry the reader's account in English after the finding's values,
// where verify has always put it; a finding without one keeps its details as they are.
TEST(VerifyFinding, DetailsOfMachineReadOutputWordTheReadersAccount)
{
    using K = VerifyFindingKind;
    using P = ZipProblemKind;
    const std::string a = "/w/p/a.zip";
    // A ZipProblem becomes one more string at the end of the details: {"b.txt"} with
    // LocalHeaderDisagrees gives two entries. Its number is worked into that string and gets no
    // entry of its own, so HeaderBroken with 7 gives the single entry "central header 7 is
    // broken". The last two rows have no problem and must gain no empty entry.
    const struct {
        VerifyFinding finding;
        // The vector is compared whole, so the order and the number of the entries count as much
        // as their wording.
        std::vector<std::string> expected;
    } cases[] = {
        {{K::PackageDirectoryUnreadable, a, {}, {P::NoEndRecord}}, {"no end record"}},
        {{K::PackageDirectoryUnreadable, a, {}, {P::HeaderBroken, 7}}, {"central header 7 is broken"}},
        {{K::PackageEntryNotLocated, a, {"b.txt"}, {P::LocalHeaderDisagrees}},
         {"b.txt", "local header does not match the central directory"}},
        {{K::PackageEntryMethod, a, {"b.txt", "14"}}, {"b.txt", "14"}},
        {{K::NotRead, a, {}}, {}},
    };
    // The readable text of the finding is the failure message and names the row.
    for (const auto& c : cases)
        EXPECT_EQ(VerifyFindingDetails(c.finding), c.expected) << VerifyFindingText(c.finding);
}

// The names the machine-read output carries: lower case, words joined by "-", one per kind.
TEST(VerifyFinding, EveryKindHasItsOwnName)
{
    // Remembers the names met so far; insert reports false in its second member when a name is
    // already there, which is how two kinds sharing a name are caught.
    std::set<std::string> names;
    // The loop reaches as far as the kind named here. A kind added after it in the enum is not
    // checked until this line names the new last one.
    const auto last = static_cast<int>(VerifyFindingKind::LeftoverUploadTemporary);
    // Counting up by one and casting back relies on the kinds being numbered from 0 without gaps.
    for (int kind = 0; kind <= last; ++kind) {
        const std::string name = VerifyFindingName(static_cast<VerifyFindingKind>(kind));
        // find_first_not_of gives npos when no character falls outside the set, so a capital, a
        // digit, a space or an underscore in a name fails here.
        EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz-"), std::string::npos) << name;
        EXPECT_TRUE(names.insert(name).second) << name;
    }
    // One name is pinned in full, as the loop checks only the form of a name and that it is
    // unique. EXPECT_STREQ compares the characters, where EXPECT_EQ on two C strings would compare
    // pointers.
    EXPECT_STREQ(VerifyFindingName(VerifyFindingKind::NotNamedInAppXml), "not-named-in-app-xml");
}

// NotSaved is the one kind here whose wording also depends on the save step: the same path gives
// "Cannot create a temporary file to write", "Cannot write" or "Cannot replace".
TEST(PromoteFailure, EnglishOfEveryKind)
{
    using K = PromoteFailureKind;
    // A row gives the kind, the path, the system's reason and the save step. Kinds that save
    // nothing carry SaveStep::None, and ToolDirNotADirectory has an empty reason, so its line must
    // end without a colon and an empty tail.
    const struct {
        PromoteFailure failure;
        std::string expected;
    } cases[] = {
        {{K::ToolDirNotADirectory, "/w/t", {}, SaveStep::None}, "\"/w/t\" is not an existing directory"},
        {{K::NotRead, "/w/t/app.xml", "Permission denied", SaveStep::None}, "cannot read /w/t/app.xml: Permission denied"},
        {{K::NotExamined, "/w/t/app.xml", "I/O error", SaveStep::None}, "cannot examine /w/t/app.xml: I/O error"},
        {{K::NotSaved, "/w/t/app.xml", "No space left on device", SaveStep::CreateTemporary},
         "Cannot create a temporary file to write /w/t/app.xml: No space left on device"},
        {{K::NotSaved, "/w/t/app.xml", "No space left on device", SaveStep::Write},
         "Cannot write /w/t/app.xml: No space left on device"},
        {{K::NotSaved, "/w/t/app.xml", "Is a directory", SaveStep::Replace}, "Cannot replace /w/t/app.xml: Is a directory"},
    };
    // No extra message is needed here: the two strings printed on a mismatch already name the path
    // and the wording.
    for (const auto& c : cases)
        EXPECT_EQ(PromoteFailureText(c.failure), c.expected);
}

}  // namespace
