// A workbook with one part damaged opens in recovery mode without what the damage took, and each
// reader that passes over a damaged item traces what it was and where.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/api/XlsFile.h"
#include "engine/foundation/DevuRerErrorInfo.h"
#include "engine/foundation/Utf16.h"
#include "tests/support/Oracles.h"
#include "tests/support/Programs.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

namespace sorvelin::engine {
namespace {

namespace fs = std::filesystem;

struct TDropped {
    std::string What, Where;
};

// The items the engine passes over while it runs: what and where.
class TDroppedItems {
public:
    TDroppedItems() {
        SetOnTrace([this](const TDevuRerErrorInfo& info) {
            if (const auto* dropped = dynamic_cast<const TRecoveryDroppedItem*>(&info))
                Items.push_back({ToUtf8(dropped->What), ToUtf8(dropped->Where)});
        });
    }
    ~TDroppedItems() { SetOnTrace({}); }
    TDroppedItems(const TDroppedItems&) = delete;
    TDroppedItems& operator=(const TDroppedItems&) = delete;
    std::vector<TDropped> Items;
};

// A real workbook of the corpus (or a fixture, by its path below tests/) copied with the first match of a
// pattern in one part replaced.
fs::path Damaged(const fs::path& folder, const char* file, const char* part, const char* pattern,
                 const char* replacement) {
    const fs::path source = std::string(file).find('/') == std::string::npos
                                ? fs::path(SORVELIN_CORPUS "/files") / file
                                : fs::path(SORVELIN_SOURCE_DIR "/tests") / file;
    const fs::path target = folder / ("damaged-" + source.filename().string());
    const sorvelin::testing::TProgramRun run = sorvelin::testing::RunProgramToEnd(
        {sorvelin::testing::kPython3, SORVELIN_SOURCE_DIR "/tests/support/damage_part.py", source.string(),
         target.string(), part, pattern, replacement});
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    return target;
}

// One case a reader: the part damaged, and what the reader then passes over.
TEST(RecoveryTrace, EachReaderTracesTheDamagedItemItPassesOver) {
    SORVELIN_NEED_ORACLE("python3");
    // What is done with the workbook after the open, to reach the reader (a save reads what it carries
    // into the other format).
    enum class TThen { Nothing, SaveXls, ReadWriteAccess };
    std::string LongFormula = "<formula>";
    for (int i = 0; i < 5000; ++i)
        LongFormula += "1+";
    LongFormula += "1</formula>";
    struct TCase {
        const char* File;
        const char* Part; // empty: the file's own bytes
        const char* Pattern;
        const char* Replacement;
        const char* What;
        bool Placed = true; // the reader knows the part it reads (a shape's kept XML is read apart)
        TThen Then = TThen::Nothing;
        const char* Where = nullptr; // where the item was, when it is no part
    } cases[] = {
        {"poi__bug60858.xlsx", "xl/worksheets/sheet1.xml", "<f>[^<]*</f>", "<f>SUM((</f>", "formula"},
        {"cal__hyperlinks.xlsx", "xl/worksheets/sheet1.xml", "<mergeCell ref=\"B1:C2\"", "<mergeCell ref=\"B1:C\"",
         "merged range"},
        {"cal__hyperlinks.xlsx", "xl/worksheets/sheet1.xml", "ref=\"A1\" r:id=\"rId1\"", "ref=\"A1:B\" r:id=\"rId1\"",
         "hyperlink range"},
        {"poi__DataValidations-49244.xlsx", "xl/worksheets/sheet1.xml", "<formula1>E6", "<formula1>SUM((E6",
         "data validation"},
        // A formula longer than a formula may be: the rule goes, as a validation's does.
        {"poi__WithConditionalFormatting.xlsx", "xl/worksheets/sheet1.xml", "<formula>3</formula>", LongFormula.c_str(),
         "conditional format"},
        {"xlrd__samples__sample.xlsx", "xl/drawings/vmlDrawing1.vml", "<v:shape .*", "<v:shape id=\"cut",
         "comment drawing"},
        {"poi__45540_form_Footer.xlsx", "xl/worksheets/sheet1.xml", "r:id=\"rId4\" name=\"CheckBox28\"",
         "r:id=\"rIdGone\" name=\"CheckBox28\"", "control properties part"},
        {"poi__WithTextBox.xlsx", "xl/drawings/drawing1.xml", "<a:prstGeom prst=\"rect\"><a:avLst/>",
         "<a:prstGeom prst=\"rect\"><a:avLst><a:gd name=\"adj\" fmla=\"val\"/></a:avLst>", "shape geometry", false},
        {"poi__56644.xlsx", "xl/drawings/drawing1.xml", "<a:srcRect/>", "<a:srcRect l=\"wide\"/>", "picture crop",
         false},
        {"poi__WithTextBox.xlsx", "xl/drawings/drawing1.xml", "<xdr:colOff>228600<", "<xdr:colOff>wide<",
         "anchor offset", false},
        {"poi__WithTextBox.xlsx", "xl/drawings/drawing1.xml", "<a:bodyPr ", "<a:bodyPr lIns=\"wide\" ",
         "text body measure", false},
        {"poi__WithTextBox.xlsx", "xl/drawings/drawing1.xml", "baseline=\"0\"", "baseline=\"high\"", "text baseline",
         false},
        // Links of a sheet to parts its relationships do not name (xlsxwriter's file).
        {"fixtures/engine/xlsx/comments_links.xlsx", "xl/worksheets/sheet1.xml", "<picture r:id=\"rId5\"",
         "<picture r:id=\"rIdGone\"", "sheet background picture"},
        {"fixtures/engine/xlsx/comments_links.xlsx", "xl/worksheets/sheet1.xml", "<legacyDrawingHF r:id=\"rId4\"",
         "<legacyDrawingHF r:id=\"rIdGone\"", "header or footer drawing"},
        {"fixtures/engine/xlsx/comments_links.xlsx", "xl/drawings/vmlDrawing2.vml", "o:relid=\"rId1\"",
         "o:relid=\"rIdGone\"", "header or footer picture"},
        // The user name's length runs past the record.
        {"cal__date.xls", "", "(\\x5c\\x00\\x70\\x00)..", "\\g<1>\\377\\377", "user name", false,
         TThen::ReadWriteAccess, "WRITEACCESS record"},
        // An object's compound file cut short after its signature: the xls file gets no storage for it.
        {"poi__WithEmbeded.xlsx", "xl/embeddings/oleObject1.bin", "(\\xd0\\xcf\\x11\\xe0\\xa1\\xb1\\x1a\\xe1).*",
         "\\g<1>", "embedded object", false, TThen::SaveXls, "../embeddings/oleObject1.bin"},
    };
    test::TempFolder folder;
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.File) + " " + c.What);
        const fs::path file = Damaged(folder.Path, c.File, c.Part, c.Pattern, c.Replacement);
        TDroppedItems dropped;
        TXlsFile xls;
        xls.RecoveryMode = true;
        ASSERT_NO_THROW(xls.OpenFileDefault(ToUtf16(file.string())));
        if (c.Then == TThen::SaveXls) {
            ASSERT_NO_THROW(xls.SaveFileDefault(ToUtf16((folder.Path / "saved.xls").string())));
        } else if (c.Then == TThen::ReadWriteAccess) {
            EXPECT_EQ(xls.GetWriteAccessUserName(), u"");
        }
        ASSERT_FALSE(dropped.Items.empty());
        EXPECT_EQ(dropped.Items[0].What, c.What);
        EXPECT_EQ(dropped.Items[0].Where, c.Where    ? std::string(c.Where)
                                          : c.Placed ? "/" + std::string(c.Part)
                                                     : std::string());
    }
}

} // namespace
} // namespace sorvelin::engine

