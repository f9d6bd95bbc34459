// Files and texts shaped to exhaust the engine: drawings nested thousands of levels deep (made from
// files other programs wrote by make_nested_files.py) and a cell text of megabytes of commas. Each
// runs in a child process under a bound of memory and time, so that a crash or a hang fails the
// test instead of the run.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/api/RecalcEntry.h"
#include "engine/api/XlsFile.h"
#include "engine/formulas/UserDefinedFunction.h"
#include "engine/foundation/DevuRerErrorInfo.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Encoding.h"
#include "engine/foundation/Formula.h"
#include "engine/foundation/InputLimits.h"
#include "engine/foundation/RichString.h"
#include "engine/foundation/TableDefinition.h"
#include "engine/foundation/Utf16.h"
#include "engine/foundation/XlsNamedRange.h"
#include "tests/support/BoundedChild.h"
#include "tests/support/LibreOfficeXlsx.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::TempFolder;
using sorvelin::testing::RunBounded;

namespace {

const std::filesystem::path NestingFixtures = SORVELIN_FIXTURES;

// The file the generator makes: "xlsx" or "xls" (from LibreOffice's lo_shapes.xls) nested so deep.
std::filesystem::path Nested(const TempFolder& folder, const std::string& kind, std::int32_t depth) {
    const std::filesystem::path path = folder.Path / ("nested" + std::to_string(depth) + "." + kind);
    std::vector<std::string> arguments = {sorvelin::testing::kPython3,
                                          (NestingFixtures / "engine/api/make_nested_files.py").string(), kind,
                                          path.string(), std::to_string(depth)};
    if (kind == "xls") arguments.push_back((NestingFixtures / "engine/drawing/lo_shapes.xls").string());
    EXPECT_EQ(sorvelin::testing::RunProgram(arguments), "");
    return path;
}

constexpr int Opened = 0, DamagedFile = 1, OtherError = 2;

// Opens the file in a bounded child: the damaged-file error, another error, or opened (then `then`
// runs on it and its result is the child's). The program opens with recovery on.
sorvelin::testing::TChildOutcome OpenBounded(const std::filesystem::path& path,
                                             const std::function<int(TXlsFile&)>& then = {}, bool recovering = false) {
    return RunBounded(
        [&] {
            TXlsFile file;
            file.RecoveryMode = recovering;
            try {
                file.OpenFileDefault(ToUtf16(path.string()));
            } catch (const EDevuRerException& e) {
                return e.Error() == TEngineError::FileInvalid ? DamagedFile : OtherError;
            }
            return then ? then(file) : Opened;
        },
        2048, 120);
}

// 3,000 group shapes in one another around one shape (an xlsx of a few kB) and 70,000 Office Art
// containers in one another in an xls's drawing group: each once overflowed the stack and took the
// program down. Past the nesting bound they are a damaged file, found at once.
TEST(HostileInputs, DrawingsNestedThousandsDeepAreADamagedFile) {
    SORVELIN_NEED_ORACLE("python3-xlsxwriter");
    SORVELIN_NEED_ORACLE("python3-olefile");
    TempFolder folder;
    for (const auto& [kind, depth] : {std::pair<std::string, std::int32_t>{"xlsx", 3000}, {"xls", 70000}}) {
        const auto outcome = OpenBounded(Nested(folder, kind, depth));
        EXPECT_TRUE(outcome.InTime) << kind;
        EXPECT_EQ(outcome.ExitCode, DamagedFile) << kind;
        EXPECT_LT(outcome.MaxRssMb, 500) << kind;
    }
}

// Nesting below the bound is a file like any other: the xls opens with LibreOffice's shapes, and the
// xlsx's shape comes back from a save inside all its groups, as lxml reads the saved drawing.
TEST(HostileInputs, DrawingsNestedBelowTheBoundOpenAndSave) {
    SORVELIN_NEED_ORACLE("python3-xlsxwriter");
    SORVELIN_NEED_ORACLE("python3-olefile");
    SORVELIN_NEED_ORACLE("python3-lxml");
    TempFolder folder;
    const std::filesystem::path saved = folder.Path / "saved.xlsx";
    const auto xlsx = OpenBounded(Nested(folder, "xlsx", 200), [&](TXlsFile& file) {
        if (file.GetObjectCount() != 1) return OtherError;
        file.SaveFile(ToUtf16(saved.string()), TFileFormats::Xlsx, u',', TEncoding::UTF8());
        return Opened;
    });
    EXPECT_EQ(xlsx.ExitCode, Opened);
    EXPECT_EQ(sorvelin::testing::PythonReadBack("HostileInputsTest/DrawingsNestedBelowTheBoundOpenAndSave.py", saved),
              "[200]\n");

    const auto xls = OpenBounded(Nested(folder, "xls", 200), [](TXlsFile& file) {
        TXlsFile original;
        original.OpenFileDefault(ToUtf16((NestingFixtures / "engine/drawing/lo_shapes.xls").string()));
        return file.GetObjectCount() == original.GetObjectCount() && file.GetObjectCount() > 0 ? Opened : OtherError;
    });
    EXPECT_EQ(xls.ExitCode, Opened);
}

// A running "remaining" column as openpyxl writes it: formulas without stored results, each needing
// the row below. Calculating the first once recursed through every row and overflowed the stack
// from about 5,100 rows. 10,000 rows open with the values LibreOffice calculates.
TEST(HostileInputs, LongChainOfFormulasOpensWithItsValues) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    SORVELIN_NEED_ORACLE("soffice-calc");
    TempFolder folder;
    constexpr std::int32_t Rows = 10000;
    const std::filesystem::path path = folder.Path / "remaining.xlsx";
    ASSERT_EQ(sorvelin::testing::RunProgram({sorvelin::testing::kPython3,
                                             (NestingFixtures / "engine/api/make_remaining_column.py").string(),
                                             path.string(), std::to_string(Rows)}),
              "");
    sorvelin::testing::SofficeConvert(folder.Path / "profile", "csv", folder.Path / "lo", {path});
    std::ifstream csv(folder.Path / "lo" / "remaining.csv");
    std::vector<std::string> expected;
    for (std::string line; std::getline(csv, line);)
        if (!expected.empty() || line.rfind("amount", 0) != 0) expected.push_back(line.substr(line.find(',') + 1));
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(Rows));
    const auto outcome = RunBounded(
        [&] {
            TXlsFile file;
            file.OpenFileDefault(ToUtf16(path.string()));
            file.Recalc(false);
            for (std::int32_t r = 2; r <= Rows + 1; ++r) {
                std::int32_t xf = 0;
                const TCellValue value = file.GetCellValueOnSheet(1, r, 2, xf);
                if (!value.IsFormula() || !value.FormulaResult().IsNumber() ||
                    std::to_string(static_cast<long long>(value.FormulaResult().AsNumber())) !=
                        expected[static_cast<std::size_t>(r - 2)])
                    return 1;
            }
            return 0;
        },
        500, 120);
    EXPECT_TRUE(outcome.InTime);
    EXPECT_EQ(outcome.ExitCode, 0);
}

