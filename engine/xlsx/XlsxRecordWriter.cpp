/*
 * Saves a workbook as an xlsx package: the workbook part first, then the strings, styles, sheets
 * and other parts that hang from it. Relationship ids are worked out from positions and counts, so
 * the workbook part can name parts that are written after it, as long as those counts stay fixed
 * during the save. Save prepares the model, then calls the part writers in turn; the strings and
 * date flags are settled before the sheets that use them. Strings of rows streamed from outside
 * are lent to the shared table and given back when the writer is destroyed.
 */
#include "engine/xlsx/XlsxRecordWriter.h"

#include "engine/formats/FontRecord.h"
#include "engine/formats/FormatRecord.h"
#include "engine/formats/NumberFormat.h"
#include "engine/formats/SST.h"
#include "engine/formats/ThemeRecord.h"
#include "engine/formats/XFRecordList.h"
#include "engine/formulas/FormulaConvertBiff8ToInternal.h"
#include "engine/formulas/FormulaConvertInternalToText.h"
#include "engine/formulas/FormulaWorkbookForwarder.h"
#include "engine/foundation/ByteUtils.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/FileProps.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/foundation/Theme.h"
#include "engine/foundation/XlsNamedRange.h"
#include "engine/model/CellWorkbook.h"
#include "engine/model/References.h"
#include "engine/model/SettingsRecords.h"
#include "engine/model/Sheet.h"
#include "engine/model/SheetList.h"
#include "engine/model/Workbook.h"
#include "engine/xlsx/DocPropsParts.h"
#include "engine/xlsx/KeptXml.h"
#include "engine/xlsx/OpenXmlWriter.h"
#include "engine/xlsx/XlsxComments.h"
#include "engine/xlsx/XlsxDataConnections.h"
#include "engine/xlsx/XlsxDrawingWriter.h"
#include "engine/xlsx/XlsxPackageParts.h"
#include "engine/xlsx/XlsxRichText.h"
#include "engine/xlsx/XlsxXmlMaps.h"

