/*
 * Pins the English the command line prints for what publish, upload and verify report. Each test
 * fills a table with hand-made values, hands them to a text function and checks the result, so no
 * publish or upload is run and the paths in the rows serve as text to print. Most tests demand the
 * whole sentence; the ones for warnings and base URLs look for fragments, leaving the wording
 * around them free. The tables are local to their tests, so a row can be added to one without
 * touching the others.
 */
#include <gtest/gtest.h>

#include <string>

#include "cli_texts.h"
#include "zip_causes.h"

using namespace ferrowind;

// The command line's English for the refusals that list files.
TEST(Publish, RefusalsInEnglishListEveryFile)
{
    // The rows cover the choices the text makes from the values. One name reads "1 file", two read
    // "2 files"; a group of two says "both", a group of three "all". The note on letter case
    // belongs to the row whose names differ in case, and comes once for its two groups.
    // UnknownCodePage with a reason as its second name says the system lacks the page; without one
    // it lists the pages that are accepted.
    const struct {
        // `names` goes by position: NamesOutsideCodePage puts the code page first, so its three
        // names make "2 files". SharedArchive leaves `names` empty and fills `groups`, one inner
        // list for each archive.
        Refusal refusal;
        // The whole text counts, with its quoting and the order of the names. A shared archive is
        // spelled after the first file of its group: "tool.exe" before "TOOL" gives tool.zip,
        // "A.txt" before "a.txt" gives A.zip.
        std::string expected;
    } cases[] = {
        {{RefusalKind::UnusableNames, PublishField::SourceDir, {"a:b"}},
         "holds 1 file whose name Windows cannot hold or app.xml cannot carry: \"a:b\""},
        {{RefusalKind::SharedArchive, PublishField::SourceDir, {}, {{"a.exe", "a.pdb"}}},
         "\"a.exe\" and \"a.pdb\" would both be packed into a.zip"},
        {{RefusalKind::SharedArchive, PublishField::SourceDir, {}, {{"tool.exe", "Tool.dll", "TOOL"}, {"A.txt", "a.txt"}}},
         "\"tool.exe\", \"Tool.dll\" and \"TOOL\" would all be packed into tool.zip; \"A.txt\" and \"a.txt\" would "
         "both be packed into A.zip (Windows does not tell letter case apart in file names)"},
        {{RefusalKind::ArchiveNameTooLong, PublishField::SourceDir, {"n.dll", "m"}},
         "holds 2 files whose archive name (the name before its last \".\", and \".zip\") is too long for a file "
         "name: \"n.dll\", \"m\""},
        {{RefusalKind::UnknownCodePage, PublishField::CodePage, {"CP9999", "Invalid argument"}},
         "\"CP9999\" is a code page this system lacks: Invalid argument"},
        {{RefusalKind::UnknownCodePage, PublishField::CodePage, {"UTF-16"}},
         "\"UTF-16\" is not a code page entry names can be written in: the updater reads bytes 0x00-0x7F as ASCII, "
         "so it must be one of CP936, GB18030, CP950, CP932, CP949, CP874, CP1250, CP1251, CP1252, CP1253, CP1254, "
         "CP1255, CP1256, CP1257, CP1258, ISO-8859-1, ISO-8859-2, ISO-8859-3, ISO-8859-4, ISO-8859-5, ISO-8859-6, "
         "ISO-8859-7, ISO-8859-8, ISO-8859-9, ISO-8859-13, ISO-8859-15, KOI8-R, KOI8-U, CP437, CP850, CP852, CP866, "
         "ASCII, UTF-8 (or another name of one of them, such as GBK, Shift_JIS, windows-1252 or CP65001)"},
        {{RefusalKind::NamesOutsideCodePage, PublishField::SourceDir, {"CP936", "ä.dll", "😀.txt"}},
         "holds 2 files whose name the entry code page \"CP936\" cannot carry (a character it lacks, or more than "
         "259 bytes in it): \"ä.dll\", \"😀.txt\""},
        {{RefusalKind::SourceTooLarge, PublishField::SourceDir, {"big.bin"}},
         "holds 1 file of 4 GiB - 1 bytes or more, too large for an archive without ZIP64: \"big.bin\""},
        {{RefusalKind::ExcludeFileNotText, PublishField::ToolDir, {"/w/exclude.txt", "2"}},
         "\"/w/exclude.txt\" line 2 is neither UTF-8 nor UTF-16 with a byte-order mark; save the file as UTF-8"},
        {{RefusalKind::DuplicateSetting, PublishField::ToolDir, {"/w/ferrowind.ini", "5", "test_url", "2"}},
         "\"/w/ferrowind.ini\" line 5 gives the key test_url a second time (line 2 gave it first): which one is "
         "meant is a guess, so keep one of them"},
    };
    // EXPECT rather than ASSERT: the loop goes on after a mismatch, so one run shows every row
    // that is wrong.
    for (const auto& c : cases)
        EXPECT_EQ(RefusalText(c.refusal), c.expected);
}

