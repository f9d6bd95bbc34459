#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/FileReplacement.h"
#include "tests/platform/PlatformTestSupport.h"
#include "tests/support/Oracles.h"

using namespace sorvelin::platform;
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
// target's name, and the folder's entry after. The traced part is this program run again with a
// filter and the target in its environment (the test does nothing without it).
TEST(FileReplacement, SyncsTracedSaveHelper) {
    const char* target = std::getenv("SORVELIN_TRACED_SAVE");
    if (!target) return;
    Replace(target, "traced");
}

TEST(FileReplacement, ContentAndFolderAreSyncedAroundTheRename) {
    SORVELIN_NEED_ORACLE("strace");
    TScratchDir dir;
    const std::string target = dir.Path() + "/data.txt", log = dir.Path() + "/trace.log";
    Write(target, "old");
    const std::string command = "SORVELIN_TRACED_SAVE='" + target + "' " + sorvelin::testing::kStrace +
                                " -f -qq -e trace=openat,fsync,fdatasync,rename,renameat,renameat2 -o '" + log +
                                "' /proc/" + std::to_string(::getpid()) +
                                "/exe --gtest_filter=FileReplacement.SyncsTracedSaveHelper > /dev/null 2>&1";
    const int status = std::system(command.c_str());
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
        if (line.find("openat(") != std::string::npos && line.find("data.txt.sorvelin-") != std::string::npos &&
            line.find("O_CREAT") != std::string::npos)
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
