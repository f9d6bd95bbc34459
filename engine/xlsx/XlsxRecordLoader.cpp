/*
 * Fills a workbook's globals and sheets from an opened xlsx package. Load drives the work in an
 * order the parts depend on: styles and shared strings come before the sheets whose cells refer to
 * them, and external links before the formulas that name them by number. Formula text goes through
 * a wrapper around the caller's formula services that turns "[n]" into a link of the package.
 * Defined names are added before the sheets are read, and those that refer to tables get their
 * cell ranges in a last pass, when the tables are known.
 */
#include "engine/xlsx/XlsxRecordLoader.h"

#include "engine/formats/BorderList.h"
#include "engine/formats/FontRecord.h"
#include "engine/formats/PaletteRecord.h"
#include "engine/formats/ThemeRecord.h"
#include "engine/formats/XFRecordList.h"
#include "engine/formulas/FormulaConvertInternalToBiff8.h"
#include "engine/formulas/FormulaConvertTextToInternal.h"
#include "engine/formulas/FormulaWorkbookForwarder.h"
#include "engine/formulas/StructRefToken.h"
#include "engine/foundation/DevuRerErrorInfo.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ExcelMetrics.h"
#include "engine/foundation/FileProps.h"
#include "engine/foundation/GraphicsFactory.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/foundation/TextUtils.h"
#include "engine/foundation/XlsNamedRange.h"
#include "engine/model/NameRecordList.h"
#include "engine/model/References.h"
#include "engine/model/SheetRowsRead.h"
#include "engine/model/WorkbookGlobals.h"
#include "engine/xlsx/DocPropsParts.h"
#include "engine/xlsx/OpenXmlNamespaces.h"
#include "engine/xlsx/PackageReader.h"
#include "engine/xlsx/XlsxComments.h"
#include "engine/xlsx/XlsxControls.h"
#include "engine/xlsx/XlsxDrawingReader.h"
#include "engine/xlsx/XlsxExternalLinkReader.h"
#include "engine/xlsx/XlsxPackageParts.h"
#include "engine/xlsx/XlsxSharedStrings.h"
#include "engine/xlsx/XlsxStyles.h"
#include "engine/xlsx/XlsxTableReader.h"
#include "engine/xlsx/XlsxThemeReader.h"
#include "engine/xlsx/XlsxVml.h"

namespace sorvelin::engine {

// The workbook's formula services while its package is read: "[n]" in the
// package's formulas names its n-th external link, read into the workbook's
// references before any formula.
class TXlsxLoadingFormulaWorkbook : public TFormulaWorkbookForwarder {
public:
    // Keeps the reference list by reference, so that list must outlive this object.
    TXlsxLoadingFormulaWorkbook(IFormulaWorkbook& inner, TReferences& references, ICellWorkbook* workbook = nullptr)
        : TFormulaWorkbookForwarder(inner), FReferences(references), FWorkbook(workbook) {}

    // The simple lookup is the general one with ranges allowed and missing references added; the
    // sheet and local results have no place in the answer and are dropped.
    std::int32_t GetExternSheetIndexForSheet(std::u16string_view sheetText, bool loading, bool option2,
                                             bool option1) override {
        std::int32_t sheet = -1;
        bool isLocal = false;
        // Mind the order of the flags: option2 stands before option1 in both signatures, but
        // loading moves from first to last.
        return GetExternSheetIndexFromText(sheetText, true, sheet, isLocal, true, option2, option1, loading);
    }

