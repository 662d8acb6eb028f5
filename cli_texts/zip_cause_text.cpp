// The ZIP writer's causes and the archive reader's problems in English: one line per kind.

#include "cli_texts.h"

#include "text_decoding.h"

namespace ferrowind {
namespace {

constexpr const char* kNoZip64 = "too large for a ZIP archive without ZIP64";

std::string Quoted(const std::string& text) {
    // Built up in place: g++ 12 warns falsely (-Wrestrict) about "literal" + a temporary.
    std::string quoted = "'";
    quoted += PrintableText(text);
    quoted += '\'';
    return quoted;
}

// The archive as the English texts name it.
std::string OutputName(const std::string& archive) {
    return archive.empty() ? "the output" : Quoted(archive);
}

}  // namespace

std::string ZipCauseText(const ZipCause& c) {
    const std::string output = OutputName(c.archive);
    const std::string source = Quoted(c.path);
    const std::string because = c.system.empty() ? std::string() : ": " + c.system;
    switch (c.kind) {
        case ZipCauseKind::None: return {};
        case ZipCauseKind::EmptyName: return "the entry name is empty";
        case ZipCauseKind::NameHasNul: return "the entry name contains a NUL character";
        case ZipCauseKind::NameNotUtf8:
            return "the entry name is not valid UTF-8 (byte " + std::to_string(c.number) + ")";
        case ZipCauseKind::UnknownCodePage: return "unknown code page " + Quoted(c.name) + ": " + c.system;
        case ZipCauseKind::NameTooLong:
            return "the entry name " + Quoted(c.path) + " takes more than " + std::to_string(c.number) +
                   " bytes in " + c.name;
        case ZipCauseKind::NameConvertsToNothing: return "the entry name converts to nothing in " + c.name;
        case ZipCauseKind::SourceNotOpened: return "cannot open source " + source + ": " + c.system;
        case ZipCauseKind::SourceNotExamined:
            return "cannot read the attributes of source " + source + ": " + c.system;
        case ZipCauseKind::SourceNotAFile: return "source " + source + " is not a regular file";
        case ZipCauseKind::SourceTooLarge:
            return "source " + source + " (" + std::to_string(c.number) + " bytes) is " + kNoZip64;
        case ZipCauseKind::SourceNotRead: return "cannot read source " + source + ": " + c.system;
        case ZipCauseKind::SourceEndedEarly: return "cannot read source " + source + ": the file ended early";
        case ZipCauseKind::SourceChangedWhileCopied:
            return "cannot read source " + source + ": it changed while its data was copied";
        case ZipCauseKind::SourceGrewTooLarge: return "source " + source + " grew past 4 GiB: " + kNoZip64;
        case ZipCauseKind::SourceOverfillsArchive:
            return output + " would pass 4 GiB with " + source + ": " + kNoZip64;
        case ZipCauseKind::ArchiveTooLarge: return output + " would pass 4 GiB: " + kNoZip64;
        case ZipCauseKind::ArchiveNotCreated: return "cannot create archive " + output + ": " + c.system;
        case ZipCauseKind::ArchiveNotWritten: return "cannot write " + output + because;
        case ZipCauseKind::ArchiveNotRewritten: return "cannot rewrite past the end of " + output + ": Invalid argument";
        case ZipCauseKind::ArchiveNotClosed: return "cannot close " + output + ": " + c.system;
        case ZipCauseKind::ArchiveClosedTwice: return "cannot close " + output + ": the archive is already closed";
        case ZipCauseKind::EarlierWriteFailed: return "an earlier write to " + output + " failed";
        case ZipCauseKind::ArchiveIncomplete: return "the archive " + output + " is incomplete: an earlier write failed";
        case ZipCauseKind::TooManyEntries: return "too many entries for a ZIP archive without ZIP64";
        case ZipCauseKind::CompressorFailed:
            return c.name + " failed: zlib code " + std::to_string(c.number) +
                   (c.system.empty() ? std::string() : " (" + c.system + ")");
        case ZipCauseKind::WriterClosed: return "the writer for " + output + " is closed";
        case ZipCauseKind::WriterClosedTwice: return "the writer for " + output + " is already closed";
        case ZipCauseKind::EntryStillOpen: return "an entry of " + output + " is still being added";
        case ZipCauseKind::NoEntryBegun: return "no entry of " + output + " was begun";
        case ZipCauseKind::EntryNotFullyPacked:
            return "an entry of " + output + " was finished before all its data was packed";
        case ZipCauseKind::OutputIncomplete: return "the output lacks a write, rewrite or close function";
        case ZipCauseKind::OutOfMemory: return "out of memory";
        case ZipCauseKind::SourceChanged:
            return "source " + source + " is still being written: it changed while it was read";
    }
    return {};
}

std::string ZipProblemText(const ZipProblem& p) {
    const std::string header = "central header " + std::to_string(p.header);
    switch (p.kind) {
        case ZipProblemKind::None: return {};
        case ZipProblemKind::TooShort: return "too short for an archive";
        case ZipProblemKind::NotRead: return "cannot be read";
        case ZipProblemKind::NoEndRecord: return "no end record";
        case ZipProblemKind::Zip64EndMisplaced: return "ZIP64 end record is not where its locator says";
        case ZipProblemKind::DirectoryMisplaced: return "central directory is not where the end record says";
        case ZipProblemKind::DirectoryTooLarge: return "central directory too large";
        case ZipProblemKind::TooManyEntries: return "more entries than the central directory holds";
        case ZipProblemKind::HeaderBroken: return header + " is broken";
        case ZipProblemKind::HeaderZip64Broken: return header + " has a broken ZIP64 field";
        case ZipProblemKind::NoLocalHeader: return "no local header where the central directory says";
        case ZipProblemKind::LocalHeaderDisagrees: return "local header does not match the central directory";
        case ZipProblemKind::DataPastEnd: return "data runs past the end of the file";
    }
    return {};
}

}  // namespace ferrowind
