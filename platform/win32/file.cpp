#include "file.h"
#include "file_common.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "win32.h"

namespace ferrowind::platform {

using win32::ErrorOf;
using win32::Handle;
using win32::LongPath;
using win32::Narrow;
using win32::ShortForm;
using win32::UnixSeconds;
using win32::Widen;

bool SysError::NotFound() const {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_BAD_NETPATH ||
           code == ERROR_INVALID_DRIVE;
}

void SetSysError(SysError* error, int code) {
    if (error) *error = ErrorOf(static_cast<DWORD>(code));
}

void SetLastSysError(SysError* error) {
    if (error) *error = ErrorOf(::GetLastError());
}

namespace win32 {

std::wstring Widen(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int size = static_cast<int>(std::min<std::size_t>(utf8.size(), INT32_MAX));
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    return wide;
}

std::string Narrow(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(std::min<std::size_t>(wide.size(), INT32_MAX));
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

namespace {

std::wstring CurrentDirectoryW() {
    DWORD size = ::GetCurrentDirectoryW(0, nullptr);
    std::wstring current(size, L'\0');
    size = size == 0 ? 0 : ::GetCurrentDirectoryW(size, current.data());
    current.resize(size);
    return current;
}

// The root a path starts from: "C:" or "\\server\share"; empty when it names none.
std::wstring RootOf(const std::wstring& path) {
    if (path.rfind(L"\\\\", 0) == 0) {
        const std::size_t server = path.find(L'\\', 2);
        const std::size_t share = server == std::wstring::npos ? server : path.find(L'\\', server + 1);
        return path.substr(0, share);
    }
    if (path.size() >= 2 && path[1] == L':') return path.substr(0, 2);
    return {};
}

}  // namespace

// The full-path rules done on the text ("." and ".." resolved, the current folder and drive
// taken), but without the full-path call's habit of turning names such as "nul.txt" into
// devices: inside a folder they are ordinary files here.
std::wstring FullPath(std::wstring path) {
    std::replace(path.begin(), path.end(), L'/', L'\\');
    if (path.empty()) return path;
    std::wstring root = RootOf(path);
    std::wstring rest;
    if (!root.empty() && (root.size() > 2 || (path.size() > 2 && path[2] == L'\\'))) {
        rest = path.substr(root.size());  // "C:\..." or "\\server\share\..."
    } else if (!root.empty()) {
        // "C:name": relative to that drive's current folder, which only the full-path call knows.
        wchar_t buffer[MAX_PATH + 1] = {};
        const std::wstring drive = root;
        const DWORD n = ::GetFullPathNameW(drive.c_str(), MAX_PATH, buffer, nullptr);
        const std::wstring current = n > 0 && n < MAX_PATH ? std::wstring(buffer, n) : drive + L"\\";
        rest = current.substr(2) + L"\\" + path.substr(2);
    } else {
        const std::wstring current = CurrentDirectoryW();
        root = RootOf(current);
        rest = path[0] == L'\\' ? path : current.substr(root.size()) + L"\\" + path;
    }
    std::vector<std::wstring_view> parts;
    for (std::size_t start = 0; start <= rest.size();) {
        const std::size_t end = std::min(rest.find(L'\\', start), rest.size());
        const std::wstring_view part(rest.data() + start, end - start);
        if (part == L"..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != L".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::wstring full = root;
    for (const auto part : parts) {
        full += L'\\';
        full += part;
    }
    if (parts.empty() || path.back() == L'\\') full += L'\\';
    return full;
}

namespace {

// Separators made fit for a "\\?\" path, which the system takes without parsing it: '/'
// made '\', each run of them made one (an empty name is an invalid one there), and none left
// at the end but a root's ("C:\", "\"). The two that open a UNC path and a "\\?\" or "\\.\"
// prefix stay as they are.
std::wstring TidySeparators(std::wstring path) {
    std::replace(path.begin(), path.end(), L'/', L'\\');
    std::size_t keep = 0;
    if (path.rfind(L"\\\\?\\", 0) == 0 || path.rfind(L"\\\\.\\", 0) == 0)
        keep = 4;
    else if (path.rfind(L"\\\\", 0) == 0)
        keep = 2;
    std::wstring tidy = path.substr(0, keep);
    for (std::size_t i = keep; i < path.size(); ++i) {
        if (path[i] == L'\\' && !tidy.empty() && tidy.back() == L'\\') continue;
        tidy += path[i];
    }
    auto isRoot = [&tidy, keep] {
        const std::size_t rest = tidy.size() - keep;
        return (keep == 0 && rest == 1) || (rest == 3 && tidy[keep + 1] == L':');
    };
    while (tidy.size() > keep && tidy.back() == L'\\' && !isRoot()) tidy.pop_back();
    return tidy;
}

}  // namespace

std::wstring LongPath(const std::string& utf8) {
    std::wstring path = TidySeparators(Widen(utf8));
    if (path.empty()) return path;
    if (path.rfind(L"\\\\?\\", 0) == 0 || path.rfind(L"\\\\.\\", 0) == 0) return path;
    const std::wstring full = FullPath(std::move(path));
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

std::string ShortForm(std::wstring_view path) {
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return "\\\\" + Narrow(path.substr(8));
    if (path.rfind(L"\\\\?\\", 0) == 0) return Narrow(path.substr(4));
    return Narrow(path);
}

std::int64_t UnixSeconds(const FILETIME& time) {
    constexpr std::int64_t kEpochDifference = 116444736000000000;  // 1601 to 1970 in 100 ns
    constexpr std::int64_t kTicksPerSecond = 10000000;
    const std::int64_t ticks =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime) -
        kEpochDifference;
    return ticks / kTicksPerSecond - (ticks % kTicksPerSecond < 0 ? 1 : 0);
}

SysError ErrorOf(DWORD code) {
    wchar_t* text = nullptr;
    constexpr DWORD kFlags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD length = ::FormatMessageW(kFlags, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                    reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0)
        length = ::FormatMessageW(kFlags, nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = length > 0 ? Narrow(std::wstring_view(text, length)) : std::string();
    if (text) ::LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                                message.back() == '.'))
        message.pop_back();
    if (message.empty()) message = "error " + std::to_string(code);
    // Another program has the file open without sharing it: only closing that program helps.
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION)
        message += " (close the program that has the file open, then try again)";
    return {static_cast<int>(code), message};
}

}  // namespace win32

namespace {

// Symbolic links and junctions: reparse points that stand for another name. Other reparse
// points (deduplicated or cloud files) are files and folders in their own right.
bool IsLinkTag(DWORD attributes, DWORD tag) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(tag);
}

FileStat FromAttributes(DWORD attributes, const FILETIME& creation, const FILETIME& access,
                        const FILETIME& write, DWORD sizeHigh, DWORD sizeLow) {
    FileStat st;
    st.type = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileType::Directory : FileType::File;
    st.size = (static_cast<std::uint64_t>(sizeHigh) << 32) | sizeLow;
    st.writeTime = UnixSeconds(write);
    st.accessTime = UnixSeconds(access);
    st.creationTime = UnixSeconds(creation);
    st.readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    st.hidden = (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
    st.system = (attributes & FILE_ATTRIBUTE_SYSTEM) != 0;
    st.archive = (attributes & FILE_ATTRIBUTE_ARCHIVE) != 0;
    return st;
}

FileStat FromHandleInfo(const BY_HANDLE_FILE_INFORMATION& info) {
    return FromAttributes(info.dwFileAttributes, info.ftCreationTime, info.ftLastAccessTime,
                          info.ftLastWriteTime, info.nFileSizeHigh, info.nFileSizeLow);
}

Handle OpenForAttributes(const std::wstring& path, bool followLink) {
    return Handle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
                                nullptr));
}

HANDLE Native(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

constexpr DWORD kMaxChunk = DWORD{1} << 30;

}  // namespace

std::optional<FileStat> Stat(const std::string& path, SysError* error) {
    const std::wstring wide = LongPath(path);
    WIN32_FILE_ATTRIBUTE_DATA own{};
    if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &own)) {
        SetLastSysError(error);
        return std::nullopt;
    }
    FileStat st = FromAttributes(own.dwFileAttributes, own.ftCreationTime, own.ftLastAccessTime,
                                 own.ftLastWriteTime, own.nFileSizeHigh, own.nFileSizeLow);
    if ((own.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return st;

    FILE_ATTRIBUTE_TAG_INFO tag{};
    const Handle self = OpenForAttributes(wide, false);
    if (!self.Valid() || !::GetFileInformationByHandleEx(self.Get(), FileAttributeTagInfo, &tag, sizeof tag) ||
        !IsLinkTag(tag.FileAttributes, tag.ReparseTag))
        return st;
    const Handle target = OpenForAttributes(wide, true);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!target.Valid() || !::GetFileInformationByHandle(target.Get(), &info)) {
        st.type = FileType::DanglingLink;
        st.link = true;
        return st;
    }
    FileStat followed = FromHandleInfo(info);
    followed.link = true;
    return followed;
}

