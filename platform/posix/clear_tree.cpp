#include "file.h"
#include "file_common.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace ferrowind::platform {
namespace {

std::string Reason(int err) { return std::strerror(err); }

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
    Fd& operator=(Fd&& o) noexcept
    {
        if (this != &o) {
            reset();
            fd = std::exchange(o.fd, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    void reset()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

// Makes a directory we are about to empty owner-readable, -writable and -searchable;
// only the owner (or root) can, and a failure shows later as a failed deletion.
void MakeClearable(int dirFd, const struct stat& st)
{
    if ((st.st_mode & S_IRWXU) != S_IRWXU)
        (void)::fchmod(dirFd, (st.st_mode & 07777) | S_IRWXU);
}

// Opens `name` inside `parentFd` as a directory without following a link. A directory
// that denies us reading is opened by an O_PATH handle first and made readable through
// it, so a name swapped for a link in between is never followed.
int OpenSubdirectory(int parentFd, const char* name)
{
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(parentFd, name, kFlags);
    if (fd >= 0 || errno != EACCES)
        return fd;
    Fd path(::openat(parentFd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (path.fd < 0 || ::fstat(path.fd, &st) != 0) {
        errno = EACCES;
        return -1;
    }
    const std::string magic = "/proc/self/fd/" + std::to_string(path.fd);
    if (::chmod(magic.c_str(), (st.st_mode & 07777) | S_IRWXU) != 0) {
        errno = EACCES;
        return -1;
    }
    fd = ::openat(parentFd, name, kFlags);
    struct stat opened {};
    if (fd >= 0 && (::fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)) {
        ::close(fd);
        errno = EBUSY;
        return -1;
    }
    return fd;
}

std::vector<std::string> ReadNames(int dirFd, int& err)
{
    std::vector<std::string> names;
    err = 0;
    const int dupFd = ::dup(dirFd);
    if (dupFd < 0) {
        err = errno;
        return names;
    }
    DIR* dir = ::fdopendir(dupFd);
    if (!dir) {
        err = errno;
        ::close(dupFd);
        return names;
    }
    ::rewinddir(dir);
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
        errno = 0;
    }
    err = errno;
    ::closedir(dir);
    return names;
}

// One directory being emptied. Only the innermost level holds an open descriptor, so
// the depth of a tree is bounded by memory, not by the descriptor limit or the stack.
struct Level {
    std::string path;  // for messages only; never used to reach the directory
    std::string name;  // its name inside the parent level
    dev_t dev = 0;
    ino_t ino = 0;
    std::vector<std::string> pending;
};

}  // namespace

std::vector<ClearFailure> ClearTree(const std::string& directory, bool removeDirectory, ClearSelector select)
{
    std::vector<ClearFailure> failures;
    if (directory.empty())
        return failures;
    auto fail = [&failures](const std::string& path, ClearStep step, int err) {
        failures.push_back({step, path, {err, Reason(err)}});
    };

    // The directory given is the one the user named: a link there is followed.
    Fd cur(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (cur.fd < 0) {
        if (errno != ENOENT)
            fail(directory, ClearStep::OpenDirectory, errno);
        return failures;
    }
    struct stat rootStat {};
    if (::fstat(cur.fd, &rootStat) != 0) {
        fail(directory, ClearStep::ExamineDirectory, errno);
        return failures;
    }
    MakeClearable(cur.fd, rootStat);

    std::vector<Level> stack;
    auto enter = [&](Level level) {
        int err = 0;
        level.pending = ReadNames(cur.fd, err);
        if (err != 0)
            fail(level.path, ClearStep::ListDirectory, err);
        stack.push_back(std::move(level));
    };
    enter(Level{directory, {}, rootStat.st_dev, rootStat.st_ino, {}});
    if (select)
        OrderTopLevel(stack.back().pending, select, [](const std::string& name) { return name; });

    while (!stack.empty()) {
        Level& level = stack.back();
        if (!level.pending.empty()) {
            const std::string name = std::move(level.pending.back());
            level.pending.pop_back();
            const std::string path = level.path + "/" + name;
            struct stat st {};
            if (::fstatat(cur.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT)  // gone meanwhile: nothing left to delete
                    fail(path, ClearStep::Examine, errno);
                continue;
            }
            if (!S_ISDIR(st.st_mode)) {
                if (::unlinkat(cur.fd, name.c_str(), 0) != 0 && errno != ENOENT)
                    fail(path, ClearStep::Delete, errno);
                continue;
            }
            Fd child(OpenSubdirectory(cur.fd, name.c_str()));
            struct stat childStat {};
            if (child.fd < 0 || ::fstat(child.fd, &childStat) != 0) {
                fail(path, ClearStep::OpenDirectory, errno);
                continue;
            }
            MakeClearable(child.fd, childStat);
            cur = std::move(child);
            enter(Level{path, name, childStat.st_dev, childStat.st_ino, {}});
            continue;
        }

        // This level is done: climb back to its parent and remove it there.
        Level done = std::move(stack.back());
        stack.pop_back();
        if (stack.empty())
            break;
        const Level& parent = stack.back();
        Fd up(::openat(cur.fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat upStat {};
        if (up.fd < 0 || ::fstat(up.fd, &upStat) != 0 || upStat.st_dev != parent.dev ||
            upStat.st_ino != parent.ino) {
            // The tree was moved under us; going on could delete outside the directory.
            failures.push_back({ClearStep::Moved, done.path, {}});
            return failures;
        }
        cur = std::move(up);
        if (::unlinkat(cur.fd, done.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            fail(done.path, ClearStep::DeleteDirectory, errno);
    }
    cur.reset();

    if (removeDirectory && ::rmdir(directory.c_str()) != 0 && errno != ENOENT)
        fail(directory, ClearStep::DeleteDirectory, errno);
    return failures;
}

}  // namespace ferrowind::platform