namespace sorvelin::engine {

namespace {

// Visibility codes of the sheet directory.
constexpr std::int32_t SheetHidden = 0;
// Hidden sheets have the low codes here, so a code must be compared with these names and never
// tested as a yes-or-no flag.
constexpr std::int32_t SheetVeryHidden = 1;
// Visible is 2 and not 0: a code left at zero would hide the sheet.
constexpr std::int32_t SheetVisible = 2;

// The limit is compared with the size of a UTF-16 string, so a character outside the basic plane
// counts twice.
constexpr std::int32_t MaxSharedStringLength = 32767;

} // namespace

// The options are copied, since Save changes two of them; the writer, the workbook and the
// properties are only pointed to and must outlive this object.
TXlsxRecordWriter::TXlsxRecordWriter(TOpenXmlWriter& writer, TFileProps* documentProperties, TWorkbook& workbook,
                                     const TXlsxSaveOptions& options)
    : FWriter(&writer), FNamespaces(writer.Namespaces), FDocumentProperties(documentProperties), FWorkbook(&workbook),
      FOptions(options) {}

TXlsxRecordWriter::~TXlsxRecordWriter() {
    // Also runs when a save throws, so the workbook's string table does not keep the holders added
    // for the streamed rows.
    DropStreamedStrings();
}

// Made on first use, for callers that come before Save; Save itself replaces it with a fresh one.
const TXlsxKeptShapeIdMap& TXlsxRecordWriter::KeptShapeIds() {
    if (!FKeptShapeIds) FKeptShapeIds = std::make_unique<TXlsxKeptShapeIdMap>(FWorkbook->Sheets());
    return *FKeptShapeIds;
}

void TXlsxRecordWriter::DropStreamedStrings() {
    // The extra holders go back before the list is cleared, because the list is the only place
    // that knows the entry and how many were added.
    for (auto& [position, strings] : FStreamedStrings)
        for (TStreamedString& s : strings)
            TSST::DropHolders(*s.Entry, s.MoreHolders);
    FStreamedStrings.clear();
}

void TXlsxRecordWriter::AddStreamedStrings() {
    // Gives back what an earlier call added, so that a second call does not count the same strings
    // twice.
    DropStreamedStrings();
    const TXlsxStreamedSheet& streamed = FOptions.StreamedSheet;
    // The position counts from 1: with 3 sheets, 1 to 3 are taken, and for 0 or 4 nothing is
    // added.
    if (!streamed.Rows || streamed.Position < 1 || streamed.Position > Workbook().Sheets().Count()) return;
    TSST& sst = Globals().GetSST();
    std::vector<TStreamedString>& entries = FStreamedStrings[streamed.Position];
    streamed.Rows->SharedStrings([&](std::u16string_view text, std::int64_t references) {
        // The entry is listed with no extra holders first and gets its count afterwards, so the
        // list is right even if adding holders fails to start.
        entries.push_back({sst.AddStringWithRuns(nullptr, std::u16string(text), {}), 0});
        if (references > 1) {
            TStreamedString& s = entries.back();
            // The entry kept in the list stands for one reference, so only the rest are added: a
            // text used 5 times gets 4 more holders, and one used once gets none.
            s.MoreHolders = static_cast<std::int32_t>(references - 1);
            TSST::AddHolders(*s.Entry, s.MoreHolders);
        }
    });
}

namespace {

// External books in formula text are numbered "[n]" in the order the
// external link parts are written.
class TSavingFormulaWorkbook : public TFormulaWorkbookForwarder {
public:
    TSavingFormulaWorkbook(IFormulaWorkbook& inner, const TReferences& references)
        : TFormulaWorkbookForwarder(inner), FReferences(references) {}
    // An index outside the reference list gives 0, the number that loading reads as this workbook
    // itself.
    std::int32_t GetExternalBookNumber(std::int32_t externSheet) override {
        if (externSheet < 0 || externSheet >= FReferences.GetExternRefCount()) return 0;
        return FReferences.GetExternalBookNumber(FReferences.GetRefSupBook(externSheet));
    }

private:
    const TReferences& FReferences;
};

} // namespace

// Built once and then reused. Without a workbook object or formula services it answers null and
// stores nothing, so the next call looks again.
IFormulaWorkbook* TXlsxRecordWriter::FormulaWorkbook() {
    if (!FFormulaWorkbook) {
        // The object given in the options goes before the one the globals know.
        ICellWorkbook* object = FOptions.WorkbookObject ? FOptions.WorkbookObject : Globals().GetWorkbookObject();
        IFormulaWorkbook* inner = object ? object->GetFormulaWorkbook() : nullptr;
        if (!inner) return nullptr;
        FFormulaWorkbook = std::make_unique<TSavingFormulaWorkbook>(*inner, Globals().References());
    }
    return FFormulaWorkbook.get();
}

TWorkbookGlobals& TXlsxRecordWriter::Globals() {
    return FWorkbook->Globals();
}

std::int32_t TXlsxRecordWriter::SheetCount() const {
    return FWorkbook->Sheets().Count();
}

bool TXlsxRecordWriter::Date1904() const {
    return FWorkbook->Globals().GetDates1904();
}

std::u16string TXlsxRecordWriter::WorkbookPartName() {
    return GetDefaultPartNames().Workbook.ToString();
}

// ---- the save ----

void TXlsxRecordWriter::Save(bool isTemplate, bool macroEnabled) {
    // Kept in the options because the content type of the workbook part and the VBA step read them
    // from there; the arguments win over what the options said.
    FOptions.Template = isTemplate;
    FOptions.MacroEnabled = macroEnabled;
    // Raises the visible-sheet errors before anything is written.
    FWorkbook->PrepareToSave();
    // The number of pivot cache parts enters the relationship numbers that follow them, so it has
    // to be settled before the workbook part is written.
    PreparePivotCaches();
    // Strings that nothing holds any more are removed first, so they do not reach the file. The
    // strings of streamed rows are added later, in WriteSharedStrings.
    Globals().GetSST().RemoveUnused();
    // Always made anew, because a map made before PrepareToSave could describe sheets as they were
    // earlier.
    FKeptShapeIds = std::make_unique<TXlsxKeptShapeIdMap>(FWorkbook->Sheets());
    WriteWorkbookPart();
    if (const auto& kept = Globals().KeptPackageParts) {
        // Both kinds share one run of relationship numbers: with 3 custom XML parts, those take 0
        // to 2 and the custom data parts start at 3.
        WriteXlsxCustomXmlParts(Writer(), *kept, CustomXmlRelationship(0));
        WriteXlsxCustomDataParts(Writer(), *kept, CustomXmlRelationship(CustomXmlCount()));
    }
    // Has to come before the sheet parts, whose cells name a string by its index in this part.
    WriteSharedStrings();
    WriteThemePart();
    WriteStyles();
    // Has to come before the sheet parts too, since DateXfFlag answers false for all formats until
    // the flags are built.
    BuildDateXfFlags();
    WritePivotCacheParts();
    WriteSlicerAndTimelineCacheParts();
    WriteSheetParts();
    WriteExternalLinkParts();
    WriteConnectionsPart();
    if (const auto& kept = Globals().KeptPackageParts; kept && kept->XmlMap)
        WriteXlsxXmlMapsPart(Writer(), *kept->XmlMap, WorkbookPartName(), XmlMapsRelationship());
    // Needs both the macro format and a workbook with macros. The content type follows the format
    // alone, so a macro workbook without a project is possible.
    if (FOptions.MacroEnabled && Globals().HasMacros())
        WriteXlsxVbaProject(Writer(), FOptions.MacroStorage, VbaProjectRelationship());
    WriteCoreProperties();
    WriteExtendedProperties();
    WriteCustomProperties();
    if (const auto& kept = Globals().KeptPackageParts) WriteXlsxKeptPackageParts(Writer(), *kept);
}

void SaveXlsxWorkbook(TStream& output, TWorkbook& workbook, TFileProps* documentProperties,
                      const TXlsxSaveOptions& options) {
    TOpenXmlWriter writer(&output, GetOpenXmlNamespaces(options.Strict), options.RelationshipIdPrefix);
    TXlsxRecordWriter saver(writer, documentProperties, workbook, options);
    // Passes the two flags although the options hold them as well, because Save overwrites its
    // copies with the arguments.
    saver.Save(options.Template, options.MacroEnabled);
    // Reached only when the save succeeded; an exception leaves the package unfinished.
    writer.Finish();
}

// ---- workbook part ----

std::u16string_view TXlsxRecordWriter::WorkbookContentType() const {
    if (FOptions.MacroEnabled)
        return FOptions.Template ? content_types::WorkbookTemplateMacroEnabled : content_types::WorkbookMacroEnabled;
    return FOptions.Template ? content_types::WorkbookTemplate : content_types::Workbook;
}

// The child elements follow the sequence the workbook schema sets, so the calls below cannot be
// reordered freely.
void TXlsxRecordWriter::WriteWorkbookPart() {
    TOpenXmlWriter& w = Writer();
    const std::u16string part = WorkbookPartName();
    w.CreatePart(part, WorkbookContentType());
    // The empty source makes this a relationship of the package itself. The target is relative to
    // the package root, so substr drops the leading slash of the part name.
    w.AddRelationship(u"", part.substr(1), w.GetRelationshipId(1), FNamespaces->OfficeDocumentRel,
                      TTargetMode::Internal);
    w.WriteStartPartRoot(u"workbook", true);
    if (FNamespaces->IsStrict) w.WriteAttribute(u"conformance", u"strict");

    // The version figures are constants; only the code name comes from the workbook.
    w.WriteStartElementEx(u"fileVersion", false);
    w.WriteAttribute(u"appName", u"xl");
    w.WriteAttribute(u"lastEdited", u"4");
    w.WriteAttribute(u"lowestEdited", u"4");
    w.WriteAttribute(u"rupBuild", u"4506");
    w.WriteAttribute(u"codeName", Globals().FileVersionCodeName);
    w.WriteEndElement();

    WriteFileSharing();
    WriteWorkbookPr();
    WriteWorkbookProtection();
    WriteBookViews();
    WriteSheets();
    WriteExternalReferences();
    WriteDefinedNames();
    WriteCalcPr();
    WritePivotCacheList();
    WriteWorkbookExtLst();
    w.WriteEndPartRoot();
}

void TXlsxRecordWriter::WriteFileSharing() {
    const TFileEncryption& file = Globals().FileEncryption();
    const TFileSharingRecord* sharing = file.FileSharing.get();
    if (!sharing) return;
    TOpenXmlWriter& w = Writer();
    w.WriteStartElementEx(u"fileSharing", false);
    w.WriteAttributeBoolDef(u"readOnlyRecommended", sharing->GetReadOnlyRecommended(), false);
    std::u16string user = sharing->GetUserName();
    // With a write-protection record the password hash is written, and an empty user name becomes
    // a single blank. Without one the name is written as it is.
    if (file.WriteProt) {
        w.WriteAttributeHex(u"reservationPassword", 4, sharing->GetPasswordHash());
        if (user.empty()) user = u" ";
    }
    w.WriteAttribute(u"userName", user);
    w.WriteEndElement();
}

void TXlsxRecordWriter::WriteWorkbookProtection() {
    const TWorkbookProtection& p = Globals().WorkbookProtection();
    // One record is enough to write the element, so each of the four may be missing in the lines
    // below.
    if (!p.Protect && !p.WindowProtect && !p.Prot4Rev && !p.Password) return;
    TOpenXmlWriter& w = Writer();
    w.WriteStartElementEx(u"workbookProtection", false);
    if (const TPasswordRecord* password = p.Password.get()) {
        // The short hash goes first. Only when it is 0 are the algorithm, hash value, salt and
        // spin count written, and they go together, since the value cannot be checked without the
        // other three.
        if (password->GetHash() != 0) {
            w.WriteAttributeHex(u"workbookPassword", 1, password->GetHash());
        } else if (!password->HashValue.empty()) {
            w.WriteAttribute(u"workbookAlgorithmName", password->AlgorithmName);
            w.WriteAttribute(u"workbookHashValue", password->HashValue);
            w.WriteAttribute(u"workbookSaltValue", password->SaltValue);
            w.WriteAttributeInt(u"workbookSpinCount", password->SpinCount);
        }
    }
    w.WriteAttributeBoolDef(u"lockStructure", TBaseProtectRecord::IsOn(p.Protect.get()), false);
    w.WriteAttributeBoolDef(u"lockWindows", TBaseProtectRecord::IsOn(p.WindowProtect.get()), false);
    w.WriteAttributeBoolDef(u"lockRevision", TBaseProtectRecord::IsOn(p.Prot4Rev.get()), false);
    w.WriteEndElement();
}

// Writes mostly what differs from the default, which is the last argument of the
// WriteAttributeBoolDef calls; an absent attribute therefore means the default and not an unknown
// value.
void TXlsxRecordWriter::WriteWorkbookPr() {
    namespace G = TGlobalsRecordId;
    TOpenXmlWriter& w = Writer();
    TWorkbookGlobals& g = Globals();
    w.WriteStartElementEx(u"workbookPr", false);
    // The kept record is asked for first, so the attribute appears only when the workbook really
    // carries the setting.
    if (g.GetKeptRecord(G::CompressPictures) && !g.GetCompressPictures())
        w.WriteAttribute(u"autoCompressPictures", u"0");
    w.WriteAttributeBoolDef(u"backupFile", g.Backup, false);
    if (g.GetKeptRecord(G::Compat12) && g.GetCheckCompatibility()) w.WriteAttribute(u"checkCompatibility", u"1");
    w.WriteAttribute(u"codeName", g.GetCodeName());
    w.WriteAttributeBoolDef(u"date1904", g.GetDates1904(), false);
    const TThemeRef& theme = g.ThemeRecord().GetTheme();
    // The version kept in the globals wins, then that of the theme. 0 stands for unknown and is
    // not written.
    const std::int32_t themeVersion = g.XlsxThemeVersion != 0 ? g.XlsxThemeVersion
                                      : theme                 ? theme->GetThemeVersion()
                                                              : 0;
    if (themeVersion != 0) w.WriteAttributeInt(u"defaultThemeVersion", themeVersion);
    // Null when the record is missing or of another type, so each use below is guarded.
    const auto* ext = dynamic_cast<const TBookExtRecord*>(g.GetKeptRecord(G::BookExt));
    if (ext) {
        w.WriteAttributeBoolDef(u"filterPrivacy", ext->GetFlag(BookExtFilterPrivacy), false);
        w.WriteAttributeBoolDef(u"hidePivotFieldList", ext->GetFlag(BookExtHidePivotList), false);
        // The first argument is the byte in the record data, 20 or 21; the flags above are read
        // through GetFlag instead.
        w.WriteAttributeBoolDef(u"promptedSolutions", ext->GetByteFlag(20, BookExtPromptedSolutions), false);
        w.WriteAttributeBoolDef(u"publishItems", ext->GetByteFlag(21, BookExtPublishItems), false);
    }
    w.WriteAttributeBoolDef(u"refreshAllConnections", g.RefreshAll, false);
    w.WriteAttributeBoolDef(u"saveExternalLinkValues", g.GetSaveExternalLinkValues(), true);
    // The model stores the opposite: hiding the borders gives false here, which differs from the
    // default and is written.
    w.WriteAttributeBoolDef(u"showBorderUnselectedTables", !g.GetHideBordersOfUnselectedTables(), true);
    // A record too short for the byte flags reads them as off: the defaults then stand.
    if (ext && ext->DataSize() >= 22)
        w.WriteAttributeBoolDef(u"showInkAnnotation", ext->GetByteFlag(20, BookExtShowInkAnnotation), true);
    // Only 1 and 2 have a word; any other value writes nothing, which leaves objects shown.
    if (g.HideObjects == 1) w.WriteAttribute(u"showObjects", u"placeholders");
    if (g.HideObjects == 2) w.WriteAttribute(u"showObjects", u"none");
    if (ext) w.WriteAttributeBoolDef(u"showPivotChartFilter", ext->GetByteFlag(21, BookExtShowPivotChartFilter), false);
    if (g.GetUpdateLinks() == 1) w.WriteAttribute(u"updateLinks", u"never");
    if (g.GetUpdateLinks() == 2) w.WriteAttribute(u"updateLinks", u"always");
    w.WriteEndElement();
}

// Writes one view for each window. Only the first may lack a window record; the later ones exist
// because the count came from the records.
void TXlsxRecordWriter::WriteBookViews() {
    TOpenXmlWriter& w = Writer();
    TWorkbookGlobals& g = Globals();
    w.WriteStartElementEx(u"bookViews", false);
    // One view per workbook window; the first shows the active and first tabs
    // as the globals keep them (a workbook without a window gets one).
    const std::int32_t count = std::max(1, g.Window1Count());
    for (std::int32_t i = 0; i < count; ++i) {
        const TWindow1Record* window = g.GetWindow1(i);
        // Reads 16 bits only if the record reaches that far, else gives 0: offset 6 needs at least
        // 8 bytes.
        const auto word = [&](std::size_t offset) -> std::int32_t {
            return window && window->DataSize() >= static_cast<std::int32_t>(offset) + 2 ? window->GetWord(offset) : 0;
        };
        // Without a record the bits 0x08, 0x10 and 0x20 are switched on, so both scroll bars and
        // the sheet tabs show: options 0 become 0x38.
        const std::int32_t options = window ? window->GetOptions() : g.GetWorkbookWindowOptions() | 0x38;
        // The window pointer is used without a test only for i above 0, where a record exists.
        const std::int32_t activeTab = i == 0 ? g.GetActiveSheet() : window->GetActiveSheet();
        const std::int32_t firstSheet = i == 0 ? g.GetFirstVisibleTab() : window->GetFirstVisibleTab();
        // The ratio sits in bytes 16 and 17, so a record below 18 bytes gets the default 600,
        // which is then not written.
        const std::int32_t tabRatio = window && window->DataSize() >= 18 ? word(16) : 600;
        w.WriteStartElementEx(u"workbookView", false);
        // Tested before the plain hidden bit, so with both bits set the view is very hidden.
        if (options & 0x04)
            w.WriteAttribute(u"visibility", u"veryHidden");
        else if (options & 0x01)
            w.WriteAttribute(u"visibility", u"hidden");
        w.WriteAttributeBoolDef(u"minimized", (options & 0x02) != 0, false);
        w.WriteAttributeBoolDef(u"showHorizontalScroll", (options & 0x08) != 0, true);
        w.WriteAttributeBoolDef(u"showVerticalScroll", (options & 0x10) != 0, true);
        w.WriteAttributeBoolDef(u"showSheetTabs", (options & 0x20) != 0, true);
        // The position is signed, the size is not.
        w.WriteAttributeInt(u"xWindow", static_cast<std::int16_t>(word(0)));
        // The cast keeps windows left of or above the screen: a stored 0xFFF0 is written as -16
        // and not as 65520.
        w.WriteAttributeInt(u"yWindow", static_cast<std::int16_t>(word(2)));
        w.WriteAttributeInt(u"windowWidth", word(4));
        w.WriteAttributeInt(u"windowHeight", word(6));
        if (tabRatio != 600) w.WriteAttributeInt(u"tabRatio", tabRatio);
        if (firstSheet > 0) w.WriteAttributeInt(u"firstSheet", firstSheet);
        if (activeTab > 0) w.WriteAttributeInt(u"activeTab", activeTab);
        // The bit means that grouping is off, hence the comparison with 0.
        w.WriteAttributeBoolDef(u"autoFilterDateGrouping", (options & 0x40) == 0, true);
        // The kept children match the windows by index, and the list may be shorter than the
        // number of windows. They are content, so they must come after the last attribute.
        if (static_cast<std::size_t>(i) < g.KeptWindowChildren.size() &&
            !g.KeptWindowChildren[static_cast<std::size_t>(i)].empty())
            w.WriteRaw(g.KeptWindowChildren[static_cast<std::size_t>(i)]);
        w.WriteEndElement();
    }
    w.WriteEndElement();
}

void TXlsxRecordWriter::WriteSheets() {
    TOpenXmlWriter& w = Writer();
    TWorkbookGlobals& g = Globals();
    TBoundSheetList& bound = g.BoundSheets();
    w.WriteStartElementEx(u"sheets", false);
    for (std::int32_t i = 0; i < SheetCount(); ++i) {
        // The sheet is passed over, but i still counts it, so the relationships of the sheets
        // after it keep their numbers.
        if (FWorkbook->Sheets().GetItem(i).GetSheetType() == TSheetType::Unsupported) continue;
        w.WriteStartElementEx(u"sheet", false);
        w.WriteAttributeEx(u"name", g.GetSheetName(i), false);
        // The id comes from the sheet directory and need not equal the position.
        w.WriteAttributeUInt(u"sheetId", bound.GetSheetId(i));
        const std::int32_t visible = g.GetSheetVisible(i);
        // A visible sheet writes no state at all, as visible is the default.
        if (visible == SheetVeryHidden) w.WriteAttribute(u"state", u"veryHidden");
        if (visible == SheetHidden) w.WriteAttribute(u"state", u"hidden");
        w.WriteRelationshipIdAttribute(u"id", SheetRelationship(i));
        w.WriteEndElement();
    }
    w.WriteEndElement();
}

// Turns each name's stored formula back into text. External books come out as "[n]" through the
// saving wrapper.
void TXlsxRecordWriter::WriteDefinedNames() {
    TOpenXmlWriter& w = Writer();
    TWorkbookGlobals& g = Globals();
    const TNameRecordList& names = g.Names();
    IFormulaWorkbook* formulaWorkbook = FormulaWorkbook();
    w.WriteStartElement(u"definedNames");
    for (std::int32_t i = 0; i < names.GetCount(); ++i) {
        const TNameRecord& name = *names.GetItem(i);
        const std::int32_t options = name.GetOptions();
        // Names without formula bytes are left out, among them those that were loaded with an
        // empty formula.
        if (name.IsFunction() || name.GetTokenSize() <= 0) continue;
        // Table references are written as such, not as the cells they cover now.
        std::unique_ptr<TParsedTokenList> tokens;
        if (const TParsedTokenList* tableTokens = name.GetTableTokens())
            tokens = tableTokens->Clone(false, nullptr);
        else
            tokens = TFormulaConvertBiff8ToInternal::ParseRelative(formulaWorkbook, &FWorkbook->FunctionCache(), false,
                                                                   name.GetTokenSize(), 0, name.GetFormulaBytes());
        const std::u16string text = TFormulaConvertInternalToText::AsString(*tokens, 0, 0, nullptr, formulaWorkbook,
                                                                            255, true, false, false, true, 0);
        // Decided before the element is started, so a name without text leaves nothing behind.
        if (text.empty()) continue;
        w.WriteStartElementEx(u"definedName", false);
        // Built-in names are stored in a form of their own and need turning back into the text
        // used in the file.
        w.WriteAttributeEx(u"name", name.IsBuiltIn() ? BuiltInNameToText(name.GetName()) : name.GetName(), false);
        w.WriteAttributeBoolDef(u"hidden", (options & 0x01) != 0, false);
        w.WriteAttributeBoolDef(u"function", (options & 0x02) != 0, false);
        w.WriteAttributeBoolDef(u"vbProcedure", (options & 0x04) != 0, false);
        w.WriteAttributeBoolDef(u"xlm", (options & 0x08) != 0, false);
        // The function group fills bits 6 to 11: options 0x0380 shifted by 6 give group 14. Group
        // 0 is not written.
        if ((options & 0xFC0) != 0) w.WriteAttributeInt(u"functionGroupId", (options >> 6) & 0x3F);
        w.WriteAttributeBoolDef(u"publishToServer", (options & 0x2000) != 0, false);
        w.WriteAttributeBoolDef(u"workbookParameter", (options & 0x4000) != 0, false);
        // A zero character means no shortcut, and the same value ends the test.
        if (const char16_t shortcut = name.GetShortcut()) w.WriteAttribute(u"shortcutKey", std::u16string(1, shortcut));
        // A negative scope is the whole workbook and gets no sheet id; sheets count from 0.
        if (name.GetScope() >= 0) w.WriteAttributeInt(u"localSheetId", name.GetScope());
        const TNameRecord::TTexts texts = name.GetTexts();
        w.WriteAttribute(u"customMenu", texts.Menu);
        w.WriteAttribute(u"description", texts.Description);
        w.WriteAttribute(u"help", texts.Help);
        w.WriteAttribute(u"statusBar", texts.Status);
        w.WriteAttribute(u"comment", name.GetComment());
        // The text is the element's content, so it must follow all attributes.
        w.WriteText(text);
        w.WriteEndElement();
    }
    w.WriteEndElement();
}

void TXlsxRecordWriter::WriteCalcPr() {
    TOpenXmlWriter& w = Writer();
    TWorkbookGlobals& g = Globals();
    const TCalcOptions& calc = g.CalcOptions();
    w.WriteStartElementEx(u"calcPr", false);
    // Mode 2 and above take the build number that belongs to the mode, mode 1 the number below,
    // and other modes write none, so the attribute appears once at most.
    if (g.RecalcIdMode >= 2) w.WriteAttributeUInt(u"calcId", RecalcBuildFor(g.RecalcIdMode));
    // Mode 1: the id the file had (the build after the record id and a reserved word).
    const TxBaseRecord* recalcId = g.GetKeptRecord(TGlobalsRecordId::RecalcId);
    // The number takes bytes 4 to 7, hence the 8 bytes asked for; a stored 0 counts as no number.
    if (g.RecalcIdMode == 1 && recalcId && recalcId->DataSize() >= 8 && recalcId->GetCardinal(4) != 0)
        w.WriteAttributeUInt(u"calcId", recalcId->GetCardinal(4));
    // Only 0 and -1 are written; any other mode is left to the default, automatic.
    if (calc.CalcMode == 0) w.WriteAttribute(u"calcMode", u"manual");
    if (calc.CalcMode == -1) w.WriteAttribute(u"calcMode", u"autoNoTable");
    if (FOptions.FullCalcOnLoad) w.WriteAttribute(u"fullCalcOnLoad", u"1");
    if (!calc.RefMode) w.WriteAttribute(u"refMode", u"R1C1");
    w.WriteAttributeBoolDef(u"iterate", calc.Iteration, false);
    if (calc.CalcCount != 100) w.WriteAttributeInt(u"iterateCount", calc.CalcCount);
    // The margin is smaller than the gap between neighbouring doubles near 0.001, so in effect
    // only the exact default is left out.
    if (std::abs(calc.MaxChange - 0.001) > 1e-19) w.WriteAttributeDouble(u"iterateDelta", calc.MaxChange);
    // The two settings are opposites: precision as displayed means that full precision is off.
    if (g.PrecisionAsDisplayed) w.WriteAttribute(u"fullPrecision", u"0");
    if (!calc.SaveRecalc) w.WriteAttribute(u"calcOnSave", u"0");
    const std::int32_t threads = g.GetMultithreadRecalc();
    // 0 switches concurrent calculation off, a positive number sets the thread count, and a
    // negative one writes nothing and leaves the choice to the program.
    if (threads == 0) w.WriteAttribute(u"concurrentCalc", u"0");
    if (threads > 0) w.WriteAttributeInt(u"concurrentManualCount", threads);
    w.WriteAttributeBoolDef(u"forceFullCalc", g.GetForceFullCalculation(), false);
    w.WriteEndElement();
}

// ---- shared strings ----

void TXlsxRecordWriter::WriteSharedStrings() {
    // The strings of streamed rows must be in the table before it is counted and sorted, or their
    // cells would have no entry to point to.
    AddStreamedStrings();
    TSST& sst = Globals().GetSST();
    // Without strings there is no part and no relationship to one.
    if (sst.Count() == 0) return;
    std::int64_t totalRefs = 0;
    // The order of this list is the order of the file, so an entry's place in it is the index that
    // cells use. The call also fills totalRefs.
    const std::vector<TSSTEntry*> order = sst.GetSortedEntries(false, totalRefs);
    // Checked for all strings before the part is created, so an error does not leave it half
    // written. Texts that came from a file are let through at any length.
    for (const TSSTEntry* entry : order)
        if (entry->Value.Text.size() > MaxSharedStringLength && !entry->FromFile)
            Raise(TEngineError::StringTooLong, {entry->Value.Text, MaxSharedStringLength});
    TOpenXmlWriter& w = Writer();
    w.CreatePart(GetDefaultPartNames().SharedStrings.ToString(), content_types::SharedStrings);
    w.AddRelationshipToCurrentPart(WorkbookPartName(), FNamespaces->SharedStringsRel, SharedStringsRelationship());
    w.WriteStartPartRoot(u"sst", false);
    // Two different counts: three cells that hold "a", "a" and "b" give count 3 and uniqueCount 2.
    w.WriteAttributeUInt(u"count", static_cast<std::uint32_t>(totalRefs));
    w.WriteAttributeUInt(u"uniqueCount", static_cast<std::uint32_t>(order.size()));
    for (const TSSTEntry* entry : order) {
        w.WriteStartElementEx(u"si", false);
        WriteExcelString(entry->Value);
        w.WriteEndElement();
    }
    const std::u16string& kept = Globals().KeptSharedStringsXml;
    // Kept XML that links to other parts is dropped, because this method gives the strings part no
    // relationships and its ids would lead nowhere.
    if (!kept.empty() && !LinksRelatedParts(kept)) w.WriteRaw(kept);
    w.WriteEndPartRoot();
}

void TXlsxRecordWriter::WriteExcelString(const TExcelString& value) {
    TOpenXmlWriter& w = Writer();
    // A value marked as rich but without runs is written as plain text.
    if (!value.HasRichText() || value.RunCount() == 0) {
        w.WriteStartElementEx(u"t", false);
        w.WriteText(value.Text);
        w.WriteEndElement();
        return;
    }
    const TFontRecordList& fonts = Globals().GetFonts();
    std::vector<TRTFRun> runs;
    runs.reserve(static_cast<std::size_t>(value.RunCount()));
    const TBytes& bytes = value.RichTextRuns();
    // A run is 4 bytes: the first character, then the font index, 16 bits each. The test stops
    // before an incomplete run: 10 bytes give two runs and the last 2 are ignored.
    for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        const std::int32_t first = BytesToUInt16(bytes, at);
        const std::int32_t font = BytesToUInt16(bytes, at + 2);
        runs.push_back(TRTFRun::Create(first, fonts.GetFont(font)));
    }
    WriteXlsxStringItem(w, value.Text, runs);
}

