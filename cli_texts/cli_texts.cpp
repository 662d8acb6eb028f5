/*
 * Turns the results of publish, promote and upload into the English sentences shown to a user.
 * Each function takes a report, a finding or an enum value and returns text, or a list of lines;
 * nothing is printed and no state is kept, so the order of calls is free. Refusals and warnings
 * carry their details as a list of names whose meaning depends on position and kind, and the case
 * for that kind is what gives each position its role. The longer texts are built from the shorter
 * ones: the publish summary takes in the note on unchecked contents, an upload's file line takes
 * in its failure, and a refusal may borrow the text on URLs or code pages.
 */
#include "cli_texts.h"

#include <algorithm>
#include <string_view>

#include "code_pages.h"
#include "text_decoding.h"
#include "zip_writer.h"

namespace ferrowind {

namespace {

// Wraps a name in double quotes after PrintableText has escaped it, so that a name with spaces, or
// an empty one, still shows where it starts and ends.
std::string Quoted(const std::string& text)
{
    // Built up in place: g++ 12 warns falsely (-Wrestrict) about "literal" + a temporary.
    std::string quoted = "\"";
    quoted += PrintableText(text);
    quoted += '"';
    return quoted;
}


// The name up to its last "."; a name without one is its own key, as its archive's title.
std::string_view MatchKey(std::string_view name)
{
    // The last dot decides: "tool.v2.exe" gives "tool.v2", and ".profile" gives an empty key. The
    // result is a view into the caller's characters, so the name must outlive it.
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(0, dot);
}

// Why `url` is no base URL, the first fault found.
std::string UrlFault(std::string_view url, bool slashAdded)
{
    const auto starts = [&url](std::string_view prefix) {
        if (url.size() < prefix.size())
            return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            if ((url[i] | 0x20) != prefix[i] && url[i] != prefix[i])
                return false;
        }
        return true;
    };
    // The number is the length of the scheme, but only zero or not zero matters below. A URL that
    // gets past this test has at least seven characters.
    const std::size_t scheme = starts("https://") ? 8 : starts("http://") ? 7 : 0;
    if (scheme == 0)
        return "it must start with http:// or https://";
    for (const char c : url) {
        // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there
        // and would count as a control character. With it, bytes from 0x80 up pass.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
            return "it must hold no space or control character";
    }
    // Calling back() needs a URL that is not empty, which the scheme test above has already
    // ensured. With slashAdded the missing "/" is not reported, because the closing slash is added
    // for that kind of address.
    if (!slashAdded && url.back() != '/')
        return "it must end with \"/\"";
    return "it must name a host (http://HOST/)";
}

}  // namespace

