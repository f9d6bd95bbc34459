#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileReplacement.h"
#include "tests/platform/PlatformTestSupport.h"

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
