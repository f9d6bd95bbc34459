#include "platform/FileReplacement.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sorvelin::platform {

namespace {
std::string ReasonOf(EFileReplaceError::TKind kind, int err) {
    if (kind == EFileReplaceError::fkBusy) return "Another save into this file has not ended.";
    // What the system calls a stale handle is, for a save, its file taken away under it.
    if (err == ESTALE) return "The file was renamed, moved or replaced while it was being saved.";
    return std::strerror(err);
}

std::string OutcomeOf(EFileReplaceError::TKind kind, EFileReplaceError::TOutcome outcome, bool existed) {
    if (kind == EFileReplaceError::fkCreate) return {};
    // The other save decides what the file holds.
    if (kind == EFileReplaceError::fkBusy) return "Nothing of this save was written into it.";
    if (outcome == EFileReplaceError::foFinishedAtNextOpen)
        return "The file holds part of the new content until it is opened again, which writes the rest of it.";
    return existed ? "The file keeps the content it had." : std::string();
}

std::string Describe(EFileReplaceError::TKind kind, int err, const std::string& path,
                     EFileReplaceError::TOutcome outcome, bool existed) {
    std::string text = std::string(kind == EFileReplaceError::fkCreate ? "Cannot create file " : "Cannot write file ") +
                       path + ": " + ReasonOf(kind, err);
    if (const std::string then = OutcomeOf(kind, outcome, existed); !then.empty())
        text += (text.back() == '.' ? " " : ". ") + then;
    return text;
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
constexpr char kPendingPrefix[] = ".sorvelin-pending-";

// The start of the names of a target's temporary files: the target's name and the infix, the name
// cut short where the whole would not fit the folder (any name that fits can be saved).
std::string TempStem(const std::string& folder, const std::string& name) {
    long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (longest <= 0) longest = 255;
    const size_t room = static_cast<size_t>(longest) - (sizeof(kTempInfix) - 1) - kUniqueLetters;
    return name.substr(0, std::min(name.size(), room)) + kTempInfix;
}

// The name under which the whole new content of a file waits while it is copied into the file: by
// the file's device and inode, which all its names share.
std::string PendingName(std::uint64_t device, std::uint64_t inode) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%llx-%llx", kPendingPrefix, static_cast<unsigned long long>(device),
                  static_cast<unsigned long long>(inode));
    return buf;
}

// The user's state folder of the program (XDG_STATE_HOME, else ~/.local/state), made when asked;
// empty when there is none to be had.
std::string StateFolder(bool make) {
    std::string base;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/')
        base = state;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        base = std::string(home) + "/.local/state";
    else
        return {};
    const std::string folder = base + "/sorvelin";
    if (make) {
        for (size_t at = folder.find('/', 1); at != std::string::npos; at = folder.find('/', at + 1))
            ::mkdir(folder.substr(0, at).c_str(), 0700);
        ::mkdir(folder.c_str(), 0700);
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || ::access(folder.c_str(), W_OK) != 0) return {};
    }
    return folder;
}