// LibreOffice's data tables (lo_tables.xls: B2:B4 is TABLE(,A1) over B1 = A1*10 + N1), with N1 made
// the head of a chain of 30,000 formulas. Each table cell calculates the chain anew in its own what-if
// context, which once recursed through every formula of it and overflowed the stack.
TEST(HostileInputs, LongChainThroughADataTableCalculates) {
    const auto outcome = RunBounded(
        [] {
            constexpr std::int32_t Chain = 30000;
            TXlsFile file;
            file.OpenFileDefault(ToUtf16((NestingFixtures / "engine/xls/blocks/lo_tables.xls").string()));
            file.SetCellValue(1, 14, TCellValue(TFormula::Create(u"=P1")), -1);
            for (std::int32_t r = 1; r < Chain; ++r)
                file.SetCellValue(r, 16, TCellValue(TFormula::Create(u"=P" + ToUtf16(std::to_string(r + 1)) + u"+1")),
                                  -1);
            file.SetCellValue(Chain, 16, TCellValue(1.0), -1);
            file.Recalc(true);
            for (std::int32_t r = 2; r <= 4; ++r) {
                const TCellValue v = file.GetCellValueNoXF(r, 2);
                if (!v.IsFormula() || !v.AsFormula().Result.IsNumber() ||
                    v.AsFormula().Result.AsNumber() != (r - 1) * 10 + Chain)
                    return 10 + r;
            }
            return 0;
        },
        2048, 120);
    EXPECT_TRUE(outcome.InTime);
    EXPECT_EQ(outcome.ExitCode, 0);
}

