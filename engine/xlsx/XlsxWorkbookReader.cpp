/*
 * Reads the workbook part in two stages: the XML is first gathered into a TXlsxWorkbookInfo, then,
 * if the caller passed globals, that info is turned into the settings and binary-style records the
 * globals keep. The element readers only fill the info, so limits that depend on the whole part,
 * such as a window's active tab against the sheet count, are applied in the second stage.
 * Attributes are read before a reader moves on to children or text. Child callbacks return true
 * once they have consumed an element and false to leave it to the loop.
 */
#include "engine/xlsx/XlsxWorkbookReader.h"

#include <algorithm>

#include "engine/foundation/BOFRecord.h"
#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/TableBound.h"
#include "engine/model/BoundSheetRecord.h"
#include "engine/model/SettingsRecords.h"
#include "engine/model/SheetFeatures.h"
#include "engine/model/WorkbookGlobals.h"
#include "engine/xlsx/KeptXml.h"
#include "engine/xlsx/OpenXmlAttributes.h"
#include "engine/xlsx/PackageReader.h"

namespace sorvelin::engine {

namespace {

// Sheet entries a workbook part may name beyond its package's parts (each read as an empty sheet).
constexpr std::uint64_t SheetsWithoutParts = 4096;

// The pivot, slicer and timeline caches the extLst names are read from their parts; every other
// extension is kept as its text.
void ReadWorkbookExtLst(TOpenXmlReader& reader, TXlsxWorkbookInfo& info) {
    // Sorts extensions three ways: pivot cache lists go to info.PivotCaches, slicer and timeline
    // references become lists of relationship ids, and the rest is stored as outer XML in
    // info.Extensions.
    ForEachKnownChild(reader, [&] {
        std::vector<std::u16string>* ids = nullptr;
        if (reader.GetLocalName() == u"ext") {
            const std::u16string uri = reader.GetAttribute(u"uri");
            const bool timelines = uri == XlsxTimelinePivotCachesUri;
            if (uri == XlsxPivotCaches2010Uri || uri == XlsxPivotCaches2013Uri || timelines) {
                // The list kind records which extension the caches came from. The timeline
                // extension is filed as Main, and its list element has another name than that of
                // the two pivot extensions.
                const auto list = uri == XlsxPivotCaches2010Uri   ? TXlsxPivotCacheListKind::Ext2010
                                  : uri == XlsxPivotCaches2013Uri ? TXlsxPivotCacheListKind::Ext2013
                                                                  : TXlsxPivotCacheListKind::Main;
                ForEachKnownChild(reader, [&] {
                    const std::u16string local = reader.GetLocalName();
                    if (local != (timelines ? u"timelineCachePivotCaches" : u"pivotCaches")) return false;
                    ReadXlsxPivotCacheList(reader, info.PivotCaches, list, timelines);
                    return true;
                });
                return true;
            }
            if (uri == XlsxSlicerCaches2010Uri)
                ids = &info.SlicerCacheIds2010;
            else if (uri == XlsxSlicerCaches2013Uri)
                ids = &info.SlicerCacheIds2013;
            else if (uri == XlsxTimelineCacheRefsUri)
                ids = &info.TimelineCacheIds;
        }
        // Still null for an ext with another uri and for a child that is not an ext at all, so
        // both are kept whole.
        if (!ids) {
            AddToFutureStorage(info.Extensions, CreateFutureStorageRecord(reader.ReadOuterXml()));
            return true;
        }
        // ext, its list, each item's relationship id.
        ForEachKnownChild(reader, [&] {
            // Two nested loops, because the ids sit on the items inside the list element. An item
            // without an id adds nothing, and returning false leaves the item itself to the loop.
            ForEachKnownChild(reader, [&] {
                const std::u16string id = reader.GetRelAttribute(u"id");
                if (!id.empty()) ids->push_back(id);
                return false;
            });
            return true;
        });
        return true;
    });
}

void ReadWorkbookView(TOpenXmlReader& reader, TXlsxWorkbookInfo& info) {
    TXlsxWorkbookView view;
    // Only negative tab numbers are corrected here; the upper limit needs the sheet count and is
    // applied in Window1FromView.
    view.ActiveTab = std::max(0, AttributeIntOr(reader, u"activeTab", 0));
    view.FirstSheet = std::max(0, AttributeIntOr(reader, u"firstSheet", 0));
    view.XWindow = AttributeIntOr(reader, u"xWindow", 0);
    view.YWindow = AttributeIntOr(reader, u"yWindow", 0);
    view.WindowWidth = AttributeIntOr(reader, u"windowWidth", 0);
    view.WindowHeight = AttributeIntOr(reader, u"windowHeight", 0);
    view.TabRatio = AttributeIntOr(reader, u"tabRatio", 600);
    // The bits are laid out as the window record stores them. A view with none of these attributes
    // gets 0x08 + 0x10 + 0x20 = 0x38, since the scroll bars and the tabs default to shown.
    std::int32_t options = 0;
    if (reader.GetAttributeBool(u"minimized", false)) options |= 0x02;
    if (reader.GetAttributeBool(u"showHorizontalScroll", true)) options |= 0x08;
    if (reader.GetAttributeBool(u"showVerticalScroll", true)) options |= 0x10;
    if (reader.GetAttributeBool(u"showSheetTabs", true)) options |= 0x20;
    // Stored inverted: the bit is set when date grouping is switched off, so an absent attribute
    // leaves it clear.
    if (!reader.GetAttributeBool(u"autoFilterDateGrouping", true)) options |= 0x40;
    const std::u16string visibility = reader.GetAttribute(u"visibility");
    if (visibility == u"hidden") options |= 0x01;
    if (visibility == u"veryHidden") options |= 0x04;
    view.Options = options;
    // Children of the view are kept as XML. This has to follow the attribute reads, as the loop
    // moves the reader off the start tag.
    ForEachKnownChild(reader, [&] {
        AddToFutureStorage(view.Kept, CreateFutureStorageRecord(reader.ReadOuterXml()));
        return true;
    });
    info.Views.push_back(std::move(view));
}

void ReadDefinedName(TOpenXmlReader& reader, TXlsxWorkbookInfo& info) {
    TXlsxDefinedName name;
    name.Name = reader.GetAttribute(u"name");
    std::int32_t options = 0;
    if (reader.GetAttributeBool(u"hidden", false)) options |= 0x0001;
    if (reader.GetAttributeBool(u"function", false)) options |= 0x0002;
    if (reader.GetAttributeBool(u"vbProcedure", false)) options |= 0x0004;
    if (reader.GetAttributeBool(u"xlm", false)) options |= 0x0008;
    // The function group takes six bits, 6 to 11: group 14 becomes 14 << 6 = 0x380. The mask keeps
    // a larger number from spilling into the flags above, so 70 is stored as 6.
    options |= (AttributeIntOr(reader, u"functionGroupId", 0) & 0x3F) << 6;
    if (reader.GetAttributeBool(u"publishToServer", false)) options |= 0x2000;
    if (reader.GetAttributeBool(u"workbookParameter", false)) options |= 0x4000;
    // Built-in names are recognised by their prefix, which stays part of the stored name; both
    // BuiltIn and bit 0x0020 record the finding.
    if (name.Name.rfind(u"_xlnm.", 0) == 0) {
        name.BuiltIn = true;
        options |= 0x0020;
    }
    name.Options = options;
    name.ShortcutKey = reader.GetAttribute(u"shortcutKey");
    // -1 marks a name without a sheet of its own, because 0 is already the first sheet.
    name.LocalSheetId = AttributeIntOr(reader, u"localSheetId", -1);
    name.CustomMenu = reader.GetAttribute(u"customMenu");
    name.Description = reader.GetAttribute(u"description");
    name.Help = reader.GetAttribute(u"help");
    name.StatusBar = reader.GetAttribute(u"statusBar");
    name.Comment = reader.GetAttribute(u"comment");
    // Read last, since taking the element's text moves the reader past the attributes. One leading
    // equals sign is dropped, so "=Sheet1!$A$1" is stored as "Sheet1!$A$1".
    std::u16string text = reader.ReadElementText();
    if (!text.empty() && text[0] == u'=') text.erase(0, 1);
    name.Formula = std::move(text);
    info.Names.push_back(std::move(name));
}

void ReadCalcPr(TOpenXmlReader& reader, TXlsxCalcSettings& c) {
    c.CalcId = reader.GetAttributeInt64(u"calcId", 0);
    // Only the two modes that differ from plain automatic are assigned; for other text, or none,
    // Mode keeps the value it came in with.
    const std::u16string mode = reader.GetAttribute(u"calcMode");
    if (mode == u"autoNoTable")
        c.Mode = 2;
    else if (mode == u"manual")
        c.Mode = 0;
    c.FullCalcOnLoad = reader.GetAttributeBool(u"fullCalcOnLoad", false);
    c.R1C1 = reader.GetAttribute(u"refMode") == u"R1C1";
    c.Iterate = reader.GetAttributeBool(u"iterate", false);
    c.IterateCount = AttributeIntOr(reader, u"iterateCount", 100);
    c.IterateDelta = reader.GetAttributeDouble(u"iterateDelta", 0.001);
    // The file states full precision while the model states its opposite, so an absent attribute
    // gives false.
    c.PrecisionAsDisplayed = !reader.GetAttributeBool(u"fullPrecision", true);
    c.CalcOnSave = reader.GetAttributeBool(u"calcOnSave", true);
    // One number carries two attributes: 0 when concurrent calculation is off, -1 when it is on
    // without a manual count, otherwise the count given.
    c.Threads =
        reader.GetAttributeBool(u"concurrentCalc", true) ? AttributeIntOr(reader, u"concurrentManualCount", -1) : 0;
    c.ForceFullCalc = reader.GetAttributeBool(u"forceFullCalc", false);
}

void ReadWorkbookElement(TOpenXmlReader& reader, TXlsxWorkbookInfo& info) {
    ForEachKnownChild(reader, [&] {
        // Elements from other namespaces are left to the loop, even when their local name matches
        // one handled below.
        if (!reader.InDefaultNamespace()) return false;
        const std::u16string& local = reader.GetLocalName();
        if (local == u"fileVersion") {
            info.FileVersionCodeName = reader.GetAttribute(u"codeName");
            info.LastEdited = AttributeIntOr(reader, u"lastEdited", 4);
            info.RupBuild = AttributeIntOr(reader, u"rupBuild", -1);
            reader.NextTagInside();
        } else if (local == u"fileSharing") {
            info.HasFileSharing = true;
            info.ReadOnlyRecommended = reader.GetAttributeBool(u"readOnlyRecommended", false);
            info.SharingUserName = reader.GetAttribute(u"userName");
            // The password verifier is a 16-bit hash written in hex; the mask drops higher bits so
            // that it fits the two bytes it gets in the record.
            info.ReservationPassword =
                static_cast<std::int32_t>(reader.GetAttributeHex(u"reservationPassword", 0) & 0xFFFF);
            reader.NextTagInside();
        } else if (local == u"workbookPr") {
            info.AutoCompressPictures = reader.GetAttributeBool(u"autoCompressPictures", true);
            info.BackupFile = reader.GetAttributeBool(u"backupFile", false);
            info.CheckCompatibility = reader.GetAttributeBool(u"checkCompatibility", false);
            info.CodeName = reader.GetAttribute(u"codeName");
            info.DefaultThemeVersion = AttributeIntOr(reader, u"defaultThemeVersion", 0);
            info.FilterPrivacy = reader.GetAttributeBool(u"filterPrivacy", false);
            info.HidePivotFieldList = reader.GetAttributeBool(u"hidePivotFieldList", false);
            info.PromptedSolutions = reader.GetAttributeBool(u"promptedSolutions", false);
            info.PublishItems = reader.GetAttributeBool(u"publishItems", false);
            info.RefreshAllConnections = reader.GetAttributeBool(u"refreshAllConnections", false);
            info.SaveExternalLinkValues = reader.GetAttributeBool(u"saveExternalLinkValues", true);
            info.HideBordersOfUnselectedTables = !reader.GetAttributeBool(u"showBorderUnselectedTables", true);
            info.ShowInkAnnotation = reader.GetAttributeBool(u"showInkAnnotation", true);
            info.ShowPivotChartFilter = reader.GetAttributeBool(u"showPivotChartFilter", false);
            const std::u16string objects = reader.GetAttribute(u"showObjects");
            // Unknown or missing text falls to 0 here and for updateLinks below, so an unfamiliar
            // value reads like the default.
            info.ShowObjects = objects == u"placeholders" ? 1 : objects == u"none" ? 2 : 0;
            const std::u16string links = reader.GetAttribute(u"updateLinks");
            info.UpdateLinks = links == u"never" ? 1 : links == u"always" ? 2 : 0;
            info.Date1904 = reader.GetAttributeBool(u"date1904", false);
            reader.NextTagInside();
        } else if (local == u"workbookProtection") {
            info.HasProtection = true;
            info.LockStructure = reader.GetAttributeBool(u"lockStructure", false);
            info.LockWindows = reader.GetAttributeBool(u"lockWindows", false);
            info.LockRevision = reader.GetAttributeBool(u"lockRevision", false);
            info.LegacyPassword = static_cast<std::int32_t>(reader.GetAttributeHex(u"workbookPassword", 0) & 0xFFFF);
            // The two password forms exclude each other: a nonzero legacy verifier wins and the
            // hash attributes are not read. The algorithm, salt and spin count are read only along
            // with a hash value.
            if (info.LegacyPassword == 0) {
                info.HashValue = reader.GetAttribute(u"workbookHashValue");
                if (!info.HashValue.empty()) {
                    info.AlgorithmName = reader.GetAttribute(u"workbookAlgorithmName");
                    info.SaltValue = reader.GetAttribute(u"workbookSaltValue");
                    info.SpinCount = AttributeIntOr(reader, u"workbookSpinCount", 0);
                }
            }
            reader.NextTagInside();
        } else if (local == u"bookViews") {
            ForEachKnownChild(reader, [&] {
                if (reader.GetLocalName() != u"workbookView") return false;
                ReadWorkbookView(reader, info);
                return true;
            });
        } else if (local == u"sheets") {
            // Every sheet is a part of the package, as every sheet of an xls is a stream of its own: a
            // workbook part names at most as many sheets as its package holds parts, and a few more kept
            // as empty sheets. The rest is left out, traced; a million entries of a few bytes each would
            // otherwise each become a sheet.
            TPackageReader* package = reader.Package();
            // For example, a package of 20 entries allows 4096 + 20 = 4116 sheets; without a
            // package the limit is 4096.
            TTableBound sheets(SheetsWithoutParts +
                               (package ? static_cast<std::uint64_t>(package->Zip().Entries().Count()) : 0));
            ForEachKnownChild(reader, [&] {
                if (reader.GetLocalName() != u"sheet") return false;
                // Take is reached only for sheet elements, so other children do not use up the
                // limit. A refused sheet sets SheetsLeftOut, which lets the caller see that the
                // list is incomplete.
                if (!sheets.Take(u"sheet", u"sheet")) {
                    info.SheetsLeftOut = true;
                    return false;
                }
                TXlsxSheetEntry sheet;
                const std::u16string state = reader.GetAttribute(u"state");
                sheet.Visibility = state == u"hidden" ? 1 : state == u"veryHidden" ? 2 : 0;
                sheet.Name = reader.GetAttribute(u"name");
                sheet.RelationshipId = reader.GetRelAttribute(u"id");
                // The sheet element does not say what kind of sheet it names; that comes from the
                // type of the relationship its id points to.
                const std::u16string type = reader.FindWorkbookRelationshipType(sheet.RelationshipId);
                sheet.International = type == IntlMacrosheetRel;
                // An international macro sheet counts as a macro sheet too, so code that only asks
                // for MacroSheet covers both.
                sheet.MacroSheet = sheet.International || type == MacrosheetRel;
                // The chart sheet type differs between the two sets of Open XML namespaces, so it
                // is compared with both.
                sheet.ChartSheet = type == GetOpenXmlNamespaces(false).ChartsheetRel ||
                                   type == GetOpenXmlNamespaces(true).ChartsheetRel;
                std::int64_t id = 0;
                const std::u16string* text = reader.FindAttribute(u"sheetId");
                // Parsed as 64 bits so that an oversized id still reads as a number; it is brought
                // into 32 bits when the bound sheet is added. A missing or unreadable id becomes
                // 0.
                sheet.SheetId = text && TryStrToInt64Inv(*text, id) ? id : 0;
                info.Sheets.push_back(std::move(sheet));
                reader.NextTagInside();
                return true;
            });
        } else if (local == u"externalReferences") {
            ForEachKnownChild(reader, [&] {
                if (reader.GetLocalName() != u"externalReference") return false;
                // Added even when the id is empty, so that positions in the list keep matching the
                // order of the references, by which formulas number external books.
                info.ExternalLinkIds.push_back(reader.GetRelAttribute(u"id"));
                reader.NextTagInside();
                return true;
            });
        } else if (local == u"definedNames") {
            // As many names as formulas can name; the rest is left out, traced.
            TTableBound names(MaxDefinedNames);
            ForEachKnownChild(reader, [&] {
                // The name test comes first, so only definedName elements count towards the limit.
                if (reader.GetLocalName() != u"definedName" || !names.Take(u"name", u"definedName")) return false;
                ReadDefinedName(reader, info);
                return true;
            });
        } else if (local == u"calcPr") {
            // Remembered separately from the values: without a calcPr element the second stage
            // leaves the calculation options of the globals as they are.
            info.HasCalcPr = true;
            ReadCalcPr(reader, info.Calc);
            reader.NextTagInside();
        } else if (local == u"pivotCaches") {
            ReadXlsxPivotCacheList(reader, info.PivotCaches);
        } else if (local == u"extLst") {
            ReadWorkbookExtLst(reader, info);
        } else {
            return false;
        }
        return true;
    });
}

// Limits a value to a range and returns its 16 bits. Negative values survive as two's complement
// when the range allows them: -5 within the INT16 limits becomes 0xFFFB. The low limit must not
// exceed the high one.
std::uint16_t ClampWord(std::int64_t value, std::int64_t low, std::int64_t high) {
    return static_cast<std::uint16_t>(std::clamp(value, low, high));
}

// A workbook window as the globals keep it.
std::unique_ptr<TWindow1Record> Window1FromView(const TXlsxWorkbookView& view, std::int32_t sheetCount) {
    // Starts from the default record and overwrites the fields the view holds. SetWord takes byte
    // offsets: the position at 0 and 2 is signed, as a window may lie left of or above the screen,
    // while the size at 4 and 6 is unsigned.
    auto record = TWindow1Record::CreateDefault();
    record->SetWord(0, ClampWord(view.XWindow, INT16_MIN, INT16_MAX));
    record->SetWord(2, ClampWord(view.YWindow, INT16_MIN, INT16_MAX));
    record->SetWord(4, ClampWord(view.WindowWidth, 0, UINT16_MAX));
    record->SetWord(6, ClampWord(view.WindowHeight, 0, UINT16_MAX));
    // 0x7F covers exactly the seven option bits that ReadWorkbookView can set.
    record->SetOptions(static_cast<std::uint16_t>(view.Options & 0x7F));
    // The last valid tab index, held at 0 for a workbook without sheets so that the clamps below
    // get a valid range. With 3 sheets, an active tab of 9 becomes 2.
    const std::int32_t last = std::max(sheetCount - 1, 0);
    record->SetActiveSheet(std::clamp(view.ActiveTab, 0, last));
    record->SetFirstVisibleTab(std::clamp(view.FirstSheet, 0, last));
    record->SetWord(16, ClampWord(view.TabRatio, 0, 1000));
    return record;
}

// A two-byte record (flag or password verifier) placed by the globals.
void LoadWordRecord(TWorkbookGlobals& globals, std::uint16_t id, std::uint16_t value) {
    // The low byte goes first, as in the binary records: 0x1234 is stored as 34 12.
    auto record = std::make_unique<TxBaseRecord>(
        id, TBytes{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)});
    globals.LoadRecord(record);
}

void ApplyCalcSettings(const TXlsxCalcSettings& calc, TCalcOptions& options) {
    // The binary form stores "automatic except tables" as -1.
    options.CalcMode = calc.Mode == 2 ? -1 : calc.Mode == 0 ? 0 : 1;
    // The count is limited to what an unsigned 16-bit field can hold: 100000 becomes 65535 and a
    // negative count 0.
    options.CalcCount = std::clamp(calc.IterateCount, 0, 0xFFFF);
    // Inverted: RefMode is true for A1 references and false for R1C1.
    options.RefMode = !calc.R1C1;
    options.Iteration = calc.Iterate;
    options.MaxChange = calc.IterateDelta;
    options.SaveRecalc = calc.CalcOnSave;
}

// File sharing, a hashed workbook password and the calculation id, for the
// writer to put back.
void LoadKeptWorkbookRecords(const TXlsxWorkbookInfo& info, TWorkbookGlobals& globals) {
    // Covers what the flag records loaded in ReadXlsxWorkbook do not. Each block depends on its
    // element having been present, so a file without it adds no record.
    if (info.HasFileSharing) {
        // Read-only flag, password hash, then the user name as a wide string.
        const std::u16string user = info.SharingUserName.substr(0, 0x7FFF);
        // Seven fixed bytes, then two for each UTF-16 unit of the name: a user name of 3 units
        // makes 7 + 6 = 13 bytes. The cut to 0x7FFF units above keeps the length within its two
        // bytes.
        TBytes body = {static_cast<std::uint8_t>(info.ReadOnlyRecommended ? 1 : 0),
                       0,
                       static_cast<std::uint8_t>(info.ReservationPassword),
                       static_cast<std::uint8_t>(info.ReservationPassword >> 8),
                       static_cast<std::uint8_t>(user.size()),
                       static_cast<std::uint8_t>(user.size() >> 8),
                       1};
        for (char16_t c : user) {
            AppendUInt16(body, c);
        }
        auto record = std::make_unique<TxBaseRecord>(TGlobalsRecordId::FileSharing, std::move(body));
        globals.LoadRecord(record);
        // The write-protection record has no body; its presence is the information, so it is added
        // only when there is a reservation password.
        if (info.ReservationPassword != 0) {
            auto writeProt = std::make_unique<TxBaseRecord>(TGlobalsRecordId::WriteProt, TBytes());
            globals.LoadRecord(writeProt);
        }
    }
    // The same conditions under which ReadWorkbookElement fills the hash fields. It is set on the
    // protection object directly, while a legacy verifier is loaded as a record by
    // ReadXlsxWorkbook, so only one of the two is applied.
    if (info.HasProtection && info.LegacyPassword == 0 && !info.HashValue.empty())
        globals.WorkbookProtection().Password =
            std::make_unique<TPasswordRecord>(info.AlgorithmName, info.SpinCount, info.SaltValue, info.HashValue);
    if (info.HasCalcPr && info.Calc.CalcId > 0) {
        // Capped rather than truncated, so an id beyond 32 bits becomes the largest value instead
        // of an unrelated small one.
        const auto build = static_cast<std::uint32_t>(std::min<std::int64_t>(info.Calc.CalcId, UINT32_MAX));
        // The body repeats the record id, follows it with two zero bytes and ends with the
        // calculation id, low byte first: 191029 is 0x0002EA35 and is written as 35 EA 02 00.
        TBytes body = {static_cast<std::uint8_t>(TGlobalsRecordId::RecalcId),
                       static_cast<std::uint8_t>(TGlobalsRecordId::RecalcId >> 8),
                       0,
                       0,
                       static_cast<std::uint8_t>(build),
                       static_cast<std::uint8_t>(build >> 8),
                       static_cast<std::uint8_t>(build >> 16),
                       static_cast<std::uint8_t>(build >> 24)};
        auto record = std::make_unique<TxBaseRecord>(TGlobalsRecordId::RecalcId, std::move(body));
        globals.LoadRecord(record);
    }
}

} // namespace

