#include "engine/xlsx/XlsxRecordLoader.h"

#include "engine/formats/BorderList.h"
#include "engine/formats/ThemeRecord.h"
#include "engine/formats/XFRecordList.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/model/WorkbookGlobals.h"
#include "engine/xlsx/XlsxSharedStrings.h"
#include "engine/xlsx/XlsxStyles.h"
#include "engine/xlsx/XlsxThemeReader.h"

namespace sorvelin::engine {

std::unique_ptr<TOpenXmlReader> OpenXlsxPackage(TStream& stream, const TXlsxLoadOptions& options) {
    auto reader = TOpenXmlReader::CreateFromPackage(stream, true, options.Missing, options.FileName, true);
    if (reader->NotAPackage()) RaiseFileInvalid();
    return reader;
}

TXlsxRecordLoader::TXlsxRecordLoader(TOpenXmlReader& reader, TWorkbookGlobals& globals, TXlsxLoadOptions options)
    : FReader(reader), FGlobals(globals), FOptions(std::move(options)) {}

void TXlsxRecordLoader::LoadTheme() {
    if (!FReader.HasThemePart()) return;
    TXlsxThemePartIO ownReader;
    IThemePartIO* themeReader = FOptions.ThemeReader ? FOptions.ThemeReader : &ownReader;
    FReader.OpenThemePart();
    if (TPackageReader* package = FReader.Package()) {
        const std::u16string name = FReader.CurrentPartName();
        FReader.ClosePart();
        auto part = package->OpenPart(name);
        themeReader->ReadThemePart(part->Stream(), FGlobals.ThemeRecord());
    }
}

void TXlsxRecordLoader::ReadWorkbook(TXlsxWorkbookInfo& info) {
    ReadXlsxWorkbook(FReader, info, &FGlobals);
}

void TXlsxRecordLoader::ReadStyles() {
    TXlsxStyleOptions options;
    options.FileName = FOptions.FileName;
    options.Recovering = FOptions.Recovering;
    ReadXlsxStyles(FReader, FGlobals, options, &KeptStyles);
}

void TXlsxRecordLoader::ReadSharedStrings() {
    ReadXlsxSharedStrings(FReader, FGlobals.GetSST(), FOptions.FontContext);
}

void TXlsxRecordLoader::ReadSheet(const TXlsxSheetEntry& entry, TXlsxSheetTarget& target) {
    std::u16string id = entry.RelationshipId;
    while (!id.empty() && (id.back() == u' ' || id.back() == u'\t'))
        id.pop_back();
    // A sheet without a part stays an empty worksheet.
    if (id.empty()) return;
    FReader.OpenWorkbookPartById(id);
    TXlsxSheetOptions options;
    options.SST = &FGlobals.GetSST();
    options.FontContext = FOptions.FontContext;
    options.Dates1904 = FGlobals.GetDates1904();
    options.Recovering = FOptions.Recovering;
    options.CellXFCount = FGlobals.GetCellXF().Count();
    ReadXlsxSheetPart(FReader, target, options);
    FReader.ClosePart();
}

void TXlsxRecordLoader::Load(IXlsxSheetSink& sink, TXlsxWorkbookInfo& info) {
    LoadTheme();
    ReadWorkbook(info);
    ReadStyles();
    FGlobals.GetPatterns().EnsureDefaultFills();
    FGlobals.FinishLoadingStyles();
    if (info.Sheets.empty()) RaiseFileInvalid();
    // Shared-string references of the cells are counted once the sheets are read, failed or not.
    struct TEndIndexList {
        TSST& SST;
        ~TEndIndexList() { SST.ClearIndexList(); }
    } endIndexList{FGlobals.GetSST()};
    ReadSharedStrings();
    for (std::size_t i = 0; i < info.Sheets.size(); ++i) {
        TXlsxSheetTarget target = sink.AddSheet(static_cast<std::int32_t>(i), info.Sheets[i]);
        ReadSheet(info.Sheets[i], target);
        sink.EndSheet(static_cast<std::int32_t>(i));
    }
}

} // namespace sorvelin::engine
