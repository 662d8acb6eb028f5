/*
 * Builds the JSON documents that the commands print, one function for each kind of result. Each
 * document begins with the command, outcome and exit status from Start, gains its other keys in
 * the order they are assigned, and is written out by Text. The small id functions turn enumerators
 * into fixed words, and the list builders pair such a word with the names and the readable message
 * from the text functions, so the document and the plain output say the same. The exit status is
 * always the caller's or a constant 0: nothing here works it out from the report. Nothing is
 * printed here either; the callers get a string.
 */
#include "cli_json.h"

#include <cstdio>
#include <optional>

#include <nlohmann/json.hpp>

#include "cli_texts.h"
#include "temporary_names.h"

namespace ferrowind {

namespace {

using Json = nlohmann::ordered_json;

// Names on Linux may hold bytes that are not UTF-8: shown replaced rather than refused.
std::string Text(const Json& document)
{
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + '\n';
}

const char* CompressionId(Compression compression)
{
    // The switch has no default, so a compiler that checks switches over enumerations can point
    // out an enumerator added without an id. The return after it is reached only by a value with
    // no case and gives an empty id. The other id functions are built alike.
    switch (compression) {
    case Compression::Standard: return "standard";
    case Compression::Fast: return "fast";
    case Compression::Smallest: return "smallest";
    }
    return "";
}

// Gives the "kind" of a refusal in the document. Programs reading the output can compare these
// words, whereas the message beside them is prose, so changing a word here changes the format.
// Some words are not the enumerator's name respelled: UnreadableExcludeFile gives
// "unreadable-file", ExcludeFileNotText "file-not-text" and PublishRunning "busy".
const char* RefusalId(RefusalKind kind)
{
    switch (kind) {
    case RefusalKind::EmptyField: return "empty-field";
    case RefusalKind::NotADirectory: return "not-a-directory";
    case RefusalKind::UnreadableDirectory: return "unreadable-directory";
    case RefusalKind::HoldsSource: return "holds-source";
    case RefusalKind::HoldsPreviousRelease: return "holds-previous-release";
    case RefusalKind::SameDirectory: return "same-directory";
    case RefusalKind::InsideOther: return "inside-other";
    case RefusalKind::UnwritableField: return "unwritable-field";
    case RefusalKind::UnreadableExcludeFile: return "unreadable-file";
    case RefusalKind::UnusableNames: return "unusable-names";
    case RefusalKind::SharedArchive: return "shared-archive";
    case RefusalKind::ArchiveNameTooLong: return "archive-name-too-long";
    case RefusalKind::UnknownCodePage: return "unknown-code-page";
    case RefusalKind::NamesOutsideCodePage: return "names-outside-code-page";
    case RefusalKind::SourceTooLarge: return "source-too-large";
    case RefusalKind::ExcludeFileNotText: return "file-not-text";
    case RefusalKind::BadSetting: return "bad-setting";
    case RefusalKind::NoDownloadAddress: return "no-download-address";
    case RefusalKind::BadBaseUrl: return "bad-base-url";
    case RefusalKind::PackageFolderInside: return "package-folder-inside";
    case RefusalKind::PublishRunning: return "busy";
    case RefusalKind::LockNotTaken: return "lock-not-taken";
    case RefusalKind::PackageOfOtherRelease: return "package-of-other-release";
    case RefusalKind::BadCompression: return "bad-compression";
    case RefusalKind::ServerFolder: return "server-folder";
    case RefusalKind::DuplicateSetting: return "duplicate-setting";
    case RefusalKind::SourceIsToolDirectory: return "source-is-tool-directory";
    case RefusalKind::LockFileIsLink: return "lock-file-is-link";
    }
    return "";
}

const char* WarningId(WarningKind kind)
{
    switch (kind) {
    case WarningKind::NoPreviousRelease: return "no-previous-release";
    case WarningKind::AddressNotSaved: return "address-not-saved";
    case WarningKind::AddressFileNotSettings: return "address-file-not-settings";
    case WarningKind::EarlierPackageDamaged: return "earlier-package-damaged";
    case WarningKind::VersionNotRaised: return "version-not-raised";
    case WarningKind::ContentNotNewer: return "content-not-newer";
    case WarningKind::PreviousArchiveNameUnusable: return "previous-archive-name-unusable";
    case WarningKind::PackageNameReplaced: return "package-name-replaced";
    case WarningKind::PackageNameUnusable: return "package-name-unusable";
    case WarningKind::RenameKeepsOldFile: return "rename-keeps-old-file";
    case WarningKind::CaseOnlyRename: return "case-only-rename";
    }
    return "";
}

const char* FailureId(FailureKind kind)
{
    switch (kind) {
    case FailureKind::DirectoryNotOpened: return "directory-not-opened";
    case FailureKind::DirectoryNotExamined: return "directory-not-examined";
    case FailureKind::DirectoryNotListed: return "directory-not-listed";
    case FailureKind::EntryNotExamined: return "entry-not-examined";
    case FailureKind::EntryNotDeleted: return "entry-not-deleted";
    case FailureKind::DirectoryNotDeleted: return "directory-not-deleted";
    case FailureKind::ClearingStopped: return "clearing-stopped";
    case FailureKind::ManifestNotCreated: return "manifest-not-created";
    case FailureKind::ManifestNotWritten: return "manifest-not-written";
    case FailureKind::ManifestNotReplaced: return "manifest-not-replaced";
    case FailureKind::ArchiveNotCreated: return "archive-not-created";
    case FailureKind::EntryNameRejected: return "entry-name-rejected";
    case FailureKind::SourceNotRead: return "source-not-read";
    case FailureKind::ArchiveNotWritten: return "archive-not-written";
    case FailureKind::ArchiveNotCopied: return "archive-not-copied";
    case FailureKind::ArchiveNotPlaced: return "archive-not-placed";
    case FailureKind::PackageNotWritten: return "package-not-written";
    case FailureKind::PackageNotPlaced: return "package-not-placed";
    case FailureKind::OutOfMemory: return "out-of-memory";
    case FailureKind::Stopped: return "stopped";
    case FailureKind::StopRequested: return "stop-requested";
    case FailureKind::SourceStillWritten: return "source-still-written";
    case FailureKind::StopRequestedUntouched: return "stop-requested-untouched";
    case FailureKind::SourceNotRetimed: return "source-not-retimed";
    }
    return "";
}

// These ids are unique within this table only. "busy", "lock-not-taken", "unusable-names" and
// "lock-file-is-link" also come from RefusalId, so a reader tells them apart by the document's
// command.
const char* UploadRefusalId(UploadRefusalKind kind)
{
    switch (kind) {
    case UploadRefusalKind::FolderNotADirectory: return "folder-not-a-directory";
    case UploadRefusalKind::FolderIncomplete: return "folder-incomplete";
    case UploadRefusalKind::DestNotADirectory: return "dest-not-a-directory";
    case UploadRefusalKind::DestOverlapsFolder: return "dest-overlaps-folder";
    case UploadRefusalKind::MissingAtDest: return "missing-at-dest";
    case UploadRefusalKind::Busy: return "busy";
    case UploadRefusalKind::LockNotTaken: return "lock-not-taken";
    case UploadRefusalKind::UnusableNames: return "unusable-names";
    case UploadRefusalKind::DestCopyWrong: return "dest-copy-wrong";
    case UploadRefusalKind::OtherAddress: return "other-address";
    case UploadRefusalKind::LockFileIsLink: return "lock-file-is-link";
    }
    return "";
}

// "source-not-read" and "stopped" are words of FailureId as well; here they stand under a file of
// an upload.
const char* UploadFailureId(UploadFailureKind kind)
{
    switch (kind) {
    case UploadFailureKind::SourceNotRead: return "source-not-read";
    case UploadFailureKind::NotCreated: return "not-created";
    case UploadFailureKind::NotWritten: return "not-written";
    case UploadFailureKind::NotReadBack: return "not-read-back";
    case UploadFailureKind::ReadBackDiffers: return "read-back-differs";
    case UploadFailureKind::InTheWay: return "in-the-way";
    case UploadFailureKind::ReadOnly: return "read-only";
    case UploadFailureKind::NotPlaced: return "not-placed";
    case UploadFailureKind::FolderChanged: return "folder-changed";
    case UploadFailureKind::Stopped: return "stopped";
    }
    return "";
}

const char* UploadActionId(UploadAction action)
{
    switch (action) {
    case UploadAction::Copied: return "copied";
    case UploadAction::Replaced: return "replaced";
    case UploadAction::Skipped: return "skipped";
    case UploadAction::Failed: return "failed";
    }
    return "";
}

const char* PromoteFailureId(PromoteFailureKind kind)
{
    switch (kind) {
    case PromoteFailureKind::ToolDirNotADirectory: return "tool-dir-not-a-directory";
    case PromoteFailureKind::NotRead: return "not-read";
    case PromoteFailureKind::NotExamined: return "not-examined";
    case PromoteFailureKind::NotSaved: return "not-saved";
    }
    return "";
}

// Unlike the other id functions, this one supplies the document's outcome itself, not the kind of
// an entry.
const char* PromoteId(PromoteOutcome outcome)
{
    switch (outcome) {
    case PromoteOutcome::Promoted: return "promoted";
    case PromoteOutcome::AlreadyPromoted: return "already-promoted";
    case PromoteOutcome::Refused: return "refused";
    case PromoteOutcome::Failed: return "failed";
    }
    return "";
}

std::string ArchiveOf(const std::string& fileName)
{
    // Only the last extension is replaced: "setup.exe" gives "setup.zip", "a.b.dll" gives
    // "a.b.zip", and "README", which has no dot, gives "README.zip". It is needed for unchanged
    // files, for which the report holds the file name but no archive name.
    const auto dot = fileName.rfind('.');
    return (dot == std::string::npos ? fileName : fileName.substr(0, dot)) + ".zip";
}

Json Start(const char* command, const char* outcome, int exitStatus)
{
    // A braced list whose elements are all pairs beginning with a string becomes an object. The
    // ordered type keeps these three keys first, in this order, whatever is added later.
    return Json{{"command", command}, {"outcome", outcome}, {"exit_status", exitStatus}};
}

Json RefusalsOf(const std::vector<Refusal>& refusals)
{
    Json list = Json::array();
    for (const auto& r : refusals) {
        Json one{{"kind", RefusalId(r.kind)}, {"option", OptionText(r.field)}, {"names", r.names}};
        // The "groups" key is present only when the refusal has groups, so a reader must allow for
        // its absence. It is added before the message to keep the message last.
        if (!r.groups.empty())
            one["groups"] = r.groups;
        one["message"] = RefusalText(r);
        list.push_back(std::move(one));
    }
    return list;
}

Json WarningsOf(const std::vector<Warning>& warnings)
{
    Json list = Json::array();
    for (const auto& w : warnings)
        list.push_back({{"kind", WarningId(w.kind)}, {"names", w.names}, {"message", WarningText(w)}});
    return list;
}

Json FailureOf(const Failure& f)
{
    return {{"kind", FailureId(f.kind)}, {"path", f.strPath}, {"message", FailureText(f)}};
}

Json FindingsOf(const std::vector<VerifyFinding>& findings)
{
    // An array from the start, so that a list without findings is written as [] and not as null.
    // The other list builders do the same.
    Json list = Json::array();
    for (const auto& f : findings)
        list.push_back({{"kind", VerifyFindingName(f.kind)}, {"path", f.strPath}, {"details", VerifyFindingDetails(f)},
                        {"message", VerifyFindingText(f)}});
    return list;
}

Json Nullable(const std::string& text)
{
    // A default-built value is null. Writing null for an empty string lets a reader tell "there is
    // none" from a text, without a special rule for "".
    return text.empty() ? Json() : Json(text);
}

// A CRC-32 as every text output writes it: eight lowercase hex digits.
std::string Crc32Text(std::uint32_t crc)
{
    // Eight digits and the terminating zero. The leading zeros are kept, so 0xAB is written as
    // "000000ab", and each checksum has the same width.
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(crc));
    return text;
}

Json Crc32Of(const std::optional<std::uint32_t>& crc)
{
    // Tests whether there is a value, not what it is: a checksum of 0 is written as "00000000",
    // and only an absent one as null.
    return crc ? Json(Crc32Text(*crc)) : Json();
}

// The sizes and CRC-32s of a file and of its archive; null where there is none or it is not known.
void AddTotals(Json& one, std::optional<std::uint64_t> size, std::optional<std::uint32_t> crc,
               std::optional<std::uint64_t> archiveSize, std::optional<std::uint32_t> archiveCrc)
{
    // All four keys are written even when nothing is known, so each entry of a publish's file list
    // has them. A size of 0 is a known size and is written as 0, not as null.
    one["size"] = size ? Json(*size) : Json();
    one["crc32"] = Crc32Of(crc);
    one["archive_size"] = archiveSize ? Json(*archiveSize) : Json();
    one["archive_crc32"] = Crc32Of(archiveCrc);
}

Json FilesMeasured(const std::vector<VerifiedFile>& measured)
{
    Json files = Json::array();
    for (const auto& f : measured)
        files.push_back({{"name", f.strName}, {"size", f.nSize}, {"crc32", Crc32Text(f.nCrc)}});
    return files;
}

// The excluded files and the removed archives, which nothing packs.
void AddOthers(Json& files, const std::vector<std::string>& excluded, const std::vector<std::string>& removed)
{
    // An excluded file has a name but no archive, and a removed archive has no source file left,
    // so the missing side is null. Neither was decided on, hence the null decision; the status
    // alone tells the two kinds apart.
    for (const auto& name : excluded) {
        Json one{{"file", name}, {"archive", nullptr}, {"decision", nullptr}, {"status", "excluded"}};
        AddTotals(one, {}, {}, {}, {});
        files.push_back(std::move(one));
    }
    for (const auto& archive : removed) {
        Json one{{"file", nullptr}, {"archive", archive}, {"decision", nullptr}, {"status", "removed"}};
        AddTotals(one, {}, {}, {}, {});
        files.push_back(std::move(one));
    }
}

// Every source file with what became of it, in listing order within each kind.
Json FilesOf(const PublishReport& report)
{
    Json files = Json::array();
    for (const auto& f : report.files) {
        // The decision remains what was planned, while the status says how it ended: a changed
        // file that could not be packed has decision "changed" and status "failed".
        Json one{{"file", f.strFileName}, {"archive", f.strArchive}, {"decision", DecisionId(f.decision)},
                 {"status", f.ok ? DecisionId(f.decision) : "failed"}};
        // The totals of a file that failed are not passed on but written as null, so figures from
        // a half-finished archive cannot be taken for those of a shipped one.
        if (f.ok)
            AddTotals(one, f.nSourceSize, f.nSourceCrc, f.nArchiveSize, f.archiveCrc);
        else
            AddTotals(one, {}, {}, {}, {});
        if (!f.ok)
            one["failure"] = FailureOf(f.failure);
        files.push_back(std::move(one));
    }
    // Names and totals are two lists matched by position, so they must be in the same order.
    for (std::size_t i = 0; i < report.unchanged.size(); ++i) {
        const std::string& name = report.unchanged[i];
        Json one{{"file", name}, {"archive", ArchiveOf(name)}, {"decision", "unchanged"}, {"status", "unchanged"}};
        // The totals may be fewer than the names, or missing altogether. With three names and one
        // total, the first entry gets its size and CRC-32 and the other two get nulls. The
        // archive's own figures are null in both cases.
        if (i < report.unchangedTotals.size())
            AddTotals(one, report.unchangedTotals[i].nSize, report.unchangedTotals[i].crc, {}, {});
        else
            AddTotals(one, {}, {}, {}, {});
        files.push_back(std::move(one));
    }
    AddOthers(files, report.excluded, report.removed);
    return files;
}

const char* ContentsId(ContentsStatus status)
{
    switch (status) {
    case ContentsStatus::Checked: return "checked";
    case ContentsStatus::NothingToCheck: return "nothing-to-check";
    case ContentsStatus::NoPackageFolder: return "no-package-folder";
    case ContentsStatus::NoPackage: return "no-package";
    case ContentsStatus::Unreadable: return "unreadable";
    }
    return "";
}

Json ContentsOf(const ContentsCheck& contents)
{
    Json one{{"status", ContentsId(contents.status)}, {"path", Nullable(contents.strPath)}};
    // The message is the reason why the contents were not checked, so a finished check has none
    // and the key is absent.
    if (!contents.Checked())
        one["message"] = ContentsNotCheckedText(contents);
    return one;
}

}  // namespace

