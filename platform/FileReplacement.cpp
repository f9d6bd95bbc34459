#include "platform/FileReplacement.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <random>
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

// Creates a new file with a unique name that begins with stem. Opening with O_EXCL and
// mode 0666 lets the kernel apply the umask, so it is never read (reading it means
// changing it, which other threads would see).
int CreateUnique(const std::string& stem, std::string& path, int access = O_RDWR) {
    static std::atomic<uint64_t> counter{0};
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 random(
        std::random_device{}() ^ static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint64_t bits = random() ^ (counter++ * 0x9E3779B97F4A7C15ull);
        path = stem;
        for (int i = 0; i < 8; ++i, bits /= 62)
            path += kLetters[bits % 62];
        const int fd = ::open(path.c_str(), access | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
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
    struct stat st {};
    bool exists = ::stat(FTarget.c_str(), &st) == 0;
    if (exists) {
        if (S_ISDIR(st.st_mode)) throw EFileReplaceError(EFileReplaceError::fkCreate, EISDIR, path);
        // Renaming over a read-only file would succeed wherever the folder is writable:
        // the file's own permission decides, as it would for writing into it.
        if (::access(FTarget.c_str(), W_OK) != 0 || (st.st_mode & 0222) == 0)
            throw EFileReplaceError(EFileReplaceError::fkCreate, EACCES, path);
    }
    FFd = CreateUnique(FTarget + ".sorvelin-", FTempPath);
    if (FFd < 0) throw EFileReplaceError(EFileReplaceError::fkCreate, errno, path);
    if (exists) ::fchmod(FFd, st.st_mode & 07777);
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
    FFd = -1;
    if (::close(fd) != 0) throw EFileReplaceError(EFileReplaceError::fkWrite, errno, FTarget);
    if (::rename(FTempPath.c_str(), FTarget.c_str()) != 0)
        throw EFileReplaceError(EFileReplaceError::fkCreate, errno, FTarget);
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