// A failure with a source file starts its line with that file's name; the others start with what
// could not be done or what ended the run.
TEST(Publish, FailuresReadInEnglishForTheCommandLine)
{
    const struct {
        // The order is kind, file, path, reason, and {} is an empty string. The cause keeps its
        // default, so the explanation expected after the last colon comes from the reason. The
        // path is not printed for each kind: ArchiveNotCreated and SourceNotRead are given
        // /w/test/a.zip, yet their lines leave it out, while ArchiveNotCopied and ArchiveNotPlaced
        // must show it.
        Failure failure;
        const char* expected;
    } cases[] = {
        {{FailureKind::EntryNotDeleted, {}, "/w/test/a.zip", "Permission denied"},
         "could not delete /w/test/a.zip: Permission denied"},
        {{FailureKind::DirectoryNotListed, {}, "/w/test/sub", "Input/output error"},
         "could not list directory /w/test/sub: Input/output error"},
        {{FailureKind::ClearingStopped, {}, "/w/test/sub", {}},
         "stopped: /w/test/sub was moved while it was being cleared"},
        {{FailureKind::ManifestNotCreated, {}, "/w/test/app.xml", "Read-only file system"},
         "manifest not written: Cannot create a temporary file to write /w/test/app.xml: Read-only file system"},
        {{FailureKind::ManifestNotReplaced, {}, "/w/test/app.xml", "Busy"},
         "manifest not written: Cannot replace /w/test/app.xml: Busy"},
        {{FailureKind::ArchiveNotCreated, "a.exe", "/w/test/a.zip", "cannot create"},
         "a.exe: archive not created: cannot create"},
        {{FailureKind::SourceNotRead, "a.exe", "/w/test/a.zip", "cannot read source"},
         "a.exe: archive not completed: cannot read source"},
        {{FailureKind::ArchiveNotCopied, "a.exe", "/w/product/a.zip", "No space left on device"},
         "a.exe: copy to /w/product/a.zip failed: No space left on device"},
        {{FailureKind::ArchiveNotPlaced, "a.exe", "/w/test/a.zip", "Access is denied"},
         "a.exe: archive not put in place as /w/test/a.zip: Access is denied"},
        {{FailureKind::OutOfMemory, {}, {}, {}}, "out of memory: the publish stopped part-way"},
        {{FailureKind::SourceStillWritten, "setup.msi", "/w/test/setup.zip", {}},
         "setup.msi: still being written: it changed each time it was read, so no archive was made;"
         " publish again once it is complete"},
        {{FailureKind::StopRequestedUntouched, {}, {}, {}},
         "publish stopped on request before the publishing folders were touched: they hold what they held"},
        {{FailureKind::SourceNotRetimed, "core.dll", "/w/source/core.dll", "Read-only file system"},
         "core.dll: could not be given the current time (/w/source/core.dll: Read-only file system): nothing was "
         "published"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FailureText(c.failure), c.expected);
}

// What clients keep unless the engineer acts: each warning names the files concerned and the way out.
TEST(Publish, WarningsAboutWhatClientsKeepNameTheFilesAndTheWayOut)
{
    const struct {
        // The names follow the order noted at each WarningKind. For RenameKeepsOldFile that is the
        // file, its archive and the name packed before, so swapping the first and last would tell
        // the user that the wrong file stays behind.
        Warning warning;
        // Each fragment is searched for on its own, in no set order. For ContentNotNewer the
        // previous release's time, 2026-01-06, is required; the file's own time, 2026-01-05, is
        // passed in but not looked for.
        std::vector<const char*> said;
    } cases[] = {
        {{WarningKind::ContentNotNewer, {"core.dll", "2026-01-05 09:00:00", "2026-01-06 09:00:00"}},
         {"\"core.dll\" differs", "\"2026-01-06 09:00:00\"", "--retime", "retime = yes", "dialog's question"}},
        {{WarningKind::RenameKeepsOldFile, {"tool.bin", "tool.zip", "tool.exe"}},
         {"\"tool.bin\" goes into \"tool.zip\"", "clients keep the old file \"tool.exe\"", "told nothing"}},
        {{WarningKind::CaseOnlyRename, {"tool.exe", "tool.zip", "Tool.zip"}},
         {"\"tool.exe\" goes into \"tool.zip\"", "\"Tool.zip\" is listed as removed", "letter case",
          "may delete \"tool.exe\""}},
    };
    for (const auto& c : cases) {
        const std::string text = WarningText(c.warning);
        // The fragment and the full text are streamed in because a failed comparison with npos
        // would print two numbers only.
        for (const char* part : c.said)
            EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
    }
}

// A refused base URL says which rule it breaks; an address never that its "/" is missing.
TEST(Publish, ARefusedUrlSaysWhatIsWrongWithIt)
{
    const struct {
        // A URL typed into a field comes alone in `names`; one from the settings file brings the
        // path, key and line with it. Both settings rows have the field ToolDir, so there the key
        // in third place is what tells a download address from a base URL.
        Refusal refusal;
        const char* fault;
    } cases[] = {
        {{RefusalKind::BadBaseUrl, PublishField::DownloadAddress, {"ftp://x/"}}, "it must start with http:// or https://"},
        {{RefusalKind::BadBaseUrl, PublishField::DownloadAddress, {"http://"}}, "it must name a host (http://HOST/)"},
        {{RefusalKind::BadBaseUrl, PublishField::DownloadAddress, {"http:///x"}}, "it must name a host (http://HOST/)"},
        {{RefusalKind::BadBaseUrl, PublishField::TestUrl, {"http://t"}}, "it must end with \"/\""},
        {{RefusalKind::BadBaseUrl, PublishField::TestUrl, {"HTTPS://a b/"}}, "it must hold no space or control character"},
        {{RefusalKind::BadBaseUrl, PublishField::ToolDir, {"http://:86", "/w/ferrowind.ini", "download_address", "2"}},
         "it must name a host (http://HOST/)"},
        {{RefusalKind::BadBaseUrl, PublishField::ToolDir, {"http://qa", "/w/ferrowind.ini", "test_url", "3"}},
         "it must end with \"/\""},
    };
    for (const auto& c : cases) {
        const std::string text = RefusalText(c.refusal);
        // The lead-in is joined to the fault so that the two must stand next to each other; the
        // same words elsewhere in the text would not pass.
        EXPECT_NE(text.find(std::string("which is not a base URL: ") + c.fault), std::string::npos) << text;
    }
}

// Why the contents were not checked: the system's own text, or the archive reader's account in
// English, as the summary has always said them.
TEST(Publish, ContentsNotCheckedSaysWhy)
{
    const std::string p = "/w/zip/Demo-2.0.zip";
    const struct {
        // For Unreadable the rows fill either the system's text or the ZipProblem, not both.
        // {HeaderBroken, 2} carries the number that appears as "central header 2". The two
        // statuses for which Checked() is true must give an empty text.
        ContentsCheck contents;
        // A std::string, since several texts are joined from `p` at run time and a const char*
        // could not own them.
        std::string expected;
    } cases[] = {
        {{ContentsStatus::Checked, p, {}, {}}, ""},
        {{ContentsStatus::NothingToCheck, {}, {}, {}}, ""},
        {{ContentsStatus::NoPackageFolder, {}, {}, {}}, "contents not checked (no full-package folder)"},
        {{ContentsStatus::NoPackage, "/w/zip", {}, {}},
         "contents not checked (/w/zip holds no full package of the last release)"},
        {{ContentsStatus::Unreadable, p, "Permission denied", {}},
         "contents not checked (" + p + " cannot be read: Permission denied)"},
        {{ContentsStatus::Unreadable, p, {}, {ZipProblemKind::TooShort}},
         "contents not checked (" + p + " cannot be read: too short for an archive)"},
        {{ContentsStatus::Unreadable, p, {}, {ZipProblemKind::HeaderBroken, 2}},
         "contents not checked (" + p + " cannot be read: central header 2 is broken)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ContentsNotCheckedText(c.contents), c.expected);
}

// The last line of an interrupted run says what it left: a release is never called complete
// when app.xml is missing, nor incomplete when it is there.
TEST(Interrupt, TheLastLineSaysWhatStateTheFoldersAreIn)
{
    // `ok` is what ArchiveCount() goes by: the two files made with true below are the "2 finished
    // archives" of the first row.
    const auto file = [](const char* name, bool ok) {
        FileResult f;
        f.strFileName = name;
        f.strArchive = std::string(name) + ".zip";
        f.ok = ok;
        return f;
    };
    PublishReport stopped;
    stopped.files = {file("a", true), file("b", true)};
    // StopRequested is no package failure, so ReleaseComplete() is false although both files are
    // ok. The text must then say that app.xml is missing.
    stopped.failures.push_back({FailureKind::StopRequested, {}, {}, {}});
    PublishReport packageFailed;
    packageFailed.files = {file("a", true)};
    // One of the two kinds ReleaseComplete() lets pass: the folders must be called complete even
    // though Succeeded() is false.
    packageFailed.failures.push_back({FailureKind::PackageNotWritten, {}, "/w/zip/p-1.zip", "No space left on device"});
    PublishReport complete;
    complete.files = {file("a", true)};
    // With no failure and a package path set, the interruption changed nothing, and the text has
    // to name the package as written.
    complete.strPackage = "/w/zip/p-1.zip";
    const struct {
        const char* state;
        // References avoid copying the reports; they stay valid because the reports are locals
        // declared before the table.
        const PublishReport& report;
        // Chooses the opening word: true gives "terminated", false "interrupted".
        bool terminated;
        std::string expected;
    } cases[] = {
        {"stopped while packing", stopped, true,
         "terminated: no further archive was finished and this run's temporary files were removed; /w/test and "
         "/w/product hold 2 finished archives and no app.xml (the release they held was cleared): publish again to "
         "complete them"},
        {"a package that failed", packageFailed, false,
         "interrupted: /w/test and /w/product are complete (app.xml written); the full package was not written"},
        {"too late to stop", complete, false,
         "interrupted once the release was complete: /w/test and /w/product hold app.xml and every archive, and "
         "the full package /w/zip/p-1.zip was written"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PublishInterruptedText(c.report, c.terminated, "/w/test", "/w/product"), c.expected) << c.state;

    const auto uploaded = [](const char* name, UploadAction action) {
        UploadFile f;
        f.strName = name;
        f.action = action;
        // Only a Failed file gets a failure, with its path under /srv, the folder the texts below
        // are asked about.
        if (action == UploadAction::Failed)
            f.failure = UploadFailure{UploadFailureKind::Stopped, std::string("/srv/") + name, {}};
        return f;
    };
    UploadReport refused;
    refused.refusals.push_back({UploadRefusalKind::Busy, {"/srv/ferrowind.lock"}, {}});
    UploadReport beforeArchives;
    // No archive was placed, so the expected text drops the count in parentheses that the next
    // report needs.
    beforeArchives.archives = {uploaded("a.zip", UploadAction::Failed)};
    UploadReport beforeManifest;
    // Copied and Replaced both count as copied, Skipped does not: three archives give "2 archives
    // copied there".
    beforeManifest.archives = {uploaded("a.zip", UploadAction::Copied), uploaded("b.zip", UploadAction::Replaced),
                               uploaded("c.zip", UploadAction::Skipped)};
    // Placing app.xml.previous does not make the new release current. As app.xml itself failed,
    // the folder must still be said to keep the release it had.
    beforeManifest.manifests = {uploaded("app.xml.previous", UploadAction::Copied), uploaded("app.xml", UploadAction::Failed)};
    UploadReport placed;
    placed.archives = {uploaded("a.zip", UploadAction::Copied)};
    // Once app.xml is placed the folder holds the new release, whatever came after, but the text
    // must add that it is not yet checked.
    placed.manifests = {uploaded("app.xml", UploadAction::Replaced)};
    const struct {
        const char* state;
        const UploadReport& report;
        std::string expected;
    } uploads[] = {
        {"refused", refused, "interrupted: nothing was changed"},
        {"before any archive", beforeArchives,
         "interrupted: app.xml was not placed and this upload's temporary file was removed: /srv keeps the release "
         "it had"},
        {"before app.xml", beforeManifest,
         "interrupted: app.xml was not placed and this upload's temporary file was removed: /srv keeps the release "
         "it had (2 archives copied there)"},
        {"after app.xml", placed,
         "interrupted once app.xml was placed: /srv holds the release, not yet checked; run verify --complete /srv"},
    };
    // The state is printed on a mismatch because the expected texts begin alike and would be hard
    // to tell apart.
    for (const auto& c : uploads)
        EXPECT_EQ(UploadInterruptedText(c.report, false, "/srv"), c.expected) << c.state;
}

// A name or path the system or a manifest hands over reaches the terminal escaped on every
// line, so that it can neither move the cursor nor start a line of its own.
TEST(Publish, PathsAndNamesAreShownEscapedOnEveryLine)
{
    PublishReport report;
    // ESC ] 0 ; up to BEL is the sequence by which a terminal sets its window title. The other
    // fields keep their defaults, hence the zeros in the summary line.
    report.strPackage = "/w/zip/\x1B]0;title\x07.zip";
    const struct {
        // A hex escape in a literal takes in every hex digit that follows. "\x9B" is therefore
        // closed before "31m", and "\x1B" before "app.xml", whose "a" is a hex digit too; joined,
        // they would form another character or not compile.
        std::string line;
        const char* expected;
    } cases[] = {
        {FailureText({FailureKind::EntryNotDeleted, {}, "/w/test/\x1B[2J.zip", "Permission denied"}),
         "could not delete /w/test/\\x1B[2J.zip: Permission denied"},
        {FailureText({FailureKind::ArchiveNotCopied, "a\nb.exe", "/w/product/a\nb.zip", "Busy"}),
         "a\\x0Ab.exe: copy to /w/product/a\\x0Ab.zip failed: Busy"},
        {VerifyFindingText({VerifyFindingKind::NotNamedInAppXml, "/srv/\xC2\x9B" "31m.zip"}),
         "/srv/\\u009B31m.zip: not named in app.xml (left from an earlier release)"},
        {VerifyFindingText({VerifyFindingKind::SourceFileMissing, "/srv/a.zip", {"a\r.exe", "/w/src\x7F"}}),
         "/srv/a.zip: holds \"a\\x0D.exe\", which the source folder /w/src\\x7F does not have"},
        {UploadFileText({"b\x1B[1m.zip", UploadAction::Copied, 1, 2, {}}, false), "copied b\\x1B[1m.zip"},
        {UploadFileText({"c.zip", UploadAction::Failed, 0, 0, UploadFailure{UploadFailureKind::NotCreated, "/srv/\n", ""}},
                        false),
         "FAILED c.zip: cannot create /srv/\\x0A"},
        {FolderMadeText("/w/\xFF" "test"), "made /w/\\xFFtest (it did not exist)"},
        {PromoteFailureText({PromoteFailureKind::NotRead, "/w/\x1B" "app.xml", "Busy"}),
         "cannot read /w/\\x1B" "app.xml: Busy"},
        {SummaryText(report), "0 archives, 0 unchanged, 0 failed, full package /w/zip/\\x1B]0;title\\x07.zip"},
        {ZipCauseText(test::Cause(ZipCauseKind::SourceNotAFile, {}, "/w/src/\x1B")), "source '/w/src/\\x1B' is not a regular file"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.line, c.expected);
}
