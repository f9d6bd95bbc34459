// Packages shaped as an attacker or bad luck shapes them, made by make_hostile_packages.py at test
// time. Each opens in a child process under a generous bound of memory and time, so that a fault
// fails the test instead of taking the machine.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/api/XlsFile.h"
#include "engine/foundation/ClientAnchor.h"
#include "engine/foundation/DevuRerErrorInfo.h"
#include "engine/foundation/Utf16.h"
#include "tests/support/BoundedChild.h"
#include "tests/support/Programs.h"
#include "tests/support/XlsxTestSupport.h"

namespace sorvelin::engine {
namespace {

using namespace xlsxtest;
using sorvelin::testing::RunBounded;

class HostilePackages : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Scratch = std::make_unique<TScratchDir>("hostile"); }
    static void TearDownTestSuite() { Scratch.reset(); }
    void SetUp() override { SORVELIN_NEED_ORACLE("python3-xlsxwriter"); }

    // The package, made on first use.
    static std::u16string Package(const std::string& name) {
        const fs::path path = Scratch->Path() / name;
        if (!fs::exists(path))
            EXPECT_EQ(sorvelin::testing::RunProgramToEnd({sorvelin::testing::kPython3,
                                                          Fixture("make_hostile_packages.py").string(), "big",
                                                          Scratch->Path().string(), name},
                                                         sorvelin::testing::TProgramErrors::Shown)
                          .ExitCode,
                      0);
        return ToUtf16(path.string());
    }

    static inline std::unique_ptr<TScratchDir> Scratch;
};

constexpr int Opened = 0, EngineError = 1, WrongContent = 2;

// Opens the package in a child under the bounds: Opened when the check holds for what opened,
// EngineError for the engine's damaged-file error, WrongContent otherwise.
sorvelin::testing::TChildOutcome OpenBounded(const std::u16string& path, const std::function<bool(TXlsFile&)>& check,
                                             long megabytes, int seconds) {
    return RunBounded(
        [&] {
            TXlsFile file;
            try {
                file.OpenFileDefault(path);
            } catch (const Exception& e) {
                // The damaged-file error, in the words of the format.
                return std::string_view(e.what()).starts_with("Invalid xlsx file. A part of the package is damaged")
                           ? EngineError
                           : WrongContent;
            }
            return check(file) ? Opened : WrongContent;
        },
        megabytes, seconds);
}

// A picture part inflating to 1 GiB from 1 MB, its directory sizes all ones (no zip64 field) or the
// real ones in a zip64 field: past the bound a part may inflate to, the file is damaged, found
// before any of it is held.
TEST_F(HostilePackages, APictureInflatingPastTheBoundIsADamagedFile) {
    for (const char* name : {"bomb_lying.xlsx", "bomb_zip64.xlsx"}) {
        const auto outcome = OpenBounded(
            Package(name), [](TXlsFile&) { return true; }, 768, 120);
        EXPECT_TRUE(outcome.InTime) << name;
        EXPECT_EQ(outcome.ExitCode, EngineError) << name;
        EXPECT_LT(outcome.MaxRssMb, 400) << name;
    }
}

// One 96 MiB image part shown by 40 pictures, on the sheet or each in a group: inflated, copied and
// hashed once, not 40 times (it took over a minute when each picture copied and hashed the image
// again, and pictures in groups each held a copy: 4 GB).
TEST_F(HostilePackages, OneImageShownByManyPicturesIsInflatedOnce) {
    for (const char* name : {"shared_image.xlsx", "shared_image_groups.xlsx"}) {
        SCOPED_TRACE(name);
        const auto outcome = OpenBounded(
            Package(name), [](TXlsFile& file) { return file.GetObjectCount() == 40; }, 2048, 30);
        EXPECT_TRUE(outcome.InTime) << outcome.Seconds << " s";
        EXPECT_EQ(outcome.ExitCode, Opened);
    }
}

// 10,000 text boxes in the sheet's last rows: each anchor is placed without adding up the million
// rows above it.
TEST_F(HostilePackages, ObjectsAtTheBottomOfTheSheetOpenQuickly) {
    const auto outcome = OpenBounded(
        Package("far_shapes.xlsx"),
        [](TXlsFile& file) {
            // The first box: row 1,048,001 (1-based) in column A.
            const TClientAnchor anchor = file.GetObjectAnchor(1);
            return file.GetObjectCount() == 10000 && anchor.Row1 == 1048001 && anchor.Col1 == 1;
        },
        2048, 60);
    EXPECT_TRUE(outcome.InTime) << outcome.Seconds << " s";
    EXPECT_EQ(outcome.ExitCode, Opened);
}

