#include "file.h"
#include "file_common.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "win32.h"

namespace ferrowind::platform {
namespace {

using win32::ErrorOf;
using win32::Handle;

// One entry of a folder as its listing described it, before anything was opened.
struct Pending {
    std::wstring name;
    DWORD attributes = 0;
    LONGLONG fileId = 0;
};

// The names in a folder, read through the handle we hold on it: what is listed is the
// folder we opened, even if its name were taken by another meanwhile.
std::vector<Pending> ReadNames(HANDLE directory, DWORD& code) {
    std::vector<Pending> names;
    code = 0;
    constexpr std::size_t kBufferBytes = 64 * 1024;
    const auto buffer = std::make_unique<LONGLONG[]>(kBufferBytes / sizeof(LONGLONG));  // 8-byte aligned
    FILE_INFO_BY_HANDLE_CLASS request = FileIdBothDirectoryRestartInfo;
    for (;;) {
        if (!::GetFileInformationByHandleEx(directory, request, buffer.get(), kBufferBytes)) {
            const DWORD last = ::GetLastError();
            if (last != ERROR_NO_MORE_FILES) code = last;
            return names;
        }
        request = FileIdBothDirectoryInfo;
        const auto* at = reinterpret_cast<const unsigned char*>(buffer.get());
        for (;;) {
            const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
            const std::wstring_view name(info->FileName, info->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..")
                names.push_back({std::wstring(name), info->FileAttributes, info->FileId.QuadPart});
            if (info->NextEntryOffset == 0) break;
            at += info->NextEntryOffset;
        }
    }
}

template <typename Text>
Text Join(const Text& folder, const Text& name) {
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) return folder + name;  // a root
    return folder + Text(1, '\\') + name;
}

// Where an open file or folder lies on its volume, as the system names it ("\dir\name"), in
// a buffer kept between calls; empty when the system cannot tell.
class NameReader {
public:
    std::wstring_view operator()(HANDLE h) {
        if (!::GetFileInformationByHandleEx(h, FileNameInfo, m_buffer.get(), kBytes)) return {};
        const auto* info = reinterpret_cast<const FILE_NAME_INFO*>(m_buffer.get());
        return {info->FileName, info->FileNameLength / sizeof(wchar_t)};
    }

private:
    static constexpr DWORD kBytes = 72 * 1024;  // the longest path there is, and its length
    std::unique_ptr<LONGLONG[]> m_buffer = std::make_unique<LONGLONG[]>(kBytes / sizeof(LONGLONG));
};

// Opens the entry itself, never what a link or junction points at, as the system documents
// the flag. A folder to be entered is shared with nobody who would delete or rename it while
// we work inside it.
Handle OpenEntry(const std::wstring& path, bool folder) {
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | (folder ? 0 : FILE_SHARE_DELETE);
    const DWORD access = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | (folder ? FILE_LIST_DIRECTORY : 0);
    return Handle(::CreateFileW(path.c_str(), access, share,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                nullptr));
}

// Where a folder or an opened entry lies: its volume and its name there.
struct Place {
    DWORD volume = 0;
    std::wstring name;  // empty when the system names none
};

// True when the handle holds the entry the listing named, not what it points at: a system
// may open a link's target although asked for the link (wine does so for a Unix link, and
// lists a link to a file as a plain file). The listing and the handle must agree on being a
// reparse point and on the file id, and the handle must lie in the folder under the entry's
// own name.
bool IsListedEntry(const Pending& entry, DWORD attributes, ULONGLONG fileId, const Place& opened,
                   const Place& folder) {
    if ((entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    const bool idKnown = entry.fileId != 0 && entry.fileId != -1;  // some file systems list none
    if (idKnown && static_cast<ULONGLONG>(entry.fileId) != fileId) return false;
    if (opened.volume != folder.volume) return false;
    return folder.name.empty() || opened.name == Join(folder.name, entry.name);  // no names: the ids decide
}

// Read-only, hidden and system off, so that no deletion is refused for them.
void MakeDeletable(HANDLE h, DWORD attributes) {
    constexpr DWORD kBlocking = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    if ((attributes & kBlocking) == 0) return;
    FILE_BASIC_INFO basic{};  // zero times: left as they are
    basic.FileAttributes = (attributes & ~kBlocking) == 0 ? FILE_ATTRIBUTE_NORMAL : attributes & ~kBlocking;
    (void)::SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic);  // shows as a failed deletion
}

// Deletes the opened entry when its handle is closed; a folder must be empty by then.
bool MarkForDeletion(HANDLE h) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return ::SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Removes the entry `name` of a folder that could not be opened as itself, without ever
// reaching what it points at: a new empty file of ours is renamed over the name, which
// replaces the entry itself (a rename never follows its destination), and is deleted as it
// closes. A folder, or a link the system takes for one, cannot be replaced so and stays: the
// rename's error is returned, 0 when the entry is gone.
DWORD ReplaceAndDelete(const std::wstring& folderPath, const std::wstring& name) {
    static std::atomic<unsigned> counter{0};
    Handle stand;
    for (int attempt = 0; attempt < 100 && !stand.Valid(); ++attempt) {
        const std::wstring standName = L".ferrowind-clear-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                       std::to_wstring(counter++);
        stand = Handle(::CreateFileW(Join(folderPath, standName).c_str(), DELETE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
        const DWORD code = stand.Valid() ? 0 : ::GetLastError();
        if (code != 0 && code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) return code;
    }
    if (!stand.Valid()) return ERROR_FILE_EXISTS;

    const std::wstring target = Join(folderPath, name);  // absolute, as the call documents it
    const std::size_t bytes = offsetof(FILE_RENAME_INFO, FileName) + (target.size() + 1) * sizeof(wchar_t);
    const auto buffer = std::make_unique<LONGLONG[]>((bytes + sizeof(LONGLONG) - 1) / sizeof(LONGLONG));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.get());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::memcpy(rename->FileName, target.data(), target.size() * sizeof(wchar_t));
    if (!::SetFileInformationByHandle(stand.Get(), FileRenameInfo, rename, static_cast<DWORD>(bytes)))
        return ::GetLastError();  // the stand-in goes as it closes, under its own name
    return 0;
}

struct Level {
    std::wstring path;        // long form, for opening the entries inside
    std::string display;      // for messages
    Handle handle;            // held while the folder is emptied; deletes it at the end
    Place place;              // where the folder lies, to know its entries' handles by
    std::vector<Pending> pending;
};

}  // namespace

std::vector<ClearFailure> ClearTree(const std::string& directory, bool removeDirectory, ClearSelector select) {
    std::vector<ClearFailure> failures;
    if (directory.empty()) return failures;
    auto fail = [&failures](const std::string& path, ClearStep step, DWORD code) {
        failures.push_back({step, path, ErrorOf(code)});
    };
    auto gone = [](DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; };

    const std::wstring rootPath = win32::LongPath(directory);
    {
        // The directory given is the one the user named: a link there is followed.
        Handle root(::CreateFileW(rootPath.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        BY_HANDLE_FILE_INFORMATION info{};
        if (!root.Valid()) {
            const DWORD code = ::GetLastError();
            if (!gone(code)) fail(directory, ClearStep::OpenDirectory, code);
            return failures;
        }
        if (!::GetFileInformationByHandle(root.Get(), &info)) {
            fail(directory, ClearStep::ExamineDirectory, ::GetLastError());
            return failures;
        }
        if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            fail(directory, ClearStep::OpenDirectory, ERROR_DIRECTORY);
            return failures;
        }

        std::vector<Level> stack;
        auto enter = [&](Level level) {
            DWORD code = 0;
            level.pending = ReadNames(level.handle.Get(), code);
            if (code != 0) fail(level.display, ClearStep::ListDirectory, code);
            stack.push_back(std::move(level));
        };
        std::string rootDisplay = directory;
        while (rootDisplay.size() > 1 && IsPathSeparator(rootDisplay.back()) &&
               rootDisplay[rootDisplay.size() - 2] != ':')
            rootDisplay.pop_back();
        NameReader nameOf;
        Place rootPlace{info.dwVolumeSerialNumber, std::wstring(nameOf(root.Get()))};
        enter(Level{rootPath, rootDisplay, std::move(root), std::move(rootPlace), {}});
        if (select) OrderTopLevel(stack.back().pending, select, [](const Pending& e) { return win32::Narrow(e.name); });

        while (!stack.empty()) {
            Level& level = stack.back();
            if (level.pending.empty()) {
                Level done = std::move(stack.back());
                stack.pop_back();
                if (stack.empty()) break;  // the root: kept, or removed below
                if (!MarkForDeletion(done.handle.Get())) fail(done.display, ClearStep::DeleteDirectory, ::GetLastError());
                continue;  // the handle closes here, and the folder goes with it
            }
            const Pending entry = std::move(level.pending.back());
            level.pending.pop_back();
            const std::wstring path = Join(level.path, entry.name);
            const std::string display = Join(level.display, win32::Narrow(entry.name));
            // Any reparse point the listing shows is removed as itself, whatever its tag: a
            // link, a junction, or wine's Unix link to a folder (tag 0). Only a plain folder
            // is entered.
            const bool listedLink = (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            const bool listedFolder = (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !listedLink;
            Handle h = OpenEntry(path, listedFolder);
            if (!h.Valid()) {
                const DWORD code = ::GetLastError();
                if (!gone(code)) fail(display, listedFolder ? ClearStep::OpenDirectory : ClearStep::Delete, code);
                continue;
            }
            FILE_ATTRIBUTE_TAG_INFO tag{};
            BY_HANDLE_FILE_INFORMATION info{};
            if (!::GetFileInformationByHandleEx(h.Get(), FileAttributeTagInfo, &tag, sizeof tag) ||
                !::GetFileInformationByHandle(h.Get(), &info)) {
                fail(display, ClearStep::Examine, ::GetLastError());
                continue;
            }
            const ULONGLONG fileId = (ULONGLONG{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
            Place opened{info.dwVolumeSerialNumber, std::wstring(nameOf(h.Get()))};
            if (!IsListedEntry(entry, tag.FileAttributes, fileId, opened, level.place)) {
                // Whatever this handle reached, it is not the entry: nothing is done through it.
                h.Reset();
                if (const DWORD code = ReplaceAndDelete(level.path, entry.name); code != 0)
                    fail(display, ClearStep::Delete, code);
                continue;
            }
            MakeDeletable(h.Get(), tag.FileAttributes);
            const bool link = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !link) {
                if (!listedFolder) {  // a file when listed, a folder when opened: not opened to list
                    fail(display, ClearStep::OpenDirectory, ERROR_SHARING_VIOLATION);
                    continue;
                }
                enter(Level{path, display, std::move(h), std::move(opened), {}});
                continue;
            }
            // A file, or a reparse point opened as itself: the entry goes, any target stays.
            if (!MarkForDeletion(h.Get())) fail(display, ClearStep::Delete, ::GetLastError());
        }
    }

    if (removeDirectory) {
        ::SetFileAttributesW(rootPath.c_str(), FILE_ATTRIBUTE_NORMAL);  // a failure shows below
        if (!::RemoveDirectoryW(rootPath.c_str()) && !gone(::GetLastError()))
            fail(directory, ClearStep::DeleteDirectory, ::GetLastError());
    }
    return failures;
}

}  // namespace ferrowind::platform