// Picks the sentence by kind and fills it from r.names by position. Several texts have no subject,
// such as "is empty" or "is in use", so whoever shows them has to name the field or folder in
// front.
std::string RefusalText(const Refusal& r)
{
    // A position the refusal did not fill reads as a pair of empty quotes instead of an access
    // past the end of the vector.
    const auto name = [&r](std::size_t i) { return i < r.names.size() ? Quoted(r.names[i]) : std::string("\"\""); };
    // "N files whose ...: "a", "b"", the names from `first` on.
    const auto files = [&r, &name](const std::string& whose, std::size_t first = 0) {
        // The comparison comes before the subtraction because the sizes are unsigned: with fewer
        // names than `first` the difference would wrap to a huge count. Names {"CP437", "a", "b"}
        // with first = 1 give "holds 2 files ...: "a", "b"".
        const std::size_t count = r.names.size() > first ? r.names.size() - first : 0;
        std::string text = "holds " + std::to_string(count) + (count == 1 ? " file " : " files ") + whose + ":";
        for (std::size_t i = first; i < r.names.size(); ++i)
            text += (i > first ? ", " : " ") + name(i);
        return text;
    };
    switch (r.kind) {
    case RefusalKind::EmptyField: return "is empty";
    case RefusalKind::NotADirectory: return name(0) + " is not an existing directory";
    case RefusalKind::UnreadableDirectory:
        // The second name is the reason and is optional; without it the sentence ends after
        // "cannot be read", with no colon left hanging.
        return name(0) + " cannot be read" + (r.names.size() > 1 ? ": " + r.names[1] : std::string());
    case RefusalKind::HoldsSource: return name(0) + " holds the source directory, which clearing it would destroy";
    case RefusalKind::HoldsPreviousRelease:
        return name(0) + " holds the previous release's " + name(1) + ", which clearing it would destroy";
    case RefusalKind::SameDirectory: return name(0) + " is the same directory as the test directory";
    case RefusalKind::InsideOther:
        return name(0) + " lies inside " + name(1) + ", which clearing the other would destroy";
    case RefusalKind::UnwritableField:
        return name(0) + " holds a control character (or U+FFFE, U+FFFF, or bytes that are not UTF-8), "
                         "which app.xml cannot carry";
    case RefusalKind::UnreadableExcludeFile:
        return name(0) + " cannot be read" + (r.names.size() > 1 ? ": " + r.names[1] : std::string());
    case RefusalKind::UnusableNames: return files("whose name Windows cannot hold or app.xml cannot carry");
    case RefusalKind::SharedArchive: {
        // One clause a set: "a.exe" and "a.dll" would both be packed into a.zip.
        std::string text;
        bool caseApart = false;  // some set's archive names differ in letter case alone
        // Sets are joined by "; ". The set {"Tool.exe", "tool.dll"} reads "Tool.exe" and
        // "tool.dll" would both be packed into Tool.zip, and since the keys "Tool" and "tool"
        // differ, the remark on letter case follows once at the end, however many sets need it.
        for (const auto& group : r.groups) {
            text += text.empty() ? "" : "; ";
            for (std::size_t i = 0; i < group.size(); ++i) {
                // The last name is joined with " and ", the ones between with ", ", so three names
                // read "a", "b" and "c". The first has no separator, which also covers a set of
                // one.
                text += (i == 0 ? "" : i + 1 == group.size() ? " and " : ", ") + Quoted(group[i]);
                caseApart = caseApart || MatchKey(group[i]) != MatchKey(group[0]);
            }
            // The archive is named after the first file of the set, in that file's letter case.
            // The check for an empty set keeps group[0] from being read when there is no element.
            text += (group.size() == 2 ? " would both be packed into " : " would all be packed into ") +
                    PrintableText(std::string(MatchKey(group.empty() ? std::string_view() : group[0])) + ".zip");
        }
        return caseApart ? text + " (Windows does not tell letter case apart in file names)" : text;
    }
    case RefusalKind::ArchiveNameTooLong:
        return files("whose archive name (the name before its last \".\", and \".zip\") is too long for a file name");
    case RefusalKind::UnknownCodePage:
        // A second name means the system gave a reason for lacking the code page. With one name or
        // none, the page is not among the accepted ones, and the text that lists those is used.
        if (r.names.size() > 1)
            return name(0) + " is a code page this system lacks: " + r.names[1];
        return CodePageNotAcceptedText(r.names.empty() ? std::string() : r.names[0]);
    case RefusalKind::NamesOutsideCodePage:
        // Position 0 is the code page, so the list and its count start at 1. The byte limit is
        // taken from ZipWriter so that the sentence follows the constant if it changes.
        return files("whose name the entry code page " + name(0) + " cannot carry (a character it lacks, or more than " +
                         std::to_string(ZipWriter::kMaxNameBytes) + " bytes in it)",
                     1);
    case RefusalKind::SourceTooLarge:
        // The limit is one byte short of 4 GiB because 4294967295, the largest value of a 32-bit
        // size field, is what ZIP reserves to say that the real size is in a ZIP64 record.
        return files("of 4 GiB - 1 bytes or more, too large for an archive without ZIP64");
    case RefusalKind::ExcludeFileNotText:
        // Names are the file and then the line number, already as text; "?" stands in when no
        // number was given. The other refusals about a line of a file use the same first two
        // positions.
        return name(0) + " line " + (r.names.size() > 1 ? r.names[1] : std::string("?")) +
               " is neither UTF-8 nor UTF-16 with a byte-order mark; save the file as UTF-8";
    case RefusalKind::BadSetting:
        // The third name is the offending text. The settings are spelled out in this sentence, so
        // a key added to the settings file has to be added here as well.
        return name(0) + " line " + (r.names.size() > 1 ? r.names[1] : std::string("?")) + " " + name(2) +
               " is not a setting: the file holds download_address, test_url, product_url, compression and retime (yes or "
               "no), each once, as "
               "key = value, optionally under [ferrowind], and comments starting with ; or #";
    case RefusalKind::NoDownloadAddress:
        return "is not set, and this build has no release server of its own: give --download-address URL, "
               "or set download_address = URL in ferrowind.ini in the tool directory";
    case RefusalKind::BadBaseUrl: {
        // A download address gets its closing "/" added: only the other faults can be its.
        const bool address = r.field == PublishField::DownloadAddress ||
                             (r.names.size() > 2 && r.names[2] == "download_address");
        return (r.names.size() > 2 ? name(1) + " sets " + r.names[2] + " to " : std::string()) + name(0) +
               (r.names.size() > 3 ? " on line " + r.names[3] : std::string()) + ", which is not a base URL: " +
               UrlFault(r.names.empty() ? std::string() : r.names[0], address);
    }
    case RefusalKind::PackageFolderInside:
        return name(0) + " is or lies inside " + name(1) + ", which the package must stay out of";
    case RefusalKind::PublishRunning:
        // The name is that of the lock file the other run holds, not of the folder in use.
        return "is in use: another publish or promote is running there (it holds " + name(0) +
               "); try again when it has finished";
    case RefusalKind::LockNotTaken:
        return "cannot be locked against another publish: " + name(0) +
               (r.names.size() > 1 ? ": " + r.names[1] : std::string());
    case RefusalKind::PackageOfOtherRelease:
        return "names the full package " + name(0) +
               ", which already holds another release: raise the maximum version, or move that package away";
    case RefusalKind::BadCompression:
        return name(0) + " line " + (r.names.size() > 1 ? r.names[1] : std::string("?")) + " sets compression to " +
               name(2) + ", which is no mode: it is standard (the default), fast or smallest";
    case RefusalKind::ServerFolder:
        return name(0) + " is a server folder: upload to it, never publish into it (an upload left " + name(1) +
               " there)";
    case RefusalKind::DuplicateSetting:
        return name(0) + " line " + (r.names.size() > 1 ? r.names[1] : std::string("?")) + " gives the key " +
               (r.names.size() > 2 ? PrintableText(r.names[2]) : std::string("?")) + " a second time (line " +
               (r.names.size() > 3 ? r.names[3] : std::string("?")) +
               " gave it first): which one is meant is a guess, so keep one of them";
    case RefusalKind::SourceIsToolDirectory:
        return name(0) + " is the tool directory " + name(1) +
               " or holds its app.xml: the release would ship the previous app.xml, ferrowind.ini and the lock file; "
               "give the folder of the built files";
    case RefusalKind::LockFileIsLink:
        return "cannot be locked against another publish: the lock file " + name(0) +
               " is a link, which this tool never opens a lock through; remove the link (the next run makes the "
               "lock file itself)";
    }
    // A kind that no case covers gives an empty text. Leaving out a default label lets a compiler
    // warn when a new enumerator has no sentence yet.
    return {};
}