namespace sorvelin::engine {
namespace {

// A property stream whose directory entry gives it a size far past the file's end (about 4 GB, as
// poi__61300.xls holds it) is left out and traced; the workbook opens, with the cells xlrd reads in
// the original, and saves as xls and xlsx that xlrd and openpyxl read. Before, the file was refused.
TEST(RecoveryTrace, ADamagedPropertyStreamIsLeftOutAndTheWorkbookOpensAndSaves) {
    SORVELIN_NEED_ORACLE("python3-xlrd");
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    SORVELIN_NEED_ORACLE("python3-olefile");
    test::TempFolder folder;
    const fs::path original = fs::path(SORVELIN_CORPUS "/files") / "xlrd__samples__namesdemo.xls";
    const fs::path damaged = folder.Path / "damaged.xls";
    const sorvelin::testing::TProgramRun made = sorvelin::testing::RunProgramToEnd(
        {sorvelin::testing::kPython3, SORVELIN_SOURCE_DIR "/tests/support/ole_stream_size.py", original.string(),
         damaged.string(), "SummaryInformation", "4076863688"});
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
    TDroppedItems dropped;
    TXlsFile xls;
    ASSERT_NO_THROW(xls.OpenFileDefault(ToUtf16(damaged.string())));
    ASSERT_EQ(dropped.Items.size(), 1u);
    EXPECT_EQ(dropped.Items[0].What, "document property set");
    EXPECT_EQ(dropped.Items[0].Where, "SummaryInformation");
    ASSERT_NO_THROW(xls.SaveFileDefault(ToUtf16((folder.Path / "saved.xls").string())));
    ASSERT_NO_THROW(xls.SaveFileDefault(ToUtf16((folder.Path / "saved.xlsx").string())));
    const std::string cells = sorvelin::testing::PythonReadBack("XlsRealFilesTest/CellDigest.py", original);
    ASSERT_NE(cells.substr(0, 2), "0 ") << cells;
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsRealFilesTest/CellDigest.py", folder.Path / "saved.xls"), cells);
    // openpyxl gives a formula's text where xlrd gives its value: the xlsx is read as the xlsx of the
    // undamaged file.
    TXlsFile whole;
    whole.OpenFileDefault(ToUtf16(original.string()));
    whole.SaveFileDefault(ToUtf16((folder.Path / "whole.xlsx").string()));
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsRealFilesTest/CellDigest.py", folder.Path / "saved.xlsx"),
              sorvelin::testing::PythonReadBack("XlsRealFilesTest/CellDigest.py", folder.Path / "whole.xlsx"));
}

} // namespace
} // namespace sorvelin::engine