// ---- connections ----

std::int32_t TXlsxRecordWriter::ConnectionsRelationship() const {
    // Shifts with the number of pivot caches: with 2 of them it is one more than
    // PivotCacheRelationship(2), so the list must be complete before this is asked.
    return PivotCacheRelationship(static_cast<std::int32_t>(FPivotCacheParts.size())) + 1;
}

std::int32_t TXlsxRecordWriter::SupBookCount() const {
    return FWorkbook->Globals().References().SupBooks().GetCount();
}

std::int32_t TXlsxRecordWriter::CustomXmlCount() const {
    const auto& kept = FWorkbook->Globals().KeptPackageParts;
    // Also the offset at which Save starts numbering the custom data parts, so it must not change
    // during a save.
    return kept ? static_cast<std::int32_t>(kept->CustomXml.size()) : 0;
}

std::int32_t TXlsxRecordWriter::CustomDataCount() const {
    const auto& kept = FWorkbook->Globals().KeptPackageParts;
    return kept ? static_cast<std::int32_t>(kept->CustomData.size()) : 0;
}

void TXlsxRecordWriter::WriteConnectionsPart() {
    // The kept text is fitted to the strict or the ordinary format first; if that leaves nothing,
    // no part is written.
    const std::u16string text = ConnectionsTextFor(Globals().KeptConnections, FNamespaces->IsStrict);
    if (text.empty()) return;
    TOpenXmlWriter& w = Writer();
    w.CreatePart(u"/xl/connections.xml",
                 u"application/vnd.openxmlformats-officedocument.spreadsheetml.connections+xml");
    w.AddRelationshipToCurrentPart(WorkbookPartName(), FNamespaces->ConnectionsRel, ConnectionsRelationship());
    // Only the XML declaration is written here, because the kept text was read with its root
    // element included.
    w.WriteStartDocument(true);
    w.WriteRaw(text);
}