// Tables a few kilobytes of compressed XML make enormous: millions of empty cell formats, borders,
// differential formats or validations, hundreds of thousands of chart series or shapes, one number
// format of 200,000 brackets or commas, a GIF declaring a 16384 x 16384 screen as a picture or as the
// sheet's background. Each once took
// gigabytes or minutes; each table is bounded (the rest is left out and traced), and the file opens
// in a bounded child.
TEST(HostileInputs, TablesRepeatedByTheMillionOpenWithinBounds) {
    SORVELIN_NEED_ORACLE("python3-xlsxwriter");
    TempFolder folder;
    const std::vector<std::pair<std::string, std::int32_t>> bombs = {
        {"xfs", 4000000},   {"borders", 1000000}, {"dxfs", 1000000},  {"validations", 300000}, {"series", 150000},
        {"shapes", 200000}, {"brackets", 200000}, {"commas", 200000}, {"gif", 16384},          {"background", 16384}};
    for (const auto& [kind, count] : bombs) {
        const std::filesystem::path path = folder.Path / (kind + ".xlsx");
        ASSERT_EQ(sorvelin::testing::RunProgram({sorvelin::testing::kPython3,
                                                 (NestingFixtures / "engine/api/make_count_bombs.py").string(), kind,
                                                 path.string(), std::to_string(count)}),
                  "");
        const auto outcome = OpenBounded(
            path,
            [](TXlsFile& file) {
                // What the program then reads: the cells' shown texts.
                for (std::int32_t r = 1; r <= 2; ++r)
                    (void)file.GetFormattedCellText(r, 1);
                return Opened;
            },
            true);
        EXPECT_TRUE(outcome.InTime) << kind;
        EXPECT_EQ(outcome.ExitCode, Opened) << kind;
        EXPECT_LT(outcome.MaxRssMb, 500) << kind;
    }
}

// A GIF picture of an xlsx is kept as it came and converted only where an xls needs it. One declaring
// a 16384 x 16384 screen (a few bytes of picture) once took 28 s and 1 GB at open: now the open
// decodes nothing, the xls leaves the picture out, and the xlsx keeps its bytes. A small one reaches
// the xls as a PNG, and the xlsx as the GIF it was.
TEST(HostileInputs, AGifIsConvertedOnlyWhenAnXlsNeedsIt) {
    SORVELIN_NEED_ORACLE("python3-xlsxwriter");
    SORVELIN_NEED_ORACLE("python3-olefile");
    TempFolder folder;
    for (const auto& [side, expected] :
         {std::pair<std::int32_t, std::string>{16, "png gif True \n"}, {16384, "none gif True \n"}}) {
        const std::string name = "gif" + std::to_string(side);
        const std::filesystem::path path = folder.Path / (name + ".xlsx");
        const std::filesystem::path xls = folder.Path / (name + "_saved.xls");
        const std::filesystem::path xlsx = folder.Path / (name + "_saved.xlsx");
        ASSERT_EQ(sorvelin::testing::RunProgram({sorvelin::testing::kPython3,
                                                 (NestingFixtures / "engine/api/make_count_bombs.py").string(), "gif",
                                                 path.string(), std::to_string(side)}),
                  "");
        const auto opened = RunBounded(
            [&] {
                TXlsFile file;
                file.RecoveryMode = true;
                file.OpenFileDefault(ToUtf16(path.string()));
                return file.GetObjectCount();
            },
            500, 30);
        EXPECT_TRUE(opened.InTime) << side;
        EXPECT_EQ(opened.ExitCode, 3) << side; // the chart, the text box and the picture
        // The child starts with what the test program holds by then (tens of MB, more in a shard);
        // the bomb decoded would be a gigabyte.
        EXPECT_LT(opened.MaxRssMb, 400) << side;
        const auto saved = OpenBounded(
            path,
            [&](TXlsFile& file) {
                file.SaveFile(ToUtf16(xls.string()), TFileFormats::Xls, u',', TEncoding::UTF8());
                file.SaveFile(ToUtf16(xlsx.string()), TFileFormats::Xlsx, u',', TEncoding::UTF8());
                return Opened;
            },
            true);
        EXPECT_EQ(saved.ExitCode, Opened) << side;
        EXPECT_LT(saved.MaxRssMb, 500) << side;
        EXPECT_EQ(sorvelin::testing::PythonReadBack("HostileInputsTest/AGifIsConvertedOnlyWhenAnXlsNeedsIt.py", xls,
                                                    xlsx, path),
                  expected)
            << side;
    }
}

