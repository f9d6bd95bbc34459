// Every formula of the public corpus recalculates to the result the file stored. The stored
// results are mostly Excel's own, so where ours differ, ours are wrong. Left out: volatile
// functions (their stored result is of another moment; they stand at it while the others
// recalculate), formulas without a stored result, and cells the engine keeps as stored
// because it cannot evaluate them (macro and add-in functions, external books without cached
// values), which are counted apart, and cells whose stored result another program wrote (see
// CellsStoredByOtherPrograms), whose agreement is counted apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/api/CompoundFileBuilder.h"
#include "engine/api/RecalcEntry.h"
#include "engine/api/XlsFile.h"
#include "engine/foundation/DateTimeUtils.h"
#include "engine/foundation/FormatSettings.h"
#include "engine/foundation/TodayOverride.h"
#include "engine/foundation/Utf16.h"

namespace sorvelin::engine {
namespace {

namespace fs = std::filesystem;

struct TCorpusTally {
    long long Counted = 0, Agree = 0, Volatile = 0, Kept = 0, Unstored = 0;
    long long OthersCounted = 0, OthersAgree = 0; // results another program stored
    int Files = 0, Opened = 0;
    std::vector<std::string> Differences, OthersDifferences;
    std::map<std::string, long long> KeptBy;   // cells kept as stored, by function or book
    std::map<std::string, long long> OthersBy; // cells whose result another program stored, by file
};

std::string LowerExtension(const fs::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// The formula text outside its string literals, upper-cased, for finding function names.
std::string CodeOfFormula(const std::string& text) {
    std::string code;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') quoted = !quoted;
        if (!quoted) code += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return code;
}

bool IsVolatileFormula(const std::string& text) {
    static const std::regex kVolatile(R"((^|[^A-Z0-9_.])(_XLFN\.)?(NOW|TODAY|RAND|RANDBETWEEN|INFO|CELL)\()");
    return std::regex_search(CodeOfFormula(text), kVolatile);
}

std::string Describe(const TCellValue& value) {
    switch (value.Kind()) {
    case TCellValueKind::Empty:
        return "empty";
    case TCellValueKind::Number: {
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "%.17g", value.AsNumber());
        return buffer;
    }
    case TCellValueKind::DateTime: {
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "%.17g", static_cast<double>(value.AsDateTime()));
        return buffer;
    }
    case TCellValueKind::Boolean:
        return value.AsBoolean() ? "TRUE" : "FALSE";
    case TCellValueKind::Error:
        return "error " + std::to_string(value.AsError());
    default:
        return "\"" + ToUtf8(value.ToString()) + "\"";
    }
}

// The day the workbook was last saved ("2020-05-14T13:00:34Z"), when its properties say so.
bool SavedDay(TXlsFile& xls, TDateTime& day) {
    constexpr std::uint32_t LastSavedProperty = 13;
    const std::string text = ToUtf8(xls.GetDocumentPropertyById(LastSavedProperty));
    int year = 0, month = 0, date = 0;
    return std::sscanf(text.c_str(), "%4d-%2d-%2d", &year, &month, &date) == 3 && TryEncodeDate(year, month, date, day);
}

// Workbooks whose results an Excel of another language calculated: TEXT reads its format in
// that language (German groups with "." and marks decimals with ",").
const std::map<std::string, std::u16string>& CorpusFileCultures() {
    static const std::map<std::string, std::u16string> cultures = {
        {"poi__61495-test.xlsm", u"de-DE"}, // Arbeitsblätter, DieseArbeitsmappe
    };
    return cultures;
}

bool SameResult(const TCellValue& stored, const TCellValue& ours) {
    auto numeric = [](const TCellValue& v, double& x) {
        if (v.IsNumber())
            x = v.AsNumber();
        else if (v.IsDateTime())
            x = static_cast<double>(v.AsDateTime());
        else
            return false;
        return true;
    };
    auto text = [](const TCellValue& v, std::u16string& s) {
        if (!v.IsString()) return false;
        s = v.ToString();
        return true;
    };
    double a = 0, b = 0;
    if (numeric(stored, a) && numeric(ours, b))
        return a == b || std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b));
    std::u16string s, t;
    if (text(stored, s) && text(ours, t)) return s == t;
    if (stored.IsBoolean() && ours.IsBoolean()) return stored.AsBoolean() == ours.AsBoolean();
    if (stored.IsError() && ours.IsError()) return stored.AsError() == ours.AsError();
    return false;
}

