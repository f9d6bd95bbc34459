// A workbook taking over another one that a Pocket Excel file was read into:
// the globals and the sheets' contents move over, the other is left empty.
#include <gtest/gtest.h>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/formats/BorderList.h"
#include "engine/formats/FontRecord.h"
#include "engine/formats/FormatRecord.h"
#include "engine/formats/GlobalRecordSaver.h"
#include "engine/formats/XFRecordList.h"
#include "engine/formulas/FormulaConvertBiff8ToInternal.h"
#include "engine/foundation/Encoding.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/foundation/Stream.h"
#include "engine/model/BoundSheetRecord.h"
#include "engine/model/CellList.h"
#include "engine/model/Workbook.h"
#include "tests/support/ModelSheetsFixture.h"
#include "tests/support/XlsFileFixture.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::LoadModelSheets;

namespace {

std::u16string Numbered(const std::u16string& prefix, std::int32_t i) {
    return prefix + std::u16string(1, static_cast<char16_t>(u'0' + i));
}

void AddFont(TWorkbookGlobals& globals, const std::u16string& name) {
    TDvrFont font = TDvrFont::InitDefault();
    font.Name = name;
    globals.GetFonts().Add(TFontRecord::CreateFromFont(font));
}

void EnsureBorderAndFillTables(TWorkbookGlobals& globals) {
    if (globals.GetBorders().Count() == 0) globals.GetBorders().AddBorders(TDvrBorders());
    globals.GetPatterns().EnsureDefaultFills();
}

TDvrFillPattern RedFill() {
    TDvrFillPattern fill = TDvrFillPattern::InitDefault();
    fill.Pattern = TDvrPatternStyle::Solid;
    fill.FgColor = TExcelColor::FromRgb(255, 0, 0);
    return fill;
}

// Style tables as a Pocket Excel file leaves them: fonts F0..F3 numbered by
// their table positions, number formats in that file's numbering (1 and 39
// built in, 233 its first own format), and cell XF i on font i with format
// PxlFormats[i]; XF 3 is filled red.
constexpr std::int32_t PxlFormats[] = {0, 1, 233, 39};
const char16_t* const FormatTexts[] = {u"", u"0.00", u"0.000", u"@"};

void MakePxlStyles(TWorkbookGlobals& globals) {
    globals.GetFonts().Clear();
    for (std::int32_t i = 0; i < 4; ++i)
        AddFont(globals, Numbered(u"F", i));
    globals.GetFormats().AddRecord(std::make_unique<TFormatRecord>(u"0.000", u"", false, 233));
    EnsureBorderAndFillTables(globals);
    const std::int32_t red = globals.GetPatterns().AddOrFind(RedFill());
    globals.GetCellXF().Clear();
    for (std::int32_t i = 0; i < 4; ++i)
        globals.GetCellXF().Add(TXFRecord::CreateFromValues(i, TLinkedStyle(), false, 0, 0, 0, false, false, false,
                                                            false, true, 0, 0, 0, false, 0, i == 3 ? red : 0,
                                                            PxlFormats[i]));
}

void ExpectFormat(const TDvrFormat& format, std::int32_t pxlXF) {
    EXPECT_EQ(format.Font.Name, Numbered(u"F", pxlXF));
    EXPECT_EQ(format.Format, FormatTexts[pxlXF]);
    EXPECT_EQ(format.FillPattern.Pattern == TDvrPatternStyle::Solid, pxlXF == 3);
}

TEST(WorkbookTakeOver, CellXFsFollowWithTheirFontsFormatsAndFills) {
    // Own font tables from empty to past the index 4 no font has.
    for (const std::int32_t ownFonts : {0, 1, 3, 6}) {
        SCOPED_TRACE(ownFonts);
        TWorkbookGlobals own, other;
        for (std::int32_t i = 0; i < ownFonts; ++i)
            AddFont(own, Numbered(u"Own", i));
        EnsureBorderAndFillTables(own);
        own.GetCellXF().Add(TXFRecord::CreateFromValues(ownFonts > 1 ? 1 : 0, TLinkedStyle(), false, 0, 0, 0, false,
                                                        false, false, false, true, 0, 0, 0, false, 0, 0, 0));
        MakePxlStyles(other);

        own.TakeOver(other);
        // Own XF 0 keeps its font; font 0 is the other's now.
        EXPECT_EQ(own.GetCellFormat(0).Font.Name, ownFonts > 1 ? u"Own1" : u"F0");
        ASSERT_EQ(own.GetCellXF().Count(), 5);
        for (std::int32_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            ExpectFormat(own.GetCellFormat(1 + i), i);
        }
        EXPECT_EQ(own.GetFonts().Count(), std::max(ownFonts, 1) + 3);
        EXPECT_EQ(other.GetCellXF().Count(), 0);
        EXPECT_EQ(other.GetFonts().Count(), 0);
    }
}

// Source sheets "Data" and "More" as a Pocket Excel load leaves them: texts in
// the string table (one shared by two cells), a formula through the second
// extern-sheet entry, a defined name, and cells pointing at the XFs that
// follow the destination's cell XFs.
void FillSource(TXlsFile& source, std::int32_t xfOffset) {
    LoadModelSheets(source, 2);
    source.SetActiveSheetName(u"Data");
    source.SetActiveSheetIndex(2);
    source.SetActiveSheetName(u"More");
    source.SetCellValue(1, 1, TCellValue(21.0), -1);
    source.SetCellValue(1, 2, TCellValue(TFormula::Create(u"=LEN(Data!A1)")), -1);
    source.SetCellValue(2, 1, TCellValue(u"alpha"), -1);
    source.SetActiveSheetIndex(1);
    source.SetCellValue(1, 1, TCellValue(u"alpha"), -1);
    source.SetCellValue(2, 1, TCellValue(TFormula::Create(u"=More!A1*2")), -1);
    source.SetNamedRange(TXlsNamedRange::CreateFormula(u"Total", 0, 0, u"=More!$A$1"));
    source.SetActiveSheetIndex(2);

    TWorkbook& wb = sorvelin::engine::TXlsFileInside::Workbook(source);
    MakePxlStyles(wb.Globals());
    wb.Sheets().GetItem(0).Cells().SetCellXF(0, 0, xfOffset + 2);
    wb.Sheets().GetItem(0).Cells().SetCellXF(1, 0, xfOffset + 3);
    wb.Sheets().GetItem(1).Cells().SetCellXF(0, 0, xfOffset + 1);
    wb.Globals().SetCountry(std::make_unique<TCountryRecord>(0x8C, TBytes{1, 0, 0x2C, 0}));
}

// 1-based sheet, row and column.
TCellValue ValueAt(TXlsFile& file, std::int32_t sheet, std::int32_t row, std::int32_t col, std::int32_t& xf) {
    return file.GetCellValueOnSheet(sheet, row, col, xf);
}

void ExpectTakenWorkbook(TXlsFile& file, const std::u16string& moreFormula, const std::u16string& totalFormula) {
    ASSERT_EQ(file.GetSheetCount(), 2);
    EXPECT_EQ(file.GetSheetName(1), u"Data");
    EXPECT_EQ(file.GetSheetName(2), u"More");
    std::int32_t xf = 0;
    EXPECT_EQ(ValueAt(file, 1, 1, 1, xf).ToString(), u"alpha");
    ExpectFormat(file.GetFormat(xf), 2);
    const TCellValue formula = ValueAt(file, 1, 2, 1, xf);
    ASSERT_TRUE(formula.IsFormula());
    EXPECT_EQ(formula.AsFormula().Text, moreFormula);
    ExpectFormat(file.GetFormat(xf), 3);
    EXPECT_EQ(ValueAt(file, 2, 1, 1, xf).AsNumber(), 21);
    ExpectFormat(file.GetFormat(xf), 1);
    EXPECT_EQ(ValueAt(file, 2, 2, 1, xf).ToString(), u"alpha");
    EXPECT_EQ(ValueAt(file, 2, 1, 2, xf).AsFormula().Text, u"=LEN(Data!A1)");
    ASSERT_EQ(file.GetNamedRangeCount(), 1);
    EXPECT_EQ(file.GetNamedRange(1).Name, u"Total");
    EXPECT_EQ(file.GetNamedRange(1).RangeFormula, totalFormula);
    EXPECT_EQ(sorvelin::engine::TXlsFileInside::Workbook(file).GetActiveSheet(), 1);
}

TEST(WorkbookTakeOver, CopySheetsFromTakesTheWorkbookWhichThenSavesAndLoads) {
    // The formulas taken keep the function tokens of the workbook object that
    // read them: it outlives the destination, as the opening object does.
    TXlsFile source;
    // The destination as an open makes it: a new file with the other's sheet count,
    // holding a name and extern-sheet entries of its own that must go.
    TXlsFile dest;
    dest.NewFile(2, TExcelFileFormat::v2003);
    dest.SetNamedRange(TXlsNamedRange::CreateFormula(u"Old", 0, 0, u"=Sheet2!$A$1"));
    FillSource(source, sorvelin::engine::TXlsFileInside::Workbook(dest).Globals().GetCellXF().Count());
    std::int32_t xf = 0;
    const std::u16string moreFormula = ValueAt(source, 1, 2, 1, xf).AsFormula().Text;
    const std::u16string totalFormula = source.GetNamedRange(1).RangeFormula;
    TWorkbookGlobals& from = sorvelin::engine::TXlsFileInside::Workbook(source).Globals();
    const TBaseRecord* bof = from.GetBOF();
    const TCountryRecord* country = from.Country();
    const std::int32_t strings = from.GetSST().Count();

    sorvelin::engine::TXlsFileInside::Workbook(dest).CopySheetsFrom(sorvelin::engine::TXlsFileInside::Workbook(source));
    TWorkbookGlobals& to = sorvelin::engine::TXlsFileInside::Workbook(dest).Globals();
    EXPECT_EQ(to.GetBOF(), bof);
    EXPECT_EQ(to.Country(), country);
    EXPECT_EQ(to.GetSST().Count(), strings);
    ExpectTakenWorkbook(dest, moreFormula, totalFormula);

    // The other workbook gave up everything taken.
    EXPECT_EQ(from.GetBOF(), nullptr);
    EXPECT_EQ(from.Country(), nullptr);
    EXPECT_EQ(from.GetSST().Count(), 0);
    EXPECT_EQ(from.GetSheetCount(), 0);
    EXPECT_EQ(from.References().GetExternRefCount(), 0);
    EXPECT_EQ(from.Names().GetCount(), 0);
    EXPECT_EQ(from.Window1Count(), 0);
    EXPECT_EQ(from.GetCellXF().Count(), 0);
    EXPECT_EQ(from.GetFonts().Count(), 0);
    for (std::int32_t s = 0; s < 2; ++s)
        EXPECT_EQ(sorvelin::engine::TXlsFileInside::Workbook(source).Sheets().GetItem(s).Cells().GetRowList(0),
                  nullptr);

    // The taken globals are consistent: the workbook saves and reads back the same.
    TMemoryStream saved;
    dest.SaveStream(saved, TFileFormats::Xls, 9, TEncoding::UTF8());
    TXlsFile back;
    saved.SetPosition(0);
    back.OpenStream(saved, TFileFormats::Automatic, 9, 1, 1, {}, {}, nullptr, true);
    ExpectTakenWorkbook(back, moreFormula, totalFormula);
}

TEST(WorkbookTakeOver, ASheetTheOtherLacksKeepsItsCellsAndStrings) {
    TXlsFile source;
    TXlsFile dest;
    dest.NewFile(3, TExcelFileFormat::v2003);
    dest.SetCellValueOnSheet(3, 1, 1, TCellValue(u"kept"), -1);
    FillSource(source, sorvelin::engine::TXlsFileInside::Workbook(dest).Globals().GetCellXF().Count());
    const std::int32_t strings = sorvelin::engine::TXlsFileInside::Workbook(source).Globals().GetSST().Count();

    sorvelin::engine::TXlsFileInside::Workbook(dest).CopySheetsFrom(sorvelin::engine::TXlsFileInside::Workbook(source));
    std::int32_t xf = 0;
    EXPECT_EQ(ValueAt(dest, 1, 1, 1, xf).ToString(), u"alpha");
    EXPECT_EQ(ValueAt(dest, 2, 1, 1, xf).AsNumber(), 21);
    // The directory lists the other's two sheets; the third keeps its cell.
    TCellValue kept;
    sorvelin::engine::TXlsFileInside::Workbook(dest).Sheets().GetItem(2).Cells().GetValue(0, 0, -1, xf, kept);
    EXPECT_EQ(kept.ToString(), u"kept");
    EXPECT_EQ(sorvelin::engine::TXlsFileInside::Workbook(dest).Globals().GetSST().Count(), strings + 1);
}

TEST(WorkbookTakeOver, FormulasReadWithoutAWorkbookObjectOutliveTheOtherWorkbook) {
    TXlsFile dest;
    dest.NewFile(1, TExcelFileFormat::v2003);
    {
        // Its formulas hold function tokens of its own cache.
        TWorkbook other(nullptr, nullptr);
        other.Globals().AddBoundSheet(std::make_unique<TBoundSheetRecord>(u"Calc", 0));
        other.Sheets().Add(TWorkSheet::CreateEmpty(&other.Globals()));
        const TBytes absOfThree{0x1E, 3, 0, 0x21, 24, 0};
        other.Sheets().GetItem(0).Cells().SetValue(
            0, 0,
            TFormulaConvertBiff8ToInternal::ParseRelative(nullptr, &other.FunctionCache(), false, 6, 0, absOfThree), 0,
            TCellValue());
        sorvelin::engine::TXlsFileInside::Workbook(dest).CopySheetsFrom(other);
    }
    std::int32_t xf = 0;
    EXPECT_EQ(ValueAt(dest, 1, 1, 1, xf).AsFormula().Text, u"=ABS(3)");
}

} // namespace