    std::int32_t GetExternSheetIndexFromText(std::u16string_view text, bool allowRanges, std::int32_t& sheet,
                                             bool& isLocal, bool add, bool option2, bool option1,
                                             bool loading) override {
        // The last bracket ends the book, so a bracket inside the book's name stays with it:
        // "[a]b]Sheet1" gives the book "a]b" and the sheet "Sheet1".
        const std::size_t close = text.rfind(u']');
        std::u16string_view book = close == std::u16string_view::npos ? std::u16string_view() : text.substr(0, close);
        // The opening bracket is optional: "[2]Sheet1" and "2]Sheet1" both give the book "2".
        if (!book.empty() && book[0] == u'[') book.remove_prefix(1);
        book = TrimText(book);
        // Text without a book goes on whole. This must come before the next step, because without
        // a bracket close is npos and close + 1 would wrap round to 0.
        if (book.empty())
            return Inner().GetExternSheetIndexFromText(text, allowRanges, sheet, isLocal, add, option2, option1,
                                                       loading);
        const std::u16string_view sheets = text.substr(close + 1);
        std::int32_t number = -1;
        // A number counts as a link number only while loading and without option1. Otherwise, and
        // for negative numbers, the text is taken as the name of a book, so "2" would be a book
        // called 2.
        const bool numbered = loading && !option1 && TryStrToIntInv(book, number) && number >= 0;
        // "[0]" is this workbook; "[0]!" its book level.
        if (numbered && number == 0) {
            // The "[0]" is cut off before the text goes on: "[0]Sheet1" is looked up as plain
            // "Sheet1".
            if (!sheets.empty())
                return Inner().GetExternSheetIndexFromText(sheets, allowRanges, sheet, isLocal, add, option2, option1,
                                                           loading);
            sheet = -1;
            isLocal = true;
            return Inner().GetExternSheetIndexForLocalSheet(65535);
        }
        // "Sheet1:Sheet3" splits into first and last. Without a colon substr takes the whole text
        // as first, and last repeats it.
        const std::size_t colon = sheets.find(u':');
        const std::u16string first(sheets.substr(0, colon));
        const std::u16string last(colon == std::u16string_view::npos ? first : sheets.substr(colon + 1));
        // A second colon is an error. Where ranges are not allowed, a text such as "A:A" still
        // passes because both ends are the same sheet.
        if (last.find(u':') != std::u16string::npos || (!allowRanges && first != last))
            Raise(TEngineError::InvalidCell, {std::u16string(sheets)});
        sheet = -1;
        isLocal = false;
        // A book given by name is found or added by that name; only a numbered one is looked up
        // among the links already read.
        if (!numbered) return FReferences.GetOrAddExternalSheetRef(std::u16string(book), first, last);
        return FReferences.GetOrAddSheetRefForSupBook(FWorkbook, FReferences.GetSupBookOfNumber(number), first, last);
    }

    std::int32_t GetExternalBookIndex(std::int32_t externSheet, std::u16string_view name) override {
        return FReferences.GetOrAddExternalName(externSheet, std::u16string(name));
    }