// Works like RefusalText, with names read by position for each kind, but each of these texts is a
// whole statement that needs no field named in front.
std::string WarningText(const Warning& w)
{
    const auto name = [&w](std::size_t i) { return i < w.names.size() ? Quoted(w.names[i]) : std::string("\"\""); };
    switch (w.kind) {
    case WarningKind::NoPreviousRelease:
        return "no previous release: " + name(0) +
               " does not exist, so every file counts as new and no start-up program is carried over";
    case WarningKind::AddressNotSaved:
        return "the download address was not saved into " + name(0) +
               (w.names.size() > 1 ? ": " + w.names[1] : std::string());
    case WarningKind::AddressFileNotSettings:
        return "the download address was not saved into " + name(0) +
               ": it is not a settings file this tool can read, so it was left as it is";
    case WarningKind::EarlierPackageDamaged: {
        std::string entries;
        // Position 0 is the package, so the damaged entries start at 1. {"p.zip", "a", "b", "c"}
        // lists "a", "b" and "c"; a single entry takes the first branch and gets no " and ".
        for (std::size_t i = 1; i < w.names.size(); ++i)
            entries += (i == 1 ? "" : i + 1 == w.names.size() ? " and " : ", ") + name(i);
        return "the earlier full package " + name(0) + " holds damaged data for " + entries +
               ": packed from the source files instead";
    }
    case WarningKind::VersionNotRaised:
        // The names come oldest first, the previous release's version and then the new one, while
        // the sentence mentions them the other way round.
        return "the maximum version " + name(1) + " is not greater than the previous release's " + name(0) +
               ": raise it, so that this release's full package does not take the previous one's name";
    case WarningKind::ContentNotNewer:
        // Names are the file, its own time and the time clients have. Equal times belong here too,
        // which is why the wording is "not later" rather than "earlier".
        return name(0) + " differs from the last release, but its time " + name(1) +
               " is not later than the one clients have (" + name(2) +
               "): an updater that compares times may not fetch it; publish with --retime (or retime = yes in "
               "ferrowind.ini, or answer yes to the dialog's question) to give it the current time, or give the "
               "file a new time and publish again";
    case WarningKind::PreviousArchiveNameUnusable:
        return "the previous release's app.xml names the archive " + name(0) +
               ", which is no plain file name: that entry is ignored, and no file is paired with it";
    case WarningKind::PackageNameReplaced:
        // The first name is the one the package got, the second the one that was asked for.
        return "the full package is named " + name(0) + ": Windows cannot hold " + name(1) +
               " as a file name, so each character it cannot hold became \"_\" (app.xml keeps the program name); "
               "nothing else is needed, or change the program name for a package name of your own";
    case WarningKind::PackageNameUnusable:
        return "no full package: Windows cannot have a file named " + name(0) +
               " (a device name, or too long); change the program name or the maximum version, or give "
               "--no-full-package to publish without one";
    case WarningKind::RenameKeepsOldFile:
        // Names are the new file, the archive and the old file. With "a.dll", "a.zip" and "a.exe",
        // the archive keeps its name while its content changes from a.exe to a.dll, so nothing
        // tells clients that a.exe is gone.
        return name(0) + " goes into " + name(1) + ", which the previous release made of " + name(2) +
               ": clients keep the old file " + name(2) +
               " (the updater is told nothing about it); remove it from them another way, or give the new "
               "file another name before the last dot";
    case WarningKind::CaseOnlyRename:
        return name(0) + " goes into " + name(1) + ", and the previous release's " + name(2) +
               " is listed as removed: the names differ only in letter case, which Windows takes for one file, so a "
               "Windows server folder holds one archive for both (upload gives it the name app.xml gives), and a "
               "Windows client whose updater deletes the files of removed archives may delete " + name(0) +
               " after writing it";
    }
    return {};
}