const char* DecisionId(FileDecision decision)
{
    switch (decision) {
    case FileDecision::New: return "new";
    case FileDecision::Changed: return "changed";
    case FileDecision::Unchanged: return "unchanged";
    case FileDecision::Content: return "content";
    }
    return "";
}

std::string PublishJson(const PublishReport& report, int exitStatus)
{
    // The order of the tests matters. Refusals come first because a refused report may hold
    // nothing else, and Succeeded() comes before ReleaseComplete() so that "package-failed" is
    // left for a release that is complete in the publishing directories but whose full package
    // failed.
    const char* outcome = !report.refusals.empty() ? "refused"
                          : report.Succeeded()     ? "published"
                          : report.ReleaseComplete() ? "package-failed"
                                                     : "failed";
    Json doc = Start("publish", outcome, exitStatus);
    doc["counts"] = {{"archives", report.ArchiveCount()},
                     {"unchanged", report.nUnchanged},
                     {"failed", report.FailedCount()},
                     {"content", report.ContentCount()},
                     {"removed", report.removed.size()},
                     {"excluded", report.excluded.size()},
                     {"folders_skipped", report.skippedFolders.size()},
                     {"others_skipped", report.skippedOthers.size()}};
    doc["files"] = FilesOf(report);
    doc["contents"] = ContentsOf(report.contents);
    doc["compression"] = CompressionId(report.compression);
    doc["skipped_folders"] = report.skippedFolders;
    doc["skipped_others"] = report.skippedOthers;
    doc["package"] = Nullable(report.strPackage);
    doc["package_folder_missing"] = Nullable(report.strPackageFolderMissing);
    doc["refusals"] = RefusalsOf(report.refusals);
    doc["warnings"] = WarningsOf(report.warnings);
    doc["retimed"] = report.retimed;
    doc["retimed_to"] = Nullable(report.strRetimedTo);
    Json failures = Json::array();
    for (const auto& f : report.AllFailures())
        failures.push_back(FailureOf(f));
    doc["failures"] = std::move(failures);
    // A refused publish did nothing that could be summed up, so its document has no "summary" key.
    if (report.refusals.empty())
        doc["summary"] = SummaryText(report);
    return Text(doc);
}