    // The number belongs to the book, not to the sheet reference, so all references into one book
    // give the same number.
    std::int32_t GetExternalBookNumber(std::int32_t externSheet) override {
        return FReferences.GetExternalBookNumber(FReferences.GetRefSupBook(externSheet));
    }

private:
    // Borrowed from the workbook globals or from the caller of the factory below; not owned.
    TReferences& FReferences;
    ICellWorkbook* FWorkbook;
};

// The result works on the caller's references and adds to them when a formula names a book or
// sheet not yet listed. No workbook object is passed on this way, so FWorkbook stays null.
std::unique_ptr<IFormulaWorkbook> XlsxPackageFormulaWorkbook(IFormulaWorkbook& inner, TReferences& references) {
    return std::make_unique<TXlsxLoadingFormulaWorkbook>(inner, references);
}

std::unique_ptr<TOpenXmlReader> OpenXlsxPackage(TStream& stream, const TXlsxLoadOptions& options) {
    auto reader =
        TOpenXmlReader::CreateFromPackage(stream, true, options.Missing, options.FileName, true, options.Recovering);
    // The reader is created even for a stream that is no package and only flags it, so the flag is
    // turned into the error here, before a part is opened.
    if (reader->NotAPackage()) RaiseFileInvalid();
    return reader;
}

// Swaps the caller's formula services for the wrapper inside the loader's own copy of the options,
// so that all later parsing here reads "[n]" as the package means it.
TXlsxRecordLoader::TXlsxRecordLoader(TOpenXmlReader& reader, TWorkbookGlobals& globals, TXlsxLoadOptions options)
    : FReader(reader), FGlobals(globals), FOptions(std::move(options)) {
    if (FOptions.Formulas) {
        // Taken before the swap below. The wrapper is destroyed with the loader, so formulas that
        // stay in the workbook need the caller's services and not the wrapper.
        FFormulaOwner = FOptions.Formulas;
        FLoadingFormulas = std::make_unique<TXlsxLoadingFormulaWorkbook>(
            *FOptions.Formulas, FGlobals.References(),
            FOptions.WorkbookObject ? FOptions.WorkbookObject : FGlobals.GetWorkbookObject());
        // Must follow the construction of the wrapper, which is built on the services this pointer
        // named until now.
        FOptions.Formulas = FLoadingFormulas.get();
    }
}

// Defined here because the header only declares the wrapper's type, and a unique_ptr needs the
// full type to delete it.
TXlsxRecordLoader::~TXlsxRecordLoader() = default;

// Reads the links in the order the workbook part lists them, the order in which "[n]" counts them.
// Entries with an empty id are passed over.
void TXlsxRecordLoader::ReadExternalLinks(const TXlsxWorkbookInfo& info) {
    for (const std::u16string& id : info.ExternalLinkIds)
        if (!id.empty()) ReadXlsxExternalLink(FReader, id, FGlobals.References(), FGlobals.GetDates1904());
}

// The XML reader is used here only to find the theme part; the theme reader then gets the raw
// stream of that part from the package.
void TXlsxRecordLoader::LoadTheme() {
    if (!FReader.HasThemePart()) return;
    TXlsxThemePartIO ownReader;
    // The caller's theme reader comes first; the local one lives just for this call.
    IThemePartIO* themeReader = FOptions.ThemeReader ? FOptions.ThemeReader : &ownReader;
    FReader.OpenThemePart();
    if (TPackageReader* package = FReader.Package()) {
        // The name has to be taken while the part is still the current one; after ClosePart the
        // reader no longer stands on it.
        const std::u16string name = FReader.CurrentPartName();
        FReader.ClosePart();
        auto part = package->OpenPart(name);
        themeReader->ReadThemePart(part->Stream(), FGlobals.ThemeRecord());
    }
}

void TXlsxRecordLoader::ReadWorkbook(TXlsxWorkbookInfo& info) {
    ReadXlsxWorkbook(FReader, info, &FGlobals);
}

// Does nothing unless the caller gave a bundle and the reader has a package behind it.
void TXlsxRecordLoader::ReadDocumentProperties() {
    TFileProps* bundle = FOptions.DocumentProperties;
    TPackageReader* package = FReader.Package();
    if (!bundle || !package) return;
    const TOpenXmlNamespaces& namespaces = GetOpenXmlNamespaces(FReader.IsStrict());
    ReadCoreProperties(*package, *bundle);
    ReadExtendedProperties(*package, namespaces, *bundle);
    ReadCustomProperties(*package, namespaces, *bundle);
    // Who saved the file last, when it was made and the application that made it are the file's
    // own facts: a save keeps them (other programs trust the cached results of the application
    // named). The save time is that of the save.
    TCoreFileProps& core = *bundle->Core;
    // Either name is enough: a file that has a creator but no last-modified name keeps that gap as
    // its own fact. These flags test what the three readers above found, so they come after them.
    core.KeepLastModifiedBy = !core.LastModifiedBy.empty() || !core.Creator.empty();
    core.KeepCreated = !core.Created.empty();
    core.KeepApplication = !core.Application.empty();
    // A custom set without properties is dropped, so that a null pointer is the one sign of having
    // none.
    if (bundle->Custom && !bundle->Custom->HasProperties()) bundle->Custom.reset();
}

void TXlsxRecordLoader::ReadStyles() {
    TXlsxStyleOptions options;
    options.FileName = FOptions.FileName;
    options.Recovering = FOptions.Recovering;
    // Receives the file's own colour list. Below, entries 0 to 7 are skipped and entry 8 becomes
    // palette slot 0, so entry 10 sets slot 2. The loop ends with the shorter of the list and the
    // palette. The alpha byte is forced to opaque: 0x00336699 is stored as 0xFF336699.
    std::vector<std::uint32_t> indexed;
    options.IndexedColors = &indexed;
    ReadXlsxStyles(FReader, FGlobals, options, &KeptStyles);
    // A palette of the file's own: cell colours given by index show its colours.
    for (std::size_t i = 8; i < indexed.size() && i - 8 < static_cast<std::size_t>(TPaletteRecord::ColorCount()); ++i)
        FGlobals.SetPaletteColor(static_cast<std::int32_t>(i - 8), TUIColor::FromArgbValue(indexed[i] | 0xFF000000u));
}

void TXlsxRecordLoader::ReadSharedStrings() {
    // Cleared first, so that text kept from an earlier read cannot survive and be written back by
    // the next save.
    FGlobals.KeptSharedStringsXml.clear();
    ReadXlsxSharedStrings(FReader, FGlobals.GetSST(), FOptions.FontContext, &FGlobals.KeptSharedStringsXml);
}

// Reads the cells and settings first, since the tables, drawing, comments and controls are found
// through what the settings then hold.
void TXlsxRecordLoader::ReadSheet(const TXlsxSheetEntry& entry, TXlsxSheetTarget& target, std::int32_t sheetIndex) {
    std::u16string id = entry.RelationshipId;
    // Blanks and tabs at the end of the id are cut, so "rId3 " finds the same part as "rId3"; an
    // id of nothing but blanks counts as none.
    while (!id.empty() && (id.back() == u' ' || id.back() == u'\t'))
        id.pop_back();
    // A sheet without a part stays an empty worksheet.
    if (id.empty()) return;
    // The part stays open to the end of the method, because the relationship ids of tables,
    // drawings and comments belong to this sheet part.
    FReader.OpenWorkbookPartById(id);
    TXlsxSheetOptions options;
    options.SST = &FGlobals.GetSST();
    options.FontContext = FOptions.FontContext;
    options.Dates1904 = FGlobals.GetDates1904();
    options.Recovering = FOptions.Recovering;
    // Counts the formats loaded so far, so the styles must have been read before any sheet.
    options.CellXFCount = FGlobals.GetCellXF().Count();
    // Measuring the font needs the platform's text measurement; without it the sheet keeps the plain default.
    if (HasGraphicsFactory())
        options.DefaultRowHeight = ExcelMetrics::DefaultRowHeightForFont(FGlobals.GetFonts().GetFont(0));
    // Two different services on purpose: the wrapper parses the text of the package, while the
    // owner is what the resulting formulas keep.
    options.Formulas = FOptions.Formulas;
    options.FormulaOwner = FFormulaOwner;
    options.SheetIndex = sheetIndex;
    // Recovery wins over the caller's wish to raise on a bad hyperlink.
    options.RaiseOnInvalidHyperlink = FOptions.RaiseOnInvalidHyperlink && !FOptions.Recovering;
    // One flag for all sheets: the address is handed to each sheet read, and the header's
    // FormulasWithoutResults gives the outcome.
    options.FormulasWithoutResults = &FFormulasWithoutResults;
    if (TSheetRowsRead* watch = FOptions.RowsRead) {
        // The sheet watched is the one the workbook opens on, as the open settles it.
        const std::int32_t active = FGlobals.GetActiveSheet();
        // A sheet asked for by the watcher comes first, then the active sheet if it is in range,
        // then the first. With no sheet asked for and active 7 in a workbook of 3 sheets, sheet 0
        // is watched.
        const std::int32_t watched = watch->Sheet >= 0                                  ? watch->Sheet
                                     : active >= 0 && active < FGlobals.GetSheetCount() ? active
                                                                                        : 0;
        // The watcher counts sheets from 0 and sheetIndex from 1: sheetIndex 3 matches watched
        // sheet 2. Begin has to run before the part is read, as rows are published during the
        // read.
        if (watched == sheetIndex - 1) {
            watch->Begin(sheetIndex - 1, FGlobals, false);
            options.RowsRead = watch;
        }
    }
    ReadXlsxSheetPart(FReader, target, options);
    // A target without a sheet or without settings gets no tables, drawings or comments.
    if (target.Sheet && target.Settings)
        ReadXlsxSheetTables(FReader, *target.Sheet, FGlobals, target.Settings->TableParts, target.Settings->Kept.get(),
                            FOptions.Formulas, sheetIndex);
    if (target.Sheet && target.Settings) {
        // Without legacy drawings the controls' and objects' shapes are the drawing part's.
        TXlsxStandInIds standIns;
        // Links two readers: in a strict package the drawing reader gets this map through
        // standIns, and the comments reader takes it afterwards. In other packages it stays empty.
        std::map<std::int64_t, TXlsxVmlShape> noteBoxes;
        if (FReader.IsStrict()) {
            standIns.Notes = ReadXlsxCommentShapeIds(FReader);
            standIns.NoteBoxes = &noteBoxes;
            // The ids are collected before the drawing is read, so that the drawing reader can
            // tell shapes that stand for controls or objects from ordinary ones.
            for (const TXlsxControlDef& control : target.Settings->Controls)
                standIns.Controls.insert(control.ShapeId);
            for (const TXlsxKeptObject& object : target.Settings->Objects)
                standIns.Objects.insert(object.ShapeId);
        }
        ReadXlsxSheetDrawing(FReader, *target.Sheet, FGlobals, target.Settings->DrawingPart, FOptions.Formulas,
                             sheetIndex, FOptions.Recovering, options.RaiseOnInvalidHyperlink,
                             FReader.IsStrict() ? &standIns : nullptr, FOptions.DrawingContext);
        // Filled by the comments reader, which also goes through the legacy drawings, and used for
        // the form controls below. The kept objects are moved into that call, so the settings'
        // list must not be used after it.
        std::vector<TXlsxVmlShape> controls;
        ReadXlsxSheetComments(FReader, *target.Sheet, FGlobals, target.Settings->LegacyDrawingIds,
                              target.Settings->LegacyDrawingHFIds, FOptions.FontContext, FOptions.Recovering, &controls,
                              std::move(target.Settings->Objects), &noteBoxes);
        // Either list is enough: shapes without control definitions and definitions without shapes
        // are both loaded.
        if (!controls.empty() || !target.Settings->Controls.empty())
            LoadXlsxFormControls(*target.Sheet, FGlobals, FOptions.Formulas, sheetIndex, controls,
                                 target.Settings->Controls);
    }
    FReader.ClosePart();
}

// Works in three passes over the same list: add the names, parse their formulas, then set comments
// and texts.
void TXlsxRecordLoader::LoadDefinedNames(const TXlsxWorkbookInfo& info) {
    static constexpr std::uint8_t RefError[] = {0x1C, 0x17}; // tErr #REF!
    TNameRecordList& names = FGlobals.Names();
    const auto sheetCount = static_cast<std::int32_t>(info.Sheets.size());
    // Maps each entry of info.Names to its place in the name list, with -1 for one left out. Each
    // turn of the first loop pushes exactly one value or throws; the later passes index both lists
    // alike and rely on that.
    std::vector<std::int32_t> positions;
    for (const TXlsxDefinedName& name : info.Names) {
        bool builtIn = false;
        const std::u16string text = BuiltInNameFromText(name.Name, builtIn);
        // A name local to a sheet that is not there is damage, unless the sheet was left out.
        if (name.LocalSheetId >= sheetCount && info.SheetsLeftOut) {
            positions.push_back(-1);
            continue;
        }
        // The scope -1 is the whole workbook. With 3 sheets the values -1 to 2 pass, and 3 or -2
        // makes the file invalid.
        if (name.LocalSheetId < -1 || name.LocalSheetId >= sheetCount) RaiseFileInvalid();
        try {
            // Added with empty formula bytes; a name without formula text stays that way, and the
            // writer leaves such names out.
            positions.push_back(names.AddName(text, name.LocalSheetId, name.Options, TBytes(), 0));
        } catch (const Exception& e) {
            // A name no workbook can hold (too long, say) is left out when recovering; the rest reads.
            if (!FOptions.Recovering) throw;
            // Pushed before the report, so that the size reported is the 1-based position of the
            // bad name: a failing second name reports 2.
            positions.push_back(-1);
            if (TraceEnabled())
                TraceError(std::make_unique<TRecoveryInvalidNameError>(e.Message(), name.Name, name.Formula,
                                                                       static_cast<std::int32_t>(positions.size())));
        }
    }
    for (std::size_t i = 0; i < info.Names.size(); ++i) {
        // The parser below takes the scope as LocalSheetId + 1, so 0 stands for the workbook and 1
        // for the first sheet.
        const TXlsxDefinedName& name = info.Names[i];
        if (name.Formula.empty() || positions[i] < 0) continue;
        // A name's formula is a reference in the scope of the name's sheet.
        auto parser = TFormulaConvertTextToInternal::CreateFull(
            FOptions.Formulas, u"=" + name.Formula, true, name.LocalSheetId + 1, TBaseFormulaParser::ReferenceClass,
            false, false, std::u16string(), false);
        parser->SetLoading(nullptr);
        try {
            parser->Parse();
        } catch (const Exception&) {
            // One odd name must not stop the file: it is reported, and refers to #REF! unless the
            // caller asked for the error.
            if (TraceEnabled())
                TraceError(std::make_unique<TXlsxInvalidNameError>(
                    FormatMessage(TEngineError::WorksheetNameToken, {name.Name, 0}), FOptions.FileName, name.Name,
                    name.Formula));
            // The report above is made in either case; this only decides whether the load goes on.
            if (FOptions.RaiseOnInvalidName && !FOptions.Recovering) throw;
            const TNameRecord& record = *names.GetItem(positions[i]);
            // Name, scope and options are passed back unchanged, so only the formula is replaced;
            // the 2 is the length of RefError.
            names.SetNameAt(positions[i], record.GetName(), record.GetScope(), record.GetOptions(),
                            TBytes(std::begin(RefError), std::end(RefError)), 2);
            continue;
        }
        std::unique_ptr<TParsedTokenList> tokens = parser->ExtractTokens();
        TBytes data;
        std::int32_t tokenSize = 0;
        // The bytes are made from the parsed tokens, which stay whole for the two tests below.
        TFormulaConvertInternalToBiff8::Convert(FOptions.Formulas, *tokens,
                                                static_cast<std::int32_t>(TFormulaType::Name), data, tokenSize);
        // A name that is only a reference error (a sheet deleted under it) is stored as the error value:
        // names hold no reference without a sheet.
        if (tokens->Count() == 1 &&
            (tokens->GetToken(0)->GetBaseId() == 0x2A || tokens->GetToken(0)->GetBaseId() == 0x2B)) {
            // Applies only when the error is the single token; a longer formula that contains one
            // keeps its converted bytes.
            data.assign(std::begin(RefError), std::end(RefError));
            tokenSize = 2;
        }
        const TNameRecord& record = *names.GetItem(positions[i]);
        names.SetNameAt(positions[i], record.GetName(), record.GetScope(), record.GetOptions(), data, tokenSize);
        // The cells of table references are known once the sheets and their tables are read.
        if (HasStructRefs(*tokens)) names.GetItem(positions[i])->SetTableTokens(std::move(tokens));
    }
    // A pass of its own, because the formula pass skips names with an empty or failed formula, and
    // those still need their comment, shortcut and texts.
    for (std::size_t i = 0; i < info.Names.size(); ++i) {
        const TXlsxDefinedName& name = info.Names[i];
        if (positions[i] < 0) continue;
        TNameRecord& record = *names.GetItem(positions[i]);
        record.SetComment(name.Comment);
        // Only the first character counts: "ab" sets the shortcut "a".
        if (!name.ShortcutKey.empty()) record.SetShortcut(name.ShortcutKey[0]);
        TNameRecord::TTexts texts{name.CustomMenu, name.Description, name.Help, name.StatusBar};
        if (texts.Empty()) continue;
        // Kept whole however long: only an xls save, whose record counts them in a byte, refuses them.
        record.SetTexts(texts);
    }
}

// Needs all sheets read, since a name may refer to a table on any of them.
void TXlsxRecordLoader::ResolveTableNames() {
    TNameRecordList& names = FGlobals.Names();
    for (std::int32_t i = 0; i < names.GetCount(); ++i) {
        TNameRecord* name = names.GetItem(i);
        if (!name || !name->GetTableTokens()) continue;
        // Works on a clone and hands it back after the new bytes are set, so the name ends up with
        // both: the bytes with the current cells, and the table form that the writer prefers.
        std::unique_ptr<TParsedTokenList> kept = name->GetTableTokens()->Clone(false, nullptr);
        TBytes data;
        std::int32_t tokenSize = 0;
        // Only the range form made from the tokens is converted; kept itself still holds the table
        // references.
        TFormulaConvertInternalToBiff8::Convert(FOptions.Formulas, *StructRefsAsRanges(FOptions.Formulas, *kept),
                                                static_cast<std::int32_t>(TFormulaType::Name), data, tokenSize);
        name->SetFormula(data, tokenSize);
        name->SetTableTokens(std::move(kept));
    }
}

void TXlsxRecordLoader::Load(IXlsxSheetSink& sink, TXlsxWorkbookInfo& info) {
    LoadTheme();
    // Fills info, from which the pivot caches, external links, names and sheets below are read.
    ReadWorkbook(info);
    ReadXlsxPivotCaches(FReader, FGlobals, info.PivotCaches);
    ReadXlsxSlicerAndTimelineCaches(FReader, FGlobals, info);
    ReadDocumentProperties();
    VbaProject = ReadXlsxKeptPackageParts(FReader, FGlobals);
    ReadStyles();
    // The connections part is kept whole, for the writer.
    FReader.OpenConnectionsPart();
    FReader.ForEachRootElement([&] { FGlobals.KeptConnections = FReader.ReadOuterXml(); });
    FReader.ClosePart();
    FGlobals.GetPatterns().EnsureDefaultFills();
    FGlobals.FinishLoadingStyles();
    // Checked before links, names and strings are read, so a workbook without sheets fails early.
    if (info.Sheets.empty()) RaiseFileInvalid();
    ReadExternalLinks(info);
    if (FOptions.Formulas) LoadDefinedNames(info);
    // Shared-string references of the cells are counted once the sheets are read, failed or not.
    struct TEndIndexList {
        // A guard on the stack: its destructor clears the index list when Load ends, also when a
        // sheet throws. It is declared before the strings are read, so a failure there is covered
        // too.
        TSST& SST;
        ~TEndIndexList() { SST.ClearIndexList(); }
    } endIndexList{FGlobals.GetSST()};
    ReadSharedStrings();
    for (std::size_t i = 0; i < info.Sheets.size(); ++i) {
        const bool read = sink.ReadsSheet(static_cast<std::int32_t>(i));
        // A sheet that is not read is still added and ended, so the sink sees each position and
        // later sheets keep their index.
        TXlsxSheetTarget target = sink.AddSheet(static_cast<std::int32_t>(i), info.Sheets[i]);
        if (read) ReadSheet(info.Sheets[i], target, static_cast<std::int32_t>(i) + 1);
        sink.EndSheet(static_cast<std::int32_t>(i));
    }
    if (FOptions.Formulas) ResolveTableNames();
}

} // namespace sorvelin::engine