using TSheetCell = std::tuple<std::u16string, std::int32_t, std::int32_t>; // sheet name, 1-based row and column

std::uint16_t CorpusWord(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

std::uint32_t CorpusCardinal(const std::vector<std::uint8_t>& b, std::size_t at) {
    return CorpusWord(b, at) | static_cast<std::uint32_t>(CorpusWord(b, at + 2)) << 16;
}

// The formula cells of an xls whose stored result was not written by Excel. The four bytes
// after a BIFF8 formula record's options are a field readers ignore; Excel always leaves a
// value of its own there, never zero (every Excel-written BIFF8 file of the corpus), while
// the programs that write xls without Excel's calculation, or change cells of an Excel file
// without recalculating it, write zero. The rule reads the file alone, never a result; an
// encrypted workbook stream or an older format is not looked into.
std::set<TSheetCell> CellsStoredByOtherPrograms(const fs::path& file) {
    std::set<TSheetCell> cells;
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<TCompoundStream> streams;
    try {
        streams = ReadCompoundStreams(bytes);
    } catch (const std::exception&) {
        return cells;
    }
    const auto workbook = std::find_if(streams.begin(), streams.end(), [](const TCompoundStream& s) {
        return s.Path.size() == 1 && s.Path[0] == u"Workbook";
    });
    if (workbook == streams.end()) return cells;
    const std::vector<std::uint8_t>& b = workbook->Data;
    constexpr std::uint16_t Bof = 0x0809, FilePass = 0x002F, BoundSheet = 0x0085, Formula = 0x0006;
    std::map<std::uint32_t, std::u16string> sheetAt; // a sheet's BOF position, its name
    const std::u16string* sheet = nullptr;
    for (std::size_t at = 0; at + 4 <= b.size();) {
        const std::uint16_t id = CorpusWord(b, at), size = CorpusWord(b, at + 2);
        const std::size_t body = at + 4;
        if (body + size > b.size()) break;
        if (id == Bof) {
            if (at == 0 && (size < 2 || CorpusWord(b, body) != 0x0600)) return cells;
            const auto named = sheetAt.find(static_cast<std::uint32_t>(at));
            sheet = named == sheetAt.end() ? nullptr : &named->second;
        } else if (id == FilePass) {
            return cells;
        } else if (id == BoundSheet && size >= 8) {
            const std::size_t count = b[body + 6];
            const bool wide = b[body + 7] & 1;
            if (8 + count * (wide ? 2 : 1) <= size) {
                std::u16string name;
                for (std::size_t i = 0; i < count; ++i)
                    name += static_cast<char16_t>(wide ? CorpusWord(b, body + 8 + 2 * i) : b[body + 8 + i]);
                sheetAt[CorpusCardinal(b, body)] = name;
            }
        } else if (id == Formula && size >= 20 && sheet && CorpusCardinal(b, body + 16) == 0) {
            cells.emplace(*sheet, CorpusWord(b, body) + 1, CorpusWord(b, body + 2) + 1);
        }
        at = body + size;
    }
    return cells;
}

void CheckWorkbook(const fs::path& file, TCorpusTally& tally) {
    ++tally.Files;
    TXlsFile xls;
    try {
        xls.OpenFileDefault(ToUtf16(file.string()));
    } catch (const std::exception&) {
        return; // damaged and hostile files of the corpus fail cleanly
    }
    ++tally.Opened;
    struct TFormulaCell {
        std::int32_t Sheet, Row, Col;
        TCellValue Stored;
        std::string Text;
    };
    std::vector<TFormulaCell> cells;
    for (std::int32_t sheet = 1; sheet <= xls.GetSheetCount(); ++sheet) {
        const std::int32_t rows = xls.GetRowCountOnSheet(sheet);
        for (std::int32_t row = 1; row <= rows; ++row) {
            const std::int32_t count = xls.ColCountInRowOnSheet(sheet, row);
            for (std::int32_t index = 1; index <= count; ++index) {
                std::int32_t xf = -1;
                const TCellValue value = xls.GetCellValueIndexedOnSheet(sheet, row, index, xf);
                if (!value.IsFormula()) continue;
                cells.push_back({sheet, row, xls.ColFromIndexOnSheet(sheet, row, index),
                                 TCellValue::FromSingleFormulaValue(value.FormulaResult()),
                                 ToUtf8(value.FormulaText())});
            }
        }
    }
    if (cells.empty()) return;
    // A volatile formula stands at the value it had when the file was saved, so that the
    // formulas reading it (=TODAY()-B2) are compared with the results of that moment.
    for (const TFormulaCell& cell : cells)
        if (IsVolatileFormula(cell.Text) && !cell.Stored.IsEmpty()) {
            try {
                xls.SetCellValueOnSheet(cell.Sheet, cell.Row, cell.Col, cell.Stored, -1);
            } catch (const std::exception&) {
                // A cell of an array formula cannot be set alone: it recalculates.
            }
        }
    try {
        // Dates without a year mean the year the results were calculated in.
        TDateTime saved = 0;
        const bool dated = SavedDay(xls, saved);
        std::optional<TTodayOverride> today;
        if (dated) today.emplace(saved);
        xls.Recalc(true);
    } catch (const std::exception& e) {
        tally.Differences.push_back(file.filename().string() + ": recalculation failed: " + e.what());
        tally.Counted += static_cast<long long>(cells.size());
        return;
    }
    // What the engine keeps as stored: functions it cannot evaluate, books without a cache.
    std::map<std::tuple<std::u16string, std::int32_t, std::int32_t>, std::string> kept;
    std::vector<TCellValue> ours;
    ours.reserve(cells.size());
    for (const TFormulaCell& cell : cells) {
        std::int32_t xf = -1;
        ours.push_back(xls.GetCellValueOnSheet(cell.Sheet, cell.Row, cell.Col, xf));
    }
    if (const auto list = xls.Recalculation().CollectUnsupportedFormulas())
        for (std::int32_t i = 0; i < list->Count(); ++i) {
            const TUnsupportedFormula& f = list->GetItem(i);
            if (f.Kind == 1 || f.Kind == 2 || f.Kind == 4)
                kept.emplace(std::make_tuple(f.Cell.Sheet, f.Cell.Row, f.Cell.Col), ToUtf8(f.FunctionName));
        }
    const std::set<TSheetCell> othersStored = CellsStoredByOtherPrograms(file);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const TFormulaCell& cell = cells[i];
        // A file written without results holds nothing to compare with.
        if (cell.Stored.IsEmpty()) {
            ++tally.Unstored;
            continue;
        }
        if (IsVolatileFormula(cell.Text)) {
            ++tally.Volatile;
            continue;
        }
        if (const auto k = kept.find({xls.GetSheetName(cell.Sheet), cell.Row, cell.Col}); k != kept.end()) {
            ++tally.Kept;
            ++tally.KeptBy[k->second];
            continue;
        }
        const bool others = othersStored.count({xls.GetSheetName(cell.Sheet), cell.Row, cell.Col}) != 0;
        ++(others ? tally.OthersCounted : tally.Counted);
        if (others) ++tally.OthersBy[file.filename().string()];
        const TCellValue result = TCellValue::FromSingleFormulaValue(ours[i].FormulaResult());
        if (SameResult(cell.Stored, result)) {
            ++(others ? tally.OthersAgree : tally.Agree);
            continue;
        }
        (others ? tally.OthersDifferences : tally.Differences)
            .push_back(file.filename().string() + " " + ToUtf8(xls.GetSheetName(cell.Sheet)) + "!" +
                       ToUtf8(TCellAddress::Create(cell.Row, cell.Col).CellRef()) + " " + cell.Text + " stored " +
                       Describe(cell.Stored) + " ours " + Describe(result));
    }
}