// Each kind decides which parts of the failure it uses: strFile for the file being packed, strPath
// for the place that failed, and either strReason or the archive writer's own account for the
// cause.
std::string FailureText(const Failure& f)
{
    // Paths and names escaped, as on every line a terminal shows.
    const std::string path = PrintableText(f.strPath);
    const std::string file = PrintableText(f.strFile);
    // Shared form of the failures met while going through or clearing a folder: what was tried,
    // the path, then the reason.
    const auto entry = [&](const char* what) { return std::string(what) + " " + path + ": " + f.strReason; };
    const auto manifest = [&](const char* what) {
        return "manifest not written: " + std::string(what) + " " + path + ": " + f.strReason;
    };
    // The archive writer's account, where it gave one.
    const std::string packing = f.cause.kind == ZipCauseKind::None ? f.strReason : ZipCauseText(f.cause);
    switch (f.kind) {
    case FailureKind::DirectoryNotOpened: return entry("could not open directory");
    case FailureKind::DirectoryNotExamined: return entry("could not examine directory");
    case FailureKind::DirectoryNotListed: return entry("could not list directory");
    case FailureKind::EntryNotExamined: return entry("could not examine");
    case FailureKind::EntryNotDeleted: return entry("could not delete");
    case FailureKind::DirectoryNotDeleted: return entry("could not delete directory");
    case FailureKind::ClearingStopped: return "stopped: " + path + " was moved while it was being cleared";
    case FailureKind::ManifestNotCreated: return manifest("Cannot create a temporary file to write");
    case FailureKind::ManifestNotWritten: return manifest("Cannot write");
    case FailureKind::ManifestNotReplaced: return manifest("Cannot replace");
    case FailureKind::ArchiveNotCreated: return file + ": archive not created: " + packing;
    // Three kinds share one sentence because the account in `packing` already tells a rejected
    // name from a source that could not be read or an archive that could not be written.
    case FailureKind::EntryNameRejected:
    case FailureKind::SourceNotRead:
    case FailureKind::ArchiveNotWritten: return file + ": archive not completed: " + packing;
    // Copying comes after packing, so the reason here is strReason and not the archive writer's
    // account. The same holds for putting an archive or the full package in place.
    case FailureKind::ArchiveNotCopied: return file + ": copy to " + path + " failed: " + f.strReason;
    case FailureKind::ArchiveNotPlaced:
        return file + ": archive not put in place as " + path + ": " + f.strReason;
    case FailureKind::PackageNotWritten: return "full package " + path + " not written: " + packing;
    case FailureKind::PackageNotPlaced:
        return "full package not put in place as " + path + ": " + f.strReason;
    case FailureKind::OutOfMemory: return "out of memory: the publish stopped part-way";
    case FailureKind::Stopped: return "publish stopped: " + f.strReason;
    case FailureKind::StopRequested: return "publish stopped on request: the archives begun were removed";
    case FailureKind::SourceStillWritten:
        return f.strFile + ": still being written: it changed each time it was read, so no archive was made;"
                           " publish again once it is complete";
    // Kept apart from StopRequested because the consequence differs: here the folders still hold
    // the earlier release, so there is nothing to repair.
    case FailureKind::StopRequestedUntouched:
        return "publish stopped on request before the publishing folders were touched: they hold what they held";
    case FailureKind::SourceNotRetimed:
        return file + ": could not be given the current time (" + path + ": " + f.strReason +
               "): nothing was published";
    }
    return {};
}