namespace {

// The pattern that lists every entry of the folder at `path`; empty for an empty path.
std::wstring SearchPattern(const std::string& path) {
    std::wstring pattern = LongPath(path);
    if (pattern.empty()) return pattern;
    if (pattern.back() != L'\\') pattern += L'\\';
    return pattern + L'*';
}

}  // namespace

bool CanListDirectory(const std::string& path, SysError* error) {
    const std::wstring pattern = SearchPattern(path);
    if (pattern.empty()) {
        SetSysError(error, ERROR_PATH_NOT_FOUND);
        return false;
    }
    WIN32_FIND_DATAW data{};
    const HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND) return true;  // a drive's empty root
        SetSysError(error, static_cast<int>(code));
        return false;
    }
    ::FindClose(find);
    return true;
}

std::optional<std::vector<DirEntry>> ListDirectory(const std::string& path, SysError* error) {
    const std::wstring pattern = SearchPattern(path);
    if (pattern.empty()) {
        SetSysError(error, ERROR_PATH_NOT_FOUND);
        return std::nullopt;
    }
    WIN32_FIND_DATAW data{};
    HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND) return std::vector<DirEntry>{};  // a drive's empty root
        SetSysError(error, static_cast<int>(code));
        return std::nullopt;
    }
    std::vector<DirEntry> entries;
    do {
        const std::wstring_view name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        DirEntry entry{Narrow(name),
                       FromAttributes(data.dwFileAttributes, data.ftCreationTime, data.ftLastAccessTime,
                                      data.ftLastWriteTime, data.nFileSizeHigh, data.nFileSizeLow)};
        entry.stat.link = IsLinkTag(data.dwFileAttributes, data.dwReserved0);
        entries.push_back(std::move(entry));
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);  // a read error ends the listing like its end would
    return entries;
}

