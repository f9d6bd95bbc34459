// Every formula of the public corpus recalculates to the result the file stored. The stored
// results are mostly Excel's own, so where ours differ, ours are wrong. Left out: volatile
// functions (their stored result is of another moment; they stand at it while the others
// recalculate), formulas without a stored result, and cells the engine keeps as stored
// because it cannot evaluate them (macro and add-in functions, external books without cached
// values), which are counted apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/api/RecalcEntry.h"
#include "engine/api/XlsFile.h"
#include "engine/foundation/Utf16.h"

namespace sorvelin::engine {
namespace {

namespace fs = std::filesystem;

struct TCorpusTally {
    long long Counted = 0, Agree = 0, Volatile = 0, Kept = 0, Unstored = 0;
    int Files = 0, Opened = 0;
    std::vector<std::string> Differences;
    std::map<std::string, long long> KeptBy; // cells kept as stored, by function or book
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
        ++tally.Counted;
        const TCellValue result = TCellValue::FromSingleFormulaValue(ours[i].FormulaResult());
        if (SameResult(cell.Stored, result)) {
            ++tally.Agree;
            continue;
        }
        tally.Differences.push_back(file.filename().string() + " " + ToUtf8(xls.GetSheetName(cell.Sheet)) + "!" +
                                    ToUtf8(TCellAddress::Create(cell.Row, cell.Col).CellRef()) + " " + cell.Text +
                                    " stored " + Describe(cell.Stored) + " ours " + Describe(result));
    }
}

TEST(FormulaCorpusRecalc, FormulasRecalculateToTheStoredResults) {
    const fs::path corpus = fs::path(SORVELIN_CORPUS) / "files";
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus";
    // SORVELIN_CORPUS_FILES, file names separated by commas, checks those files alone.
    const char* chosen = std::getenv("SORVELIN_CORPUS_FILES");
    const std::string only = chosen ? "," + std::string(chosen) + "," : "";
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        const std::string ext = LowerExtension(entry.path());
        if (!only.empty() && only.find("," + entry.path().filename().string() + ",") == std::string::npos) continue;
        if (ext == ".xls" || ext == ".xlsx" || ext == ".xlsm") files.push_back(entry.path());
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
    TCorpusTally all;
    for (const TCorpusTally& t : tallies) {
        all.Files += t.Files;
        all.Opened += t.Opened;
        all.Counted += t.Counted;
        all.Agree += t.Agree;
        all.Volatile += t.Volatile;
        all.Kept += t.Kept;
        all.Unstored += t.Unstored;
        all.Differences.insert(all.Differences.end(), t.Differences.begin(), t.Differences.end());
        for (const auto& [name, count] : t.KeptBy)
            all.KeptBy[name] += count;
    }
    std::sort(all.Differences.begin(), all.Differences.end());
    for (const std::string& line : all.Differences)
        std::printf("  differs: %s\n", line.c_str());
    std::string keptBy;
    for (const auto& [name, count] : all.KeptBy)
        keptBy += " " + name + " " + std::to_string(count) + ";";
    std::printf("  kept as stored by function or book:%s\n", keptBy.c_str());
    const double agreement =
        all.Counted ? 100.0 * static_cast<double>(all.Agree) / static_cast<double>(all.Counted) : 100;
    std::printf("formula corpus: %d files, %d opened; %lld of %lld formula cells agree (%.3f%%); %lld volatile, "
                "%lld kept as stored, %lld without a stored result\n",
                all.Files, all.Opened, all.Agree, all.Counted, agreement, all.Volatile, all.Kept, all.Unstored);
    if (!only.empty()) return;
    // The figure measured when the check was written; it may only rise.
    EXPECT_GE(agreement, 99.831);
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

} // namespace
} // namespace sorvelin::engine