// Fills info from the workbook part and then, unless globals is null, carries it over to the
// globals. The lists in info are appended to and not cleared, so the caller should pass a fresh
// one for each workbook.
void ReadXlsxWorkbook(TOpenXmlReader& reader, TXlsxWorkbookInfo& info, TWorkbookGlobals* globals) {
    // The flags for macros and templates come from opening the part, not from an element inside
    // it, so they are set even if the XML holds little else.
    reader.OpenWorkbookPart(info.MacroEnabled, info.IsTemplate);
    reader.ForEachRootElement([&] {
        if (reader.GetLocalName() == u"workbook" && reader.InDefaultNamespace())
            ReadWorkbookElement(reader, info);
        else
            reader.SkipTag();
    });
    reader.ClosePart();
    // A caller that only wants the parsed info passes null and stops here, with the part already
    // closed.
    if (!globals) return;
    // The version that saved the file last chooses, among other things, the template of new sheets.
    globals->SetBOF(TRecordPtr(CreateBOFRecord(info.LastEdited, info.RupBuild).release()));
    globals->SetIsTemplate(info.IsTemplate);
    globals->SetCodeName(info.CodeName);
    globals->SetSaveExternalLinkValues(info.SaveExternalLinkValues);
    globals->SetUpdateLinks(info.UpdateLinks);
    // Cleared because the loop below appends; a second load into the same globals would otherwise
    // keep the older entries in front.
    globals->KeptWindowChildren.clear();
    for (const TXlsxWorkbookView& view : info.Views) {
        std::u16string children;
        if (view.Kept)
            for (std::size_t i = 0; i < view.Kept->Count(); ++i)
                children += view.Kept->Item(i).Xml;
        // Pushed for a view without children as well, so that entry i belongs to window i: the
        // windows are added further down in the same order of views.
        globals->KeptWindowChildren.push_back(std::move(children));
    }
    globals->KeptWorkbookExtensions.clear();
    // Extensions that refer to other parts are not kept as text, because a relationship id means
    // something only beside the relationships it was read with.
    if (info.Extensions)
        for (std::size_t i = 0; i < info.Extensions->Count(); ++i)
            if (!LinksRelatedParts(info.Extensions->Item(i).Xml))
                globals->KeptWorkbookExtensions += info.Extensions->Item(i).Xml;
    globals->SetHasMacros(info.MacroEnabled);
    globals->SetDates1904(info.Date1904);
    globals->Backup = info.BackupFile;
    globals->HideObjects = info.ShowObjects;
    globals->RefreshAll = info.RefreshAllConnections;
    // What the file says where it differs from a new workbook; the flag records stay absent otherwise.
    // An absent flag record reads as off: a record says "off" where the file does.
    auto loadFlag = [&](std::uint16_t id, bool flag) {
        std::unique_ptr<TFlagSettingsRecord> record = TFlagSettingsRecord::CreateDefault(id);
        record->SetFlag(flag);
        std::unique_ptr<TxBaseRecord> loaded(record.release());
        globals->LoadRecord(loaded);
    };
    if (!info.AutoCompressPictures) loadFlag(TGlobalsRecordId::CompressPictures, false);
    // COMPAT12's flag turns the check off.
    if (info.CheckCompatibility) loadFlag(TGlobalsRecordId::Compat12, false);
    globals->SetHideBordersOfUnselectedTables(info.HideBordersOfUnselectedTables);
    globals->FileVersionCodeName = info.FileVersionCodeName;
    globals->XlsxThemeVersion = info.DefaultThemeVersion;
    {
        // Unlike the flag records above, this record is loaded whatever the file says, so that
        // each of its flags reflects the file or the attribute's default. The flags set with
        // SetByteFlag are addressed by byte offset, 20 or 21.
        std::unique_ptr<TBookExtRecord> ext = TBookExtRecord::CreateDefault();
        ext->SetFlag(BookExtHidePivotList, info.HidePivotFieldList);
        ext->SetFlag(BookExtFilterPrivacy, info.FilterPrivacy);
        ext->SetByteFlag(20, BookExtPromptedSolutions, info.PromptedSolutions);
        ext->SetByteFlag(20, BookExtShowInkAnnotation, info.ShowInkAnnotation);
        ext->SetByteFlag(21, BookExtPublishItems, info.PublishItems);
        ext->SetByteFlag(21, BookExtShowPivotChartFilter, info.ShowPivotChartFilter);
        std::unique_ptr<TxBaseRecord> record(ext.release());
        globals->LoadRecord(record);
    }
    // Sheets are added in file order, which tab indexes and the localSheetId of names count by.
    // Left-out sheets are not in this list.
    for (const TXlsxSheetEntry& sheet : info.Sheets) {
        auto record = std::make_unique<TBoundSheetRecord>(sheet.Name, sheet.Visibility);
        if (sheet.MacroSheet) record->SetSheetKind(1);
        // Limits the 64-bit id to the unsigned 32-bit range: -3 becomes 0 and an oversized id the
        // largest value.
        globals->AddBoundSheet(static_cast<std::uint32_t>(std::clamp<std::int64_t>(sheet.SheetId, 0, UINT32_MAX)),
                               std::move(record));
    }
    // Taken from the parsed list, so the tab indexes are limited to the sheets that were really
    // added.
    const std::int32_t count = static_cast<std::int32_t>(info.Sheets.size());
    for (const TXlsxWorkbookView& view : info.Views)
        globals->AddWindow1(Window1FromView(view, count));
    if (info.HasProtection) {
        // All three locks are written once the protection element exists, as 0 where a lock is
        // off; the password record follows only for a nonzero verifier.
        LoadWordRecord(*globals, TGlobalsRecordId::Protect, info.LockStructure ? 1 : 0);
        LoadWordRecord(*globals, TGlobalsRecordId::WindowProtect, info.LockWindows ? 1 : 0);
        LoadWordRecord(*globals, TGlobalsRecordId::Prot4Rev, info.LockRevision ? 1 : 0);
        if (info.LegacyPassword != 0)
            LoadWordRecord(*globals, TGlobalsRecordId::Password, static_cast<std::uint16_t>(info.LegacyPassword));
    }
    if (info.HasCalcPr) {
        ApplyCalcSettings(info.Calc, globals->CalcOptions());
        globals->PrecisionAsDisplayed = info.Calc.PrecisionAsDisplayed;
        globals->SetMultithreadRecalc(info.Calc.Threads);
        // Only ever switched on here: a calcPr without the attribute leaves the setting of the
        // globals alone.
        if (info.Calc.ForceFullCalc) globals->SetForceFullCalculation(true);
    }
    LoadKeptWorkbookRecords(info, *globals);
}

} // namespace sorvelin::engine