std::optional<std::string> AbsolutePath(const std::string& path, SysError* error) {
    if (path.empty()) {
        SetSysError(error, ERROR_INVALID_NAME);
        return std::nullopt;
    }
    return Narrow(win32::FullPath(Widen(path)));
}

std::string ResolvedPath(const std::string& path) {
    std::wstring existing = LongPath(path);
    std::wstring tail;
    while (!existing.empty()) {
        const Handle h = OpenForAttributes(existing, true);
        if (h.Valid()) {
            std::wstring final(MAX_PATH, L'\0');
            DWORD n = ::GetFinalPathNameByHandleW(h.Get(), final.data(), static_cast<DWORD>(final.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            if (n >= final.size()) {
                final.resize(n + 1);
                n = ::GetFinalPathNameByHandleW(h.Get(), final.data(), static_cast<DWORD>(final.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            }
            if (n > 0 && n < final.size()) {
                final.resize(n);
                if (!final.empty() && final.back() == L'\\' && !tail.empty()) final.pop_back();
                return ShortForm(final + tail);
            }
        }
        const std::size_t slash = existing.find_last_of(L'\\');
        if (slash == std::wstring::npos || slash <= 4) break;  // at "\\?\" or a drive's root
        tail = existing.substr(slash) + tail;
        existing.resize(slash);
    }
    return ShortForm(LongPath(path));
}

bool IsSameFile(const std::string& a, const std::string& b) {
    const Handle ha = OpenForAttributes(LongPath(a), true);
    const Handle hb = OpenForAttributes(LongPath(b), true);
    BY_HANDLE_FILE_INFORMATION ia{}, ib{};
    return ha.Valid() && hb.Valid() && ::GetFileInformationByHandle(ha.Get(), &ia) &&
           ::GetFileInformationByHandle(hb.Get(), &ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

bool IsSameOrInside(const std::string& inner, const std::string& outer) {
    const std::wstring in = Widen(ResolvedPath(inner));
    const std::wstring out = Widen(ResolvedPath(outer));
    auto components = [](const std::wstring& path) {
        std::vector<std::wstring_view> parts;
        std::size_t start = 0;
        while (start <= path.size()) {
            const std::size_t end = std::min(path.find(L'\\', start), path.size());
            if (end > start) parts.emplace_back(path.data() + start, end - start);
            start = end + 1;
        }
        return parts;
    };
    const auto inParts = components(in);
    const auto outParts = components(out);
    if (outParts.size() > inParts.size()) return false;
    for (std::size_t i = 0; i < outParts.size(); ++i) {
        // Names compare as NTFS compares them: without regard to case.
        if (::CompareStringOrdinal(inParts[i].data(), static_cast<int>(inParts[i].size()), outParts[i].data(),
                                   static_cast<int>(outParts[i].size()), TRUE) != CSTR_EQUAL)
            return false;
    }
    return true;
}

std::optional<std::string> CurrentDirectory(SysError* error) {
    DWORD size = ::GetCurrentDirectoryW(0, nullptr);
    std::wstring current(size, L'\0');
    size = size == 0 ? 0 : ::GetCurrentDirectoryW(size, current.data());
    if (size == 0) {
        SetLastSysError(error);
        return std::nullopt;
    }
    current.resize(size);
    return ShortForm(current);
}

std::optional<std::string> ExecutablePath(SysError* error) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) {
            SetLastSysError(error);
            return std::nullopt;
        }
        if (n < path.size()) {
            path.resize(n);
            return ShortForm(path);
        }
        path.resize(path.size() * 2);  // truncated: the buffer was too small
    }
}

bool RemoveFile(const std::string& path, SysError* error) {
    if (::DeleteFileW(LongPath(path).c_str())) return true;
    SetLastSysError(error);
    return false;
}

namespace {

FILETIME FileTimeOf(std::int64_t unixSeconds) {
    const auto ticks = static_cast<std::uint64_t>((unixSeconds + 11644473600LL) * 10000000LL);
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

}  // namespace

bool SetFileTimes(const std::string& path, std::int64_t writeTime, std::int64_t accessTime, SysError* error) {
    const Handle h(::CreateFileW(LongPath(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    const FILETIME write = FileTimeOf(writeTime), access = FileTimeOf(accessTime);
    if (h.Valid() && ::SetFileTime(h.Get(), nullptr, &access, &write)) return true;
    SetLastSysError(error);
    return false;
}

bool SetLastWriteTime(const std::string& path, std::int64_t writeTime, SysError* error) {
    const Handle h(::CreateFileW(LongPath(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    const FILETIME write = FileTimeOf(writeTime);
    if (h.Valid() && ::SetFileTime(h.Get(), nullptr, nullptr, &write)) return true;
    SetLastSysError(error);
    return false;
}

bool NamesIgnoreCase() { return true; }

bool SetReadOnly(const std::string& path, bool readOnly, SysError* error) {
    const std::wstring wide = LongPath(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        ::SetFileAttributesW(wide.c_str(), readOnly ? attributes | FILE_ATTRIBUTE_READONLY
                                                    : attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}))
        return true;
    SetLastSysError(error);
    return false;
}

bool MakeDirectory(const std::string& path, SysError* error) {
    if (::CreateDirectoryW(LongPath(path).c_str(), nullptr)) return true;
    SetLastSysError(error);
    return false;
}

bool RemoveEmptyDirectory(const std::string& path, SysError* error) {
    if (::RemoveDirectoryW(LongPath(path).c_str())) return true;
    SetLastSysError(error);
    return false;
}

namespace {

// Runs `action` on `target`; when it is refused because of the attributes in `blocking` that
// `target` carries, runs it once more with them cleared, and puts them back if it fails again.
template <class Action>
bool WithAttributesCleared(const std::wstring& target, DWORD blocking, Action action, SysError* error) {
    if (action()) return true;
    const DWORD code = ::GetLastError();
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    if (code != ERROR_ACCESS_DENIED || attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || (attributes & blocking) == 0 ||
        !::SetFileAttributesW(target.c_str(), attributes & ~blocking)) {
        SetSysError(error, static_cast<int>(code));
        return false;
    }
    if (action()) return true;
    SetLastSysError(error);
    ::SetFileAttributesW(target.c_str(), attributes);  // as it was; the failure is reported above
    return false;
}

}  // namespace

bool AtomicReplace(const std::string& from, const std::string& to, SysError* error) {
    // A plain rename refuses to replace an existing file here, and this one a read-only or
    // hidden one: a rename on Linux replaces those too.
    const std::wstring source = LongPath(from), target = LongPath(to);
    return WithAttributesCleared(
        target, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM,
        [&] { return ::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0; },
        error);
}

bool RenameFile(const std::string& from, const std::string& to, SysError* error) {
    if (::MoveFileExW(LongPath(from).c_str(), LongPath(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    SetLastSysError(error);
    return false;
}

bool CopyFileTo(const std::string& from, const std::string& to, SysError* error) {
    // The copy refuses a hidden target, which Linux overwrites; a read-only one is refused on
    // both systems, as writing into it would be.
    const std::wstring source = LongPath(from), target = LongPath(to);
    return WithAttributesCleared(
        target, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM,
        [&] { return ::CopyFileW(source.c_str(), target.c_str(), FALSE) != 0; }, error);
}

bool ReadFromStorage(const std::string& path, const std::function<bool(const void*, std::size_t)>& sink,
                     SysError* error) {
    const std::wstring wide = LongPath(path);
    const auto open = [&wide](DWORD flags) {
        return Handle(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | flags, nullptr));
    };
    // Unbuffered, the system's cache is passed by, a share's client cache too; a file system
    // that cannot read so is read the ordinary way.
    Handle h = open(FILE_FLAG_NO_BUFFERING);
    if (!h.Valid() && ::GetLastError() == ERROR_INVALID_PARAMETER) h = open(0);
    if (!h.Valid()) {
        SetLastSysError(error);
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h.Get(), &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        SetSysError(error, ERROR_INVALID_FUNCTION);
        return false;
    }
    // Unbuffered reads want a buffer and a size aligned to the sector; a page-aligned
    // allocation of a whole number of pages is aligned to any sector size in use.
    constexpr DWORD kSize = 1 << 20;
    struct Release {
        void operator()(void* p) const { ::VirtualFree(p, 0, MEM_RELEASE); }
    };
    std::unique_ptr<void, Release> buffer(::VirtualAlloc(nullptr, kSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!buffer) {
        SetLastSysError(error);
        return false;
    }
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(h.Get(), buffer.get(), kSize, &got, nullptr)) {
            SetLastSysError(error);
            return false;
        }
        if (got == 0) return true;
        if (!sink(buffer.get(), got)) return false;
    }
}

bool FitsInOneFileName(std::string_view utf8name) {
    // NTFS and the other Windows file systems count a name's UTF-16 code units, never more
    // than its UTF-8 bytes: one for each byte that starts a character, two for a 4-byte one.
    constexpr std::size_t kMaxUnits = 255;
    if (utf8name.size() <= kMaxUnits) return true;
    std::size_t units = 0;
    for (const char c : utf8name) {
        const auto byte = static_cast<unsigned char>(c);
        units += (byte & 0xC0) != 0x80 ? 1 : 0;
        units += byte >= 0xF0 ? 1 : 0;
    }
    return units <= kMaxUnits;
}

bool CheckWholeReadable(const File&, SysError*) {
    return true;  // opening refuses a directory, and nothing else that opens waits forever
}

// ---------------------------------------------------------------------------------------

File::File(File&& other) noexcept
    : m_handle(std::exchange(other.m_handle, kInvalid)), m_path(std::move(other.m_path)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (IsOpen()) ::CloseHandle(Native(m_handle));
        m_handle = std::exchange(other.m_handle, kInvalid);
        m_path = std::move(other.m_path);
    }
    return *this;
}

File::~File() {
    if (IsOpen()) ::CloseHandle(Native(m_handle));
}

std::optional<File> File::OpenRead(const std::string& path, SysError* error) {
    const std::wstring wide = LongPath(path);
    // With the right to set times where the file allows it, to keep its access time below.
    HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED)
        h = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        SetLastSysError(error);
        return std::nullopt;
    }
    // All ones: reads through this handle leave the last-access time as it was. A hint: the
    // file is read all the same where the handle may not set times.
    FILETIME keep{0xFFFFFFFF, 0xFFFFFFFF};
    ::SetFileTime(h, nullptr, &keep, nullptr);
    return File(reinterpret_cast<std::intptr_t>(h), path);
}

std::optional<File> File::OpenRegular(const std::string& path, SysError* error) {
    const std::wstring wide = LongPath(path);
    // The entry itself: a reparse point is opened as itself and refused below, never followed.
    constexpr DWORD kFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, kFlags, nullptr);
    if (h == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED)
        h = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, kFlags, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        SetLastSysError(error);
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        ::CloseHandle(h);
        SetSysError(error, ERROR_INVALID_FUNCTION);
        return std::nullopt;
    }
    FILETIME keep{0xFFFFFFFF, 0xFFFFFFFF};  // as OpenRead: the last-access time stays
    ::SetFileTime(h, nullptr, &keep, nullptr);
    return File(reinterpret_cast<std::intptr_t>(h), path);
}

std::optional<File> File::Create(const std::string& path, SysError* error) {
    HANDLE h = ::CreateFileW(LongPath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        SetLastSysError(error);
        return std::nullopt;
    }
    return File(reinterpret_cast<std::intptr_t>(h), path);
}

std::optional<File> File::CreateNew(const std::string& path, SysError* error) {
    // CREATE_NEW fails on any entry of the name; with the reparse flag the last component is
    // never followed either, so a link left under the name, dangling or not, stays untouched.
    HANDLE h = ::CreateFileW(LongPath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        SetLastSysError(error);
        return std::nullopt;
    }
    return File(reinterpret_cast<std::intptr_t>(h), path);
}

std::optional<File> File::CreateTemporaryBeside(const std::string& path, SysError* error) {
    std::size_t cut = path.size();
    while (cut > 0 && !IsPathSeparator(path[cut - 1])) --cut;
    const std::string directory = path.substr(0, cut);
    const std::string name = path.substr(cut);
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const unsigned long long seed = ::GetTickCount64() * 2654435761u ^ ::GetCurrentProcessId() ^
                                        (static_cast<unsigned long long>(counter++) << 20);
        char suffix[7];
        for (int i = 0; i < 6; ++i)
            suffix[i] = "abcdefghijklmnopqrstuvwxyz0123456789"[(seed >> (i * 5)) % 36];
        suffix[6] = '\0';
        const std::string temporary = directory + "." + name + "." + suffix;
        HANDLE h = ::CreateFileW(LongPath(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h != INVALID_HANDLE_VALUE) return File(reinterpret_cast<std::intptr_t>(h), temporary);
        const DWORD code = ::GetLastError();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
            SetSysError(error, static_cast<int>(code));
            return std::nullopt;
        }
    }
    SetSysError(error, ERROR_FILE_EXISTS);
    return std::nullopt;
}

std::optional<std::size_t> File::Read(void* buffer, std::size_t size, SysError* error) {
    DWORD got = 0;
    if (::ReadFile(Native(m_handle), buffer, static_cast<DWORD>(std::min<std::size_t>(size, kMaxChunk)), &got,
                   nullptr))
        return got;
    if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;  // the writing end closed: the end
    SetLastSysError(error);
    return std::nullopt;
}

std::optional<std::size_t> File::ReadAt(void* buffer, std::size_t size, std::uint64_t offset,
                                        SysError* error) const {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (::ReadFile(Native(m_handle), buffer, static_cast<DWORD>(std::min<std::size_t>(size, kMaxChunk)), &got, &at))
        return got;
    if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
    SetLastSysError(error);
    return std::nullopt;
}

bool File::Write(const void* data, std::size_t size, SysError* error) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        DWORD done = 0;
        if (!::WriteFile(Native(m_handle), p, static_cast<DWORD>(std::min<std::size_t>(size, kMaxChunk)), &done,
                         nullptr)) {
            SetLastSysError(error);
            return false;
        }
        if (done == 0) {  // no progress and no error: reported rather than spun on
            SetSysError(error, ERROR_WRITE_FAULT);
            return false;
        }
        p += done;
        size -= done;
    }
    return true;
}

bool File::WriteAt(const void* data, std::size_t size, std::uint64_t offset, SysError* error) {
    // A positioned write moves the file pointer here: it is put back afterwards.
    LARGE_INTEGER zero{}, position{};
    if (!::SetFilePointerEx(Native(m_handle), zero, &position, FILE_CURRENT)) {
        SetLastSysError(error);
        return false;
    }
    const char* p = static_cast<const char*>(data);
    bool ok = true;
    while (ok && size > 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD done = 0;
        if (!::WriteFile(Native(m_handle), p, static_cast<DWORD>(std::min<std::size_t>(size, kMaxChunk)), &done,
                         &at)) {
            SetLastSysError(error);
            ok = false;
        } else if (done == 0) {
            SetSysError(error, ERROR_WRITE_FAULT);
            ok = false;
        }
        p += done;
        size -= done;
        offset += done;
    }
    if (!::SetFilePointerEx(Native(m_handle), position, nullptr, FILE_BEGIN) && ok) {
        SetLastSysError(error);
        return false;
    }
    return ok;
}

void File::HintSequential() {}  // the system reads ahead well enough on its own

bool File::Sync(SysError* error) {
    if (::FlushFileBuffers(Native(m_handle))) return true;
    const DWORD code = ::GetLastError();
    if (code == ERROR_INVALID_FUNCTION || code == ERROR_INVALID_HANDLE) return true;  // a pipe or console
    SetSysError(error, static_cast<int>(code));
    return false;
}

std::optional<FileStat> File::Stat(SysError* error) const {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(Native(m_handle), &info)) {
        SetLastSysError(error);
        return std::nullopt;
    }
    FileStat st = FromHandleInfo(info);
    // Wine shows a name beginning with "." as hidden, as Linux does, but only to calls that
    // take the name: asked by name as well, both systems describe such a file alike. Windows
    // itself answers the same either way.
    if (!st.hidden) {
        const DWORD byName = ::GetFileAttributesW(LongPath(m_path).c_str());
        st.hidden = byName != INVALID_FILE_ATTRIBUTES && (byName & FILE_ATTRIBUTE_HIDDEN) != 0;
    }
    return st;
}

bool File::Close(SysError* error) {
    if (::CloseHandle(Native(std::exchange(m_handle, kInvalid)))) return true;
    SetLastSysError(error);
    return false;
}

// ---------------------------------------------------------------------------------------

FileLock::Outcome FileLock::Take(const std::string& path, std::optional<FileLock>& lock, SysError* error) {
    // The entry itself, never what a link under the name points at; shared for reading and
    // writing only, so that nobody deletes or renames it while it is held. Opened if it is
    // there, else created new: never "open or create", which a system that follows a
    // dangling link anyway (wine does) would turn into a file created where it points.
    const std::wstring wide = LongPath(path);
    const auto open = [&wide](DWORD disposition) {
        return Handle(::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                    nullptr));
    };
    Handle h = open(OPEN_EXISTING);
    if (!h.Valid() && ::GetLastError() == ERROR_FILE_NOT_FOUND) {
        h = open(CREATE_NEW);
        const DWORD code = h.Valid() ? 0 : ::GetLastError();
        if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS)
            h = open(OPEN_EXISTING);  // made by another run meanwhile; a dangling link fails here
    }
    if (!h.Valid()) {
        const DWORD code = ::GetLastError();
        SetSysError(error, static_cast<int>(code));
        // Held open by another run that shares it with nobody: the lock is taken all the same.
        return code == ERROR_SHARING_VIOLATION ? Outcome::Busy : Outcome::Failed;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h.Get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        SetSysError(error, ERROR_INVALID_FUNCTION);
        return Outcome::Failed;
    }
    OVERLAPPED at{};
    if (!::LockFileEx(h.Get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return Outcome::Busy;
        SetSysError(error, static_cast<int>(code));
        return Outcome::Failed;
    }
    lock.emplace(FileLock(reinterpret_cast<std::intptr_t>(h.Release())));
    return Outcome::Held;
}

FileLock::FileLock(FileLock&& other) noexcept : m_handle(std::exchange(other.m_handle, kInvalid)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        if (m_handle != kInvalid) ::CloseHandle(reinterpret_cast<HANDLE>(m_handle));
        m_handle = std::exchange(other.m_handle, kInvalid);
    }
    return *this;
}

FileLock::~FileLock() {
    // Closing the handle releases its locks.
    if (m_handle != kInvalid) ::CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}

}  // namespace ferrowind::platform
