#include "file.h"
#include "file_common.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

namespace ferrowind::platform {

bool SysError::NotFound() const { return code == ENOENT || code == ENOTDIR; }

void SetSysError(SysError* error, int code) {
    if (error) *error = {code, std::generic_category().message(code)};
}

void SetLastSysError(SysError* error) { SetSysError(error, errno); }

namespace {

namespace fs = std::filesystem;

constexpr unsigned kStatxMask = STATX_BASIC_STATS | STATX_BTIME;

std::string_view BaseName(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

FileStat FromStatx(const struct statx& sx, std::string_view name, bool link) {
    FileStat st;
    st.type = S_ISREG(sx.stx_mode) ? FileType::File : S_ISDIR(sx.stx_mode) ? FileType::Directory
              : S_ISLNK(sx.stx_mode) ? FileType::DanglingLink : FileType::Other;
    st.link = link || S_ISLNK(sx.stx_mode);
    st.size = sx.stx_size;
    st.writeTime = sx.stx_mtime.tv_sec;
    st.accessTime = sx.stx_atime.tv_sec;
    st.creationTime = (sx.stx_mask & STATX_BTIME) != 0 ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
    st.readOnly = (sx.stx_mode & S_IWUSR) == 0;
    st.hidden = !name.empty() && name.front() == '.';
    st.system = false;
    st.archive = true;  // no backup marker exists here
    return st;
}

// `name` inside `dirFd` (or a path), a link followed and a dangling one described by itself.
// `mayBeLink` false: the caller knows it is none, which spares a call.
std::optional<FileStat> StatAt(int dirFd, const char* path, std::string_view name, bool mayBeLink,
                               SysError* error) {
    struct statx sx {};
    if (::statx(dirFd, path, 0, kStatxMask, &sx) == 0) {
        struct statx own {};
        const bool link = mayBeLink &&
                          ::statx(dirFd, path, AT_SYMLINK_NOFOLLOW, STATX_TYPE, &own) == 0 &&
                          S_ISLNK(own.stx_mode);
        return FromStatx(sx, name, link);
    }
    const int followError = errno;
    if (::statx(dirFd, path, AT_SYMLINK_NOFOLLOW, kStatxMask, &sx) == 0 && S_ISLNK(sx.stx_mode))
        return FromStatx(sx, name, true);
    SetSysError(error, followError);
    return std::nullopt;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

std::optional<FileStat> Stat(const std::string& path, SysError* error) {
    return StatAt(AT_FDCWD, path.c_str(), BaseName(path), true, error);
}

bool CanListDirectory(const std::string& path, SysError* error) {
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
    if (!dir) SetLastSysError(error);
    return dir != nullptr;
}

std::optional<std::vector<DirEntry>> ListDirectory(const std::string& path, SysError* error) {
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
    if (!dir) {
        SetLastSysError(error);
        return std::nullopt;
    }
    const int dirFd = ::dirfd(dir.get());
    std::vector<DirEntry> entries;
    // A read error ends the listing like its end would; what was read so far is kept.
    while (const dirent* item = ::readdir(dir.get())) {
        const char* name = item->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        if (item->d_type == DT_DIR) {
            // Not a link, since the type says so: no stat needed to know it.
            DirEntry entry{name, {}};
            entry.stat.type = FileType::Directory;
            entry.stat.hidden = name[0] == '.';
            entry.stat.archive = true;
            entries.push_back(std::move(entry));
            continue;
        }
        const bool mayBeLink = item->d_type == DT_LNK || item->d_type == DT_UNKNOWN;
        if (auto st = StatAt(dirFd, name, name, mayBeLink, nullptr))
            entries.push_back({name, *st});
        // else: gone since it was read
    }
    return entries;
}

std::optional<std::string> AbsolutePath(const std::string& path, SysError* error) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    if (ec) {
        SetSysError(error, ec.value());
        return std::nullopt;
    }
    return absolute.lexically_normal().native();
}

std::string ResolvedPath(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) p = fs::absolute(path, ec).lexically_normal();
    return p.native();
}

bool IsSameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

bool IsSameOrInside(const std::string& inner, const std::string& outer) {
    const fs::path in(ResolvedPath(inner));
    const fs::path out(ResolvedPath(outer));
    auto o = out.begin();
    auto i = in.begin();
    for (; o != out.end(); ++o, ++i) {
        if (o->empty()) continue;  // a trailing separator leaves an empty last element
        if (i == in.end() || *i != *o) return false;
    }
    return true;
}

std::optional<std::string> CurrentDirectory(SysError* error) {
    std::error_code ec;
    fs::path current = fs::current_path(ec);
    if (ec) {
        SetSysError(error, ec.value());
        return std::nullopt;
    }
    return current.native();
}

std::optional<std::string> ExecutablePath(SysError* error) {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        SetSysError(error, ec.value());
        return std::nullopt;
    }
    return exe.native();
}

bool RemoveFile(const std::string& path, SysError* error) {
    if (::unlink(path.c_str()) == 0) return true;
    SetLastSysError(error);
    return false;
}

bool SetFileTimes(const std::string& path, std::int64_t writeTime, std::int64_t accessTime, SysError* error) {
    const struct timespec times[2] = {{static_cast<time_t>(accessTime), 0}, {static_cast<time_t>(writeTime), 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0) return true;
    SetLastSysError(error);
    return false;
}

bool SetLastWriteTime(const std::string& path, std::int64_t writeTime, SysError* error) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(writeTime), 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0) return true;
    SetLastSysError(error);
    return false;
}