// A million external hyperlinks, each with its relationship (16 MB of package): the relationships
// hold their texts packed and their type once, and each link its four texts in one block, so the
// whole workbook stays under 520 MB (it took about 800 MB when each relationship held its own
// texts; it takes about 415 MB alone, and up to 490 MB while every processor is busy with other
// tests).
TEST_F(HostilePackages, AMillionHyperlinksOpenInBoundedTimeAndMemory) {
    const auto outcome = OpenBounded(
        Package("hyperlinks.xlsx"),
        [](TXlsFile& file) {
            return file.GetHyperLinkCount() == 1000000 &&
                   ToUtf8(file.GetHyperLink(1000000).Address) == "https://example.com/page/999999";
        },
        4096, 60);
    EXPECT_TRUE(outcome.InTime) << outcome.Seconds << " s";
    EXPECT_EQ(outcome.ExitCode, Opened);
    EXPECT_LT(outcome.MaxRssMb, 520);
}

// 100 sheets that all name one sheet part of 90 MB, in a file of 350 kB: the parts of a package
// together get the bound one part has, so the second reading of the part makes the file damaged
// (it took 96 s and 5 GB when every sheet read the part anew).
TEST_F(HostilePackages, SheetsReadingOnePartAgainAndAgainMakeADamagedFile) {
    const auto outcome = OpenBounded(
        Package("shared_sheet.xlsx"), [](TXlsFile&) { return true; }, 2048, 120);
    EXPECT_TRUE(outcome.InTime) << outcome.Seconds << " s";
    EXPECT_EQ(outcome.ExitCode, EngineError);
    EXPECT_LT(outcome.MaxRssMb, 1024);
}

// 40 pictures of 40 image parts of 30 MiB each, in a file of 1.3 MB: past the bound on the whole
// package the file is damaged, found before the pictures fill the memory.
TEST_F(HostilePackages, ManyBigPicturesTogetherPastTheBoundAreADamagedFile) {
    const auto outcome = OpenBounded(
        Package("many_images.xlsx"), [](TXlsFile&) { return true; }, 1536, 120);
    EXPECT_TRUE(outcome.InTime) << outcome.Seconds << " s";
    EXPECT_EQ(outcome.ExitCode, EngineError);
    EXPECT_LT(outcome.MaxRssMb, 768);
}

// 40 pictures showing two image parts in turn, and 40 pictures of 40 part names that all lead to
// one zip entry: each entry is inflated once, so the package stays within its bound and every
// picture shares the one copy (only the last part read was kept before: each picture inflated its
// image anew and held its own copy).
TEST_F(HostilePackages, EachImageEntryIsInflatedOnce) {
    for (const char* name : {"alternate_images.xlsx", "aliased_images.xlsx"}) {
        SCOPED_TRACE(name);
        const auto outcome = OpenBounded(
            Package(name), [](TXlsFile& file) { return file.GetObjectCount() == 40; }, 1536, 120);
        EXPECT_TRUE(outcome.InTime) << outcome.Seconds << " s";
        EXPECT_EQ(outcome.ExitCode, Opened);
        EXPECT_LT(outcome.MaxRssMb, 768);
    }
}

// A sheet part whose bytes do not match its CRC-32 (77906 became 97706; Python's zipfile refuses
// the file), the part stored, deflated, or big enough to be inflated ahead of its reader: a
// damaged file. In recovery mode the part is read as it is and the trace names it and the file opened
// (the file's name was still empty there before).
TEST(DamagedPackages, APartNotMatchingItsCrcIsDamaged) {
    for (const char* name : {"crc_stored.xlsx", "crc_deflated.xlsx", "crc_big_part.xlsx"}) {
        SCOPED_TRACE(name);
        const std::u16string path = ToUtf16(Fixture(name).string());
        TXlsFile strict;
        EXPECT_EQ(ErrorOf([&] { strict.OpenFileDefault(path); }),
                  "Invalid xlsx file. A part of the package is damaged or not as the format has it.");

        std::vector<std::pair<std::int32_t, std::u16string>> traced;
        std::vector<std::u16string> files;
        SetOnTrace([&](const TDevuRerErrorInfo& info) {
            if (const auto* damaged = dynamic_cast<const TXlsxDamagedPartError*>(&info)) {
                traced.emplace_back(info.ErrorKind, damaged->PartName);
                files.push_back(damaged->FileName);
            }
        });
        TXlsFile recovering;
        recovering.RecoveryMode = true;
        recovering.OpenFileDefault(path);
        SetOnTrace({});
        std::int32_t xf = 0;
        EXPECT_EQ(recovering.GetCellValue(2, 1, xf).AsNumber(), 97706);
        ASSERT_EQ(traced.size(), 1u);
        EXPECT_EQ(traced[0].first, TErrorKind::XlsxDamagedPart);
        EXPECT_EQ(ToUtf8(traced[0].second), "/xl/worksheets/sheet1.xml");
        EXPECT_EQ(files[0], path);
    }
}

} // namespace
} // namespace sorvelin::engine