// Content is a file found to be changed by its bytes; SummaryText counts these separately as
// "changed by content".
std::string DecisionText(FileDecision decision)
{
    switch (decision) {
    case FileDecision::New: return "new";
    case FileDecision::Changed: return "changed";
    case FileDecision::Unchanged: return "unchanged";
    case FileDecision::Content: return "changed (content differs from the last release)";
    }
    return {};
}

// An empty result means there is nothing to remark on: the contents were checked, or there was
// nothing to check. The other texts are clauses without a full stop, so that SummaryText can put
// them in its list.
std::string ContentsNotCheckedText(const ContentsCheck& contents)
{
    const std::string path = PrintableText(contents.strPath);
    switch (contents.status) {
    case ContentsStatus::Checked:
    case ContentsStatus::NothingToCheck: return {};
    case ContentsStatus::NoPackageFolder:
        return "contents not checked (no full-package folder)";
    case ContentsStatus::NoPackage:
        return "contents not checked (" + path + " holds no full package of the last release)";
    case ContentsStatus::Unreadable:
        // The ZIP reader's problem is worded when there is one, since it is the more exact;
        // otherwise the plain text in strProblem is used.
        return "contents not checked (" + path + " cannot be read: " +
               (contents.zipProblem.kind != ZipProblemKind::None ? ZipProblemText(contents.zipProblem)
                                                                 : contents.strProblem) +
               ")";
    }
    return {};
}

// Builds one line of clauses separated by commas. Archives, unchanged and failed are shown even
// when zero; the later counts appear only when there is something to count. Three archives, five
// unchanged files and two excluded ones give "3 archives, 5 unchanged, 0 failed, 2 excluded".
std::string SummaryText(const PublishReport& report)
{
    const std::size_t archives = report.ArchiveCount();
    std::string summary = std::to_string(archives) + (archives == 1 ? " archive, " : " archives, ") +
                          std::to_string(report.nUnchanged) +
                          " unchanged, " + std::to_string(report.FailedCount()) + " failed";
    if (!report.excluded.empty())
        summary += ", " + std::to_string(report.excluded.size()) + " excluded";
    if (!report.skippedFolders.empty())
        summary += ", " + std::to_string(report.skippedFolders.size()) +
                   (report.skippedFolders.size() == 1 ? " folder skipped" : " folders skipped");
    if (!report.skippedOthers.empty())
        summary += ", " + std::to_string(report.skippedOthers.size()) +
                   (report.skippedOthers.size() == 1 ? " other entry skipped" : " other entries skipped");
    if (const std::size_t content = report.ContentCount(); content != 0)
        summary += ", " + std::to_string(content) + " changed by content";
    if (!report.removed.empty())
        summary += ", " + std::to_string(report.removed.size()) + " removed";
    // A package folder that is missing says both at once: no package, so nothing to check against.
    const bool folderMissing = !report.strPackage.empty() ? false : !report.strPackageFolderMissing.empty();
    // The note is held back only when the clause on the missing package folder, at the end of the
    // line, will say "contents not checked" itself. With any other status the note is added here,
    // even if the folder is missing.
    if (!report.contents.Checked() && !(folderMissing && report.contents.status == ContentsStatus::NoPackageFolder))
        summary += ", " + ContentsNotCheckedText(report.contents);
    // Standard compression is the default and is not mentioned.
    if (report.compression == Compression::Fast)
        summary += ", compression fast";
    else if (report.compression == Compression::Smallest)
        summary += ", compression smallest";
    // A package that was written takes precedence over a missing folder. For a missing "pkg" with
    // unchecked contents the clause reads "no full package (pkg does not exist; contents not
    // checked)"; both endings carry the closing bracket.
    if (!report.strPackage.empty())
        summary += ", full package " + PrintableText(report.strPackage);
    else if (folderMissing)
        summary += ", no full package (" + PrintableText(report.strPackageFolderMissing) + " does not exist" +
                   (report.contents.status == ContentsStatus::NoPackageFolder ? "; contents not checked)" : ")");
    return summary;
}