bool NamesIgnoreCase() { return false; }

bool SetReadOnly(const std::string& path, bool readOnly, SysError* error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        SetLastSysError(error);
        return false;
    }
    const mode_t mode = readOnly ? st.st_mode & ~mode_t{S_IWUSR | S_IWGRP | S_IWOTH} : st.st_mode | S_IWUSR;
    if (::chmod(path.c_str(), mode & 07777) == 0) return true;
    SetLastSysError(error);
    return false;
}

bool MakeDirectory(const std::string& path, SysError* error) {
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    SetLastSysError(error);
    return false;
}

bool RemoveEmptyDirectory(const std::string& path, SysError* error) {
    if (::rmdir(path.c_str()) == 0) return true;
    SetLastSysError(error);
    return false;
}

bool AtomicReplace(const std::string& from, const std::string& to, SysError* error) {
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    SetLastSysError(error);
    return false;
}

bool RenameFile(const std::string& from, const std::string& to, SysError* error) {
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    SetLastSysError(error);
    return false;
}

// Descriptor to descriptor, in the kernel where it can: a library copy adds stats and a
// chmod per file that tell nothing here.
bool CopyFileTo(const std::string& from, const std::string& to, SysError* error) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        SetLastSysError(error);
        return false;
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) {
        SetLastSysError(error);
        ::close(in);  // read only: its close has nothing to report
        return false;
    }
    int failure = 0;
    bool copied = false;
    for (;;) {
        const ssize_t done = ::sendfile(out, in, nullptr, std::size_t{1} << 30);
        if (done > 0) {
            copied = true;
            continue;
        }
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) failure = errno;
        break;
    }
    if (!copied && (failure == EINVAL || failure == ENOSYS)) {
        // A file system that cannot splice: plain reads and writes do the same.
        failure = 0;
        std::vector<char> buffer(std::size_t{1} << 16);
        for (ssize_t got; (got = ::read(in, buffer.data(), buffer.size())) != 0;) {
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                failure = errno;
                break;
            }
            for (ssize_t at = 0; at < got && failure == 0;) {
                const ssize_t put = ::write(out, buffer.data() + at, static_cast<std::size_t>(got - at));
                if (put < 0 && errno != EINTR) failure = errno;
                at += put > 0 ? put : 0;
            }
            if (failure != 0) break;
        }
    }
    ::close(in);
    if (::close(out) != 0 && failure == 0 && errno != EINTR) failure = errno;
    if (failure == 0) return true;
    SetSysError(error, failure);
    return false;
}

bool FitsInOneFileName(std::string_view utf8name) {
    // NAME_MAX of every file system a release is built on, and of the ones Linux mounts most.
    return utf8name.size() <= 255;
}

bool CheckWholeReadable(const File& file, SysError* error) {
    const auto st = file.Stat(error);
    if (!st) return false;
    if (st->type != FileType::File) {  // a fifo would be waited on, a directory fails anyway
        SetSysError(error, st->type == FileType::Directory ? EISDIR : ENXIO);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------

File::File(File&& other) noexcept
    : m_handle(std::exchange(other.m_handle, kInvalid)), m_path(std::move(other.m_path)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (IsOpen()) ::close(static_cast<int>(m_handle));
        m_handle = std::exchange(other.m_handle, kInvalid);
        m_path = std::move(other.m_path);
    }
    return *this;
}

File::~File() {
    // Reached without Close only when the file is being abandoned, or was only read.
    if (IsOpen()) ::close(static_cast<int>(m_handle));
}

std::optional<File> File::OpenRead(const std::string& path, SysError* error) {
    // Non-blocking so that a fifo is refused instead of waited on; without an access-time
    // update where we may ask for it (the file's owner), so reading leaves the file as it was.
    constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd = ::open(path.c_str(), kFlags | O_NOATIME);
    if (fd < 0 && errno == EPERM) fd = ::open(path.c_str(), kFlags);
    if (fd < 0) {
        SetLastSysError(error);
        return std::nullopt;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return File(fd, path);
}

std::optional<File> File::OpenRegular(const std::string& path, SysError* error) {
    constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
    int fd = ::open(path.c_str(), kFlags | O_NOATIME);
    if (fd < 0 && errno == EPERM) fd = ::open(path.c_str(), kFlags);
    if (fd < 0) {
        SetLastSysError(error);
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int code = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        SetSysError(error, code);
        return std::nullopt;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return File(fd, path);
}

bool ReadFromStorage(const std::string& path, const std::function<bool(const void*, std::size_t)>& sink,
                     SysError* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        SetLastSysError(error);
        return false;
    }
    const auto done = [fd](bool ok) {
        ::close(fd);  // opened for reading only: nothing to lose
        return ok;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        SetSysError(error, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        return done(false);
    }
    // Only clean pages go; a file synced after writing has no others. A hint: where it is not
    // supported the read comes from the cache, as any read would.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            SetLastSysError(error);
            return done(false);
        }
        if (got == 0) return done(true);
        if (!sink(buffer.data(), static_cast<std::size_t>(got))) return done(false);
    }
}

std::optional<File> File::Create(const std::string& path, SysError* error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        SetLastSysError(error);
        return std::nullopt;
    }
    return File(fd, path);
}

