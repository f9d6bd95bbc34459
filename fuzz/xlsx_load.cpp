// Loading a whole xlsx package from bytes: workbook part, styles, shared
// strings and every sheet, then the displayed text of the cells read; once
// more into a workbook object that parses the names and formulas. Any input
// either loads or raises an engine error.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/model/CellList.h"
#include "engine/model/Sheet.h"
#include "engine/xlsx/XlsxWorkbookModel.h"
#include "engine/xlsx/XlsxWorkbookSink.h"
#include "fuzz/rows_read.h"
#include "fuzz/virtual_read.h"

using namespace sorvelin::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TMemoryStream ms(std::vector<std::uint8_t>(data, data + size));
    for (bool recovering : {false, true}) {
        try {
            ms.SetPosition(0);
            TXlsxWorkbookModel model;
            TXlsxLoadOptions options;
            options.Recovering = recovering;
            model.Load(ms, options);
            for (std::int32_t s = 0; s < model.SheetCount(); ++s) {
                TCellList& cells = model.Sheet(s).Cells();
                const std::int32_t rows = std::min(cells.GetCount(), 64);
                for (std::int32_t r = 0; r < rows; ++r)
                    for (std::int32_t c = 0; c < 16; ++c)
                        (void)model.GetDisplayText(s, r, c);
            }
        } catch (const Exception&) {
        }
    }
    try {
        ms.SetPosition(0);
        TXlsFile xls;
        TXlsxLoadOptions options;
        options.FontContext = &xls;
        options.Formulas = sorvelin::engine::TXlsFileInside::CellWorkbook(xls).GetFormulaWorkbook();
        TXlsxLoadedParts parts;
        // The rows of the sheet the workbook opens on are read meanwhile.
        TSheetRowsRead watch;
        options.RowsRead = &watch;
        sorvelin::fuzz::TPublishedRows published(watch);
        LoadXlsxIntoWorkbook(ms, sorvelin::engine::TXlsFileInside::Workbook(xls), options, parts);
        if (watch.Began())
            published.Check(
                sorvelin::engine::TXlsFileInside::Workbook(xls).Sheets().GetItem(watch.BeganSheet()).Cells());
        // Formula texts: arrays, data tables and external books among them.
        for (std::int32_t s = 1; s <= sorvelin::engine::TXlsFileInside::Workbook(xls).Sheets().Count(); ++s) {
            TCellList& cells = sorvelin::engine::TXlsFileInside::Workbook(xls).Sheets().GetItem(s - 1).Cells();
            const std::int32_t rows = std::min(cells.GetCount(), 64);
            for (std::int32_t r = 1; r <= rows; ++r)
                for (std::int32_t c = 1; c <= 16; ++c) {
                    std::int32_t xf = 0;
                    (void)xls.GetCellValueOnSheet(s, r, c, xf);
                }
        }
    } catch (const Exception&) {
    }
    FuzzVirtualRead(ms, size % 7 + 1);
    return 0;
}
