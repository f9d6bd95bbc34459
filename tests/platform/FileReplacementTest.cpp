#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/FileReplacement.h"

#include "tests/support/Oracles.h"
#include "tests/support/PlatformTestSupport.h"
#include "tests/support/Programs.h"

// Writes at an offset are where a save's copy into a file meets the disk: the tests make them
// fail there, as a full disk that could not reserve room first does, or stop the writing process
// (a save paused in its copy). Every other write goes through untouched.
namespace {
struct TWriteFault {
    ino_t Inode = 0;      // the file whose writes the fault takes; 0: none
    off_t Limit = 0;      // writes reaching past this byte fail with ENOSPC (the part before it is written)
    bool Lasting = false; // once one failed, every later write into the file fails too
    bool Stop = false;    // instead of failing, the process stops itself (once)
    bool Failed = false;
};
TWriteFault gFault;
} // namespace

extern "C" ssize_t pwrite64(int fd, const void* data, size_t size, off_t at) {
    struct stat st {};
    if (gFault.Inode != 0 && ::fstat(fd, &st) == 0 && st.st_ino == gFault.Inode) {
        if (gFault.Stop && at + static_cast<off_t>(size) > gFault.Limit) {
            gFault.Inode = 0;
            ::raise(SIGSTOP);
        } else if (gFault.Failed || at + static_cast<off_t>(size) > gFault.Limit) {
            if (!gFault.Failed && at < gFault.Limit) {
                size = static_cast<size_t>(gFault.Limit - at);
            } else {
                gFault.Failed = gFault.Lasting;
                errno = ENOSPC;
                return -1;
            }
        }
    }
    return ::syscall(SYS_pwrite64, fd, data, size, at);
}
extern "C" ssize_t pwrite(int fd, const void* data, size_t size, off_t at) {
    return pwrite64(fd, data, size, at);
}

using namespace sorvelin::platform;
using sorvelin::testing::TEnvVar;
using sorvelin::testing::TScratchDir;

namespace {
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}
mode_t Mode(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}
struct stat Stat(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}
void Replace(const std::string& path, const std::string& bytes) {
    TFileReplacement f(path);
    f.Write(bytes);
    f.Commit();
}

// With SORVELIN_TRACED_SAVE in its environment this program is the save ContentAndFolderAreSyncedAroundTheRename
// traces: it saves that file and ends, before any test runs, exiting 0 when the save went through.
[[maybe_unused]] const bool TracedSaveDone = [] {
    const char* target = std::getenv("SORVELIN_TRACED_SAVE");
    if (!target) return false;
    try {
        Replace(target, "traced");
    } catch (...) {
        std::_Exit(1);
    }
    std::_Exit(0);
}();
} // namespace

TEST(FileReplacement, KeepsPermissionsFollowsLinksAndLeavesNothingBehind) {
    TScratchDir dir;
    const std::string target = dir.Path() + "/data.txt";
    Write(target, "old");
    ::chmod(target.c_str(), 0640);
    Replace(target, "new");
    EXPECT_EQ(Read(target), "new");
    EXPECT_EQ(Mode(target), 0640u);

    // Through a relative link and a link to that link: the file gets the content, the links stay.
    ASSERT_EQ(::symlink("data.txt", (dir.Path() + "/link").c_str()), 0);
    ASSERT_EQ(::symlink((dir.Path() + "/link").c_str(), (dir.Path() + "/link2").c_str()), 0);
    Replace(dir.Path() + "/link2", "via link");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.Path() + "/link2"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.Path() + "/link"));
    EXPECT_EQ(Read(target), "via link");
    EXPECT_EQ(Mode(target), 0640u);

    // A link to a file not there yet creates that file.
    ASSERT_EQ(::symlink("later.txt", (dir.Path() + "/dangling").c_str()), 0);
    Replace(dir.Path() + "/dangling", "made");
    EXPECT_EQ(Read(dir.Path() + "/later.txt"), "made");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.Path() + "/dangling"));

    // Not committed: the target is as it was and the temporary file is gone.
    {
        TFileReplacement f(target);
        f.Write("half");
    }
    EXPECT_EQ(Read(target), "via link");
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"dangling", "data.txt", "later.txt", "link", "link2"}));
}