std::optional<File> File::CreateNew(const std::string& path, SysError* error) {
    // O_EXCL fails on any entry of the name, a link or a fifo included, without following it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        SetLastSysError(error);
        return std::nullopt;
    }
    return File(fd, path);
}

namespace {

// The process's umask without changing it: umask(2) can only be read by setting it, which
// would race with files created on other threads meanwhile.
mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
    }
    return 022;  // no /proc: the usual default
}

}  // namespace

std::optional<File> File::CreateTemporaryBeside(const std::string& path, SysError* error) {
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temporary = directory + "." + name + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        SetLastSysError(error);
        return std::nullopt;
    }
    // mkstemp creates the file 0600; a replacement is for everybody to read, like any new file.
    if (::fchmod(fd, 0666 & ~CurrentUmask()) != 0) {
        SetLastSysError(error);
        ::close(fd);
        ::unlink(temporary.c_str());
        return std::nullopt;
    }
    return File(fd, temporary);
}

std::optional<std::size_t> File::Read(void* buffer, std::size_t size, SysError* error) {
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(m_handle), buffer, size);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) break;
    }
    SetLastSysError(error);
    return std::nullopt;
}

std::optional<std::size_t> File::ReadAt(void* buffer, std::size_t size, std::uint64_t offset,
                                        SysError* error) const {
    for (;;) {
        const ssize_t got = ::pread(static_cast<int>(m_handle), buffer, size, static_cast<off_t>(offset));
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) break;
    }
    SetLastSysError(error);
    return std::nullopt;
}

bool File::Write(const void* data, std::size_t size, SysError* error) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t done = ::write(static_cast<int>(m_handle), p, size);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            SetSysError(error, done < 0 ? errno : EIO);  // no progress and no error: not spun on
            return false;
        }
        p += done;
        size -= static_cast<std::size_t>(done);
    }
    return true;
}

bool File::WriteAt(const void* data, std::size_t size, std::uint64_t offset, SysError* error) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t done = ::pwrite(static_cast<int>(m_handle), p, size, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            SetSysError(error, done < 0 ? errno : EIO);
            return false;
        }
        p += done;
        size -= static_cast<std::size_t>(done);
        offset += static_cast<std::uint64_t>(done);
    }
    return true;
}

void File::HintSequential() {
    ::posix_fadvise(static_cast<int>(m_handle), 0, 0, POSIX_FADV_SEQUENTIAL);  // a hint; nothing to check
}

bool File::Sync(SysError* error) {
    if (::fsync(static_cast<int>(m_handle)) == 0 || errno == EINVAL) return true;
    SetLastSysError(error);
    return false;
}

std::optional<FileStat> File::Stat(SysError* error) const {
    struct statx sx {};
    if (::statx(static_cast<int>(m_handle), "", AT_EMPTY_PATH, kStatxMask, &sx) != 0) {
        SetLastSysError(error);
        return std::nullopt;
    }
    return FromStatx(sx, BaseName(m_path), false);
}

bool File::Close(SysError* error) {
    const int result = ::close(static_cast<int>(std::exchange(m_handle, kInvalid)));
    // After EINTR Linux has closed the descriptor and the data are with the kernel.
    if (result == 0 || errno == EINTR) return true;
    SetLastSysError(error);
    return false;
}

// ---------------------------------------------------------------------------------------

FileLock::Outcome FileLock::Take(const std::string& path, std::optional<FileLock>& lock, SysError* error) {
    // Non-blocking and without following a link: a fifo or a link planted under the name
    // is refused, never waited on or written through.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        SetLastSysError(error);
        return Outcome::Failed;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        SetSysError(error, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        ::close(fd);  // opened only to lock: nothing to report
        return Outcome::Failed;
    }
    // flock's lock belongs to the open file, so even a second lock in this process is refused.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) return Outcome::Busy;
        SetSysError(error, err);
        return Outcome::Failed;
    }
    lock.emplace(FileLock(fd));
    return Outcome::Held;
}

FileLock::FileLock(FileLock&& other) noexcept : m_handle(std::exchange(other.m_handle, kInvalid)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        if (m_handle != kInvalid) ::close(static_cast<int>(m_handle));
        m_handle = std::exchange(other.m_handle, kInvalid);
    }
    return *this;
}

FileLock::~FileLock() {
    // Closing the only descriptor of the open file releases its lock.
    if (m_handle != kInvalid) ::close(static_cast<int>(m_handle));
}

}  // namespace ferrowind::platform
