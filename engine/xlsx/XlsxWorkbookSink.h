#pragma once
// Loading an xlsx package into a workbook model (LoadXlsxIntoWorkbook), and
// the sheet sink it uses: each sheet part becomes a worksheet of the
// workbook's sheet list (the workbook part has already added its bound sheet)
// and is read straight into that sheet's cells, columns, merged cells, window
// and sheet globals.
//
// How to call it, e.g. from the workbook object's open:
//
//   auto workbook = std::make_shared<TWorkbook>(this, fileProps); // no sheets yet
//   TXlsxLoadOptions options;
//   options.FileName = fileName;      // for error messages
//   options.FontContext = this;       // fonts of rich-text runs are added here
//   TXlsxLoadedParts parts;           // keep beside the workbook for saving
//   LoadXlsxIntoWorkbook(stream, *workbook, options, parts);
//
// The stream is read from its current position; errors end the load as the
// engine's exceptions and leave the workbook half filled, so load into a new
// workbook and only swap it in once the call returns; on success the
// workbook is marked Loaded. Without a FontContext
// the fonts go straight into the workbook's font list.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/Stream.h"
#include "engine/model/Workbook.h"
#include "engine/xlsx/XlsxRecordLoader.h"

namespace sorvelin::engine {

// What loading an xlsx gives beside the workbook model: the workbook part's
// settings without a place in the globals (sheet states and ids, all the
// views, defined names as formula texts, calculation settings, workbook
// properties and protection, extension blocks), the styleSheet children kept
// for writing back, and every sheet part's settings by 0-based sheet.
struct TXlsxLoadedParts {
    TXlsxWorkbookInfo Info;
    std::unique_ptr<TFutureStorage> KeptStyles;
    std::vector<std::unique_ptr<TXlsxSheetSettings>> SheetSettings;
    // The package uses the Strict Open XML namespaces.
    bool Strict = false;
    // The VBA project part's bytes, for the workbook object's macro storage; empty without one.
    std::vector<std::uint8_t> VbaProject;
    // A formula of the sheets came without a cached result: the values shown need a calculation.
    bool FormulasWithoutResults = false;
};

// Loads the package in the stream into the workbook, which is cleared first.
// See the head of this file.
void LoadXlsxIntoWorkbook(TStream& stream, TWorkbook& workbook, const TXlsxLoadOptions& options,
                          TXlsxLoadedParts& parts);

class TCellList;
class TVirtualReader;
class TXlsxVirtualCells;

class TXlsxWorkbookSink : public IXlsxSheetSink {
public:
    // With a virtual reader the cells of the sheets it chooses go to it, and the other sheets are not read.
    explicit TXlsxWorkbookSink(TWorkbook& workbook, TVirtualReader* virtualReader = nullptr);
    ~TXlsxWorkbookSink() override;

    bool ReadsSheet(std::int32_t index) override;
    TXlsxSheetTarget AddSheet(std::int32_t index, const TXlsxSheetEntry& entry) override;
    // Places the sheet settings the sheet has records for: sheet options,
    // dialog kind, code name, filter mode and protection.
    void EndSheet(std::int32_t index) override;

    // The sheet settings as read (those without a place in the sheet are
    // only here), by 0-based sheet; "Index out of bounds" outside the list.
    TXlsxSheetSettings& Settings(std::int32_t index) const;
    // Hands the settings over; the sink has none left.
    std::vector<std::unique_ptr<TXlsxSheetSettings>> TakeSettings() { return std::move(FSettings); }

private:
    TWorkbook& FWorkbook;
    std::vector<std::unique_ptr<TXlsxSheetSettings>> FSettings;
    TVirtualReader* FVirtualReader;
    bool FVirtualStarted = false;
    bool FVirtualFinished = false;
    // The sheet whose cells go to the reader now, -1 for none.
    std::int32_t FVirtualSheet = -1;
    TCellList* FVirtualCells = nullptr;
    std::unique_ptr<TXlsxVirtualCells> FVirtualCellSink;
};

} // namespace sorvelin::engine
