#include "engine/xlsx/XlsxRecordLoader.h"

#include "engine/formats/BorderList.h"
#include "engine/formats/ThemeRecord.h"
#include "engine/formats/XFRecordList.h"
#include "engine/formulas/FormulaConvertInternalToBiff8.h"
#include "engine/formulas/FormulaConvertTextToInternal.h"
#include "engine/formulas/ParsedTokenList.h"
#include "engine/formulas/XlsNamedRange.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/model/NameRecordList.h"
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

void TXlsxRecordLoader::ReadSheet(const TXlsxSheetEntry& entry, TXlsxSheetTarget& target, std::int32_t sheetIndex) {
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
    options.Formulas = FOptions.Formulas;
    options.SheetIndex = sheetIndex;
    ReadXlsxSheetPart(FReader, target, options);
    FReader.ClosePart();
}

void TXlsxRecordLoader::LoadDefinedNames(const TXlsxWorkbookInfo& info) {
    TNameRecordList& names = FGlobals.Names();
    const auto sheetCount = static_cast<std::int32_t>(info.Sheets.size());
    std::vector<std::int32_t> positions;
    for (const TXlsxDefinedName& name : info.Names) {
        bool builtIn = false;
        const std::u16string text = BuiltInNameFromText(name.Name, builtIn);
        // A name local to a sheet that is not there is damage.
        if (name.LocalSheetId < -1 || name.LocalSheetId >= sheetCount) RaiseFileInvalid();
        positions.push_back(names.AddName(text, name.LocalSheetId, name.Options, TBytes(), 0));
    }
    for (std::size_t i = 0; i < info.Names.size(); ++i) {
        const TXlsxDefinedName& name = info.Names[i];
        if (name.Formula.empty()) continue;
        // A name's formula is a reference in the scope of the name's sheet.
        auto parser = TFormulaConvertTextToInternal::CreateFull(
            FOptions.Formulas, u"=" + name.Formula, true, name.LocalSheetId + 1, TBaseFormulaParser::ReferenceClass,
            false, false, std::u16string(), false);
        parser->SetLoading(nullptr);
        try {
            parser->Parse();
        } catch (const Exception&) {
            // Recovery keeps a name whose formula does not parse, without formula.
            if (!FOptions.Recovering) throw;
            continue;
        }
        const std::unique_ptr<TParsedTokenList> tokens = parser->ExtractTokens();
        TBytes data;
        std::int32_t tokenSize = 0;
        TFormulaConvertInternalToBiff8::Convert(FOptions.Formulas, *tokens,
                                                static_cast<std::int32_t>(TFormulaType::Name), data, tokenSize);
        const TNameRecord& record = *names.GetItem(positions[i]);
        names.SetNameAt(positions[i], record.GetName(), record.GetScope(), record.GetOptions(), data, tokenSize);
    }
    for (std::size_t i = 0; i < info.Names.size(); ++i)
        names.GetItem(positions[i])->SetComment(info.Names[i].Comment);
}

void TXlsxRecordLoader::Load(IXlsxSheetSink& sink, TXlsxWorkbookInfo& info) {
    LoadTheme();
    ReadWorkbook(info);
    ReadStyles();
    FGlobals.GetPatterns().EnsureDefaultFills();
    FGlobals.FinishLoadingStyles();
    if (info.Sheets.empty()) RaiseFileInvalid();
    if (FOptions.Formulas) LoadDefinedNames(info);
    // Shared-string references of the cells are counted once the sheets are read, failed or not.
    struct TEndIndexList {
        TSST& SST;
        ~TEndIndexList() { SST.ClearIndexList(); }
    } endIndexList{FGlobals.GetSST()};
    ReadSharedStrings();
    for (std::size_t i = 0; i < info.Sheets.size(); ++i) {
        TXlsxSheetTarget target = sink.AddSheet(static_cast<std::int32_t>(i), info.Sheets[i]);
        ReadSheet(info.Sheets[i], target, static_cast<std::int32_t>(i) + 1);
        sink.EndSheet(static_cast<std::int32_t>(i));
    }
}

} // namespace sorvelin::engine