// The same for binary workbooks, whose records are not compressed but each grows tenfold and more in
// the model: LibreOffice's sheet_copy.xls with one record repeated (make_xls_count_bombs.py). Cell
// formats, fonts, number formats and names are bounded by what a workbook holds, validations by the
// stream's size, conditional-format rules by what their records may be held in (6,000 rules whose
// formulas fill their records once took a gigabyte), a chart's series at 255; the rest is left out,
// traced, and the file opens in a bounded child.
TEST(HostileInputs, XlsTablesRepeatedByTheMillionOpenWithinBounds) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    TempFolder folder;
    const std::vector<std::pair<std::string, std::int32_t>> bombs = {
        {"xfs", 2000000},        {"fonts", 1000000}, {"formats", 1000000}, {"names", 1000000},
        {"validations", 500000}, {"rules", 200000},  {"longrules", 6000},  {"series", 200000}};
    for (const auto& [kind, count] : bombs) {
        const std::filesystem::path path = folder.Path / (kind + ".xls");
        ASSERT_EQ(sorvelin::testing::RunProgram({sorvelin::testing::kPython3,
                                                 (NestingFixtures / "engine/api/make_xls_count_bombs.py").string(),
                                                 kind, path.string(), std::to_string(count),
                                                 (NestingFixtures / "engine/api/whole_refs/sheet_copy.xls").string()}),
                  "");
        const auto outcome = OpenBounded(
            path,
            [](TXlsFile& file) {
                for (std::int32_t r = 1; r <= 2; ++r)
                    (void)file.GetFormattedCellText(r, 2);
                return Opened;
            },
            true);
        EXPECT_TRUE(outcome.InTime) << kind;
        EXPECT_EQ(outcome.ExitCode, Opened) << kind;
        EXPECT_LT(outcome.MaxRssMb, 500) << kind;
        std::filesystem::remove(path);
    }
}

// What a CSV with one unclosed quote gives: a cell of megabytes of commas, typed as Save Excel types
// it. Longer than a cell holds, it is text at once (thousands separators were once taken out one at
// a time: 20 MB took minutes), and the save refuses it.
TEST(HostileInputs, MegabytesOfCommasAreTypedAtOnce) {
    const auto outcome = RunBounded(
        [] {
            TXlsFile file(1, true);
            file.SetCellFromString(1, 1, TRichString(u"1" + std::u16string(20'000'000, u',')), -1, {});
            std::int32_t xf = 0;
            const TCellValue value = file.GetCellValue(1, 1, xf);
            return value.IsString() && value.ToString().size() == 20'000'001 ? 0 : 1;
        },
        2048, 30);
    EXPECT_TRUE(outcome.InTime);
    EXPECT_EQ(outcome.ExitCode, 0);
}

// What make_count_and_chain_files.py makes of a kind and a count.
std::filesystem::path CountOrChain(const TempFolder& folder, const std::string& kind, std::int32_t count) {
    const std::filesystem::path path = folder.Path / (kind + std::to_string(count) + ".xlsx");
    EXPECT_EQ(sorvelin::testing::RunProgram({sorvelin::testing::kPython3,
                                             (NestingFixtures / "engine/api/make_count_and_chain_files.py").string(),
                                             kind, path.string(), std::to_string(count)}),
              "");
    return path;
}

// A formula cell's calculated result, as a value; empty for a cell without formula.
TCellValue ResultAt(TXlsFile& file, std::int32_t row, std::int32_t col) {
    const TCellValue value = file.GetCellValueNoXF(row, col);
    return value.IsFormula() ? TCellValue::FromSingleFormulaValue(value.AsFormula().Result) : TCellValue();
}

bool IsNumber(const TCellValue& value, double expected) {
    return value.Kind() == TCellValueKind::Number && value.AsNumber() == expected;
}

// 70,000 defined names, last to first (each once renumbered every name before it: 100,000 took half a
// minute, 160,000 never finished). A workbook holds 65,535 names, as formulas name them by a 16-bit
// index: the first 65,535 of the file are read, the rest is left out and traced, as the xls reader
// does. Formulas using the first and the last name kept calculate with them.
TEST(HostileInputs, DefinedNamesPastWhatAWorkbookHoldsAreLeftOut) {
    TempFolder folder;
    const std::filesystem::path path = CountOrChain(folder, "names", 70000);
    std::int64_t leftOut = 0;
    SetOnTrace([&leftOut](const TDevuRerErrorInfo& info) {
        if (const auto* dropped = dynamic_cast<const TRecoveryDroppedItem*>(&info); dropped && dropped->What == u"name")
            leftOut += dropped->Count;
    });
    const auto outcome = OpenBounded(path, [&leftOut](TXlsFile& file) {
        // The trace says how many were left out, not that one was.
        if (leftOut != 70000 - 65535) return 13;
        file.Recalc(true);
        if (file.GetNamedRangeCount() != 65535) return 10;
        if (file.GetNamedRange(1).Name != u"name_0069999" || file.GetNamedRange(65535).Name != u"name_0004465")
            return 11;
        return IsNumber(ResultAt(file, 1, 2), 10) && IsNumber(ResultAt(file, 2, 2), 6) ? Opened : 12;
    });
    SetOnTrace({});
    EXPECT_TRUE(outcome.InTime);
    EXPECT_EQ(outcome.ExitCode, Opened);
    EXPECT_LT(outcome.MaxRssMb, 500);
}

