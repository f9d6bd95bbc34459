// An xls save of a workbook read from xlsx shows the workbook as xls for the time of the save
// only: a second save writes the same bytes as the first, and the workbook keeps the objects it had.
// An xlsx save changes nothing of the workbook either.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "engine/api/XlsFile.h"
#include "engine/foundation/Encoding.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/Utf16.h"

using namespace sorvelin::engine;

namespace {

std::vector<std::uint8_t> SavedAs(TXlsFile& file, TFileFormats format) {
    TMemoryStream stream;
    file.SaveStream(stream, format, u',', TEncoding::Default());
    return stream.Data();
}

// The objects of every sheet (comments apart), sheet by sheet.
std::vector<std::int32_t> ObjectCounts(TXlsFile& file) {
    std::vector<std::int32_t> counts;
    const std::int32_t active = file.GetActiveSheetIndex();
    for (std::int32_t s = 1; s <= file.GetSheetCount(); ++s) {
        file.SetActiveSheetIndex(s);
        counts.push_back(file.GetObjectCount());
    }
    file.SetActiveSheetIndex(active);
    return counts;
}

} // namespace

// xlsxwriter's sheet with an AutoFilter, a text box, a picture and a comment, and a sheet with an
// AutoFilter alone: the xls save adds the filters' arrows and numbers the objects for itself.
TEST(XlsFileSaveTwice, SavesOfAnXlsxAsXlsAreTheSameAndLeaveTheWorkbookAsItWas) {
    const auto open = [](TXlsFile& file) {
        file.OpenFileDefault(
            ToUtf16((std::filesystem::path(SORVELIN_FIXTURES) / "engine" / "api" / "filter_objects.xlsx").string()));
        // The property sets' dates would differ from one second to the next.
        file.SetKeepCreatedDate(true);
        file.SetKeepModifiedDate(true);
    };
    TXlsFile file;
    open(file);
    const std::vector<std::int32_t> objects = ObjectCounts(file);
    ASSERT_EQ(objects, (std::vector<std::int32_t>{2, 0}));
    const std::vector<std::uint8_t> xlsx = SavedAs(file, TFileFormats::Xlsx);

    const std::vector<std::uint8_t> first = SavedAs(file, TFileFormats::Xls);
    EXPECT_EQ(ObjectCounts(file), objects);
    const std::vector<std::uint8_t> second = SavedAs(file, TFileFormats::Xls);
    EXPECT_EQ(ObjectCounts(file), objects);
    EXPECT_TRUE(first == second) << "the second xls save differs from the first";
    EXPECT_TRUE(SavedAs(file, TFileFormats::Xlsx) == xlsx) << "the xlsx save differs after an xls save";
    // As the first xls save of the workbook read afresh (and saved as xlsx, as this one was).
    TXlsFile fresh;
    open(fresh);
    SavedAs(fresh, TFileFormats::Xlsx);
    EXPECT_TRUE(SavedAs(fresh, TFileFormats::Xls) == second) << "the workbook saved once differs from one never saved";

    // The file holds the arrows: three on the first sheet, two on the second.
    TXlsFile back;
    TMemoryStream stream(first);
    back.OpenStreamDefault(stream);
    EXPECT_EQ(ObjectCounts(back), (std::vector<std::int32_t>{5, 2}));
}

// Excel's files whose sheets print without printer settings, pictures among them: an xlsx save
// leaves the page setup as read, so an xls save after it writes what one before it wrote.
TEST(XlsFileSaveTwice, AnXlsxSaveLeavesTheXlsSaveAsItWas) {
    const std::filesystem::path corpus = std::filesystem::path(SORVELIN_CORPUS) / "files";
    if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus";
    for (const char* name : {"cal__picture.xlsx", "poi__59026.xlsx", "cal__picture.xls", "poi__SimpleWithImages.xls"}) {
        SCOPED_TRACE(name);
        TXlsFile file;
        file.OpenFileDefault(ToUtf16((corpus / name).string()));
        file.SetKeepCreatedDate(true);
        file.SetKeepModifiedDate(true);
        const std::vector<std::uint8_t> before = SavedAs(file, TFileFormats::Xls);
        SavedAs(file, TFileFormats::Xlsx);
        EXPECT_TRUE(SavedAs(file, TFileFormats::Xls) == before) << "the xls save differs after an xlsx save";
    }
}