TEST(FormulaCorpusRecalc, FormulasRecalculateToTheStoredResults) {
    const fs::path corpus = fs::path(SORVELIN_CORPUS) / "files";
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus";
    // SORVELIN_CORPUS_FILES, file names separated by commas, checks those files alone.
    const char* chosen = std::getenv("SORVELIN_CORPUS_FILES");
    const std::string only = chosen ? "," + std::string(chosen) + "," : "";
    std::vector<fs::path> files, otherCultures;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        const std::string ext = LowerExtension(entry.path());
        if (!only.empty() && only.find("," + entry.path().filename().string() + ",") == std::string::npos) continue;
        if (ext != ".xls" && ext != ".xlsx" && ext != ".xlsm") continue;
        (CorpusFileCultures().count(entry.path().filename().string()) ? otherCultures : files).push_back(entry.path());
    }
    std::sort(files.begin(), files.end());

    // Workbooks are independent: a few threads share them out.
    const unsigned threads = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    std::atomic<std::size_t> next{0};
    std::vector<TCorpusTally> tallies(threads);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (std::size_t i = next++; i < files.size(); i = next++)
                CheckWorkbook(files[i], tallies[t]);
        });
    for (std::thread& worker : workers)
        worker.join();
    // The culture is the process's: these run alone.
    for (const fs::path& file : otherCultures) {
        const TDevuRerFormatSettings& before = TDevuRerFormatSettings::Current();
        const std::u16string name = before.LocaleName();
        const TFormatSettings settings = before.Settings();
        ASSERT_TRUE(SetCurrentCulture(CorpusFileCultures().at(file.filename().string())));
        CheckWorkbook(file, tallies[0]);
        SetCurrentCulture(name, settings);
    }
    TCorpusTally all;
    for (const TCorpusTally& t : tallies) {
        all.Files += t.Files;
        all.Opened += t.Opened;
        all.Counted += t.Counted;
        all.Agree += t.Agree;
        all.Volatile += t.Volatile;
        all.Kept += t.Kept;
        all.Unstored += t.Unstored;
        all.OthersCounted += t.OthersCounted;
        all.OthersAgree += t.OthersAgree;
        all.Differences.insert(all.Differences.end(), t.Differences.begin(), t.Differences.end());
        all.OthersDifferences.insert(all.OthersDifferences.end(), t.OthersDifferences.begin(),
                                     t.OthersDifferences.end());
        for (const auto& [name, count] : t.KeptBy)
            all.KeptBy[name] += count;
        for (const auto& [name, count] : t.OthersBy)
            all.OthersBy[name] += count;
    }
    std::sort(all.Differences.begin(), all.Differences.end());
    std::sort(all.OthersDifferences.begin(), all.OthersDifferences.end());
    for (const std::string& line : all.Differences)
        std::printf("  differs: %s\n", line.c_str());
    for (const std::string& line : all.OthersDifferences)
        std::printf("  differs from another program's result: %s\n", line.c_str());
    std::string keptBy;
    for (const auto& [name, count] : all.KeptBy)
        keptBy += " " + name + " " + std::to_string(count) + ";";
    std::printf("  kept as stored by function or book:%s\n", keptBy.c_str());
    const double agreement =
        all.Counted ? 100.0 * static_cast<double>(all.Agree) / static_cast<double>(all.Counted) : 100;
    std::printf("formula corpus: %d files, %d opened; %lld of %lld formula cells agree (%.3f%%); %lld volatile, "
                "%lld kept as stored, %lld without a stored result\n",
                all.Files, all.Opened, all.Agree, all.Counted, agreement, all.Volatile, all.Kept, all.Unstored);
    const double othersAgreement =
        all.OthersCounted ? 100.0 * static_cast<double>(all.OthersAgree) / static_cast<double>(all.OthersCounted) : 100;
    std::string othersBy;
    for (const auto& [name, count] : all.OthersBy)
        othersBy += " " + name + " " + std::to_string(count) + ";";
    std::printf("results another program stored: %lld of %lld agree (%.3f%%), by file:%s\n", all.OthersAgree,
                all.OthersCounted, othersAgreement, othersBy.c_str());
    if (!only.empty()) return;
    // The figures measured when the check was written; they may only rise. The other programs'
    // results guard against changes; one that follows Excel where they differ may lower theirs.
    EXPECT_GE(agreement, 99.972);
    EXPECT_GE(othersAgreement, 98.187);
}