// A1 =SUMPRODUCT(ROW(A1:A1048576)*1)+SUM(E1:E300), each E the head of a chain of 49 formulas, one
// past the nesting the driver follows, no result stored: the driver once calculated A1 from its start
// again after each chain (1,000 chains took 50 s). What A1 needs is calculated first, then A1 once.
TEST(HostileInputs, AFormulaNeedingManyDeepChainsCalculates) {
    TempFolder folder;
    const std::filesystem::path path = CountOrChain(folder, "chains", 300);
    const auto outcome = OpenBounded(path, [](TXlsFile& file) {
        file.Recalc(true);
        for (std::int32_t r = 1; r <= 300; ++r)
            if (!IsNumber(ResultAt(file, r, 5), 49)) return 10;
        return IsNumber(ResultAt(file, 1, 1), 1048576.0 * 1048577.0 / 2 + 300 * 49) ? Opened : 11;
    });
    EXPECT_TRUE(outcome.InTime);
    EXPECT_EQ(outcome.ExitCode, Opened);
}

// A function counting its calls, for counting how often formulas are evaluated; it adds nothing.
class TCounted : public TUserDefinedFunction {
public:
    explicit TCounted(std::int64_t& calls) : TUserDefinedFunction(u"COUNTED"), FCalls(calls) {}
    bool Evaluate(const std::vector<TCellValue>&, TCellValue& result) const override {
        ++FCalls;
        result = TCellValue(0.0);
        return true;
    }

private:
    std::int64_t& FCalls;
};