// ---- document properties ----

TDocPropsSaveInfo TXlsxRecordWriter::DocPropsInfo() {
    // Collected anew for each of the three property parts, so all three describe the same sheets
    // and time.
    TDocPropsSaveInfo info;
    info.Namespaces = FNamespaces;
    // Follows the same option that SaveXlsxWorkbook hands to the package writer, so the ids of
    // these parts look like the others.
    info.RelationshipIdPrefix = FOptions.RelationshipIdPrefix ? u"rId" : u"flId";
    info.Now = FOptions.Now;
    TWorkbookGlobals& g = Globals();
    for (std::int32_t i = 0; i < g.GetSheetCount(); ++i)
        info.Sheets.push_back(TDocPropsSheet{g.GetSheetName(i), g.GetSheetVisible(i) == SheetVisible});
    return info;
}

void TXlsxRecordWriter::WriteCoreProperties() {
    // The part is written even when the caller gave no properties, from an empty set.
    const TFileProps empty;
    // The namespace is needed: inside the class the plain name finds this method and hides the
    // free function.
    engine::WriteCoreProperties(Writer().PackageForWholeParts(), FDocumentProperties ? *FDocumentProperties : empty,
                                DocPropsInfo());
}

void TXlsxRecordWriter::WriteExtendedProperties() {
    const TFileProps empty;
    engine::WriteExtendedProperties(Writer().PackageForWholeParts(), FDocumentProperties ? *FDocumentProperties : empty,
                                    DocPropsInfo());
}