TEST(FileReplacement, ARefusedTargetStaysUnchanged) {
    TScratchDir dir;
    const std::string readOnly = dir.Path() + "/ro.txt";
    Write(readOnly, "keep");
    ::chmod(readOnly.c_str(), 0444);
    ASSERT_EQ(::symlink("ro.txt", (dir.Path() + "/to-ro").c_str()), 0);
    for (const std::string& path : {readOnly, dir.Path() + "/to-ro", dir.Path(), dir.Path() + "/no/such/dir/f"}) {
        try {
            TFileReplacement f(path);
            ADD_FAILURE() << "no error for " << path;
        } catch (const EFileReplaceError& e) {
            EXPECT_EQ(e.Kind(), EFileReplaceError::fkCreate) << path;
        }
    }
    EXPECT_EQ(Read(readOnly), "keep");
    EXPECT_EQ(Mode(readOnly), 0444u);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"ro.txt", "to-ro"}));
}

TEST(FileReplacement, ALinkLoopIsRefusedAndStaysALoop) {
    TScratchDir dir;
    ASSERT_EQ(::symlink("b", (dir.Path() + "/a").c_str()), 0);
    ASSERT_EQ(::symlink("a", (dir.Path() + "/b").c_str()), 0);
    ASSERT_EQ(::symlink("self", (dir.Path() + "/self").c_str()), 0);
    for (const char* name : {"/a", "/self"}) {
        try {
            Replace(dir.Path() + name, "new");
            ADD_FAILURE() << "no error for " << name;
        } catch (const EFileReplaceError& e) {
            EXPECT_EQ(e.Kind(), EFileReplaceError::fkCreate);
            EXPECT_EQ(e.Error(), ELOOP);
            EXPECT_NE(std::string(e.what()).find(dir.Path() + name), std::string::npos) << e.what();
        }
    }
    for (const char* name : {"/a", "/b", "/self"})
        EXPECT_TRUE(S_ISLNK(Stat(dir.Path() + name).st_mode)) << name;
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"a", "b", "self"}));
}

// Every name of a file with several hard links shows the new content, longer or shorter than the
// old; the file stays one file.
TEST(FileReplacement, HardLinksKeepSharingTheFile) {
    TScratchDir dir;
    const std::string target = dir.Path() + "/data.txt", alias = dir.Path() + "/alias.txt";
    Write(target, "old content");
    ::chmod(target.c_str(), 0640);
    ASSERT_EQ(::link(target.c_str(), alias.c_str()), 0);
    const ino_t inode = Stat(target).st_ino;
    for (const std::string& content : {std::string("a longer content than before"), std::string("short")}) {
        Replace(content.size() > 5 ? target : alias, content);
        EXPECT_EQ(Read(target), content);
        EXPECT_EQ(Read(alias), content);
        EXPECT_EQ(Stat(alias).st_ino, inode);
        EXPECT_EQ(Stat(target).st_nlink, 2u);
    }
    EXPECT_EQ(Mode(target), 0640u);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"alias.txt", "data.txt"}));
}

// A save as root keeps the owner and group of the file it replaces.
TEST(FileReplacement, KeepsTheOwnerAndGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs to run as root to give a file away";
    TScratchDir dir;
    const std::string target = dir.Path() + "/theirs.txt";
    Write(target, "old");
    ASSERT_EQ(::chown(target.c_str(), 4321, 4322), 0);
    ::chmod(target.c_str(), 02640);
    Replace(target, "new");
    EXPECT_EQ(Read(target), "new");
    EXPECT_EQ(Stat(target).st_uid, 4321u);
    EXPECT_EQ(Stat(target).st_gid, 4322u);
    EXPECT_EQ(Mode(target), 02640u);
}

