// Metafile pictures stored in an Excel-written xls, recoded or damaged in place,
// read through the workbook object and saved as xlsx: the picture file that
// comes back follows the stored compression mark, never trusts a stored size,
// and a picture whose data is not there is left out without failing the save.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/api/XlsFile.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Utf16.h"
#include "tests/support/Oracles.h"
#include "tests/support/Programs.h"
#include "tests/support/SavedFileCheck.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::TempFolder;

namespace {

const std::filesystem::path Script = std::filesystem::path(SORVELIN_FIXTURES) / "engine/drawing/blip_variants.py";

std::string RunVariants(const std::string& action, const std::filesystem::path& first,
                        const std::filesystem::path& second) {
    return sorvelin::testing::RunProgram(
        {sorvelin::testing::kPython3, Script.string(), action, first.string(), second.string()});
}

std::vector<std::uint8_t> ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

TEST(StoredPictures, MetafilesDecodeAsStoredThroughOpenAndSave) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    SORVELIN_NEED_ORACLE("python3-lxml");
    const std::filesystem::path source = std::filesystem::path(SORVELIN_CORPUS) / "files" / "poi__SimpleWithImages.xls";
    if (!std::filesystem::exists(source)) GTEST_SKIP() << "no corpus";
    TempFolder folder;
    ASSERT_EQ(RunVariants("make", source, folder.Path), "");
    const std::vector<std::uint8_t> picture = ReadAll(folder.Path / "deflated.expected");

    for (const char* name : {"deflated", "stored", "stored-other-mark", "lying-size", "truncated", "damaged"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path expectedFile = folder.Path / (std::string(name) + ".expected");
        const std::vector<std::uint8_t> expected = ReadAll(expectedFile);
        const bool leftOut = expected == std::vector<std::uint8_t>{'-'};

        TXlsFile file;
        file.OpenFileDefault(ToUtf16((folder.Path / (std::string(name) + ".xls")).string()));
        // The workbook object hands the picture out, or raises the engine's error for it.
        bool found = false;
        int failed = 0;
        for (std::int32_t sheet = 1; sheet <= file.GetSheetCount(); ++sheet) {
            file.SetActiveSheetIndex(sheet);
            for (std::int32_t i = 1; i <= file.GetImageCount(); ++i) {
                try {
                    TXlsImgType type{};
                    found = found || file.GetImageData(i, type) == expected;
                } catch (const Exception&) {
                    ++failed;
                }
            }
        }
        EXPECT_EQ(found, !leftOut);
        EXPECT_EQ(failed, leftOut ? 1 : 0);

        // Saved as xlsx, the package embeds the same picture file; a damaged one is left out.
        const std::filesystem::path saved = folder.Path / (std::string(name) + ".xlsx");
        file.SaveFileDefault(ToUtf16(saved.string()));
        EXPECT_EQ(RunVariants("has", saved, leftOut ? folder.Path / "deflated.expected" : expectedFile),
                  leftOut ? "no\n" : "yes\n");
    }
    EXPECT_GT(picture.size(), 1000u);
}
