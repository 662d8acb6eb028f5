#pragma once

// Why a ZIP writer call failed, as values: the kind, and the archive, file, name and system
// text it concerns. The front ends word them (ZipCauseText in cli_texts/ in English).

#include <cstdint>
#include <string>

namespace ferrowind {

// What made a ZIP writer call fail, one kind per account the writer gives. Beside each
// kind, the fields of ZipCause it fills.
enum class ZipCauseKind {
    None,                    // no failure
    // The entry name.
    EmptyName,               // nothing
    NameHasNul,              // nothing
    NameNotUtf8,             // number: offset of the first byte that is not UTF-8
    UnknownCodePage,         // name: the code page; system
    NameTooLong,             // path: the entry name; name: the code page; number: the limit in bytes
    NameConvertsToNothing,   // name: the code page
    // The source file.
    SourceNotOpened,         // path; system
    SourceNotExamined,       // path; system
    SourceNotAFile,          // path
    SourceTooLarge,          // path; number: its size in bytes
    SourceNotRead,           // path; system
    SourceEndedEarly,        // path: it ended before the data its archive's directory gives
    SourceChangedWhileCopied,  // path: an earlier package whose entry changed while its data was copied
    SourceGrewTooLarge,      // path
    SourceOverfillsArchive,  // archive; path: the source that would take it past 4 GiB
    // The archive.
    ArchiveTooLarge,         // archive
    ArchiveNotCreated,       // archive; system
    ArchiveNotWritten,       // archive; system, empty when the output gave none
    ArchiveNotRewritten,     // archive: a rewrite went past what was written
    ArchiveNotClosed,        // archive; system
    ArchiveClosedTwice,      // archive
    EarlierWriteFailed,      // archive
    ArchiveIncomplete,       // archive: closed after a write had failed
    TooManyEntries,          // nothing
    CompressorFailed,        // name: the zlib function; number: its code; system: zlib's message, may be empty
    // The writer used out of order, or given an unusable output.
    WriterClosed,            // archive
    WriterClosedTwice,       // archive
    EntryStillOpen,          // archive
    NoEntryBegun,            // archive
    EntryNotFullyPacked,     // archive
    OutputIncomplete,        // nothing: the caller's output lacks a function
    OutOfMemory,             // nothing
    // The source file, again.
    SourceChanged,           // path: still being written; its size or last-write time changed
                             // while it was read, or it gave other than that many bytes
};

// Why a ZIP writer call failed, as values each front end words in its own language.
struct ZipCause {
    ZipCauseKind kind = ZipCauseKind::None;
    std::string archive;  // the archive's path; empty for a caller's output
    std::string path;     // the source file, or the entry name for NameTooLong
    std::string name;     // a code page or a zlib function
    std::string system;   // the system's or zlib's own error text, as it was given
    std::int64_t number = 0;
};

}  // namespace ferrowind