// Each formula evaluated once in a recalculation, however deep what it needs lies and however it
// names it: A1 needing 300 chains of 49 formulas (one past the driver's nesting) through cells,
// names, names of names, a name local to the sheet (over a book-level one of the same name), a
// table, a CHOOSE whose choice is one of the chains, INDIRECT and OFFSET (through all but cells A1
// was evaluated twice, and 47 formulas of the first chain too); and a chain of 5,000 formulas each
// needing the one below. A data table over the chains evaluates its formula once per table cell,
// the chains not again, whether they were calculated before the table or are met within it (each
// was evaluated three times). A formula that names another only in a branch it does not take
// (X =IF(FALSE,P,0), P =X+1) is no circle. A chain of 5,000 each finding the next through
// INDIRECT is evaluated twice at most.
TEST(HostileInputs, EachFormulaIsEvaluatedOnceHoweverDeepItsNeeds) {
    const auto text = [](std::int64_t n) { return ToUtf16(std::to_string(n)); };
    // The letters of a column, 0-based.
    const auto column = [](std::int32_t c) {
        std::u16string name;
        for (++c; c > 0; c = (c - 1) / 26)
            name.insert(name.begin(), static_cast<char16_t>(u'A' + (c - 1) % 26));
        return name;
    };
    constexpr std::int32_t Chains = 300, Depth = 49, TableRows = 3;
    const std::u16string heads = u"E2:E" + text(Chains + 1), absoluteHeads = u"Sheet1!$E$2:$E$" + text(Chains + 1);
    const double sumOfHeads = Chains * Depth, rowSum = 1048576.0 * 1048577.0 / 2;
    struct TLayout {
        const char* Name;
        // A1, and what it takes: names, a table, a data table in D over the input B1.
        std::u16string Top;
        std::function<void(TXlsFile&)> Prepare;
        double Result;
        // Evaluations past one per formula: the data table's formula once per table cell.
        std::int64_t Again = 0;
        bool DataTable = false;
        // The chains are calculated before A1 and the data table.
        bool ChainsFirst = false;
    };
    const auto name = [](const char16_t* n, std::int32_t scope, const std::u16string& formula) {
        return [=](TXlsFile& file) { file.SetNamedRange(TXlsNamedRange::CreateFormula(n, scope, 0, u"=" + formula)); };
    };
    const std::vector<TLayout> layouts = {
        {"cells", u"SUMPRODUCT(ROW(A1:A1048576)*1)+SUM(" + heads + u")", {}, rowSum + sumOfHeads},
        {"name", u"SUM(Heads)", name(u"Heads", 0, absoluteHeads), sumOfHeads},
        {"name of a name", u"SUM(Outer)",
         [&](TXlsFile& file) {
             name(u"Inner", 0, absoluteHeads)(file);
             name(u"Outer", 0, u"Inner")(file);
         },
         sumOfHeads},
        {"local name", u"SUM(Heads)",
         [&](TXlsFile& file) {
             name(u"Heads", 0, u"Sheet1!$B$1")(file);
             name(u"Heads", 1, absoluteHeads)(file);
         },
         sumOfHeads},
        {"table", u"SUM(Chains[Head])",
         [](TXlsFile& file) {
             file.SetCellValue(1, 5, TCellValue(u"Head"), -1);
             TTableDefinition table;
             table.Name = u"Chains";
             table.Range = TXlsCellRange::Create(1, 5, Chains + 1, 5);
             table.HasHeaderRow = true;
             file.AddTable(table);
         },
         sumOfHeads},
        {"INDIRECT", u"SUM(INDIRECT(\"" + heads + u"\"))", {}, sumOfHeads},
        {"OFFSET", u"SUM(OFFSET(E2,0,0," + text(Chains) + u",1))", {}, sumOfHeads},
        {"CHOOSE by a chain", u"SUM(CHOOSE(E2-" + text(Depth - 1) + u"," + heads + u",B1))", {}, sumOfHeads},
        {"data table", u"SUM(D2:D" + text(TableRows + 1) + u")", {}, TableRows * sumOfHeads + 6, TableRows, true},
        {"data table after the chains",
         u"SUM(D2:D" + text(TableRows + 1) + u")",
         {},
         TableRows * sumOfHeads + 6,
         TableRows,
         true,
         true},
    };
    const auto countedRun = [&](const char* layoutName, const std::function<bool(TXlsFile&, std::int64_t&)>& body) {
        const auto outcome = RunBounded(
            [&] {
                std::int64_t calls = 0;
                TXlsFile file(1, true);
                file.Recalculation().AddUserDefinedFunction(1, 1, std::make_unique<TCounted>(calls));
                return body(file, calls) ? 0 : 1;
            },
            // The bound holds the address space this process had when the child was made: after
            // the corpus checks it left ROW(A1:A1048576) too little.
            2048, 120);
        EXPECT_TRUE(outcome.InTime) << layoutName;
        EXPECT_EQ(outcome.ExitCode, 0) << layoutName;
    };
    for (const TLayout& layout : layouts)
        countedRun(layout.Name, [&](TXlsFile& file, std::int64_t& calls) {
            std::int64_t formulas = 0;
            const auto set = [&](std::int32_t r, std::int32_t c, const std::u16string& formula) {
                file.SetCellValue(r, c, TCellValue(TFormula::Create(u"=" + formula + u"+COUNTED()")), -1);
                ++formulas;
            };
            // Chains run right from E, from row 2. Formulas are calculated in the order they were
            // entered: A1 before the chains, so that it meets them uncalculated.
            const auto chains = [&] {
                for (std::int32_t k = 2; k <= Chains + 1; ++k)
                    for (std::int32_t c = 5; c < 5 + Depth; ++c)
                        set(k, c, c + 1 < 5 + Depth ? column(c) + text(k) + u"+1" : u"1");
            };
            if (layout.ChainsFirst) chains();
            if (layout.Prepare) layout.Prepare(file);
            if (layout.DataTable) {
                file.SetCellValue(1, 2, TCellValue(0.0), -1);
                set(1, 4, u"B1+SUM(" + heads + u")");
                for (std::int32_t r = 2; r <= TableRows + 1; ++r)
                    file.SetCellValue(r, 3, TCellValue(static_cast<double>(r - 1)), -1);
                file.SetDataTable(TXlsCellRange::Create(2, 4, TableRows + 1, 4), TCellAddress(),
                                  TCellAddress::Create(1, 2));
            }
            set(1, 1, layout.Top);
            if (!layout.ChainsFirst) chains();
            file.Recalc(true);
            const bool right = IsNumber(ResultAt(file, 1, 1), layout.Result);
            if (calls < formulas || calls > formulas + layout.Again || !right)
                std::fprintf(stderr, "%s: %lld evaluations of %lld formulas, A1 %s\n", layout.Name,
                             static_cast<long long>(calls), static_cast<long long>(formulas),
                             ToUtf8(ResultAt(file, 1, 1).ToString()).c_str());
            return right && calls >= formulas && calls <= formulas + layout.Again;
        });
    countedRun("down and a branch not taken", [&](TXlsFile& file, std::int64_t& calls) {
        constexpr std::int32_t Down = 5000;
        const auto set = [&](std::int32_t r, std::int32_t c, const std::u16string& formula) {
            file.SetCellValue(r, c, TCellValue(TFormula::Create(u"=" + formula + u"+COUNTED()")), -1);
        };
        for (std::int32_t r = 1; r <= Down; ++r)
            set(r, 2, r < Down ? u"B" + text(r + 1) + u"+1" : u"1");
        set(1, 1, u"B1");
        set(1, 3, u"IF(D2,D1,0)");
        file.SetCellValue(2, 4, TCellValue(false), -1);
        set(1, 4, u"C1+1");
        file.Recalc(true);
        if (calls != Down + 3) std::fprintf(stderr, "down: %lld evaluations\n", static_cast<long long>(calls));
        return calls == Down + 3 && IsNumber(ResultAt(file, 1, 1), Down) && IsNumber(ResultAt(file, 1, 3), 0) &&
               IsNumber(ResultAt(file, 1, 4), 1);
    });
    countedRun("down through INDIRECT", [&](TXlsFile& file, std::int64_t& calls) {
        constexpr std::int32_t Down = 5000;
        for (std::int32_t r = 1; r <= Down; ++r)
            file.SetCellValue(
                r, 2,
                TCellValue(TFormula::Create(r < Down ? u"=INDIRECT(\"B\"&ROW()+1)+1+COUNTED()" : u"=1+COUNTED()")), -1);
        file.Recalc(true);
        if (calls > 2 * Down) std::fprintf(stderr, "down through INDIRECT: %lld\n", static_cast<long long>(calls));
        return calls <= 2 * Down && IsNumber(ResultAt(file, 1, 2), Down);
    });
}