// The temporary file a killed save left is removed by the next save of that file; those of other
// files, of a save still going on (it holds its file) and of one just begun stay.
TEST(FileReplacement, TheNextSaveRemovesWhatAKilledSaveLeft) {
    TScratchDir dir;
    const std::string target = dir.Path() + "/data.txt";
    Write(target, "old");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TFileReplacement f(target);
        f.Write("half of it");
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::vector<std::string> left = dir.Entries();
    ASSERT_EQ(left.size(), 2u);
    const std::string killed = left[1];
    ASSERT_EQ(killed.rfind("data.txt.sorvelin-", 0), 0u) << killed;
    // A save's file was locked before it had its name: the next save removes it at once, however
    // recently it was written (before, it stayed for the saves of the next 60 s).
    Replace(target, "at once");
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"data.txt"}));

    const auto make = [&](const std::string& name, bool old) {
        const std::string path = dir.Path() + "/" + name;
        Write(path, "x");
        if (old) {
            const struct timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
            ::utimensat(AT_FDCWD, path.c_str(), times, 0);
        }
    };
    make(killed, true);
    make("data.txt.sorvelin-Held0001", true);
    make("data.txt.sorvelin-Fresh001", false);
    make("data.txt.sorvelin-short", true);
    make("other.txt.sorvelin-Other001", true);
    const int held = ::open((dir.Path() + "/data.txt.sorvelin-Held0001").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    Replace(target, "new");
    ::close(held);
    EXPECT_EQ(Read(target), "new");
    EXPECT_EQ(dir.Entries(),
              (std::vector<std::string>{"data.txt", "data.txt.sorvelin-Fresh001", "data.txt.sorvelin-Held0001",
                                        "data.txt.sorvelin-short", "other.txt.sorvelin-Other001"}));
}

// The save traced by the system-call tracer: the new content is put on disk before it takes the
// target's name, and the folder's entry after. The traced save is this program run again with the
// target in its environment (TracedSaveDone above).
TEST(FileReplacement, ContentAndFolderAreSyncedAroundTheRename) {
    SORVELIN_NEED_ORACLE("strace");
    TScratchDir dir;
    const std::string target = dir.Path() + "/data.txt", log = dir.Path() + "/trace.log";
    Write(target, "old");
    const int status = sorvelin::testing::RunProgramToEnd({sorvelin::testing::kStrace, "-f", "-qq", "-E",
                                                           "SORVELIN_TRACED_SAVE=" + target, "-e",
                                                           "trace=openat,fsync,fdatasync,rename,renameat,renameat2",
                                                           "-o", log, "/proc/" + std::to_string(::getpid()) + "/exe"})
                           .ExitCode;
    const std::string trace = Read(log);
    // A system that forbids tracing (a locked-down container) cannot show the calls.
    if (status != 0 && trace.find("openat") == std::string::npos) GTEST_SKIP() << "system calls cannot be traced here";
    ASSERT_EQ(status, 0) << trace;
    ASSERT_EQ(Read(target), "traced");
    // The temporary file's descriptor, the folder's, and the order of the calls on them.
    std::string tempFd, folderFd;
    size_t contentSync = std::string::npos, rename = std::string::npos, folderSync = std::string::npos;
    std::istringstream lines(trace);
    size_t at = 0;
    for (std::string line; std::getline(lines, line); ++at) {
        const auto result = [&] { return line.substr(line.rfind("= ") + 2); };
        // The temporary file: made unnamed in the folder (named once locked), or made by its name.
        if (line.find("openat(") != std::string::npos &&
            ((line.find("data.txt.sorvelin-") != std::string::npos && line.find("O_CREAT") != std::string::npos) ||
             (line.find('"' + dir.Path() + '"') != std::string::npos && line.find("O_TMPFILE") != std::string::npos)))
            tempFd = result().substr(0, result().find(' '));
        else if (line.find("openat(") != std::string::npos && line.find("O_DIRECTORY") != std::string::npos &&
                 line.find('"' + dir.Path() + '"') != std::string::npos && rename != std::string::npos)
            folderFd = result().substr(0, result().find(' '));
        else if (line.find("rename") != std::string::npos && line.find("data.txt.sorvelin-") != std::string::npos &&
                 line.ends_with("= 0"))
            rename = at;
        else if (!tempFd.empty() && rename == std::string::npos &&
                 line.find("sync(" + tempFd + ")") != std::string::npos && line.ends_with("= 0"))
            contentSync = at;
        else if (!folderFd.empty() && line.find("fsync(" + folderFd + ")") != std::string::npos)
            folderSync = at;
    }
    EXPECT_FALSE(tempFd.empty()) << trace;
    EXPECT_NE(contentSync, std::string::npos) << trace;
    EXPECT_NE(rename, std::string::npos) << trace;
    EXPECT_LT(contentSync, rename) << trace;
    EXPECT_NE(folderSync, std::string::npos) << trace;
    EXPECT_GT(folderSync, rename) << trace;
}