// Cells that once differed, each with the result Excel stored for it: they recalculate to it.
TEST(FormulaCorpusRecalc, MendedCellsTakeTheStoredResults) {
    const fs::path corpus = fs::path(SORVELIN_CORPUS) / "files";
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus";
    const struct {
        const char* File;
        const char16_t* Sheet;
        std::int32_t Row, Col;
        const char* Why;
    } cases[] = {
        {"poi__ConditionalFormattingSamples.xlsx", u"Regional sales3", 13, 2,
         "SUBTOTAL(9) counts a row hidden by hand in a table whose filter hides nothing"},
        {"sjs__formula_stress_test.xls", u"Text", 15, 2, "TEXT with \"ee-mm-dd\" shows the whole year"},
        {"poi__ConditionalFormattingSamples.xlsx", u"Regional sales2", 13, 2,
         "SUBTOTAL(9) leaves out the rows a table's icon filter hides"},
        {"poi__ref-56737.xlsx", u"Refs", 3, 7, "a sheet-level name of a book that is not open takes its cached cell"},
        {"poi__ref-56737.xlsx", u"Refs", 3, 9, "a book-level name of a book that is not open takes its cached cell"},
        {"sjs__formula_stress_test.xls", u"Text", 20, 2, "CHAR(240) of a workbook the Mac saved is the Mac's 240"},
        {"sjs__formula_stress_test.xls", u"Text", 21, 2, "CODE of the Mac's 240 in a workbook the Mac saved"},
        {"sjs__formula_stress_test.xls", u"Text", 47, 2, "PHONETIC of a workbook the Mac saved is #N/A"},
    };
    for (const auto& c : cases) {
        TXlsFile xls;
        xls.OpenFileDefault(ToUtf16((corpus / c.File).string()));
        const std::int32_t sheet = xls.GetSheetIndex(c.Sheet, true);
        std::int32_t xf = -1;
        const TCellValue before = xls.GetCellValueOnSheet(sheet, c.Row, c.Col, xf);
        ASSERT_TRUE(before.IsFormula()) << c.Why;
        const TCellValue stored = TCellValue::FromSingleFormulaValue(before.FormulaResult());
        xls.Recalc(true);
        const TCellValue ours =
            TCellValue::FromSingleFormulaValue(xls.GetCellValueOnSheet(sheet, c.Row, c.Col, xf).FormulaResult());
        EXPECT_TRUE(SameResult(stored, ours))
            << c.Why << ": stored " << Describe(stored) << ", ours " << Describe(ours);
    }
}

