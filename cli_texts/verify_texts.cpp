// What verify and promote found, in English: one line per finding, the file it concerns first.

#include "cli_texts.h"

#include "text_decoding.h"

namespace ferrowind {
namespace {

// "1 byte", "2 bytes".
std::string Bytes(const std::string& n)
{
    // The count arrives as text, so the singular is chosen by comparing strings: "1" gives "1
    // byte", "22" gives "22 bytes".
    return n + (n == "1" ? " byte" : " bytes");
}

// What the finding says of its file.
std::string FindingWhat(const VerifyFinding& f)
{
    using K = VerifyFindingKind;
    // The lambdas below capture this list by reference, so it must stay a local that outlives
    // them. An index past its end reads as empty text instead of failing, so a finding with too
    // few details still yields a line, with a gap in it.
    const std::vector<std::string> details = VerifyFindingDetails(f);
    // Names and paths come from the folder and its manifest: escaped, as every path on a terminal.
    const auto d = [&details](std::size_t i) { return i < details.size() ? PrintableText(details[i]) : std::string(); };
    // Built up in place: g++ 12 warns falsely (-Wrestrict) of "literal" + a temporary.
    const auto quoted = [&d](std::size_t i) {
        std::string text = "\"";
        text += PrintableText(d(i));
        text += '"';
        return text;
    };
    const std::string xml = "not well-formed XML: ";
    // Details are read by position, so their order for each kind is a contract with the code that
    // fills the finding: reordering them there changes the sentences here without a compile error.
    // There is no default label, which lets a compiler that checks enum switches report a kind
    // without a case.
    switch (f.kind) {
    case K::NotRead: return "cannot be read";
    case K::ArchiveTooShort: return "too short for a one-entry archive (" + Bytes(d(0)) + ")";
    case K::NoEndRecord: return "no end record at the end of the file";
    case K::NotOneEntry: return "holds " + d(0) + " entries, not one";
    case K::NoLocalHeader: return "no local header at the start";
    case K::SizeDisagrees: return "is " + Bytes(d(0)) + ", its headers say " + d(1);
    case K::CentralDirectoryMisplaced: return "central directory is not where the end record says";
    case K::VersionNeeded: return "version needed is not 20";
    case K::VersionMadeBy: return "version made by is not 0x0B17";
    case K::CompressionMethod: return "compression method " + d(0);
    case K::GeneralPurposeFlags: return "general-purpose flags " + d(0);
    case K::LocalTimestampForm: return "local extended timestamp is not the 17-byte form";
    case K::CentralTimestampForm: return "central extended timestamp is not the 9-byte form";
    case K::HeadersDisagree: return "local and central headers disagree";
    case K::CentralPointsElsewhere: return "central directory points at a local header other than the first";
    case K::EntryNameUnreadable: return "entry name cannot be read in code page " + d(0);
    case K::EntryNotArchiveName:
        // The third detail is optional and names a code page. Only when it is present does the
        // line end with the hint to verify again, so nothing may be appended to this kind's
        // details without adjusting the size test.
        return "holds " + quoted(0) + ", not a file named " + quoted(1) + " with or without an extension" +
               (details.size() > 2 ? " (written in " + d(2) + "? verify with --codepage " + d(2) + ")" : std::string());
    case K::DeflateBroken: return "deflated data is broken";
    case K::DataSizeDisagrees: return "data is " + Bytes(d(0)) + ", recorded " + d(1);
    case K::CrcDisagrees: return "CRC of the data does not match the recorded CRC";
    // The whole sentence comes from the first detail. When the finding has none of its own, that
    // is the archive reader's account, which VerifyFindingDetails puts at the end of the list.
    case K::PackageDirectoryUnreadable: return d(0);
    case K::PackageEntryNameUnreadable: return quoted(0) + ": name cannot be read in code page " + d(1);
    case K::PackageEntryNameUnusable: return quoted(0) + ": a name Windows cannot hold as a file name";
    case K::PackageEntrySameOnWindows: return quoted(0) + ": the same file on Windows as " + quoted(1);
    case K::PackageEntryMethod: return quoted(0) + ": compression method " + d(1);
    // With the entry's name as the finding's only own detail, index 1 is the reader's account
    // added after it.
    case K::PackageEntryNotLocated: return quoted(0) + ": " + d(1);
    case K::PackageEntryDataBroken: return quoted(0) + ": data is broken";
    case K::PackageEntrySizeDisagrees: return quoted(0) + ": data is " + d(1) + " bytes, recorded " + d(2);
    case K::PackageEntryCrcDisagrees: return quoted(0) + ": CRC of the data does not match the recorded CRC";
    case K::ManifestMissing: return "missing: the folder is incomplete (a publish did not finish or failed)";
    case K::ManifestUnreadable: return "unreadable";
    case K::ManifestBadCharacter: return xml + "line " + d(0) + ": a character XML does not allow (" + d(1) + ")";
    case K::ManifestNotParsed: return xml + d(0) + " at line " + d(1);
    case K::ManifestTextOutsideRoot: return xml + "text outside the root element";
    case K::ManifestNoRoot: return xml + "no root element";
    case K::ManifestManyRoots: return xml + "more than one root element";
    case K::ArchiveMissing: return "named in app.xml but missing";
    case K::OlderBuild:
    case K::NewerBuild: {
        // An empty first detail means the archive's date has no readable form, so the raw DOS
        // value in the third is shown instead. The second detail is the date from app.xml.
        const std::string archived = d(0).empty() ? "no date (DOS date " + d(2) + ")" : d(0);
        // The std::string around the first literal is needed: a literal plus the conditional's
        // result would add two pointers, which does not compile.
        return std::string("holds ") + (f.kind == K::OlderBuild ? "an older" : "a newer") +
               " build than app.xml names (" + archived + " in the archive, " + d(1) + " in app.xml)";
    }
    case K::LeftoverTemporary: return "leftover temporary file: the folder is incomplete (a publish did not finish)";
    case K::NotNamedInAppXml: return "not named in app.xml (left from an earlier release)";
    case K::FolderMissing: return "missing: there is no such folder";
    case K::SourceFolderMissing: return "missing: there is no such source folder";
    case K::SourceDiffers:
        // Six details in two groups of three, each a name, a size and a CRC-32: 0 to 2 describe
        // what the archive holds, 3 to 5 the source file.
        return "holds " + quoted(0) + " of " + Bytes(d(1)) + ", CRC-32 " + d(2) + ", not the source file " + d(3) +
               " of " + Bytes(d(4)) + ", CRC-32 " + d(5);
    case K::SourceFileMissing: return "holds " + quoted(0) + ", which the source folder " + d(1) + " does not have";
    case K::NoSourceForArchive: return "named in app.xml, but no file of the source folder " + d(0) + " goes into it";
    case K::SourceNotNamed: return "not in the release: app.xml names no " + d(0) + ", so clients never get it";
    case K::SourceNotRead: return "cannot be read: " + d(0);
    case K::DataPastRecordedSize: return "data inflates past its recorded size of " + Bytes(d(0));
    case K::PackageEntryPastRecordedSize: return quoted(0) + ": data inflates past its recorded size of " + Bytes(d(1));
    case K::ArchiveIsLink: return "is a link, not an archive: never followed";
    case K::ArchiveIsFolder: return "is a folder, not an archive";
    case K::ArchiveIsSpecial: return "is a fifo, socket or device, not an archive: never opened";
    case K::ManifestArchiveNameUnusable:
        return "names the archive " + quoted(0) + ", which is no plain file name of this folder (never looked up)";
    case K::LeftoverUploadTemporary:
        return "a temporary file of an upload that did not finish (the next upload into this folder removes it)";
    }
    // Reached only when the kind matches no case above, so the caller still gets a sentence after
    // the file's name.
    return "unknown finding";
}

}  // namespace

// Works on a copy, leaving the finding as it was. The reader's account goes last so that the
// finding's own values keep their positions, on which FindingWhat relies.
std::vector<std::string> VerifyFindingDetails(const VerifyFinding& finding)
{
    std::vector<std::string> details = finding.details;
    // Without this test, a finding with no reader's account would gain an empty last element, and
    // the list's length would no longer tell how many details there are.
    if (finding.zip.kind != ZipProblemKind::None)
        details.push_back(ZipProblemText(finding.zip));
    return details;
}

std::string VerifyFindingText(const VerifyFinding& finding)
{
    // The path is escaped here because FindingWhat never sees it as a detail; it returns only the
    // part after the colon.
    return PrintableText(finding.strPath) + ": " + FindingWhat(finding);
}

std::string PromoteFailureText(const PromoteFailure& f)
{
    const std::string path = PrintableText(f.strPath);
    switch (f.kind) {
    case PromoteFailureKind::ToolDirNotADirectory: return "\"" + path + "\" is not an existing directory";
    case PromoteFailureKind::NotRead: return "cannot read " + path + ": " + f.strReason;
    case PromoteFailureKind::NotExamined: return "cannot examine " + path + ": " + f.strReason;
    // The step matters only for this kind. Creating the temporary file and replacing the target
    // have their own wording; any other step reads as a failed write.
    case PromoteFailureKind::NotSaved: {
        const char* what = f.step == SaveStep::CreateTemporary ? "Cannot create a temporary file to write"
                           : f.step == SaveStep::Replace       ? "Cannot replace"
                                                               : "Cannot write";
        // Starting from a std::string makes the rest string concatenation, since what is a bare
        // pointer.
        return std::string(what) + " " + path + ": " + f.strReason;
    }
    }
    // A kind outside the cases gives an empty text, where FindingWhat would give a fallback
    // sentence.
    return {};
}

}  // namespace ferrowind