// Chains far longer than the driver's nesting, each formula needing the one below (calculated from
// the top, each pass of the driver follows 48 of them) or above, and a circle of 100 formulas: the
// chains calculate, and the circle ends with what a short circle gives, every cell a #REF!.
TEST(HostileInputs, ChainsAndCirclesLongerThanTheNestingCalculate) {
    const auto outcome = RunBounded(
        [] {
            constexpr std::int32_t Rows = 20000, Circle = 100, Short = 5;
            TXlsFile file(1, true);
            const auto text = [](std::int32_t n) { return ToUtf16(std::to_string(n)); };
            for (std::int32_t r = 1; r <= Rows; ++r) {
                file.SetCellValue(r, 1, TCellValue(TFormula::Create(r < Rows ? u"=A" + text(r + 1) + u"+1" : u"=1")),
                                  -1);
                file.SetCellValue(r, 2, TCellValue(TFormula::Create(r > 1 ? u"=B" + text(r - 1) + u"+1" : u"=1")), -1);
            }
            for (std::int32_t r = 1; r <= Circle; ++r)
                file.SetCellValue(r, 3, TCellValue(TFormula::Create(u"=C" + text(r % Circle + 1) + u"+1")), -1);
            for (std::int32_t r = 1; r <= Short; ++r)
                file.SetCellValue(r, 4, TCellValue(TFormula::Create(u"=D" + text(r % Short + 1) + u"+1")), -1);
            file.Recalc(true);
            if (!IsNumber(ResultAt(file, 1, 1), Rows) || !IsNumber(ResultAt(file, Rows / 2, 1), Rows / 2 + 1))
                return 10;
            if (!IsNumber(ResultAt(file, Rows, 2), Rows)) return 11;
            const TCellValue circled = ResultAt(file, 1, 4);
            if (!circled.IsError()) return 12;
            for (std::int32_t r = 1; r <= Circle; ++r) {
                const TCellValue v = ResultAt(file, r, 3);
                if (!v.IsError() || v.AsError() != circled.AsError()) return 13;
            }
            return 0;
        },
        2048, 120);
    EXPECT_TRUE(outcome.InTime);
    EXPECT_EQ(outcome.ExitCode, 0);
}

// A data table of 512 rows (F2:F513 over the input cell A1, F1 =A1+C10000) over a chain of 10,000
// formulas that does not depend on A1: each table cell once calculated the whole chain again in its
// own what-if context (4,096 rows did not end in a minute). The chain is found not to read the input
// in the first table cell and is calculated once; each table cell then calculates F1 alone.
TEST(HostileInputs, ADataTableCalculatesOnlyWhatDependsOnItsInput) {
    TempFolder folder;
    const std::filesystem::path path = CountOrChain(folder, "table", 512);
    const auto outcome = OpenBounded(path, [](TXlsFile& file) {
        file.Recalc(true);
        if (!IsNumber(ResultAt(file, 10000, 3), 10000) || !IsNumber(ResultAt(file, 1, 6), 10000)) return 10;
        for (std::int32_t k = 1; k <= 512; ++k)
            if (!IsNumber(ResultAt(file, k + 1, 6), k + 10000)) return 11;
        return Opened;
    });
    EXPECT_TRUE(outcome.InTime);
    EXPECT_EQ(outcome.ExitCode, Opened);
}