// Writes size bytes of from, read at fromAt, over the start of to: from the first byte on, or
// (backward) from the last back to the first. 0 or the errno value of what failed.
int CopyBytes(int from, off_t fromAt, int to, off_t size, bool backward) {
    constexpr off_t kChunk = off_t(1) << 20;
    std::vector<char> buffer(static_cast<size_t>(std::min(kChunk, std::max<off_t>(size, 1))));
    for (off_t done = 0; done < size;) {
        const off_t length = std::min(kChunk, size - done);
        const off_t at = backward ? size - done - length : done;
        for (off_t got = 0; got < length;) {
            const ssize_t n = ::pread(from, buffer.data() + got, static_cast<size_t>(length - got), fromAt + at + got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return n < 0 ? errno : EIO;
            got += n;
        }
        for (off_t put = 0; put < length;) {
            const ssize_t n = ::pwrite(to, buffer.data() + put, static_cast<size_t>(length - put), at + put);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return n < 0 ? errno : EIO;
            put += n;
        }
        done += length;
    }
    return 0;
}

// Copies the first size bytes of from into the file to in place, sets the size and puts it on
// disk; the errno value of what failed, 0 when all went well (touched: whether the file may have
// changed). The copy runs from the first byte
// to the last: cut short anywhere, the file holds the new content up to a point and the old after.
int CopyInto(int from, off_t size, int to, bool& touched) {
    touched = false;
    // Room for the content first: a full disk stops the save before a byte of the target changes.
    if (size > 0 && ::fallocate(to, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
        return errno;
    touched = true;
    if (const int err = CopyBytes(from, 0, to, size, false); err != 0) return err;
    if (::ftruncate(to, size) != 0 || (::fsync(to) != 0 && errno != EINVAL)) return errno;
    return 0;
}

// Puts the old content (oldSize bytes of from at oldAt) back into the file to after a copy into it
// failed part way. What the copy wrote past the old end goes first, then the old bytes are
// written from the last back to the first: they take no new room, and cut short the file is
// still the new content up to a point and the old after it, which the next open finishes.
int PutBack(int from, off_t oldAt, off_t oldSize, int to) {
    struct stat st {};
    if (::fstat(to, &st) != 0) return errno;
    if (st.st_size > oldSize && ::ftruncate(to, oldSize) != 0) return errno;
    if (const int err = CopyBytes(from, oldAt, to, oldSize, true); err != 0) return err;
    if (::ftruncate(to, oldSize) != 0 || (::fsync(to) != 0 && errno != EINVAL)) return errno;
    return 0;
}

// Opens the file at target and takes the lock that every copy into it holds (saves copying in,
// and the finishing of a copy cut short): two never write into one file at once. Waits for the
// lock up to wait; -1 with errno (EWOULDBLOCK when another held the lock all that time).
int OpenLocked(const std::string& target, int access, std::chrono::milliseconds wait) {
    const int fd = ::open(target.c_str(), access | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    const auto until = std::chrono::steady_clock::now() + wait;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (err == EINTR) continue;
        if (err != EWOULDBLOCK || std::chrono::steady_clock::now() >= until) {
            ::close(fd);
            errno = err;
            return -1;
        }
        ::usleep(20000);
    }
    return fd;
}

// ---- what a pending copy is for ----
// The whole new content waits under its pending name, followed by the whole old content and a
// record of the file it was made for, so that it is copied only into that file, and only while
// that file is in the state a copy cut short leaves: the new content up to some point, the old
// content after it. (Pending files of earlier versions hold no old content, but a hash of each
// block of it.)

constexpr std::uint64_t kPendingMagicHashed = 0x31444e4550565253ull; // "SRVPEND1": block hashes
constexpr std::uint64_t kPendingMagic = 0x32444e4550565253ull;       // "SRVPEND2": the old bytes
constexpr off_t kHashBlock = 4096;

struct TPendingRecord {
    std::uint64_t Device = 0, Inode = 0;
    std::uint64_t OldSize = 0;
    std::uint64_t HasBirth = 0, BirthSec = 0, BirthNsec = 0; // when the file was made, where the system tells
    std::uint64_t StartSec = 0;                              // when the copy began
    std::vector<std::uint64_t> OldHashes;                    // one per block of the old content (hashed records)
    off_t OldAt = -1;                                        // where the old content is kept, if it is
};

// A 64-bit hash of bytes (FNV-1a over 8-byte words): it tells one file's content from another's.
std::uint64_t HashBytes(const char* data, size_t size) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    size_t at = 0;
    for (; at + 8 <= size; at += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + at, 8);
        h = (h ^ word) * 0x100000001b3ull;
    }
    for (; at < size; ++at)
        h = (h ^ static_cast<unsigned char>(data[at])) * 0x100000001b3ull;
    return h;
}

// Reads up to size bytes at offset; the count read, -1 on an error.
ssize_t ReadAt(int fd, char* buffer, size_t size, off_t at) {
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, buffer + done, size - done, at + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

int WriteAt(int fd, const char* data, size_t size, off_t at) {
    for (size_t done = 0; done < size;) {
        const ssize_t put = ::pwrite(fd, data + done, size - done, at + static_cast<off_t>(done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return put < 0 ? errno : EIO;
        done += static_cast<size_t>(put);
    }
    return 0;
}

bool BirthOf(int fd, std::uint64_t& sec, std::uint64_t& nsec) {
    struct statx stx {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &stx) != 0 || !(stx.stx_mask & STATX_BTIME)) return false;
    sec = static_cast<std::uint64_t>(stx.stx_btime.tv_sec);
    nsec = stx.stx_btime.tv_nsec;
    return true;
}

// The record of the file target as it is now, before a byte of it changes, its whole content
// kept in pending from offset at on; errno on failure.
int RecordOf(int target, TPendingRecord& record, int pending, off_t at) {
    struct stat st {};
    if (::fstat(target, &st) != 0) return errno;
    record.Device = st.st_dev;
    record.Inode = st.st_ino;
    record.OldSize = static_cast<std::uint64_t>(st.st_size);
    record.HasBirth = BirthOf(target, record.BirthSec, record.BirthNsec) ? 1 : 0;
    record.OldAt = at;
    std::vector<char> buffer(size_t(1) << 20);
    for (off_t done = 0; done < st.st_size;) {
        const ssize_t got = ReadAt(target, buffer.data(), buffer.size(), done);
        if (got <= 0) return got < 0 ? errno : EIO;
        if (const int err = WriteAt(pending, buffer.data(), static_cast<size_t>(got), at + done); err != 0) return err;
        done += got;
    }
    return 0;
}

// The record as the words that follow the content and the old content, then its footer: the
// content's size, the number of words and the mark.
std::vector<std::uint64_t> RecordWords(const TPendingRecord& r, std::uint64_t contentSize) {
    std::vector<std::uint64_t> words{r.Device, r.Inode, r.OldSize, r.HasBirth, r.BirthSec, r.BirthNsec, r.StartSec, 0};
    const std::uint64_t count = words.size();
    words.push_back(contentSize);
    words.push_back(count);
    words.push_back(kPendingMagic);
    return words;
}

// Reads the record at the end of a pending file; false when it holds none that is whole.
bool ReadRecord(int fd, TPendingRecord& record, off_t& contentSize) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < 24) return false;
    std::uint64_t footer[3];
    if (ReadAt(fd, reinterpret_cast<char*>(footer), sizeof footer, st.st_size - 24) != 24 ||
        (footer[2] != kPendingMagic && footer[2] != kPendingMagicHashed))
        return false;
    const bool hashed = footer[2] == kPendingMagicHashed;
    const std::uint64_t count = footer[1];
    const std::uint64_t fileSize = static_cast<std::uint64_t>(st.st_size);
    if (count < 8 || count > (fileSize - 24) / 8) return false;
    const std::uint64_t wordsAt = fileSize - 24 - count * 8;
    if (footer[0] > wordsAt) return false;
    std::vector<std::uint64_t> words(count);
    if (ReadAt(fd, reinterpret_cast<char*>(words.data()), count * 8, static_cast<off_t>(wordsAt)) !=
        static_cast<ssize_t>(count * 8))
        return false;
    if (words[7] != count - 8) return false;
    record.Device = words[0];
    record.Inode = words[1];
    record.OldSize = words[2];
    record.HasBirth = words[3];
    record.BirthSec = words[4];
    record.BirthNsec = words[5];
    record.StartSec = words[6];
    record.OldHashes.assign(words.begin() + 8, words.end());
    if (hashed) {
        // The words follow the content straight away, one hash for each block of the old content.
        if (footer[0] != wordsAt || record.OldHashes.size() != (record.OldSize + kHashBlock - 1) / kHashBlock)
            return false;
        record.OldAt = -1;
    } else {
        // The old content lies between the new and the words.
        if (!record.OldHashes.empty() || record.OldSize != wordsAt - footer[0]) return false;
        record.OldAt = static_cast<off_t>(footer[0]);
    }
    contentSize = static_cast<off_t>(footer[0]);
    return true;
}

// How far from offset from the first size bytes of a (at aAt) and of b (at bAt) agree; -1 on a read
// error.
off_t Agreeing(int a, off_t aAt, int b, off_t bAt, off_t from, off_t size) {
    std::vector<char> mine(size_t(1) << 20), theirs(size_t(1) << 20);
    off_t same = from;
    while (same < size) {
        const size_t want = static_cast<size_t>(std::min<off_t>(static_cast<off_t>(mine.size()), size - same));
        if (ReadAt(a, mine.data(), want, aAt + same) != static_cast<ssize_t>(want) ||
            ReadAt(b, theirs.data(), want, bAt + same) != static_cast<ssize_t>(want))
            return -1;
        const auto differ =
            std::mismatch(mine.begin(), mine.begin() + static_cast<std::ptrdiff_t>(want), theirs.begin());
        same += differ.first - mine.begin();
        if (differ.first != mine.begin() + static_cast<std::ptrdiff_t>(want)) break;
    }
    return same;
}

// Whether the file target (st its state) is the one the record was made for, left as a copy cut
// short leaves it: the new content (content, its first contentSize bytes) up to some point, the
// old content from there, neither whole. Where the old content is kept every byte must be so: a
// file written anew by anyone else (an earlier copy put back, one byte changed) is theirs.
bool IsCutShortCopy(int target, const struct stat& st, const TPendingRecord& record, int content, off_t contentSize) {
    if (record.Device != static_cast<std::uint64_t>(st.st_dev) || record.Inode != static_cast<std::uint64_t>(st.st_ino))
        return false;
    // A file made after the one the copy was for (its name removed, the number reused) is another.
    std::uint64_t sec = 0, nsec = 0;
    if (record.HasBirth && BirthOf(target, sec, nsec) && (sec != record.BirthSec || nsec != record.BirthNsec))
        return false;
    // The copy changed it, so it changed after the copy began (a second for coarse file times).
    if (static_cast<std::uint64_t>(st.st_mtime) + 1 < record.StartSec) return false;
    const off_t size = st.st_size;
    const off_t oldSize = static_cast<off_t>(record.OldSize);
    // How far the file holds the new content.
    const off_t same = Agreeing(target, 0, content, 0, 0, std::min(size, contentSize));
    if (same < 0) return false;
    // The copy writes in order and sets the size last: the file is the old size, or larger where
    // the new content reached past it.
    if (size != oldSize && !(size > oldSize && size <= same)) return false;
    // Whole: nothing to finish.
    if (same == contentSize && size == contentSize) return false;
    if (record.OldAt >= 0) {
        // From where the new content ends, the old, byte for byte; all of it the old: the copy
        // never began, or was put back.
        if (size == oldSize && Agreeing(target, 0, content, record.OldAt, same, oldSize) != oldSize) return false;
        return size != oldSize || Agreeing(target, 0, content, record.OldAt, 0, same) != same;
    }
    // Only hashes of the old content: every block of it from where the new one ends is as it was;
    // the block where they meet is both.
    std::vector<char> mine(static_cast<size_t>(kHashBlock));
    bool untouched = size == oldSize;
    for (off_t block = 0; block * kHashBlock < oldSize; ++block) {
        const off_t at = block * kHashBlock;
        const size_t want = static_cast<size_t>(std::min(kHashBlock, oldSize - at));
        if (ReadAt(target, mine.data(), want, at) != static_cast<ssize_t>(want)) return false;
        const bool asBefore = HashBytes(mine.data(), want) == record.OldHashes[static_cast<size_t>(block)];
        if (!asBefore) untouched = false;
        if (!asBefore && at >= same) return false;
    }
    return !untouched;
}

// The last of the unique letters of a temporary file that was locked before it had its name: a
// sum of the others. Such a file that nobody holds is left by a save cut short, however new.
char BornLockedMark(std::string_view letters) {
    unsigned sum = 7;
    for (const char c : letters.substr(0, kUniqueLetters - 1))
        sum = sum * 31 + static_cast<unsigned char>(c);
    return kLetters[sum % 62];
}

bool IsBornLocked(std::string_view letters) {
    return letters.size() == kUniqueLetters && letters.back() == BornLockedMark(letters);
}

// Creates a new file with a unique name that begins with stem. Opening with O_EXCL and
// mode 0666 lets the kernel apply the umask, so it is never read (reading it means
// changing it, which other threads would see). With locked, the file is made unnamed, locked
// and then named (its name then bears the mark), where the system allows; else it is locked
// just after it is made, and its name never bears the mark.
int CreateUnique(const std::string& stem, std::string& path, int access = O_RDWR, bool locked = false) {
    static std::atomic<uint64_t> counter{0};
    thread_local std::mt19937_64 random(
        std::random_device{}() ^ static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    const auto name = [&](bool marked) {
        uint64_t bits = random() ^ (counter++ * 0x9E3779B97F4A7C15ull);
        std::string letters;
        for (size_t i = 0; i < kUniqueLetters; ++i, bits /= 62)
            letters += kLetters[bits % 62];
        if (marked)
            letters.back() = BornLockedMark(letters);
        else if (IsBornLocked(letters))
            letters.back() = kLetters[(std::string_view(kLetters).find(letters.back()) + 1) % 62];
        return stem + letters;
    };
    if (locked) {
        const int unnamed = ::open(FolderOf(stem).c_str(), O_TMPFILE | access | O_CLOEXEC, 0666);
        if (unnamed >= 0) {
            const std::string self = "/proc/self/fd/" + std::to_string(unnamed);
            if (::flock(unnamed, LOCK_EX | LOCK_NB) == 0)
                for (int attempt = 0; attempt < 100; ++attempt) {
                    path = name(true);
                    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0)
                        return unnamed;
                    if (errno != EEXIST) break;
                }
            ::close(unnamed);
        }
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = name(false);
        const int fd = ::open(path.c_str(), access | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            if (locked) (void)::flock(fd, LOCK_EX | LOCK_NB);
            return fd;
        }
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

// Gives the file at from the name to, never over a file that has it; 0 or errno (EEXIST).
int NameWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A system that cannot rename so: a second name, then the first one goes.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno == EEXIST) return EEXIST;
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Removes the temporary files (names stem and the unique letters) that saves cut short left behind
// in folder: files of ours named as TFileReplacement names them, that no process holds (a save
// holds its file locked until it ends) and, unless they were locked before they had their name,
// that nothing has written to for a while (a save that has just made its file may not hold it yet).
void RemoveStaleTemporaries(const std::string& folder, const std::string& stem) {
    constexpr time_t kQuietSeconds = 60;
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
        // A file locked before it had its name needs no quiet time: unlocked, its save has ended.
        const bool bornLocked = IsBornLocked(entryName.substr(stem.size()));
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid() || st.st_nlink != 1 || (!bornLocked && now - st.st_mtime < kQuietSeconds))
            continue;
        const int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlinkat(dirFd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

// With the lock of the file target held (fd, its state st): a pending copy at pending that is for
// it and that it is left as the copy cut short leaves is finished; one that is not for it (the
// file whole, or another's) goes. One still in use by its save (locked) stays, and so does one
// whose copy failed again. False when it stays.
bool SettlePending(const std::string& pending, int target, const struct stat& st, bool writable) {
    const int fd = ::open(pending.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT;
    // Only content we left, and only once its save has ended (it holds the lock until then).
    struct stat own {};
    if (::fstat(fd, &own) != 0 || !S_ISREG(own.st_mode) || own.st_uid != ::geteuid() ||
        ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    // Copied only into the file it was made for while that file is as the copy left it; any
    // other file that has its number now (the damaged one removed, another made) stays as it
    // is, and the content goes: the file it was for is gone or whole.
    TPendingRecord record;
    off_t contentSize = 0;
    const bool apply = ReadRecord(fd, record, contentSize) && IsCutShortCopy(target, st, record, fd, contentSize);
    bool gone = false;
    bool touched = false;
    if (!apply || (writable && CopyInto(fd, contentSize, target, touched) == 0)) {
        gone = ::unlink(pending.c_str()) == 0 || errno == ENOENT;
        SyncFolder(FolderOf(pending));
    }
    ::close(fd);
    return gone;
}

std::string NameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
} // namespace

EFileReplaceError::EFileReplaceError(TKind kind, int err, const std::string& path, TOutcome outcome, bool existed)
    : std::runtime_error(Describe(kind, err, path, outcome, existed)), FKind(kind), FError(err), FOutcome(outcome),
      FExisted(existed) {}

std::string EFileReplaceError::Reason() const {
    return ReasonOf(FKind, FError);
}

std::string EFileReplaceError::OutcomeText() const {
    return OutcomeOf(FKind, FOutcome, FExisted);
}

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
    FinishInterruptedSave(FTarget);
    const bool exists = ::stat(FTarget.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) throw EFileReplaceError(EFileReplaceError::fkCreate, errno, path);
    if (exists) {
        if (S_ISDIR(st.st_mode)) throw EFileReplaceError(EFileReplaceError::fkCreate, EISDIR, path);
        // Renaming over a read-only file would succeed wherever the folder is writable:
        // the file's own permission decides, as it would for writing into it.
        if (::access(FTarget.c_str(), W_OK) != 0 || (st.st_mode & 0222) == 0)
            throw EFileReplaceError(EFileReplaceError::fkCreate, EACCES, path);
        // A named pipe or a device is written into: a file put in its place would take its name.
        if (!S_ISREG(st.st_mode)) {
            FFd = ::open(FTarget.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (FFd < 0) throw EFileReplaceError(EFileReplaceError::fkCreate, errno, path);
            FDirect = true;
            return;
        }
    }
    FExisted = exists;
    const std::string folder = FolderOf(FTarget);
    const std::string stem = TempStem(folder, NameOf(FTarget));
    RemoveStaleTemporaries(folder, stem);
    // A file with other names gets its content copied in; it waits for that in the state folder,
    // where an open by any of its names finds it (beside the file when there is no state folder).
    FInPlace = exists && st.st_nlink > 1;
    const std::string stateFolder = FInPlace ? StateFolder(true) : std::string();
    if (!stateFolder.empty()) {
        RemoveStaleTemporaries(stateFolder, kTempInfix);
        FFd = CreateUnique(stateFolder + "/" + kTempInfix, FTempPath, O_RDWR, true);
    } else {
        FFd = CreateUnique(folder + "/" + stem, FTempPath, O_RDWR, true);
    }
    // A folder that takes no new file: a file in it that we may write is saved in place, its
    // content waiting in the state folder.
    if (FFd < 0 && exists && (errno == EACCES || errno == EPERM) && !FInPlace) {
        const int err = errno;
        const std::string state = StateFolder(true);
        if (state.empty()) throw EFileReplaceError(EFileReplaceError::fkCreate, err, path);
        RemoveStaleTemporaries(state, kTempInfix);
        FFd = CreateUnique(state + "/" + kTempInfix, FTempPath, O_RDWR, true);
        FInPlace = true;
    }
    // Held until the save ends (the process with it): a file nobody holds is a save cut short.
    if (FFd < 0) throw EFileReplaceError(EFileReplaceError::fkCreate, errno, path);
    if (FInPlace) {
        // The file's own bits decide who reads it; this copy waits where only we look.
        ::fchmod(FFd, 0600);
        FPendingPath = FolderOf(FTempPath) + "/" + PendingName(st.st_dev, st.st_ino);
        return;
    }
    if (exists) {
        // The file stays whose it was (a save run as another user, root among them); where the
        // system refuses, the group alone, else the file becomes ours, as any new file would.
        // The mode comes after: a change of owner clears the set-id bits.
        if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) && ::fchown(FFd, st.st_uid, st.st_gid) != 0)
            (void)::fchown(FFd, static_cast<uid_t>(-1), st.st_gid);
        ::fchmod(FFd, st.st_mode & 07777);
    }
}

TFileReplacement::~TFileReplacement() {
    if (FFd >= 0) ::close(FFd);
    if (!FTempPath.empty()) ::unlink(FTempPath.c_str());
}

void TFileReplacement::Write(std::string_view bytes) {
    if (FFd < 0)
        throw EFileReplaceError(EFileReplaceError::fkWrite, EBADF, FTarget, EFileReplaceError::foAsBefore, FExisted);
    // A pipe whose reader went away answers EPIPE: the error, not the signal that would end the
    // program, which is held back on this thread and taken if it came.
    sigset_t pipeSignal, before;
    if (FDirect) {
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    }
    int err = 0;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(FFd, bytes.data() + done, bytes.size() - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        done += static_cast<size_t>(put);
    }
    if (FDirect) {
        if (err == EPIPE) {
            const timespec none{0, 0};
            (void)::sigtimedwait(&pipeSignal, nullptr, &none);
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    if (err != 0)
        throw EFileReplaceError(EFileReplaceError::fkWrite, err, FTarget, EFileReplaceError::foAsBefore, FExisted);
}

void TFileReplacement::Commit() {
    if (FFd < 0)
        throw EFileReplaceError(EFileReplaceError::fkWrite, EBADF, FTarget, EFileReplaceError::foAsBefore, FExisted);
    const int fd = FFd;
    if (FDirect) {
        FFd = -1;
        if (::close(fd) != 0)
            throw EFileReplaceError(EFileReplaceError::fkWrite, errno, FTarget, EFileReplaceError::foAsBefore,
                                    FExisted);
        return;
    }
    // The content is on disk before it takes the target's name: a crash right after the rename
    // leaves the new file whole, never an empty one.
    if (::fsync(fd) != 0 && errno != EINVAL) {
        const int err = errno;
        FFd = -1;
        ::close(fd);
        throw EFileReplaceError(EFileReplaceError::fkWrite, err, FTarget, EFileReplaceError::foAsBefore, FExisted);
    }
    if (FInPlace) {
        CommitIntoTarget();
        return;
    }
    FFd = -1;
    if (::close(fd) != 0)
        throw EFileReplaceError(EFileReplaceError::fkWrite, errno, FTarget, EFileReplaceError::foAsBefore, FExisted);
    if (::rename(FTempPath.c_str(), FTarget.c_str()) != 0)
        throw EFileReplaceError(EFileReplaceError::fkCreate, errno, FTarget);
    FTempPath.clear();
    SyncFolder(FolderOf(FTarget));
}

// The whole content, on disk, takes the name that says which file it is for before a byte of the
// file changes, followed by the file's old content and the record of the file as it is: from then
// on a copy cut short is finished by the next open or save of that file, and of no other. A copy
// that fails puts the old content back and leaves nothing to finish; where that fails too, the
// content waits for the next open. The file stays locked from its record to the end of the copy,
// so that saves into it take turns, and the temporary file too, so that no one finishes it
// meanwhile.
void TFileReplacement::CommitIntoTarget() {
    // How long a save waits for another one copying into the same file.
    constexpr std::chrono::seconds kTurnWait{5};
    const int from = FFd;
    FFd = -1;
    int target = -1;
    const auto fail = [&](int err, EFileReplaceError::TKind kind = EFileReplaceError::fkWrite,
                          EFileReplaceError::TOutcome outcome = EFileReplaceError::foAsBefore) {
        if (target >= 0) ::close(target);
        ::close(from);
        throw EFileReplaceError(kind, err, FTarget, outcome, true);
    };
    const off_t contentSize = ::lseek(from, 0, SEEK_END);
    if (contentSize < 0) fail(errno);
    target = OpenLocked(FTarget, O_RDWR, kTurnWait);
    if (target < 0) {
        const int err = errno;
        if (err == EWOULDBLOCK) fail(EBUSY, EFileReplaceError::fkBusy);
        // The file we began to save is no longer there.
        fail(err == ENOENT ? ESTALE : err);
    }
    struct stat st {};
    if (::fstat(target, &st) != 0) fail(errno);
    // The file the pending name was made for, still.
    if (PendingName(st.st_dev, st.st_ino) != NameOf(FPendingPath)) fail(ESTALE);
    // What an earlier save of it left (its copy failed twice) is settled before this one begins.
    if (!SettlePending(FPendingPath, target, st, true)) fail(EBUSY, EFileReplaceError::fkBusy);
    TPendingRecord record;
    if (const int err = RecordOf(target, record, from, contentSize); err != 0) fail(err);
    record.StartSec = static_cast<std::uint64_t>(std::time(nullptr));
    const std::vector<std::uint64_t> words = RecordWords(record, static_cast<std::uint64_t>(contentSize));
    if (const int err = WriteAt(from, reinterpret_cast<const char*>(words.data()), words.size() * 8,
                                contentSize + static_cast<off_t>(record.OldSize));
        err != 0)
        fail(err);
    if (::fsync(from) != 0 && errno != EINVAL) fail(errno);
    if (const int err = NameWithoutReplacing(FTempPath, FPendingPath); err != 0)
        fail(err == EEXIST ? EBUSY : err, err == EEXIST ? EFileReplaceError::fkBusy : EFileReplaceError::fkWrite);
    FTempPath.clear();
    SyncFolder(FolderOf(FPendingPath));
    bool touched = false;
    const int err = CopyInto(from, contentSize, target, touched);
    if (err != 0 && touched &&
        PutBack(from, record.OldAt, static_cast<off_t>(record.OldSize), target) != 0) // the content waits
        fail(err, EFileReplaceError::fkWrite, EFileReplaceError::foFinishedAtNextOpen);
    ::unlink(FPendingPath.c_str());
    SyncFolder(FolderOf(FPendingPath));
    if (err != 0) fail(err);
    ::close(target);
    ::close(from);
}

void TFileReplacement::FinishInterruptedSave(const std::string& path) {
    const std::string target = ResolveLinks(path);
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    const std::string name = PendingName(st.st_dev, st.st_ino);
    int fd = -1;
    bool writable = true;
    for (const std::string& folder : {StateFolder(false), FolderOf(target)}) {
        struct stat pendingState {};
        if (folder.empty() || ::lstat((folder + "/" + name).c_str(), &pendingState) != 0) continue;
        if (fd < 0) {
            // Locked by a save copying into it: that save finishes its own.
            fd = OpenLocked(target, O_RDWR, std::chrono::milliseconds(0));
            if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
                writable = false;
                fd = OpenLocked(target, O_RDONLY, std::chrono::milliseconds(0));
            }
            if (fd < 0) return;
            if (::fstat(fd, &st) != 0 || PendingName(st.st_dev, st.st_ino) != name) break;
        }
        SettlePending(folder + "/" + name, fd, st, writable);
    }
    if (fd >= 0) ::close(fd);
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