std::string FolderMadeText(const std::string& folder)
{
    return "made " + PrintableText(folder) + " (it did not exist)";
}

// One line a failure, in the order in which the report gives them.
std::vector<std::string> FailureLines(const PublishReport& report)
{
    std::vector<std::string> lines;
    for (const auto& failure : report.AllFailures())
        lines.push_back(FailureText(failure));
    return lines;
}

// Tells only two folders apart: any field other than ProductDir reads as the tool directory, so it
// suits only fields that a promote can refuse.
std::string PromoteFieldText(PublishField field)
{
    return field == PublishField::ProductDir ? "the product directory" : "the tool directory";
}

// Gives the option a field is set with, so that a message can point at what the user typed. The
// spellings have to stay the same as those the command line accepts.
std::string OptionText(PublishField field)
{
    switch (field) {
    case PublishField::SourceDir: return "--source";
    case PublishField::TestDir: return "--test";
    case PublishField::ProductDir: return "--product";
    case PublishField::ToolDir: return "--tool-dir";
    case PublishField::ProgramName: return "--program-name";
    case PublishField::MinVersion: return "--min-version";
    case PublishField::MaxVersion: return "--max-version";
    case PublishField::TestUrl: return "--test-url";
    case PublishField::ProductUrl: return "--product-url";
    case PublishField::CodePage: return "--codepage";
    case PublishField::DownloadAddress: return "--download-address";
    case PublishField::FullPackageDir: return "--full-package";
    }
    return {};
}

// The first element is the heading and the rest are the numbered steps. Their order matters: the
// test folder is uploaded and tried before the product folder, and promote comes last. The words
// in capitals are for the user to fill in, while the known folders are quoted so that a path with
// spaces stays one argument.
std::vector<std::string> NextStepsText(const std::string& toolDir, const std::string& testDir,
                                       const std::string& productDir)
{
    return {
        "next: copy each folder to the release server by adding (never a sync that deletes), archives before app.xml:",
        "  1. ferrowind-cli upload " + Quoted(testDir) + " SERVER_TEST_FOLDER",
        "  2. try the release from the test channel",
        "  3. ferrowind-cli upload " + Quoted(productDir) + " SERVER_PRODUCT_FOLDER",
        "  4. ferrowind-cli promote --tool-dir " + Quoted(toolDir),
    };
}