// The same data tables of LibreOffice's as above, with the chain's end now the table's input cell A1:
// every table cell calculates the chain with its own input.
TEST(HostileInputs, AChainReadingTheInputCellIsCalculatedPerTableCell) {
    const auto outcome = RunBounded(
        [] {
            constexpr std::int32_t Chain = 2000;
            TXlsFile file;
            file.OpenFileDefault(ToUtf16((NestingFixtures / "engine/xls/blocks/lo_tables.xls").string()));
            file.SetCellValue(1, 14, TCellValue(TFormula::Create(u"=P1")), -1);
            for (std::int32_t r = 1; r < Chain; ++r)
                file.SetCellValue(r, 16, TCellValue(TFormula::Create(u"=P" + ToUtf16(std::to_string(r + 1)) + u"+1")),
                                  -1);
            file.SetCellValue(Chain, 16, TCellValue(TFormula::Create(u"=A1*1000")), -1);
            file.Recalc(true);
            // The table's input values are 1, 2 and 3 (rows 2 to 4).
            for (std::int32_t r = 2; r <= 4; ++r)
                if (!IsNumber(ResultAt(file, r, 2), (r - 1) * 10 + (r - 1) * 1000 + Chain - 1)) return 10 + r;
            return 0;
        },
        2048, 120);
    EXPECT_TRUE(outcome.InTime);
    EXPECT_EQ(outcome.ExitCode, 0);
}

// Two data tables over the inputs B1 and B2, and H1 =B2*10+1 that both tables' formulas read. The
// first table is calculated first: H1 is found not to depend on B1 there, and takes its result
// outside. The second table's cells still calculate H1 with their own B2, each its own value.
TEST(HostileInputs, AResultSharedWithinOneDataTableIsNotSharedWithAnother) {
    TXlsFile file(1, true);
    const auto set = [&](std::int32_t r, std::int32_t c, const std::u16string& formula) {
        file.SetCellValue(r, c, TCellValue(TFormula::Create(formula)), -1);
    };
    for (std::int32_t r = 2; r <= 3; ++r) {
        file.SetCellValue(r, 3, TCellValue(static_cast<double>(r - 1)), -1);
        file.SetCellValue(r, 5, TCellValue(static_cast<double>(r - 1)), -1);
    }
    file.SetCellValue(1, 2, TCellValue(0.0), -1);
    file.SetCellValue(2, 2, TCellValue(0.0), -1);
    file.SetDataTable(TXlsCellRange::Create(2, 4, 3, 4), TCellAddress(), TCellAddress::Create(1, 2));
    set(1, 4, u"=B1+H1");
    set(1, 8, u"=B2*10+1");
    set(1, 6, u"=B2+H1");
    file.SetDataTable(TXlsCellRange::Create(2, 6, 3, 6), TCellAddress(), TCellAddress::Create(2, 2));
    file.Recalc(true);
    EXPECT_TRUE(IsNumber(ResultAt(file, 1, 8), 1));
    EXPECT_TRUE(IsNumber(ResultAt(file, 2, 4), 2));
    EXPECT_TRUE(IsNumber(ResultAt(file, 3, 4), 3));
    EXPECT_TRUE(IsNumber(ResultAt(file, 2, 6), 12));
    EXPECT_TRUE(IsNumber(ResultAt(file, 3, 6), 23));
}

// 200,000 sheet entries in a workbook part of one sheet part (a megabyte, every entry naming the same
// part): each once became a sheet, and a million ran the program out of memory. A sheet is a part of
// the package, as an xls sheet is a stream of its own: the part names at most the package's parts and
// 4,096 more as sheets; the rest is left out, traced.
TEST(HostileInputs, SheetEntriesPastThePackagesPartsAreLeftOut) {
    TempFolder folder;
    const std::filesystem::path path = CountOrChain(folder, "sheets", 200000);
    const auto outcome = OpenBounded(path, [](TXlsFile& file) {
        // Five parts: the content types, two relationship parts, the workbook and the sheet.
        if (file.GetSheetCount() != 4096 + 5) return 10;
        file.Recalc(true);
        return IsNumber(ResultAt(file, 1, 2), 10) ? Opened : 11;
    });
    EXPECT_TRUE(outcome.InTime);
    EXPECT_EQ(outcome.ExitCode, Opened);
    EXPECT_LT(outcome.MaxRssMb, 500);
}

} // namespace