namespace {
// The bytes a process has handed to write calls so far (its /proc io counter); -1 once it is gone.
long long WrittenBy(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    for (std::string key; io >> key;) {
        long long value = 0;
        io >> value;
        if (key == "wchar:") return value;
    }
    return -1;
}

// content of size bytes, each 64 KiB block telling its number and which content it is.
std::string Content(char kind, size_t size) {
    std::string bytes(size, kind);
    for (size_t at = 0; at + 16 < size; at += 65536)
        std::snprintf(bytes.data() + at, 16, "%c%014zu", kind, at / 65536);
    return bytes;
}
} // namespace

// A save over a file with two names, killed when it has written part of the new content beside the
// file, or part of its copy into the file: the next open (by either name) finds under both names
// the old content or the new one, whole. Before, a save killed while it copied left both names a
// half-written file, and the whole new content only in a temporary file the next save removed.
TEST(FileReplacement, ASaveKilledAnywhereLeavesTheOldOrTheNewContent) {
    TScratchDir dir, state;
    const TEnvVar stateHome("XDG_STATE_HOME", state.Path().c_str());
    const std::string target = dir.Path() + "/data.xlsx", alias = dir.Path() + "/alias.xlsx";
    const std::string before = Content('o', 8 << 20), after = Content('n', 16 << 20);
    int cutInTheCopy = 0;
    // How far the writes had come when the save was killed, in parts of the new content's size: at
    // 1 or more the content beside is whole and is being copied in.
    for (const double when : {0.5, 1.1, 1.3, 1.5, 1.7, 1.9}) {
        SCOPED_TRACE(when);
        std::filesystem::remove(alias);
        Write(target, before);
        ASSERT_EQ(::link(target.c_str(), alias.c_str()), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            TFileReplacement f(target);
            for (size_t at = 0; at < after.size(); at += 65536)
                f.Write(std::string_view(after).substr(at, 65536));
            f.Commit();
            _exit(0);
        }
        const auto base = WrittenBy(child);
        for (long long w; (w = WrittenBy(child)) >= 0 && w - base < static_cast<long long>(when * after.size());)
            ::usleep(50);
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const std::string cut = Read(target);
        if (cut != before && cut != after) ++cutInTheCopy;
        TFileReplacement::FinishInterruptedSave(alias);
        const std::string shown = Read(target);
        EXPECT_TRUE(shown == before || shown == after) << shown.size();
        EXPECT_TRUE(Read(alias) == shown);
        EXPECT_EQ(Stat(alias).st_ino, Stat(target).st_ino);
        // What the save left beside the file goes with the next save: nothing stays but the file.
        Replace(alias, "next");
        EXPECT_EQ(Read(target), "next");
    }
    // The kills did come while the content was being copied in.
    EXPECT_GT(cutInTheCopy, 0);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"alias.xlsx", "data.xlsx"}));
}

// A file we may write in a folder that takes no new file is saved in place, its two names kept;
// as root the save runs as another user, for whom the folder is closed.
TEST(FileReplacement, AWritableFileInAClosedFolderIsSavedInPlace) {
    TScratchDir dir, state;
    const std::string folder = dir.Path() + "/closed", target = folder + "/data.txt";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    Write(target, "old content");
    ::chmod(target.c_str(), 0666);
    ::chmod(state.Path().c_str(), 0777);
    ::chmod(dir.Path().c_str(), 0755);
    ::chmod(folder.c_str(), 0555);
    const TEnvVar stateHome("XDG_STATE_HOME", state.Path().c_str());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(3);
        // The folder is closed to us: no file of ours can go beside the target.
        if (::open((folder + "/probe").c_str(), O_CREAT | O_WRONLY, 0600) >= 0) _exit(4);
        try {
            Replace(target, "new content, longer");
        } catch (...) {
            _exit(1);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Read(target), "new content, longer");
    EXPECT_EQ(Mode(target), 0666u);
    ::chmod(folder.c_str(), 0755);
}

// Names as long as the folder takes (the temporary name beside them is cut short to fit), and a
// named pipe, which gets the content written into it and stays a pipe.
TEST(FileReplacement, LongNamesAndNamedPipes) {
    TScratchDir dir;
    for (const size_t length : {237, 238, 255}) {
        const std::string target = dir.Path() + "/" + std::string(length - 5, 'n') + ".xlsx";
        Replace(target, "first");
        Replace(target, "second");
        EXPECT_EQ(Read(target), "second") << length;
        std::filesystem::remove(target);
    }
    const std::string pipe = dir.Path() + "/pipe.csv";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = Read(pipe); });
    Replace(pipe, "a;b\n1;2\n");
    reader.join();
    EXPECT_EQ(received, "a;b\n1;2\n");
    EXPECT_TRUE(S_ISFIFO(Stat(pipe).st_mode));
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"pipe.csv"}));
}

