// A workbook's bytes on the way a file the user opens takes into the program: the import
// component, set up as the main window sets it, reads the file into a string grid (the sheet's
// cells read while the workbook loads), then reads the workbook opened once more into another
// grid (the cells read from the finished workbook, as when the reading ahead gives up) and into a
// third with the cells' looks, locked cells and comments. Any input either imports or raises an
// engine or grid error; the grids then hold what they hold, which is read back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/Application.h"
#include "app/Form1.h"
#include "bridge/GridExcelImport.h"
#include "engine/api/XlsFile.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Stream.h"
#include "grid/StringGrid.h"

using sorvelin::bridge::TGridExcelImport;
using sorvelin::engine::TMemoryStream;
using sorvelin::engine::TXlsFile;
using sorvelin::grid::TStringGrid;

namespace {

// Every text the grid holds, read once, so that a text stored wrongly shows.
size_t ReadBack(const TStringGrid& grid) {
    size_t units = 0;
    for (int32_t r = 0; r < grid.StoredRows(); ++r)
        for (int32_t c = 0; c < grid.StoredWidth(r); ++c)
            units += grid.CellView(c, r).size();
    return units;
}

// The looks of the stored rows' cells and of the first and last rows, read once.
size_t ReadLooksBack(const TStringGrid& grid) {
    size_t locked = 0;
    const auto row = [&](int32_t r, int32_t width) {
        for (int32_t c = 0; c < width; ++c)
            locked += grid.HasCellProperties(c, r) && grid.CellProperties(c, r).ReadOnly;
    };
    for (int32_t r = 0; r < grid.StoredRows(); ++r)
        row(r, grid.StoredWidth(r));
    row(grid.RowCount() - 1, std::min(grid.ColCount(), 64));
    return locked;
}

// The file the import reads: one per process, written again for each input.
const std::string& InputPath() {
    static const std::string path = "/tmp/fuzz_grid_excel_import." + std::to_string(::getpid()) + ".bin";
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        sorvelin::app::InitializeApplication();
        return true;
    }();
    (void)started;
    const std::string& path = InputPath();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        const bool written = std::fwrite(data, 1, size, f) == size;
        if (std::fclose(f) != 0 || !written) return 0;
    } else {
        return 0;
    }
    {
        TStringGrid grid;
        grid.Multilinecells = true;
        TGridExcelImport importer;
        sorvelin::app::SetMainWindowImportOptions(importer);
        importer.SetStringGrid(&grid);
        try {
            importer.ImportFile(std::u16string(path.begin(), path.end()));
        } catch (const sorvelin::engine::Exception&) {
        } catch (const sorvelin::grid::EGridError&) {
        }
        (void)ReadBack(grid);
    }
    TMemoryStream stream(std::vector<std::uint8_t>(data, data + size));
    TXlsFile xls;
    xls.RecoveryMode = true;
    try {
        xls.OpenStreamDefault(stream);
    } catch (const sorvelin::engine::Exception&) {
        return 0;
    }
    for (const bool looks : {false, true}) {
        TStringGrid grid;
        grid.Multilinecells = true;
        TGridExcelImport importer;
        sorvelin::app::SetMainWindowImportOptions(importer);
        // The cells' looks, locked cells and raw numbers too: every cell of the used range shows
        // a look then, stored or not.
        if (looks) {
            importer.ImportOptions.CellFormatting = true;
            importer.ImportOptions.LockedCellsAsReadonly = true;
            importer.ImportOptions.IgnoreNumericFormat = true;
            importer.ImportOptions.Comments = true;
            importer.ImportOptions.Outlines = true;
        }
        importer.SetStringGrid(&grid);
        try {
            importer.Import(xls);
        } catch (const sorvelin::engine::Exception&) {
        } catch (const sorvelin::grid::EGridError&) {
        }
        (void)ReadBack(grid);
        if (looks) (void)ReadLooksBack(grid);
    }
    return 0;
}