// Where a result is a residual near zero, its last bits are the arithmetic's: given the inputs
// Excel stored (the formulas feeding them set to their stored results), the cell recalculates to
// exactly what Excel stored.
TEST(FormulaCorpusRecalc, AtTheStoredInputsTheLastBitsAreExcels) {
    const fs::path corpus = fs::path(SORVELIN_CORPUS) / "files";
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus";
    const struct {
        const char* File;
        const char16_t* Sheet;
        std::vector<std::pair<std::int32_t, std::int32_t>> Inputs, Results; // 1-based row, column
        const char* Why;
    } cases[] = {
        {"poi__IrrNpvTestCaseData.xls",
         u"IRR-NPV",
         {{10, 1}, {11, 1}, {12, 1}, {13, 1}, {14, 1}, {15, 1}, {16, 1}, {17, 1}, {18, 1}},
         {{10, 3}, {11, 3}, {12, 3}, {13, 3}, {14, 3}, {15, 3}, {16, 3}, {17, 3}, {18, 3}},
         "NPV at the rate IRR gave"},
        {"sjs__formula_stress_test.xls",
         u"Statistical",
         {{41, 2}, {43, 2}, {45, 2}, {47, 2}},
         {{42, 2}, {44, 2}, {46, 2}, {48, 2}},
         "the normal inverses of the probabilities the distributions gave, at a root of zero and far in the tail"},
        {"sjs__formula_stress_test.xls", u"Finance", {{11, 2}}, {{12, 2}}, "XNPV at the rate XIRR gave"},
    };
    for (const auto& c : cases) {
        TXlsFile xls;
        xls.OpenFileDefault(ToUtf16((corpus / c.File).string()));
        const std::int32_t sheet = xls.GetSheetIndex(c.Sheet, true);
        std::int32_t xf = -1;
        auto stored = [&](std::pair<std::int32_t, std::int32_t> cell) {
            const TCellValue value = xls.GetCellValueOnSheet(sheet, cell.first, cell.second, xf);
            EXPECT_TRUE(value.IsFormula()) << c.Why;
            return TCellValue::FromSingleFormulaValue(value.FormulaResult());
        };
        for (const auto& input : c.Inputs)
            xls.SetCellValueOnSheet(sheet, input.first, input.second, stored(input), -1);
        std::vector<double> expected;
        for (const auto& result : c.Results)
            expected.push_back(stored(result).AsNumber());
        xls.Recalc(true);
        for (std::size_t i = 0; i < c.Results.size(); ++i) {
            const auto [row, col] = c.Results[i];
            const TCellValue ours =
                TCellValue::FromSingleFormulaValue(xls.GetCellValueOnSheet(sheet, row, col, xf).FormulaResult());
            EXPECT_EQ(ours.AsNumber(), expected[i]) << c.Why << ": row " << row << ", column " << col;
        }
    }
}

} // namespace
} // namespace sorvelin::engine