// FOLDER and DEST in these texts are the two arguments of the upload command. As in RefusalText,
// the role of each name depends on its position and on the kind.
std::string UploadRefusalText(const UploadRefusal& r)
{
    const auto name = [&r](std::size_t i) { return i < r.names.size() ? Quoted(r.names[i]) : std::string("\"\""); };
    switch (r.kind) {
    case UploadRefusalKind::FolderNotADirectory: return "FOLDER " + name(0) + " is not an existing directory";
    case UploadRefusalKind::FolderIncomplete:
        // Gives only the number of problems; the problems themselves are in r.problems and have to
        // be shown separately.
        return "FOLDER " + name(0) + " is not a complete publishing folder (" +
               std::to_string(r.problems.size()) + (r.problems.size() == 1 ? " problem" : " problems") + ")";
    case UploadRefusalKind::DestNotADirectory: return "DEST " + name(0) + " is not an existing directory";
    case UploadRefusalKind::DestOverlapsFolder:
        return "DEST " + name(0) + " and FOLDER " + name(1) + " are the same folder or one lies inside the other";
    case UploadRefusalKind::MissingAtDest: {
        // Here each name is an archive, so the size of the list is the count: {"a.zip", "b.zip"}
        // begins "DEST lacks 2 archives" and ends with both names.
        std::string text = "DEST lacks " + std::to_string(r.names.size()) +
                           (r.names.size() == 1 ? " archive" : " archives") +
                           " that app.xml names and FOLDER does not hold (upload the earlier releases first):";
        for (std::size_t i = 0; i < r.names.size(); ++i)
            text += (i ? ", " : " ") + name(i);
        return text;
    }
    case UploadRefusalKind::Busy:
        return "in use: another upload, publish or promote is running there (it holds " + name(0) +
               "); try again when it has finished";
    case UploadRefusalKind::LockNotTaken:
        return "cannot be locked against another upload: " + name(0) +
               (r.names.size() > 1 ? ": " + r.names[1] : std::string());
    case UploadRefusalKind::UnusableNames: {
        std::string text = "FOLDER's app.xml names " + std::to_string(r.names.size()) +
                           (r.names.size() == 1 ? " archive" : " archives") +
                           " by no plain file name (a folder, \"..\", a drive or a name Windows cannot hold):";
        for (std::size_t i = 0; i < r.names.size(); ++i)
            text += (i ? ", " : " ") + name(i);
        return text;
    }
    case UploadRefusalKind::DestCopyWrong: {
        // Unlike MissingAtDest, the archives exist at DEST but are not the ones app.xml describes,
        // so the advice is to upload their release again.
        std::string text = "DEST holds " + std::to_string(r.names.size()) +
                           (r.names.size() == 1 ? " archive" : " archives") +
                           " that app.xml names and FOLDER does not hold, damaged or of another build "
                           "(upload the release that brought " + (r.names.size() == 1 ? "it" : "them") + " again):";
        for (std::size_t i = 0; i < r.names.size(); ++i)
            text += (i ? ", " : " ") + name(i);
        return text;
    }
    case UploadRefusalKind::OtherAddress:
        // The first address is the one DEST has now, the second the one FOLDER would bring.
        // Swapping them would reverse the meaning of the message.
        return "DEST's app.xml sends clients to " + name(0) + ", FOLDER's to " + name(1) +
               ": DEST looks like the server folder of another channel (--new-address makes the change on purpose)";
    case UploadRefusalKind::LockFileIsLink:
        return "cannot be locked against another upload: the lock file " + name(0) +
               " is a link, which this tool never opens a lock through; remove the link (the next run makes the "
               "lock file itself)";
    }
    return {};
}

std::string UploadFailureText(const UploadFailure& f)
{
    // The colon belongs to the reason, so a failure without one ends cleanly after the path.
    const std::string why = f.strReason.empty() ? std::string() : ": " + f.strReason;
    const std::string path = PrintableText(f.strPath);
    switch (f.kind) {
    case UploadFailureKind::SourceNotRead: return "cannot read " + path + why;
    case UploadFailureKind::NotCreated: return "cannot create " + path + why;
    case UploadFailureKind::NotWritten: return "cannot write " + path + why;
    case UploadFailureKind::NotReadBack: return "cannot read back " + path + why;
    case UploadFailureKind::ReadBackDiffers:
        // No reason is added: the system reported no error, and the difference between the bytes
        // is itself the finding.
        return path + " does not read back as written (size or CRC-32 differ)";
    case UploadFailureKind::InTheWay: return path + " is in the way: not a file" + why;
    case UploadFailureKind::ReadOnly: return path + " is read-only and holds other bytes; it is kept";
    case UploadFailureKind::NotPlaced: return "cannot replace " + path + why;
    case UploadFailureKind::FolderChanged: return path + " changed during the upload and is no longer complete";
    case UploadFailureKind::Stopped: return "the upload was stopped before " + path + " was placed";
    }
    return {};
}

// A recorded failure comes first, whatever the action says, because it carries the cause. A Failed
// action without such a record still gives "FAILED" and the name.
std::string UploadFileText(const UploadFile& file, bool dryRun)
{
    if (file.failure)
        return "FAILED " + PrintableText(file.strName) + ": " + UploadFailureText(*file.failure);
    const char* verb = "";
    switch (file.action) {
    // A dry run changes nothing, so its verbs say "would"; past tense there would claim work that
    // was not done.
    case UploadAction::Copied: verb = dryRun ? "would copy " : "copied "; break;
    case UploadAction::Replaced: verb = dryRun ? "would replace " : "replaced "; break;
    case UploadAction::Skipped: verb = dryRun ? "would skip " : "skipped "; break;
    case UploadAction::Failed: verb = "FAILED "; break;
    }
    std::string line = verb + PrintableText(file.strName);
    if (file.action == UploadAction::Skipped)
        line += " (the same size and CRC-32 there already)";
    return line;
}