std::string PublishDryRunJson(const SourceSelection& selection, const ReleasePlan& plan,
                              const PublishInputs& inputs, int exitStatus)
{
    // Only the plan's refusals are looked at: the dry run returns on the selection's refusals
    // before it gets here, and those are reported through RefusedPublishJson.
    Json doc = Start("publish", plan.refusals.empty() ? "dry-run" : "refused", exitStatus);
    doc["dry_run"] = true;
    doc["program_name"] = inputs.fields.strProgramName;
    doc["min_version"] = inputs.fields.strMinVer;
    doc["max_version"] = inputs.fields.strMaxVer;
    doc["test_url"] = inputs.strTestUrl;
    doc["product_url"] = inputs.strProductUrl;
    // Indexed by the numeric value of FileDecision, as in the text form of the dry run. The order
    // New, Changed, Unchanged, Content must match the keys given to slots 0 to 3 below.
    std::size_t counts[4] = {};
    Json files = Json::array();
    for (const auto& file : plan.files) {
        ++counts[static_cast<int>(file.decision)];
        // With nothing carried out, the status can only repeat the decision. The two times are
        // those that the text form shows; a file without a previous time gets null.
        Json one{{"file", file.file.m_strFileName}, {"archive", file.file.m_strFileTitle + ".zip"},
                 {"decision", DecisionId(file.decision)}, {"status", DecisionId(file.decision)},
                 {"file_time", file.file.m_strLastWriteTime}, {"previous_time", Nullable(file.strPreviousTime)}};
        AddTotals(one, file.file.m_nFileSize, file.crc, {}, {});  // nothing is packed in a dry run
        files.push_back(std::move(one));
    }
    AddOthers(files, selection.excluded, plan.removed);
    doc["counts"] = {{"new", counts[0]}, {"changed", counts[1]}, {"unchanged", counts[2]}, {"content", counts[3]},
                     {"removed", plan.removed.size()}, {"excluded", selection.excluded.size()},
                     {"folders_skipped", selection.skippedFolders.size()},
                     {"others_skipped", selection.skippedOthers.size()}};
    doc["files"] = std::move(files);
    doc["contents"] = ContentsOf(plan.contents);
    doc["skipped_folders"] = selection.skippedFolders;
    doc["skipped_others"] = selection.skippedOthers;
    doc["refusals"] = RefusalsOf(plan.refusals);
    // Copied because the selection is const. The selection's warnings stay ahead of the plan's,
    // the order in which the dry run prints them.
    std::vector<Warning> warnings = selection.warnings;
    warnings.insert(warnings.end(), plan.warnings.begin(), plan.warnings.end());
    doc["warnings"] = WarningsOf(warnings);
    // Stays empty unless retiming was asked for, so the key is always there and [] stands both for
    // "not asked for" and for "none to retime".
    std::vector<std::string> retime;
    if (inputs.retime) {
        for (const FilePlan& file : FilesToRetime(plan))
            retime.push_back(file.file.m_strFileName);
    }
    doc["would_retime"] = retime;
    return Text(doc);
}

