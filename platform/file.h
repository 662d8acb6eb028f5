#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sys_error.h"

// Files, folders and paths. Paths go in and come out as UTF-8; on Windows they may use
// either separator and any length.
namespace ferrowind::platform {

// The separator this system writes into paths it forms.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// True for a character that separates path components here ('/', and '\' on Windows).
constexpr bool IsPathSeparator(char c) {
    return c == '/' || (kPathSeparator == '\\' && c == '\\');
}

// `path` with each separator written as this system writes it ('/' made '\\' on Windows;
// unchanged on Linux, where '\\' is a character of a name), so a path shown reads one way.
std::string NativeSeparators(std::string path);

enum class FileType {
    File,
    Directory,
    DanglingLink,  // a link whose target does not exist: its own times and size
    Other,         // fifo, socket, device
};

// What one stat tells. Times are whole seconds since 1970-01-01 UTC, rounded down.
// On Linux the attributes are mapped: read-only = the owner may not write, hidden = the
// name begins with ".", system never, archive always.
struct FileStat {
    FileType type = FileType::Other;
    bool link = false;  // the entry itself is a link (a reparse point on Windows)
    std::uint64_t size = 0;
    std::int64_t writeTime = 0;
    std::int64_t accessTime = 0;
    std::int64_t creationTime = 0;  // the write time where the file system keeps none
    bool readOnly = false;
    bool hidden = false;
    bool system = false;
    bool archive = false;
};

// The file or folder at `path`, a link followed (a dangling one described by itself).
std::optional<FileStat> Stat(const std::string& path, SysError* error = nullptr);

struct DirEntry {
    std::string name;
    FileStat stat;
};

// The entries of one folder, "." and ".." left out, in the file system's order. On Linux a
// link is described by its target (a dangling one by itself); on Windows each entry by its
// own attributes and times, as the listing reports them. A subdirectory's times and size
// may be left unread. An entry that vanishes while it is listed is left out.
std::optional<std::vector<DirEntry>> ListDirectory(const std::string& path, SysError* error = nullptr);

// True when the folder at `path` can be listed; nothing is read of its entries.
bool CanListDirectory(const std::string& path, SysError* error = nullptr);

// `path` made absolute against the current folder, "." and ".." resolved on the text and
// separators made native; no link is resolved and the path need not exist.
std::optional<std::string> AbsolutePath(const std::string& path, SysError* error = nullptr);

// `path` made absolute with every link resolved as far as the path exists; the part that
// does not exist yet is appended as the text gives it, normalised.
std::string ResolvedPath(const std::string& path);

// True when `utf8name` is short enough to be one component of a path here: at most 255 UTF-16
// code units on Windows, at most 255 bytes on Linux.
bool FitsInOneFileName(std::string_view utf8name);

// True when both paths name one existing file or folder (through links).
bool IsSameFile(const std::string& a, const std::string& b);

// True when `inner` is `outer` or lies somewhere below it, both resolved through links.
bool IsSameOrInside(const std::string& inner, const std::string& outer);

// The current folder of the process.
std::optional<std::string> CurrentDirectory(SysError* error = nullptr);

// The full path of the running executable.
std::optional<std::string> ExecutablePath(SysError* error = nullptr);

// Deletes one file (or link, not followed).
bool RemoveFile(const std::string& path, SysError* error = nullptr);

// Sets the last-write and last-access times of a file or folder (a link followed), whole
// seconds since 1970-01-01 UTC.
bool SetFileTimes(const std::string& path, std::int64_t writeTime, std::int64_t accessTime,
                  SysError* error = nullptr);

// Sets the last-write time of a file (a link followed), whole seconds since 1970-01-01 UTC;
// its other times stay as they are.
bool SetLastWriteTime(const std::string& path, std::int64_t writeTime, SysError* error = nullptr);

// True when this system's file systems take names that differ only in letter case for one
// (Windows), false where they are two names (Linux).
bool NamesIgnoreCase();

// Sets or clears read-only: the owner's write permission on Linux, the attribute on Windows.
bool SetReadOnly(const std::string& path, bool readOnly, SysError* error = nullptr);

// Creates one folder.
bool MakeDirectory(const std::string& path, SysError* error = nullptr);

// Removes one folder if it is empty; a folder with anything in it stays as it is.
bool RemoveEmptyDirectory(const std::string& path, SysError* error = nullptr);

// Puts `from` in the place of `to` in one step: a reader of `to` sees the old file or the
// new one, never neither; the move reaches the disk before it returns where the system
// allows. `to` is replaced when it exists.
bool AtomicReplace(const std::string& from, const std::string& to, SysError* error = nullptr);

// Renames `from` to `to` in one call, replacing a file there; unlike AtomicReplace it waits
// for nothing to reach the disk, so it costs no more than the rename itself.
bool RenameFile(const std::string& from, const std::string& to, SysError* error = nullptr);

// Copies the content of `from` to `to`, creating or truncating `to`.
bool CopyFileTo(const std::string& from, const std::string& to, SysError* error = nullptr);

// The whole content of a file, or nothing when it cannot be opened or read.
std::optional<std::string> ReadWholeFile(const std::string& path, SysError* error = nullptr);

// Reads the whole file at `path` as its storage holds it rather than what this machine kept
// of it in its cache, where the system allows (Linux first drops the file's clean cached
// pages, which a mounted share then fetches again; Windows reads without buffering), so a
// copy just written can be checked where it landed. Hands each piece to `sink` in order;
// false when the file cannot be opened or read (anything but a regular file among them), or
// when `sink` returns false.
bool ReadFromStorage(const std::string& path, const std::function<bool(const void*, std::size_t)>& sink,
                     SysError* error = nullptr);

// What a clearing could not do to an entry it was to delete.
enum class ClearStep {
    OpenDirectory, ExamineDirectory, ListDirectory, Examine, Delete, DeleteDirectory,
    Moved,  // the folder was moved while being cleared, and the clearing stopped (no error)
};

// One entry a clearing left behind: the step that failed, the entry, and the system's error.
struct ClearFailure {
    ClearStep step = ClearStep::Delete;
    std::string path;
    SysError error;
};

// What a clearing does with one entry directly inside the folder it empties.
enum class ClearOrder {
    First,  // deleted before every other entry
    Then,   // deleted after the First ones
    Keep,   // left as it is
};

// Chooses, by its name, what a clearing does with an entry directly inside its folder.
using ClearSelector = ClearOrder (*)(std::string_view name);

// Deletes everything under `directory` at any depth, links and junctions as links (never
// followed), clearing read-only first; then `directory` itself when `removeDirectory` is set.
// A link given as `directory` is followed. An empty path touches nothing, a missing one is
// no failure. No failure stops the walk: one value per entry left behind, naming it and why.
// `select`, when given, orders or spares the entries directly inside `directory`.
std::vector<ClearFailure> ClearTree(const std::string& directory, bool removeDirectory,
                                    ClearSelector select = nullptr);

// An exclusive lock held through a file, until the lock is destroyed; the system releases it
// when the process ends, however it ends. The file is created when missing and stays.
class FileLock {
public:
    enum class Outcome { Held, Busy, Failed };

