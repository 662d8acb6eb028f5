#include "file.h"

#include <memory>
#include <utility>

#include "win32.h"

namespace ferrowind::platform {
namespace {

using win32::ErrorOf;
using win32::Handle;

struct Pending {
    std::wstring name;
    bool directory = false;  // as the listing saw it; the open handle has the last word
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
                names.push_back({std::wstring(name), (info->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
            if (info->NextEntryOffset == 0) break;
            at += info->NextEntryOffset;
        }
    }
}

// Opens the entry itself, never what a link or junction points at. A folder is shared with
// nobody who would delete or rename it while we work inside it.
Handle OpenEntry(const std::wstring& path, bool directory) {
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | (directory ? 0 : FILE_SHARE_DELETE);
    const DWORD access = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | (directory ? FILE_LIST_DIRECTORY : 0);
    return Handle(::CreateFileW(path.c_str(), access, share,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                nullptr));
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

struct Level {
    std::wstring path;        // long form, for opening the entries inside
    std::string display;      // for messages
    Handle handle;            // held while the folder is emptied; deletes it at the end
    std::vector<Pending> pending;
};

}  // namespace

std::vector<ClearFailure> ClearTree(const std::string& directory, bool removeDirectory) {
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
        enter(Level{rootPath, directory, std::move(root), {}});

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
            const std::wstring path = level.path + L"\\" + entry.name;
            const std::string display = level.display + "\\" + win32::Narrow(entry.name);
            Handle h = OpenEntry(path, entry.directory);
            if (!h.Valid()) {
                const DWORD code = ::GetLastError();
                if (!gone(code)) fail(display, entry.directory ? ClearStep::OpenDirectory : ClearStep::Delete, code);
                continue;
            }
            FILE_ATTRIBUTE_TAG_INFO tag{};
            if (!::GetFileInformationByHandleEx(h.Get(), FileAttributeTagInfo, &tag, sizeof tag)) {
                fail(display, ClearStep::Examine, ::GetLastError());
                continue;
            }
            MakeDeletable(h.Get(), tag.FileAttributes);
            const bool link = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                              IsReparseTagNameSurrogate(tag.ReparseTag);
            if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !link) {
                if (!entry.directory) {  // a file when listed, a folder when opened: not opened to list
                    fail(display, ClearStep::OpenDirectory, ERROR_SHARING_VIOLATION);
                    continue;
                }
                enter(Level{path, display, std::move(h), {}});
                continue;
            }
            // A file, or a link or junction: the entry itself goes, its target stays.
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