namespace {
// Runs what in a child process, as the user nobody when we are root (a file's mode then binds
// it); its exit status, or -1 when it did not end by itself.
int InChild(const std::function<int()>& what) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(3);
        _exit(what());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A file with two names, so that a save copies its content in, and the state folder that content
// waits in; every folder open to the user nobody.
struct TLinkedFile {
    TScratchDir Dir, State;
    TEnvVar StateHome{"XDG_STATE_HOME", State.Path().c_str()};
    std::string Target = Dir.Path() + "/data.xlsx", Alias = Dir.Path() + "/alias.xlsx";

    explicit TLinkedFile(const std::string& content) {
        Write(Target, content);
        ::link(Target.c_str(), Alias.c_str());
        for (const std::string& path : {Dir.Path(), State.Path(), Target}) {
            [[maybe_unused]] const int owned = ::chown(path.c_str(), 65534, 65534);
        }
    }
    // The content waiting to be copied in, by its names in the state folder.
    std::vector<std::string> Pending() const {
        std::vector<std::string> names;
        const std::string folder = State.Path() + "/sorvelin";
        if (std::filesystem::is_directory(folder))
            for (const auto& e : std::filesystem::directory_iterator(folder))
                names.push_back(e.path().filename().string());
        return names;
    }
    // A save of content killed while it copies the content in: false when the kill came too early
    // or too late to leave the file cut short.
    bool KillDuringTheCopy(const std::string& content, double when) {
        const pid_t child = ::fork();
        if (child < 0) return false;
        if (child == 0) {
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(3);
            // Behind the watching parent on a busy machine, so that the kill can come during the copy.
            [[maybe_unused]] const int niced = ::nice(19);
            TFileReplacement f(Target);
            for (size_t at = 0; at < content.size(); at += 65536)
                f.Write(std::string_view(content).substr(at, 65536));
            f.Commit();
            _exit(0);
        }
        const auto base = WrittenBy(child);
        for (long long w; (w = WrittenBy(child)) >= 0 && w - base < static_cast<long long>(when * content.size());)
            ::usleep(50);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        const std::string cut = Read(Target);
        return cut.size() >= 16 && cut.substr(0, 16) == content.substr(0, 16) && cut != content;
    }
    int FinishAsUser(const std::string& path) const {
        return InChild([&] {
            TFileReplacement::FinishInterruptedSave(path);
            return 0;
        });
    }
};
} // namespace

// A save whose copy into the file fails leaves nothing to finish later: the file keeps what it
// had when the failure was reported, whatever comes after (space freed, the file opened again).
// Before, the content waited and replaced the file at its next open.
TEST(FileReplacement, AFailedCopyLeavesNothingToFinish) {
    TLinkedFile file("old content");
    const int saved = InChild([&] {
        try {
            TFileReplacement f(file.Target);
            f.Write("content the save did not write");
            // The file refuses the copy (as a full disk would).
            ::chmod(file.Target.c_str(), 0444);
            f.Commit();
        } catch (const EFileReplaceError& e) {
            return e.Kind() == EFileReplaceError::fkWrite ? 0 : 1;
        }
        return 2;
    });
    EXPECT_EQ(saved, 0);
    ::chmod(file.Target.c_str(), 0644);
    EXPECT_TRUE(file.Pending().empty());
    EXPECT_EQ(file.FinishAsUser(file.Alias), 0);
    EXPECT_EQ(Read(file.Target), "old content");
    EXPECT_EQ(Read(file.Alias), "old content");
}