    // Takes the lock at `path` without waiting: Busy when another holds it, Failed when the
    // file cannot be created or opened (a link or anything but a file there is never opened
    // through), with `error` saying why.
    static Outcome Take(const std::string& path, std::optional<FileLock>& lock, SysError* error = nullptr);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

private:
    static constexpr std::intptr_t kInvalid = -1;
    explicit FileLock(std::intptr_t handle) : m_handle(handle) {}
    std::intptr_t m_handle = kInvalid;
};

// An open file in binary mode. Closing happens in the destructor too, silently; call
// Close to learn whether everything written reached the file.
class File {
public:
    // Opens an existing file for reading, shared with other readers only. Where the system
    // allows, reading it does not change its access time. Opening a fifo does not wait, but
    // reading one would: check Stat before reading anything but a regular file.
    static std::optional<File> OpenRead(const std::string& path, SysError* error = nullptr);

    // Opens an existing regular file for reading as OpenRead does, never through a link (a
    // reparse point on Windows): fails, opening nothing behind it and never waiting, when a
    // link, folder, fifo, socket or device is at `path`.
    static std::optional<File> OpenRegular(const std::string& path, SysError* error = nullptr);

    // Creates the file, or truncates an existing one, for writing; shared with nobody.
    static std::optional<File> Create(const std::string& path, SysError* error = nullptr);

    // Creates a new file for writing, shared with nobody. Fails when anything has the name
    // already (a file, a folder, a link, dangling or not, a fifo); nothing there is opened,
    // followed or changed.
    static std::optional<File> CreateNew(const std::string& path, SysError* error = nullptr);

    // Creates a new file, unknown before, in the folder of `path`, named after it, with the
    // permissions any new file gets; for writing a replacement of `path`.
    static std::optional<File> CreateTemporaryBeside(const std::string& path, SysError* error = nullptr);

    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    // Up to `size` bytes from the current position; 0 at the end of the file.
    std::optional<std::size_t> Read(void* buffer, std::size_t size, SysError* error = nullptr);

    // Up to `size` bytes from `offset`, leaving the position of Read alone on Linux. Safe to
    // call from several threads at once; 0 at or past the end of the file.
    std::optional<std::size_t> ReadAt(void* buffer, std::size_t size, std::uint64_t offset,
                                      SysError* error = nullptr) const;

    // All `size` bytes at the current position, or a failure.
    bool Write(const void* data, std::size_t size, SysError* error = nullptr);

    // All `size` bytes at `offset`; the position of Write is kept.
    bool WriteAt(const void* data, std::size_t size, std::uint64_t offset, SysError* error = nullptr);

    // Tells the system the file will be read from start to end (more read-ahead); a hint.
    void HintSequential();

    // What was written is on the disk. A file that cannot be synced (a pipe) counts as synced.
    bool Sync(SysError* error = nullptr);

    // The open file's stat; `hidden` on Linux comes from the name it was opened by.
    std::optional<FileStat> Stat(SysError* error = nullptr) const;

    // Closes the file; a failure means written data may be lost. The file is closed either way.
    bool Close(SysError* error = nullptr);

    bool IsOpen() const { return m_handle != kInvalid; }
    const std::string& Path() const { return m_path; }

private:
    static constexpr std::intptr_t kInvalid = -1;
    File(std::intptr_t handle, std::string path) : m_handle(handle), m_path(std::move(path)) {}

    std::intptr_t m_handle = kInvalid;  // a descriptor, or a HANDLE on Windows
    std::string m_path;
};

}  // namespace ferrowind::platform
