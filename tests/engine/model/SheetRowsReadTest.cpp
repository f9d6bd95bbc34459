// The load of an xls or xlsx file hands the rows of the sheet it opens on to another thread as it
// reads them: each row handed on is the one the finished sheet holds, and stays where it was read.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/foundation/FormatSettings.h"
#include "engine/model/BaseRowColRecordList.h"
#include "engine/model/CellList.h"
#include "engine/model/Sheet.h"
#include "engine/model/SheetRowsRead.h"
#include "engine/model/Workbook.h"
#include "tests/support/Oracles.h"
#include "tests/support/ReadAheadSheets.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

using namespace sorvelin;
using sorvelin::engine::test::SavedAsXls;
using sorvelin::engine::test::Workbook;
using sorvelin::engine::test::XlsRowOutOfOrder;

namespace {

// A thread that reads the rows the load publishes to `watch`, in order, as the import does, and
// gives each to `onRow` while the row may be read.
std::thread ReadPublishedRows(engine::TSheetRowsRead& watch,
                              std::function<void(const engine::TCellAndRowRecordList*)> onRow) {
    return std::thread([&watch, onRow = std::move(onRow)] {
        int32_t next = 0;
        for (bool more = true; more;) {
            const int32_t published = watch.Wait(next, more);
            const engine::TSheetRowsRead::TReading reading(watch);
            for (; reading.Valid() && next < published; ++next)
                onRow(watch.Row(next));
        }
    });
}

// Opens the file on this thread while another reads the rows the load publishes (as the import
// does); whether the load published the sheet's rows unspoiled, each the one the finished sheet
// holds.
bool PublishedRowsAreTheSheets(const std::filesystem::path& file) {
    engine::TSheetRowsRead watch;
    std::vector<const engine::TCellAndRowRecordList*> rows;
    std::vector<int32_t> counts;
    std::thread reader = ReadPublishedRows(watch, [&](const engine::TCellAndRowRecordList* row) {
        rows.push_back(row);
        counts.push_back(row ? row->Count() : 0);
    });
    engine::TXlsFile xls;
    xls.RecoveryMode = true;
    {
        const engine::TSheetRowsRead::TScope scope(watch);
        try {
            xls.OpenFileDefault(file.u16string());
        } catch (...) {
            watch.End();
            reader.join();
            throw;
        }
    }
    watch.End();
    reader.join();
    if (!watch.Began() || watch.Spoiled() || watch.BeganSheet() + 1 != xls.GetActiveSheetIndex()) return false;
    engine::TCellList& cells =
        sorvelin::engine::TXlsFileInside::Workbook(xls).Sheets().GetItem(watch.BeganSheet()).Cells();
    EXPECT_EQ(static_cast<int32_t>(rows.size()), cells.GetCount());
    for (size_t r = 0; r < rows.size(); ++r) {
        const engine::TCellAndRowRecordList* now = cells.GetRowList(static_cast<int32_t>(r));
        if (rows[r] != now || counts[r] != (now ? now->Count() : 0)) {
            ADD_FAILURE() << "row " << r;
            return false;
        }
    }
    return true;
}

} // namespace

// Rows that come once and in order are handed on; the sheet the workbook opens on is the one
// handed on, and what only the finished workbook shows (merged cells, formulas, runs) does not
// stop it. An xls row out of order spoils the rows handed on.
TEST(SheetRowsRead, XlsLoadHandsOnTheRowsTheSheetHolds) {
    SORVELIN_NEED_ORACLE("python3-xlsxwriter");
    engine::test::TempFolder dir;
    struct TCase {
        const char* Name;
        // The workbook's kind (Workbook); the xls the engine saves of it then has a row out of order.
        const char* Kind;
        bool RowOutOfOrder;
        bool Publishes;
    };
    const TCase cases[] = {
        {"plain", "", false, true},        {"zeros hidden", "zeros hidden", false, false},
        {"1904", "1904", false, true},     {"second sheet opens", "second sheet opens", false, true},
        {"merged", "merged", false, true}, {"formula", "formula", false, true},
        {"runs", "runs", false, true},     {"rows out of order", "", true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto file = dir.Path / (std::string(c.Name) + ".xlsx");
        EXPECT_EQ(Workbook(file, c.Kind), "");
        file = SavedAsXls(file);
        if (c.RowOutOfOrder) {
            EXPECT_EQ(XlsRowOutOfOrder(file), "moved\n");
        }
        EXPECT_EQ(PublishedRowsAreTheSheets(file), c.Publishes);
    }
}

// The load hands a row on as read to the end and the other side reads it from then on: the row's
// cells must stay where they were found. A row gets room for as many cells as the row before it
// holds, and one holding fewer is trimmed to its cells: here every other row. The last of them is
// followed by thousands of rows without cells, which give the reading side ample time to find it
// before the next cell comes. A row trimmed only then, after it was handed on, would have been read
// from freed memory (in a big file, a wrong or empty cell now and then).
TEST(SheetRowsRead, PublishedRowsStayWhereTheyWereRead) {
    SORVELIN_NEED_ORACLE("python3-xlsxwriter");
    engine::test::TempFolder dir;
    const auto xlsx = dir.Path / "spans.xlsx";
    sorvelin::testing::PythonReadBack("SheetRowsReadTest/PublishedRowsStayWhereTheyWereRead.py", xlsx);
    auto copy = dir.Path / "spans copy.xlsx";
    std::filesystem::copy_file(xlsx, copy);
    const std::filesystem::path xls = SavedAsXls(copy);
    for (const auto& file : {xlsx, xls}) {
        SCOPED_TRACE(file.filename().string());
        engine::TSheetRowsRead watch;
        std::vector<const void*> seen; // by row: its first cell where it was read
        std::thread reader = ReadPublishedRows(watch, [&](const engine::TCellAndRowRecordList* row) {
            seen.push_back(row && row->Count() > 0 ? &row->GetCell(0) : nullptr);
        });
        engine::TXlsFile book;
        {
            const engine::TSheetRowsRead::TScope scope(watch);
            book.OpenFileDefault(file.u16string());
        }
        watch.End();
        reader.join();
        ASSERT_TRUE(watch.Began());
        ASSERT_FALSE(watch.Spoiled());
        engine::TCellList& cells =
            sorvelin::engine::TXlsFileInside::Workbook(book).Sheets().GetItem(watch.BeganSheet()).Cells();
        ASSERT_EQ(static_cast<int32_t>(seen.size()), cells.GetCount());
        for (size_t r = 0; r < seen.size(); ++r) {
            const engine::TCellAndRowRecordList* row = cells.GetRowList(static_cast<int32_t>(r));
            ASSERT_EQ(seen[r], row && row->Count() > 0 ? &row->GetCell(0) : nullptr) << "row " << r;
        }
    }
}