std::string RefusedPublishJson(const std::vector<Refusal>& refusals, int exitStatus)
{
    // A report with nothing but the refusals goes through PublishJson, so a refused publish has
    // the same keys as a finished one, with empty lists and the report's default values. The
    // refusals must not be empty: the outcome would otherwise be judged from a report of nothing.
    PublishReport report;
    report.refusals = refusals;
    return PublishJson(report, exitStatus);
}

std::string VerifyJson(const std::string& path, bool package, const VerifyReport& report, int exitStatus)
{
    // Missing is tested before Ok(), so a folder that is not there is never called "ok" for want
    // of problems.
    Json doc = Start("verify", report.missing ? "missing" : report.Ok() ? "ok" : "problems", exitStatus);
    doc["path"] = path;
    doc["kind"] = package ? "full-package" : "publishing-folder";
    doc["counts"] = {{"problems", report.problems.size()}, {"notes", report.notes.size()}};
    doc["problems"] = FindingsOf(report.problems);
    doc["notes"] = FindingsOf(report.notes);
    doc["files"] = FilesMeasured(report.files);
    return Text(doc);
}

std::string PromoteJson(const PromoteResult& result, const std::string& toolManifest,
                        const std::string& productManifest, int exitStatus, const std::vector<VerifiedFile>& files)
{
    Json doc = Start("promote", PromoteId(result.outcome), exitStatus);
    doc["product_app_xml"] = productManifest;
    doc["tool_app_xml"] = toolManifest;
    doc["kept"] = Nullable(result.strKept);
    // A promotion has one refusal at most, yet it is written as a list, so "refusals" has the same
    // form as in a publish's document. The failure, in contrast, is a single object and its key is
    // absent when there is none.
    std::vector<Refusal> refusals;
    if (result.refusal)
        refusals.push_back(*result.refusal);
    doc["refusals"] = RefusalsOf(refusals);
    if (result.failure)
        doc["failure"] = {{"kind", PromoteFailureId(result.failure->kind)}, {"path", result.failure->strPath},
                          {"message", PromoteFailureText(*result.failure)}};
    doc["problems"] = FindingsOf(result.problems);
    doc["notes"] = FindingsOf(result.notes);
    doc["files"] = FilesMeasured(files);
    return Text(doc);
}

