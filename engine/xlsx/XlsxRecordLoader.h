#pragma once
// The xlsx loading driver: opens the package and reads its parts in a fixed
// order into the workbook model: theme, workbook part, styles, shared
// strings, then every sheet part. Where each sheet's model pieces live is
// asked of a sink, one sheet at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/FutureStorage.h"
#include "engine/foundation/Stream.h"
#include "engine/xlsx/OpenXmlReader.h"
#include "engine/xlsx/XlsxSheetReader.h"
#include "engine/xlsx/XlsxWorkbookReader.h"

namespace sorvelin::engine {

class ICellWorkbook;
class IVirtualCellEvents;

class IFormulaWorkbook;
class IThemePartIO;
class IDrawingWorkbook;
class IValueWorkbook;
class TFileProps;
class TReferences;
class TWorkbookGlobals;
class TXlsxLoadingFormulaWorkbook;
class TSheetRowsRead;

struct TXlsxLoadOptions {
    std::u16string FileName;
    // Damaged cells and rows are passed over instead of failing the load.
    bool Recovering = false;
    TMissingPartOptions Missing;
    // Reads the theme part into the globals' theme record; without one the
    // DrawingML theme reader of this folder does.
    IThemePartIO* ThemeReader = nullptr;
    IValueWorkbook* FontContext = nullptr;
    // The fonts shapes' text starts from (the Normal font, the theme's fonts); without it Tahoma 8.
    IDrawingWorkbook* DrawingContext = nullptr;
    // Parses the defined names into the workbook's name list and the cell
    // formulas into formula cells. It must answer for the workbook being
    // loaded (its sheets, names and references). Without it the names stay
    // texts in the workbook info and formula cells keep their cached results.
    IFormulaWorkbook* Formulas = nullptr;
    // The workbook object the package is read for: its recovery mode and error actions decide whether
    // a formula naming an external book the package lacks fails the load.
    ICellWorkbook* WorkbookObject = nullptr;
    // A defined name whose formula does not parse raises (outside recovery) instead of referring to #REF!.
    bool RaiseOnInvalidName = false;
    // A hyperlink without r:id raises (outside recovery) instead of pointing nowhere.
    bool RaiseOnInvalidHyperlink = false;
    // Filled from the document property parts (core, extended, custom) when given.
    TFileProps* DocumentProperties = nullptr;
    // Virtual mode: the cells go to these events instead of the sheets, which stay empty;
    // the workbook object gives the formulas of the cells handed over their texts.
    IVirtualCellEvents* VirtualEvents = nullptr;
    ICellWorkbook* VirtualWorkbookObject = nullptr;
    // Publishes the rows of one sheet as they are read (see SheetRowsRead.h).
    TSheetRowsRead* RowsRead = nullptr;
};

class IXlsxSheetSink {
public:
    virtual ~IXlsxSheetSink() = default;
    // The model pieces of the sheet at this 0-based position, made for it.
    virtual TXlsxSheetTarget AddSheet(std::int32_t index, const TXlsxSheetEntry& entry) = 0;
    // The sheet's part has been read into the target AddSheet gave.
    virtual void EndSheet(std::int32_t index) {}
    // Asked before AddSheet: whether the sheet's part is read at all (a sheet not read stays empty).
    virtual bool ReadsSheet(std::int32_t index) { return true; }
};

class TXlsxRecordLoader {
public:
    TXlsxRecordLoader(TOpenXmlReader& reader, TWorkbookGlobals& globals, TXlsxLoadOptions options);
    ~TXlsxRecordLoader();

    // Every part, in order; a workbook without a sheet raises the file-invalid error.
    void Load(IXlsxSheetSink& sink, TXlsxWorkbookInfo& info);

    void LoadTheme();
    void ReadWorkbook(TXlsxWorkbookInfo& info);
    // The core, extended and custom property parts into the options' bundle.
    void ReadDocumentProperties();
    void ReadStyles();
    void ReadSharedStrings();
    // Every external-link part the workbook part lists, into the references.
    void ReadExternalLinks(const TXlsxWorkbookInfo& info);
    // sheetIndex: the 1-based position of the sheet, which its formulas live on.
    void ReadSheet(const TXlsxSheetEntry& entry, TXlsxSheetTarget& target, std::int32_t sheetIndex = 1);
    // Every defined name into the name list: all texts first, so that a name
    // may refer to a later one, then each formula. Needs Formulas.
    void LoadDefinedNames(const TXlsxWorkbookInfo& info);
    // Names that refer to tables get the cells those references cover as their
    // formula bytes, once the tables are read.
    void ResolveTableNames();

    // styleSheet children kept for writing back.
    std::unique_ptr<TFutureStorage> KeptStyles;
    // The bytes of the package's VBA project; empty without one.
    std::vector<std::uint8_t> VbaProject;
    // Whether a formula of the sheets read came without a cached result.
    bool FormulasWithoutResults() const { return FFormulasWithoutResults.load(); }

private:
    TOpenXmlReader& FReader;
    TWorkbookGlobals& FGlobals;
    TXlsxLoadOptions FOptions;
    // Stands before the caller's formula workbook while loading.
    std::unique_ptr<TXlsxLoadingFormulaWorkbook> FLoadingFormulas;
    // The caller's formula workbook, which the formulas read keep.
    IFormulaWorkbook* FFormulaOwner = nullptr;
    std::atomic<bool> FFormulasWithoutResults{false};
};

// Opens a package held in a stream; a stream that is no zip package raises
// the file-invalid error.
std::unique_ptr<TOpenXmlReader> OpenXlsxPackage(TStream& stream, const TXlsxLoadOptions& options);
// Formula services that read formula text as a package holds it ("[n]" names the workbook's n-th
// external link), over the workbook's own services and references.
std::unique_ptr<IFormulaWorkbook> XlsxPackageFormulaWorkbook(IFormulaWorkbook& inner, TReferences& references);

} // namespace sorvelin::engine
