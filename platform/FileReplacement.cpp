#include "platform/FileReplacement.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sorvelin::platform {

namespace {
std::string Describe(EFileReplaceError::TKind kind, int err, const std::string& path) {
    return std::string(kind == EFileReplaceError::fkCreate ? "Cannot create file " : "Cannot write file ") + path +
           ": " + std::strerror(err);
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t kUniqueLetters = 8;
constexpr char kTempInfix[] = ".sorvelin-";

// Creates a new file with a unique name that begins with stem. Opening with O_EXCL and
// mode 0666 lets the kernel apply the umask, so it is never read (reading it means
// changing it, which other threads would see).
int CreateUnique(const std::string& stem, std::string& path, int access = O_RDWR) {
    static std::atomic<uint64_t> counter{0};
    thread_local std::mt19937_64 random(
        std::random_device{}() ^ static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint64_t bits = random() ^ (counter++ * 0x9E3779B97F4A7C15ull);
        path = stem;
        for (size_t i = 0; i < kUniqueLetters; ++i, bits /= 62)
            path += kLetters[bits % 62];
        const int fd = ::open(path.c_str(), access | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}
// Puts a folder's entries on disk, so that a file renamed into it stays renamed after a crash.
// A system that cannot do so for a folder has nothing more to offer: that is no error.
void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

// Removes the temporary files that saves of name (in folder) cut short left behind: files of
// ours named as TFileReplacement names them, that no process holds (a save holds its file locked
// until it ends) and that nothing has written to for a while (a save that has just made its file
// may not hold it yet).
void RemoveStaleTemporaries(const std::string& folder, const std::string& name) {
    constexpr time_t kQuietSeconds = 60;
    const std::string stem = name + kTempInfix;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const int dirFd = ::dirfd(dir);
    const time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view entryName(entry->d_name);
        if (entryName.size() != stem.size() + kUniqueLetters || !entryName.starts_with(stem) ||
            entryName.find_first_not_of(kLetters, stem.size()) != std::string_view::npos)
            continue;
        struct stat st {};
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid() || st.st_nlink != 1 || now - st.st_mtime < kQuietSeconds)
            continue;
        const int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlinkat(dirFd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

std::string NameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
} // namespace

EFileReplaceError::EFileReplaceError(TKind kind, int err, const std::string& path)
    : std::runtime_error(Describe(kind, err, path)), FKind(kind), FError(err) {}

std::string TFileReplacement::ResolveLinks(const std::string& path) {
    std::string p = path;
    // As many links as the system itself follows; a loop ends with the path reached.
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size());
        if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return p;
        std::string target(buf.data(), static_cast<size_t>(n));
        p = target[0] == '/' ? target : FolderOf(p) + "/" + target;
    }
    return p;
}

TFileReplacement::TFileReplacement(const std::string& path) : FTarget(ResolveLinks(path)) {
    if (path.empty() || path.back() == '/') throw EFileReplaceError(EFileReplaceError::fkCreate, EISDIR, path);
    // Links that still end at a link never reach a file (a loop, or more links than the system
    // follows): renaming over the last one would put a file in place of a link.
    struct stat st {};
    if (::lstat(FTarget.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        throw EFileReplaceError(EFileReplaceError::fkCreate, ELOOP, path);
    const bool exists = ::stat(FTarget.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) throw EFileReplaceError(EFileReplaceError::fkCreate, errno, path);
    if (exists) {
        if (S_ISDIR(st.st_mode)) throw EFileReplaceError(EFileReplaceError::fkCreate, EISDIR, path);
        // Renaming over a read-only file would succeed wherever the folder is writable:
        // the file's own permission decides, as it would for writing into it.
        if (::access(FTarget.c_str(), W_OK) != 0 || (st.st_mode & 0222) == 0)
            throw EFileReplaceError(EFileReplaceError::fkCreate, EACCES, path);
    }
    RemoveStaleTemporaries(FolderOf(FTarget), NameOf(FTarget));
    FFd = CreateUnique(FTarget + kTempInfix, FTempPath);
    if (FFd < 0) throw EFileReplaceError(EFileReplaceError::fkCreate, errno, path);
    // Held until the save ends (the process with it): a file nobody holds is a save cut short.
    (void)::flock(FFd, LOCK_EX | LOCK_NB);
    if (exists) {
        // The file stays whose it was (a save run as another user, root among them); where the
        // system refuses, the group alone, else the file becomes ours, as any new file would.
        // The mode comes after: a change of owner clears the set-id bits.
        if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) && ::fchown(FFd, st.st_uid, st.st_gid) != 0)
            (void)::fchown(FFd, static_cast<uid_t>(-1), st.st_gid);
        ::fchmod(FFd, st.st_mode & 07777);
        FLinked = st.st_nlink > 1;
    }
}

TFileReplacement::~TFileReplacement() {
    if (FFd >= 0) ::close(FFd);
    if (!FTempPath.empty()) ::unlink(FTempPath.c_str());
}

void TFileReplacement::Write(std::string_view bytes) {
    if (FFd < 0) throw EFileReplaceError(EFileReplaceError::fkWrite, EBADF, FTarget);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(FFd, bytes.data() + done, bytes.size() - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            throw EFileReplaceError(EFileReplaceError::fkWrite, errno, FTarget);
        }
        done += static_cast<size_t>(put);
    }
}

void TFileReplacement::Commit() {
    if (FFd < 0) throw EFileReplaceError(EFileReplaceError::fkWrite, EBADF, FTarget);
    const int fd = FFd;
    // The content is on disk before it takes the target's name: a crash right after the rename
    // leaves the new file whole, never an empty one.
    if (::fsync(fd) != 0 && errno != EINVAL) {
        const int err = errno;
        FFd = -1;
        ::close(fd);
        throw EFileReplaceError(EFileReplaceError::fkWrite, err, FTarget);
    }
    if (FLinked) {
        CommitIntoTarget();
        return;
    }
    FFd = -1;
    if (::close(fd) != 0) throw EFileReplaceError(EFileReplaceError::fkWrite, errno, FTarget);
    if (::rename(FTempPath.c_str(), FTarget.c_str()) != 0)
        throw EFileReplaceError(EFileReplaceError::fkCreate, errno, FTarget);
    FTempPath.clear();
    SyncFolder(FolderOf(FTarget));
}

void TFileReplacement::CommitIntoTarget() {
    const int from = FFd;
    FFd = -1;
    const auto fail = [&](EFileReplaceError::TKind kind, int err, int to) {
        if (to >= 0) ::close(to);
        ::close(from);
        throw EFileReplaceError(kind, err, FTarget);
    };
    const off_t size = ::lseek(from, 0, SEEK_END);
    if (size < 0) fail(EFileReplaceError::fkWrite, errno, -1);
    const int to = ::open(FTarget.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (to < 0) fail(EFileReplaceError::fkCreate, errno, -1);
    // Room for the content first: a full disk stops the save before a byte of the target changes.
    if (size > 0 && ::fallocate(to, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
        fail(EFileReplaceError::fkWrite, errno, to);
    std::vector<char> buffer(size_t(1) << 20);
    for (off_t at = 0; at < size;) {
        const ssize_t got = ::pread(from, buffer.data(), std::min<size_t>(buffer.size(), size_t(size - at)), at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) fail(EFileReplaceError::fkWrite, got < 0 ? errno : EIO, to);
        for (ssize_t put = 0; put < got;) {
            const ssize_t n = ::pwrite(to, buffer.data() + put, size_t(got - put), at + put);
            if (n < 0 && errno == EINTR) continue;
            // The whole content stays in the temporary file beside the target, which the next
            // save of it removes.
            if (n <= 0) {
                FTempPath.clear();
                fail(EFileReplaceError::fkWrite, n < 0 ? errno : EIO, to);
            }
            put += n;
        }
        at += got;
    }
    if (::ftruncate(to, size) != 0 || (::fsync(to) != 0 && errno != EINVAL)) {
        FTempPath.clear();
        fail(EFileReplaceError::fkWrite, errno, to);
    }
    if (::close(to) != 0) fail(EFileReplaceError::fkWrite, errno, -1);
    ::close(from);
    ::unlink(FTempPath.c_str());
    FTempPath.clear();
}

int TFileReplacement::CreateScratchBeside(const std::string& path) {
    const std::string folder = FolderOf(ResolveLinks(path));
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // File systems without unnamed files: a named one, removed at once.
    std::string name;
    fd = CreateUnique(folder + "/.sorvelin-scratch-", name, O_RDWR);
    if (fd < 0) throw EFileReplaceError(EFileReplaceError::fkCreate, errno, path);
    ::unlink(name.c_str());
    return fd;
}

} // namespace sorvelin::platform