std::string UploadJson(const UploadReport& report, const std::string& folder, const std::string& dest,
                       int exitStatus)
{
    // The dry run is tested before success, so a rehearsal is never reported as "uploaded".
    const char* outcome = !report.refusals.empty() ? "refused"
                          : report.bDryRun         ? "dry-run"
                          : report.Succeeded()     ? "uploaded"
                                                   : "failed";
    Json doc = Start("upload", outcome, exitStatus);
    doc["folder"] = folder;
    doc["dest"] = dest;
    doc["dry_run"] = report.bDryRun;
    doc["counts"] = {{"copied", report.Count(UploadAction::Copied)},
                     {"replaced", report.Count(UploadAction::Replaced)},
                     {"skipped", report.Count(UploadAction::Skipped)},
                     {"failed", report.Count(UploadAction::Failed)},
                     {"problems", report.dest.problems.size()},
                     {"notes", report.dest.notes.size()}};
    Json files = Json::array();
    // Archives, manifests and the server mark all go through this one function, so their entries
    // share one form and differ in "role". It appends to `files` by reference, and the list may be
    // moved into the document only after the last call.
    const auto add = [&files, &report](const UploadFile& f, const char* role) {
        Json one{{"name", f.strName}, {"role", role}, {"action", UploadActionId(f.action)}};
        // A dry run sums only what it compares, the archives it would skip: a copy's size and
        // CRC-32 are known once it is read back.
        const bool measured = f.action == UploadAction::Skipped ||
                              (!report.bDryRun && (f.action == UploadAction::Copied || f.action == UploadAction::Replaced));
        // Here unknown figures are left out, not written as null as in a publish's files. A
        // skipped archive has them in a dry run too, a copied or replaced file only in a real run,
        // and a failed one in neither.
        if (measured) {
            one["size"] = f.nSize;
            one["crc32"] = Crc32Text(f.nCrc);
        }
        if (f.failure)
            one["failure"] = {{"kind", UploadFailureId(f.failure->kind)}, {"path", f.failure->strPath},
                              {"message", UploadFailureText(*f.failure)}};
        files.push_back(std::move(one));
    };
    for (const auto& f : report.archives)
        add(f, "archive");
    for (const auto& f : report.manifests)
        add(f, "manifest");
    // The mark's failure is a field of its own in the report, not an entry of the two lists above,
    // so it is made into one here. A mark that was written without trouble does not appear in
    // "files".
    if (report.markFailure) {
        UploadFile mark;
        mark.strName = std::string(kServerMarkName);
        mark.action = UploadAction::Failed;
        mark.failure = report.markFailure;
        add(mark, "mark");
    }
    doc["files"] = std::move(files);
    doc["removed_temporaries"] = report.removedTemporaries;
    // The problems inside a refusal are what made the upload refuse; the "problems" at the top
    // level are those found in the destination folder.
    Json refusals = Json::array();
    for (const auto& r : report.refusals)
        refusals.push_back({{"kind", UploadRefusalId(r.kind)}, {"names", r.names}, {"problems", FindingsOf(r.problems)},
                            {"message", UploadRefusalText(r)}});
    doc["refusals"] = std::move(refusals);
    doc["problems"] = FindingsOf(report.dest.problems);
    doc["notes"] = FindingsOf(report.dest.notes);
    if (report.refusals.empty())
        doc["summary"] = UploadSummaryText(report);
    return Text(doc);
}

std::string UsageErrorJson(const std::string& message, int exitStatus)
{
    // The command is empty for every usage error, also for those that verify reports through this
    // function.
    Json doc = Start("", "usage-error", exitStatus);
    doc["message"] = message;
    return Text(doc);
}

std::string HelpJson(const std::string& command, const std::string& text)
{
    // The caller's string is copied into the document, so the pointer is needed only during this
    // call. Asking for help is a success, hence the fixed status 0.
    Json doc = Start(command.c_str(), "help", 0);
    doc["help"] = text;
    return Text(doc);
}

std::string VersionJson(const std::string& version)
{
    Json doc = Start("", "version", 0);
    doc["version"] = version;
    return Text(doc);
}

}  // namespace ferrowind
