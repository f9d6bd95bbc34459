#pragma once
// The inside of a workbook object: its model and what goes with it, for the engine's own code that
// works beside TXlsFile (its charts, its formula workbook, its recalculation) and for the engine's
// tests of those inner parts. Callers of the engine never include this header.
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/api/XlsFile.h"

namespace sorvelin::engine {

class TXlsFileInside {
public:
    static TWorkbook& Workbook(TXlsFile& file) { return file.Workbook(); }
    static TFileProps& FileProps(TXlsFile& file) { return file.FileProps(); }
    static TCustomFormulaList& CustomFormulas(TXlsFile& file) { return file.CustomFormulas(); }
    static std::recursive_mutex& RecalcLock(TXlsFile& file) { return file.RecalcLock(); }
    // What the last open kept and read, for tests that stand in for an open.
    static std::vector<std::uint8_t>& KeptStorage(TXlsFile& file) { return file.KeptStorage; }
    static TFileFormats& LastFileFormat(TXlsFile& file) { return file.LastFileFormat; }
    // The recalculation settings, as the recalculation entry keeps them.
    static std::int32_t& RecalcModeSetting(TXlsFile& file) { return file.RecalcMode; }
    static bool& NeedsRecalcSetting(TXlsFile& file) { return file.NeedsRecalc; }
    static bool& RecalculatingSetting(TXlsFile& file) { return file.Recalculating; }
    // What the cell store and drawing objects ask of the workbook object.
    static ICellWorkbook& CellWorkbook(TXlsFile& file) { return file; }
    static IDrawingWorkbook& DrawingWorkbook(TXlsFile& file) { return file; }
    // SaveFileDefault with a worksheet whose cells come from the caller's rows (engine/api/StreamedSave.h).
    static void SaveFileStreamed(TXlsFile& file, const std::u16string& fileName, const TXlsxStreamedSheet& streamed);
};

} // namespace sorvelin::engine