// A copy cut short is finished only into the file it was for, while that file is as the copy
// left it: another file that took its number (the damaged file removed, a new one made) and the
// damaged file written anew by someone else keep their content, and the waiting content goes.
TEST(FileReplacement, ACopyCutShortIsFinishedOnlyIntoTheFileItWasFor) {
    const std::string before = Content('o', 8 << 20), after = Content('n', 16 << 20);
    for (const bool sameFile : {false, true}) {
        SCOPED_TRACE(sameFile ? "the file written anew" : "another file with its number");
        TLinkedFile file(before);
        bool cut = false;
        for (const double when : {1.3, 1.5, 1.7, 1.2, 1.8, 1.4, 1.6, 1.25, 1.45, 1.65}) {
            if ((cut = file.KillDuringTheCopy(after, when))) break;
            file.FinishAsUser(file.Target);
            Write(file.Target, before);
        }
        ASSERT_TRUE(cut) << "the kill never came during the copy";
        const std::vector<std::string> pending = file.Pending();
        ASSERT_EQ(pending.size(), 1u);
        const std::string other = file.Dir.Path() + "/other.csv";
        if (sameFile) {
            // Written into, as an editor that keeps the file's number does.
            Write(file.Target, "a,b\n1,2\n");
            ::rename(file.Target.c_str(), other.c_str());
        } else {
            std::filesystem::remove(file.Target);
            std::filesystem::remove(file.Alias);
            Write(other, "a,b\n1,2\n");
            // The new file has the number the damaged one had.
            const struct stat st = Stat(other);
            char name[64];
            std::snprintf(name, sizeof name, ".sorvelin-pending-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                          static_cast<unsigned long long>(st.st_ino));
            const std::string folder = file.State.Path() + "/sorvelin/";
            ASSERT_EQ(::rename((folder + pending[0]).c_str(), (folder + name).c_str()), 0);
        }
        [[maybe_unused]] const int owned = ::chown(other.c_str(), 65534, 65534);
        EXPECT_EQ(file.FinishAsUser(other), 0);
        EXPECT_EQ(Read(other), "a,b\n1,2\n");
        EXPECT_TRUE(file.Pending().empty());
    }
}

// A copy cut short is finished by the next open of the file by either name: both then show the
// content that was saved.
TEST(FileReplacement, ACopyCutShortIsFinishedAtTheNextOpen) {
    const std::string before = Content('o', 8 << 20), after = Content('n', 16 << 20);
    TLinkedFile file(before);
    bool cut = false;
    for (const double when : {1.3, 1.5, 1.7, 1.2, 1.8, 1.4, 1.6, 1.25, 1.45, 1.65}) {
        if ((cut = file.KillDuringTheCopy(after, when))) break;
        file.FinishAsUser(file.Target);
        Write(file.Target, before);
    }
    ASSERT_TRUE(cut) << "the kill never came during the copy";
    EXPECT_EQ(file.FinishAsUser(file.Alias), 0);
    EXPECT_TRUE(Read(file.Target) == after);
    EXPECT_TRUE(Read(file.Alias) == after);
    EXPECT_TRUE(file.Pending().empty());
}

namespace {
// The fault armed for a file while a test runs.
struct TFaultScope {
    TFaultScope(const std::string& path, off_t limit, bool lasting, bool stop = false) {
        gFault = TWriteFault{Stat(path).st_ino, limit, lasting, stop, false};
    }
    ~TFaultScope() { gFault = TWriteFault{}; }
};

// The error a save of content into path raised; none when it went through.
std::optional<EFileReplaceError> SaveError(const std::string& path, const std::string& content) {
    try {
        Replace(path, content);
    } catch (const EFileReplaceError& e) {
        return e;
    }
    return std::nullopt;
}
} // namespace

// A copy into a file with two names that fails part way (a full disk where no room could be
// reserved first) puts the old content back, and says so; where even that fails, the file is the
// new content up to a point and the error says the next open finishes it, which it does. Before,
// both names kept the cut-short copy for good and the new content was thrown away.
TEST(FileReplacement, ACopyThatFailsPartWayPutsTheOldContentBackOrIsFinishedNext) {
    const std::string before = Content('o', (1 << 20) + 5);
    struct TCase {
        size_t NewSize;
        off_t Limit;
        bool Lasting;
        EFileReplaceError::TOutcome Outcome;
    };
    for (const TCase c : {TCase{3 << 20, 2 << 20, false, EFileReplaceError::foAsBefore},
                          TCase{3 << 20, (1 << 20) + 5, false, EFileReplaceError::foAsBefore},
                          TCase{3 << 20, 2 << 20, true, EFileReplaceError::foFinishedAtNextOpen},
                          TCase{3 << 20, 4096, true, EFileReplaceError::foFinishedAtNextOpen},
                          TCase{1 << 19, 70000, true, EFileReplaceError::foFinishedAtNextOpen}}) {
        SCOPED_TRACE(std::to_string(c.NewSize) + " bytes, failing at " + std::to_string(c.Limit));
        TLinkedFile file(before);
        const std::string after = Content('n', c.NewSize);
        std::optional<EFileReplaceError> error;
        {
            const TFaultScope fault(file.Target, c.Limit, c.Lasting);
            error = SaveError(file.Target, after);
        }
        ASSERT_TRUE(error);
        EXPECT_EQ(error->Kind(), EFileReplaceError::fkWrite);
        EXPECT_EQ(error->Error(), ENOSPC);
        EXPECT_EQ(error->Outcome(), c.Outcome);
        EXPECT_NE(std::string(error->what()).find(error->OutcomeText()), std::string::npos) << error->what();
        EXPECT_EQ(Stat(file.Alias).st_ino, Stat(file.Target).st_ino);
        if (c.Outcome == EFileReplaceError::foAsBefore) {
            EXPECT_EQ(error->OutcomeText(), "The file keeps the content it had.");
            EXPECT_TRUE(Read(file.Alias) == before);
            EXPECT_TRUE(file.Pending().empty());
        } else {
            EXPECT_TRUE(Read(file.Alias) != before && Read(file.Alias) != after);
            EXPECT_EQ(file.Pending().size(), 1u);
        }
        TFileReplacement::FinishInterruptedSave(file.Alias);
        EXPECT_TRUE(Read(file.Target) == (c.Outcome == EFileReplaceError::foAsBefore ? before : after));
        EXPECT_TRUE(file.Pending().empty());
    }
}

// The content waiting after a copy that failed is written in only where the file is exactly as
// the copy left it: the old file written back (as it was, or with one byte changed, before or
// after the start new and old content share) keeps what was written. Before, a change anywhere in
// the block where new and old met was taken for the copy's own.
TEST(FileReplacement, AFileWrittenBackIsNeverOverwrittenByAWaitingCopy) {
    // Both begin alike, as every workbook of one kind does.
    const std::string shared(384, 'P');
    const std::string before = shared + Content('o', 3 << 20), after = shared + Content('n', 5 << 20);
    for (const long edit : {-1L, 100L, 1000L, 5000L, (2L << 20)}) {
        SCOPED_TRACE(edit);
        TLinkedFile file(before);
        {
            const TFaultScope fault(file.Target, 1 << 20, true);
            ASSERT_TRUE(SaveError(file.Target, after));
        }
        ASSERT_EQ(file.Pending().size(), 1u);
        std::string restored = before;
        if (edit >= 0) restored[static_cast<size_t>(edit)] ^= 1;
        // Written into, the file keeping its number, as a backup tool puts a file back.
        Write(file.Target, restored);
        TFileReplacement::FinishInterruptedSave(file.Alias);
        EXPECT_TRUE(Read(file.Alias) == restored);
        EXPECT_TRUE(file.Pending().empty());
    }
}

// Two saves into one file with two names never write into it at once: a save that comes while
// another is paused in its copy waits for it and then writes its own content whole; one that waits
// in vain is refused, saying so, and the first one's content is written whole. Before, both went
// through and the file held the second's first MiB and the first's rest.
TEST(FileReplacement, OverlappingSavesIntoOneFileTakeTurns) {
    const std::string before = Content('o', 2 << 20), first = Content('a', 6 << 20), second = Content('b', 4 << 20);
    for (const bool resumeSoon : {true, false}) {
        SCOPED_TRACE(resumeSoon ? "the first resumed soon" : "the first paused for long");
        TLinkedFile file(before);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const TFaultScope pause(file.Target, 3 << 20, false, true);
            _exit(SaveError(file.Target, first) ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
        ASSERT_TRUE(WIFSTOPPED(status));
        std::thread resume([&] {
            if (resumeSoon) {
                ::usleep(500000);
                ::kill(child, SIGCONT);
            }
        });
        const std::optional<EFileReplaceError> error = SaveError(file.Alias, second);
        resume.join();
        if (!resumeSoon) ::kill(child, SIGCONT);
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        if (resumeSoon) {
            EXPECT_FALSE(error);
            EXPECT_TRUE(Read(file.Target) == second);
        } else {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->Kind(), EFileReplaceError::fkBusy);
            EXPECT_NE(std::string(error->what()).find("Another save into this file has not ended."), std::string::npos)
                << error->what();
            EXPECT_TRUE(Read(file.Target) == first);
        }
        EXPECT_EQ(Stat(file.Alias).st_ino, Stat(file.Target).st_ino);
        EXPECT_TRUE(file.Pending().empty());
    }
}

// A file with two names taken away while it is being saved (renamed, or another put in its
// place) is left as it is, and the error says what happened in words of the program.
TEST(FileReplacement, AFileTakenAwayDuringTheSaveIsLeftAlone) {
    for (const bool replaced : {false, true}) {
        TLinkedFile file("old content");
        const std::string moved = file.Dir.Path() + "/moved.xlsx";
        std::optional<EFileReplaceError> error;
        try {
            TFileReplacement f(file.Target);
            f.Write("new content");
            ASSERT_EQ(::rename(file.Target.c_str(), moved.c_str()), 0);
            if (replaced) Write(file.Target, "another file");
            f.Commit();
        } catch (const EFileReplaceError& e) {
            error = e;
        }
        ASSERT_TRUE(error);
        EXPECT_EQ(error->Error(), ESTALE);
        EXPECT_EQ(error->Reason(), "The file was renamed, moved or replaced while it was being saved.");
        EXPECT_EQ(std::string(error->what()).find("Stale"), std::string::npos) << error->what();
        EXPECT_EQ(Read(moved), "old content");
        EXPECT_EQ(Read(file.Alias), "old content");
        if (replaced) EXPECT_EQ(Read(file.Target), "another file");
        EXPECT_TRUE(file.Pending().empty());
    }
}

namespace {
// A small ext2 file system mounted from a file: it cannot reserve room for a file ahead
// (fallocate), so a full disk stops a copy part way. Needs root and loop devices.
struct TExt2Mount {
    TScratchDir Scratch;
    std::string Image = Scratch.Path() + "/fs.img", Point = Scratch.Path() + "/mnt";
    bool Mounted = false;

    explicit TExt2Mount(int megabytes) {
        if (::geteuid() != 0) return;
        ::mkdir(Point.c_str(), 0755);
        const std::string make = "dd if=/dev/zero of='" + Image + "' bs=1M count=" + std::to_string(megabytes) +
                                 " 2>/dev/null && mkfs.ext2 -q -F '" + Image + "' >/dev/null 2>&1 && mount -o loop '" +
                                 Image + "' '" + Point + "' >/dev/null 2>&1";
        Mounted = std::system(make.c_str()) == 0;
    }
    ~TExt2Mount() {
        if (Mounted) ::umount2(Point.c_str(), MNT_DETACH);
    }
};
} // namespace

// On a file system without fallocate, a save into a file with two names that fills the disk
// part way through its copy leaves both names the old content, whether the new content waits on
// another disk or on the full one.
TEST(FileReplacement, AFullDiskWithoutReservedRoomLeavesTheOldContent) {
    const TExt2Mount disk(8);
    if (!disk.Mounted) GTEST_SKIP() << "no loop-mounted file system here (needs root and loop devices)";
    const std::string target = disk.Point + "/data.csv", alias = disk.Point + "/alias.csv";
    const std::string before = Content('o', 1 << 20), after = Content('n', 5 << 20);
    Write(target, before);
    ASSERT_EQ(::link(target.c_str(), alias.c_str()), 0);
    // The disk filled to about 1 MiB short of full (for root, who may use all of it).
    struct statvfs fs {};
    ::statvfs(disk.Point.c_str(), &fs);
    Write(disk.Point + "/filler", std::string(fs.f_bfree * fs.f_bsize - (1 << 20), 'f'));
    const int fd = ::open(target.c_str(), O_RDWR);
    const bool noReserve = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, 1 << 20) != 0 && errno == EOPNOTSUPP;
    ::close(fd);
    ASSERT_TRUE(noReserve) << "the file system reserves room";
    for (const bool stateOnTheDisk : {false, true}) {
        SCOPED_TRACE(stateOnTheDisk ? "waiting on the full disk" : "waiting on another disk");
        TScratchDir other;
        const std::string state = stateOnTheDisk ? disk.Point + "/state" : other.Path();
        const TEnvVar stateHome("XDG_STATE_HOME", state.c_str());
        const std::optional<EFileReplaceError> error = SaveError(alias, after);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->Error(), ENOSPC) << error->what();
        EXPECT_EQ(error->Outcome(), EFileReplaceError::foAsBefore);
        EXPECT_TRUE(Read(target) == before);
        EXPECT_TRUE(Read(alias) == before);
        EXPECT_EQ(Stat(target).st_nlink, 2u);
        EXPECT_FALSE(std::filesystem::exists(state + "/sorvelin") && !std::filesystem::is_empty(state + "/sorvelin"));
    }
}
