#include <gtest/gtest.h>

#include <functional>

#include "bridge/GridExcelExport.h"
#include "bridge/GridExcelImport.h"
#include "grid/StringGrid.h"

using namespace sorvelin;

namespace {
std::u16string ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const grid::EGridError& e) {
        return e.Message();
    }
    return u"(nothing raised)";
}
} // namespace

TEST(GridExcel, NeedsAGridAndReportsThatWorkbooksAreNotSupportedYet) {
    bridge::TGridExcelImport import;
    bridge::TGridExcelExport exporter;
    EXPECT_EQ(ErrorOf([&] { import.XLSImport(u"/a/b.xlsx"); }), u"There is no StringGrid attached.");
    EXPECT_EQ(ErrorOf([&] { exporter.XLSExport(u"/a/b.xlsx"); }), u"There is no StringGrid attached.");

    grid::TStringGrid g;
    g.SetCells(1, 1, u"kept");
    import.StringGrid = &g;
    exporter.StringGrid = &g;
    EXPECT_EQ(ErrorOf([&] { import.XLSImport(u"/a/b.xlsx"); }),
              u"Excel workbooks are not supported yet: cannot open /a/b.xlsx");
    EXPECT_EQ(ErrorOf([&] { exporter.XLSExport(u"/a/b.xls"); }),
              u"Excel workbooks are not supported yet: cannot save /a/b.xls");
    // A refused import leaves the grid as it was.
    EXPECT_EQ(g.Cells(1, 1), u"kept");
}