std::string UploadSummaryText(const UploadReport& report)
{
    std::string summary = std::to_string(report.Count(UploadAction::Copied)) + " copied, " +
                          std::to_string(report.Count(UploadAction::Replaced)) + " replaced, " +
                          std::to_string(report.Count(UploadAction::Skipped)) + " skipped, " +
                          std::to_string(report.Count(UploadAction::Failed)) + " failed";
    // The counts of a dry run are of what would happen, and the suffix is the only thing that sets
    // this line apart from a real upload's.
    return report.bDryRun ? summary + " (dry run)" : summary;
}

// Tells a user who stopped a publish what the folders hold now. The tests run from the most
// finished state to the least and the first that fits decides: all done, release complete without
// its package, nothing touched, and last the folders cleared but not filled again.
std::string PublishInterruptedText(const PublishReport& report, bool terminated, const std::string& testDir,
                                   const std::string& productDir)
{
    const std::string what = terminated ? "terminated" : "interrupted";
    const std::string folders = PrintableText(testDir) + " and " + PrintableText(productDir);
    if (report.Succeeded())
        return what + " once the release was complete: " + folders + " hold app.xml and every archive" +
               (report.strPackage.empty() ? std::string() : ", and the full package " + PrintableText(report.strPackage) + " was written");
    if (report.ReleaseComplete())
        return what + ": " + folders + " are complete (app.xml written); the full package was not written";
    if (report.StoppedUntouched())
        return what + " before anything was changed: " + folders + " hold what they held";
    // What remains is the state that needs action: the old release is gone and app.xml is not
    // there, so the text gives the number of finished archives and asks for another publish.
    const std::size_t archives = report.ArchiveCount();
    return what + ": no further archive was finished and this run's temporary files were removed; " + folders +
           " hold " + std::to_string(archives) + (archives == 1 ? " finished archive" : " finished archives") +
           " and no app.xml (the release they held was cleared): publish again to complete them";
}

// The deciding question is whether app.xml was placed. Once it is, DEST offers the new release;
// before that, the archives already copied do not change which release clients are given.
std::string UploadInterruptedText(const UploadReport& report, bool terminated, const std::string& dest)
{
    const std::string what = terminated ? "terminated" : "interrupted";
    const std::string shown = PrintableText(dest);
    if (!report.refusals.empty())
        return what + ": nothing was changed";
    // Any action but Failed counts as placed, Skipped included, since that means the same app.xml
    // was there already. If no entry fits, the search gives end(), which is tested before anything
    // else is said.
    const auto placed = std::find_if(report.manifests.begin(), report.manifests.end(), [](const UploadFile& f) {
        return f.strName == "app.xml" && f.action != UploadAction::Failed;
    });
    if (placed != report.manifests.end())
        return what + " once app.xml was placed: " + shown + " holds the release, not yet checked; run verify --complete " +
               shown;
    // Skipped archives are left out because nothing was written for them. The cast is there
    // because count_if returns a signed number. Two archives add " (2 archives copied there)", and
    // none adds nothing.
    const auto added = static_cast<std::size_t>(std::count_if(report.archives.begin(), report.archives.end(), [](const UploadFile& f) {
        return f.action == UploadAction::Copied || f.action == UploadAction::Replaced;
    }));
    return what + ": app.xml was not placed and this upload's temporary file was removed: " + shown +
           " keeps the release it had" +
           (added == 0 ? std::string()
                       : " (" + std::to_string(added) + (added == 1 ? " archive" : " archives") + " copied there)");
}

std::string UploadRemovedTemporaryText(const std::string& name, bool dryRun)
{
    return (dryRun ? "would remove " : "removed ") + PrintableText(name) + " (left by an upload that did not finish)";
}

// Explains the refusal and lists the accepted names. RefusalText uses it when a code page was
// refused without a reason from the system.
std::string CodePageNotAcceptedText(const std::string& name)
{
    std::string text = Quoted(name) + " is not a code page entry names can be written in: the updater reads bytes "
                                      "0x00-0x7F as ASCII, so it must be one of";
    // The list comes from the platform layer instead of being written out here, so the message
    // names what that layer offers; only the examples of other names at the end are fixed text.
    const auto names = platform::EntryCodePageNames();
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? " " : ", ") + std::string(names[i]);
    return text + " (or another name of one of them, such as GBK, Shift_JIS, windows-1252 or CP65001)";
}

}  // namespace ferrowind