void TXlsxRecordWriter::WriteCustomProperties() {
    // Unlike the two parts above, this one is left out when no properties were given.
    if (!FDocumentProperties) return;
    engine::WriteCustomProperties(Writer().PackageForWholeParts(), *FDocumentProperties, DocPropsInfo());
}

// ---- what the sheet writer uses ----

void TXlsxRecordWriter::BuildDateXfFlags() {
    // Cleared before the test below, so an ordinary save does not keep flags from an earlier
    // strict one.
    FDateXfFlags.clear();
    // Flags are built only for the strict format; otherwise the list stays empty and DateXfFlag
    // answers false.
    if (!FNamespaces->IsStrict) return;
    TWorkbookGlobals& globals = Globals();
    const TXFRecordList& xfs = globals.GetCellXF();
    // One flag for each cell format, in the same order, so a cell's format index is also the index
    // here.
    FDateXfFlags.resize(static_cast<std::size_t>(xfs.Count()));
    for (std::int32_t i = 0; i < xfs.Count(); ++i)
        FDateXfFlags[static_cast<std::size_t>(i)] =
            TDvrNumberFormat::FormatHasDateOrTime(globals.GetFormats().GetFormatString(xfs[i]->FormatIndex()));
}

bool TXlsxRecordWriter::DateXfFlag(std::int32_t xf) const {
    // Format 0 never counts as a date, whatever its number format, and an index past the list
    // answers false instead of reading outside it.
    return xf > 0 && static_cast<std::size_t>(xf) < FDateXfFlags.size() && FDateXfFlags[static_cast<std::size_t>(xf)];
}

std::uint32_t TXlsxRecordWriter::SharedStringIndex(const TSSTEntry& entry) {
    // Meant for the time after WriteSharedStrings, when the order of the strings is settled.
    return static_cast<std::uint32_t>(entry.SSTIndex);
}

std::int32_t TXlsxRecordWriter::CellXfIndexForSave(std::int32_t xf) const {
    // An index that no cell format has falls back to format 0: with 20 formats 19 stays, while 20
    // and -1 become 0.
    return xf >= 0 && xf < FWorkbook->Globals().GetCellXF().Count() ? xf : 0;
}

} // namespace sorvelin::engine
