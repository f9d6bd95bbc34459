/*
 * Keeps a sheet as a set of owned parts and moves it between a record stream, memory and copies.
 * Loading passes records to LoadRecord, which picks the part by the open custom view, the open
 * pivot or query block and then the id; required records the stream lacked are added at the end.
 * Saving and measuring share one walk over the parts, so that order and conditions are the same
 * for both. Copying replaces the destination's parts, then lets each kind of sheet add its own
 * fields through CopyFrom. A sheet of an unsupported kind skips the routing and keeps its records
 * raw.
 */
#include "engine/model/Sheet.h"
#include "engine/foundation/DevuRerErrorInfo.h"
#include "engine/model/SheetExtRecord.h"
#include "engine/model/VirtualCellEvents.h"

#include <algorithm>

#include "engine/foundation/BOFRecord.h"
#include "engine/foundation/ByteUtils.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ExcelString.h"
#include "engine/foundation/NumberText.h"
#include "engine/model/BaseRecordLoader.h"
#include "engine/model/BgPicRecord.h"
#include "engine/model/ColInfoList.h"
#include "engine/model/DataValidation.h"
#include "engine/model/FeatHdrRecord.h"
#include "engine/model/FormulaSheetInfo.h"
#include "engine/model/HLinkList.h"
#include "engine/model/MergedCellList.h"
#include "engine/model/NoteRecord.h"
#include "engine/model/PageBreakList.h"
#include "engine/model/PageSetup.h"
#include "engine/model/RangeValuesList.h"
#include "engine/model/SeriesData.h"
#include "engine/model/SettingsRecords.h"
#include "engine/model/SheetFeatures.h"
#include "engine/model/SheetGlobals.h"
#include "engine/model/SheetInfo.h"
#include "engine/model/SheetKeptDrawing.h"
#include "engine/model/SheetProtection.h"
#include "engine/model/Window.h"
#include "engine/model/WorkbookGlobals.h"

namespace sorvelin::engine {

namespace {

using TItemPtr = TMiscRecordList::TItemPtr;

// Ownership passes from the record pointer to the list item; the argument is empty afterwards.
TItemPtr ToItem(TRecordPtr record) {
    return TItemPtr(record.release());
}

// A raw record as the record class a part keeps; the body and chain move over.
template <class T> std::unique_ptr<T> As(std::unique_ptr<TxBaseRecord>& record) {
    // The body is moved out and the source record freed, so the caller's pointer is null after the
    // call. Size checks therefore have to come before the conversion, and LoadRecord returns right
    // after it without reading the record again.
    auto result = std::make_unique<T>(record->Id, record->Continue, std::move(record->Data));
    record.reset();
    return result;
}

// A record of a class that keeps its body as read; a continuation is not part of it.
template <class T> std::unique_ptr<T> Typed(std::unique_ptr<TxBaseRecord>& record) {
    auto result = std::make_unique<T>(record->Id, std::move(record->Data));
    record.reset();
    return result;
}

// Hands the record over unchanged, with its continuation chain. The caller's pointer is null
// afterwards, so anything needed from the record, such as its feature type, must be read first.
TRecordPtr Raw(std::unique_ptr<TxBaseRecord>& record) {
    return TRecordPtr(record.release());
}

// Bodies the holding classes read at fixed offsets must be long enough: a
// damaged file gives the file error, not a read past the body later.
void RequireSize(const TxBaseRecord& record, std::int32_t size) {
    if (record.DataSize() < size) RaiseFileInvalid();
}

template <class T> std::unique_ptr<T> CloneList(const T& source, const TSheetInfo* sheetInfo) {
    auto result = std::make_unique<T>();
    // CopyFrom takes a pointer to a non-const source, hence the cast on a list that callers pass
    // as const.
    result->CopyFrom(const_cast<T*>(&source), sheetInfo);
    return result;
}

std::int64_t AddChecked(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    // A sum too big for 64 bits raises an error; a wrapped total would pass as a valid size.
    if (__builtin_add_overflow(a, b, &r)) throw EDevuRerException(TEngineError::IntegerOverflow);
    return r;
}

// The page-setup records of a sheet or of a custom view.
void LoadPageSetupRecord(TPageSetup& setup, std::unique_ptr<TxBaseRecord>& record) {
    // Serves both the sheet's own page setup and a custom view's, so a setting handled here works
    // for both. Header, footer, margin and centring records are only read, while the printer
    // settings and setup records move into the page setup.
    switch (record->Id) {
    case TPageSetup::HeaderId:
        setup.LoadHeader(*record);
        break;
    case TPageSetup::FooterId:
        setup.LoadFooter(*record);
        break;
    case TPageSetup::HCenterId:
        setup.HorizontallyCentered = ReadBoolRecordValue(*record);
        break;
    case TPageSetup::VCenterId:
        setup.VerticallyCentered = ReadBoolRecordValue(*record);
        break;
    case TPageSetup::LeftMarginId:
        setup.LeftMargin = ReadDoubleRecordValue(*record);
        break;
    case TPageSetup::RightMarginId:
        setup.RightMargin = ReadDoubleRecordValue(*record);
        break;
    case TPageSetup::TopMarginId:
        setup.TopMargin = ReadDoubleRecordValue(*record);
        break;
    case TPageSetup::BottomMarginId:
        setup.BottomMargin = ReadDoubleRecordValue(*record);
        break;
    case TPageSetup::PlsId:
        setup.SetPls(std::move(record));
        break;
    case TPageSetup::PrintSizeId:
        RequireSize(*record, 2);
        setup.PrintSize = record->GetWord(0);
        break;
    case TSetupRecord::RecordId:
        setup.SetSetupRecord(As<TSetupRecord>(record));
        break;
    default:
        break;
    }
    // Frees a record that was only read and does nothing for one that was moved, so the caller
    // finds a null pointer either way.
    record.reset();
}

// The feature type of a FEATHDR or FEAT body (after the 12-byte future-record header).
std::int32_t FeatureType(const TxBaseRecord& record) {
    // A body under 14 bytes gives -1, which equals no type tested here, so such a record takes the
    // general branch at its caller. Bytes 12 and 13 holding 02 00 give 2, the protection feature.
    return record.DataSize() >= 14 ? record.GetWord(12) : -1;
}
constexpr std::int32_t FeatureProtection = 2;

// Records of a pivot view and of a query table; a few ids serve both and go
// to the block that is open.
bool IsPivotRecord(std::uint16_t id) {
    // An id listed here goes to the pivot views whether or not a pivot block is open. The shared
    // query ids are not in the list, because their place depends on the open block.
    switch (id) {
    case 0xB0:
    case 0xB1:
    case 0xB2:
    case 0xB4:
    case 0xB5:
    case 0xB6:
    case 0xC5:
    case 0xF0:
    case 0xF1:
    case 0xF2:
    case 0xF4:
    case 0xF5:
    case 0xFB:
    case 0x100:
    case 0x103:
    case 0x864:
    case 0x80C:
    case 0x80D:
    case 0x80E:
    case 0x80F:
    case 0x810:
        return true;
    default:
        return false;
    }
}
bool IsSharedQueryRecord(std::uint16_t id) {
    // Both ends are included. With a pivot block open these ids go to the pivot views, with a
    // query block open to the query tables, and with neither they go on to the main switch.
    return id >= 0x802 && id <= 0x807;
}
// These two ids open a block: the first makes FLoadingBlock 1, the second makes it 2.
constexpr std::uint16_t SxViewId = 0xB0;
constexpr std::uint16_t QsiId = 0x1AD;

} // namespace

TGuid NewSheetGuid() {
    return NewRandomGuid();
}

// ---- construction ----

TSheet::TSheet(TWorkbookGlobals* globals, bool light, bool shell, const TGuid& guid, bool macroSheet)
    : FGlobals(globals), FGuid(guid) {
    // A light shell gets no parts at all. Clone makes one and fills it at once through CopyData
    // with cells, which assigns everything CreateParts would have made. A part added to
    // CreateParts must therefore be copied there too, or a cloned sheet holds a null pointer for
    // it.
    if (shell && light) return;
    CreateParts(light, macroSheet);
}

TSheet::~TSheet() = default;

void TSheet::SetTables(std::unique_ptr<ISheetTables> tables) {
    FTables = std::move(tables);
}

// Light sheets get every part too: CopyData replaces the settings parts right
// after, and an absent part would only be one more state to guard against.
void TSheet::CreateParts(bool, bool macroSheet) {
    // The parts made here are used without null checks in much of this code, the save walk
    // included. Drawing, header images, tables and conditional formats are not made here, and
    // their users test for null.
    FSheetGlobals = std::make_unique<TSheetGlobals>();
    FPageSetup = std::make_unique<TPageSetup>();
    FNameRecords = std::make_unique<TMiscRecordList>();
    FProtection = std::make_unique<TSheetProtection>();
    // The false says the standard width is not explicit; the worksheet and macro sheet
    // constructors turn it on afterwards.
    FColumns = std::make_unique<TColInfoList>(FGlobals, false);
    FScenarios = std::make_unique<TScenarios>();
    FSortAndFilter = std::make_unique<TSortAndFilter>();
    FCells = std::make_unique<TCellList>(FGlobals, this);
    FCells->IsMacroSheet = macroSheet;
    FDrawingSelection = std::make_unique<TMiscRecordList>();
    FNotes = std::make_unique<TNoteList>();
    FPivotViews = std::make_unique<TPivotViewList>();
    FDConn = std::make_unique<TDConn>();
    FWindow = std::make_unique<TWindow>();
    FCustomViews = std::make_unique<TCustomViewList>();
    FRRSort = std::make_unique<TMiscRecordList>();
    FMergedCells = std::make_unique<TMergedCellList>();
    FQueryTables = std::make_unique<TQueryTableList>();
    FHLinks = std::make_unique<THLinkList>();
    FDataValidations = std::make_unique<TDataValidationList>();
    FWebPub = std::make_unique<TMiscRecordList>();
    FFurther = std::make_unique<TMiscRecordList>();
    FFeatures = std::make_unique<TMiscRecordList>();
    FFeatures11 = std::make_unique<TMiscRecordList>();
    FUnknown = std::make_unique<TMiscRecordList>();
}

// ---- small parts ----

std::u16string TSheet::GetCodeName() const {
    // The cast gives null both for a sheet without a code name and for a record of another class,
    // and either reads as empty text.
    const auto* record = dynamic_cast<const TCodeNameRecord*>(FCodeName.get());
    return record ? record->GetText() : std::u16string();
}

void TSheet::SetCodeName(const std::u16string& name) {
    // An empty name removes the record, so that nothing is written for it, rather than storing an
    // empty string.
    if (name.empty()) {
        FCodeName.reset();
        return;
    }
    FCodeName = TRecordPtr(TCodeNameRecord::CreateWithText(name).release());
}

void TSheet::AddXlsxExtension(std::unique_ptr<TFutureStorageRecord> record) {
    AddToFutureStorage(FXlsxExtensions, std::move(record));
}

void TSheet::AddFutureStorage(std::unique_ptr<TFutureStorageRecord> record) {
    AddToFutureStorage(FFutureStorage, std::move(record));
}

bool TSheet::GetSelected() const {
    // The window's flag wins once there is a window; FSelected answers for a shell that has no
    // parts yet.
    return FWindow ? FWindow->GetSelected() : FSelected;
}

void TSheet::SetSelected(bool value) {
    // Both places are kept in step. Giving the sheet another window, as CopyData does, brings in
    // that window's flag, so a caller that wants its own value must set it after the copy.
    FSelected = value;
    if (FWindow) FWindow->SetSelected(value);
}

std::int32_t TSheet::GetColumnXF(std::int32_t col) {
    return FColumns ? FColumns->GetColXF(col) : 0;
}

std::int32_t TSheet::GetDefaultRowHeight() {
    const TDefaultRowHeightRecord* record = FSheetGlobals ? FSheetGlobals->DefaultRowHeight() : nullptr;
    return record ? record->GetHeight() : 255;
}

void TSheet::ExtendDimensions(TXlsCellRange& range) {
    // Widens the range to take in the notes. Left below 0 means not set yet, Right is one past the
    // last column, and Bottom is the last row itself. A note in column 2 turns an unset Left into
    // 2 and raises Right to at least 3.
    for (std::int32_t i = 0; i < FNotes->Count(); ++i) {
        const std::int32_t row = FNotes->GetItem(i).Row;
        const std::int32_t col = FNotes->GetItem(i).Col;
        if (range.Left < 0 || col < range.Left) range.Left = col;
        range.Right = std::max(range.Right, col + 1);
        range.Top = std::min(range.Top, row);
        range.Bottom = std::max(range.Bottom, row);
    }
    FMergedCells->ExtendDimensions(range);
    // Column formats move Left only when something has already set it, so they do not start a
    // range on the left by themselves. The right edge has no such condition: a last formatted
    // column of 5 raises Right to 6.
    const std::int32_t first = FColumns->FirstColWithOtherFormat();
    if (first >= 0 && range.Left >= 0 && first < range.Left) range.Left = first;
    const std::int32_t last = FColumns->LastColWithOtherFormat();
    if (last >= 0 && last + 1 > range.Right) range.Right = last + 1;
}

void TSheet::ApplyDefaultPrinterSettings() {
    TSetupRecord* setup = FPageSetup->Setup();
    // Without a setup record nothing is done, and the driver settings stay too. The two changes
    // below belong together: the driver data is emptied and the setup record is marked as having
    // no valid printer settings.
    if (!setup) return;
    FPageSetup->SetPrinterDriverSettings(TBytes());
    setup->SetPrinterSettingsInvalid();
}

// ---- required records ----

void TSheet::EnsureRequiredRecords() {
    // Fills gaps only: a BOF or EOF already present stays. The parts must exist by now, and on a
    // worksheet the type depends on the sheet options, so loading calls this after the last record
    // has been read.
    if (!FBOF) FBOF.reset(CreateSheetBOF(GetSheetType()).release());
    if (!FEOF) FEOF.reset(new TEOFRecord());
    FSheetGlobals->EnsureRequiredRecords();
    FPageSetup->EnsureRequiredRecords();
    FWindow->EnsureWindow2(GetSheetType());
}

// ---- loading ----

void TSheet::LoadFromStream(TBaseRecordLoader& loader, TRecordPtr bof) {
    loader.BeginSheet(*this);
    // Borrowed from the loader for the time of the load and used for the column records. It is
    // cleared again below, so no pointer to the loader's map outlives the call.
    FXFMap = loader.XFMap();
    // The open view and the open block are state that LoadRecord carries from one record to the
    // next. Both start closed, so a block opened by an earlier load does not claim records of this
    // one.
    FLoadingView = nullptr;
    FLoadingBlock = 0;
    TRCX rcx;
    // In virtual mode a sheet whose reading stopped reads no further.
    IVirtualReader* reader = Cells().GetVirtualReader();
    // The loop ends when the loader returns true; rcx lives outside it and is handed to each call.
    while (!loader.LoadSheetRecord(*this, rcx)) {
        if (reader && reader->IsVirtual()) break;
    }
    loader.EndSheet(*this);
    FXFMap = nullptr;
    FLoadingView = nullptr;
    // Runs before the file's BOF is put in place, so a default BOF may be made and then replaced
    // on the next line. With a null bof the sheet keeps the one it had or the default.
    EnsureRequiredRecords();
    if (bof) FBOF = std::move(bof);
}

bool TSheet::LoadRecord(std::unique_ptr<TxBaseRecord>& record) {
    namespace R = TSheetRecordId;
    // True means the record was dealt with, and false leaves it with the caller untouched. The
    // order of the tests matters, because some ids have more than one possible home: an open
    // custom view is asked first, then the page setup, then the pivot and query blocks, and last
    // the switch.
    const auto id = static_cast<std::uint16_t>(record->Id);

    // Inside a custom view the view's own records go to it.
    if (FLoadingView) {
        // A record that matches none of the tests in this block goes on to the code for the sheet,
        // even though the view is still open.
        TCustomView& view = *FLoadingView;
        // Closes the view; the end record itself is not stored. From the next record on,
        // selections, breaks and page setup belong to the sheet again.
        if (id == TCustomView::UserSViewEndId) {
            FLoadingView = nullptr;
            record.reset();
            return true;
        }
        if (id == TSheetSelection::SelectionId) {
            view.Selection().LoadSelection(*record);
            record.reset();
            return true;
        }
        // The same ids serve the sheet's own page breaks in the switch below, so only the open
        // view tells the two apart.
        if (id == 0x1B || id == 0x1A) {
            if (id == 0x1B)
                view.HPageBreaks().LoadFromRecord(*record);
            else
                view.VPageBreaks().LoadFromRecord(*record);
            record.reset();
            return true;
        }
        if (TPageSetup::IsPageSetupRecord(id)) {
            LoadPageSetupRecord(view.PageSetup(), record);
            return true;
        }
        if (id == 0x9D) {
            RequireSize(*record, 2);
            view.AutoFilter().DropDownCount = record->GetWord(0);
            record.reset();
            return true;
        }
        if (id == 0x9E) {
            // A view's criteria are added as raw records, while the sheet's own go through
            // LoadFilterRecord.
            view.AutoFilter().GetFilters().Add(ToItem(Raw(record)));
            return true;
        }
    }

    if (TPageSetup::IsPageSetupRecord(id)) {
        LoadPageSetupRecord(*FPageSetup, record);
        return true;
    }
    // Id 0x802 after 0xB0 lands here, but after 0x1AD it goes to the query tables. A block stays
    // open until the other kind opens or the next load starts; records of other kinds in between
    // do not close it.
    if (FLoadingBlock == 1 && (IsPivotRecord(id) || IsSharedQueryRecord(id))) {
        FPivotViews->Records().Add(ToItem(Raw(record)));
        return true;
    }
    if (FLoadingBlock == 2 && IsSharedQueryRecord(id)) {
        FQueryTables->Records().Add(ToItem(Raw(record)));
        return true;
    }
    // Has an effect only when block 1 is not open yet, since IsPivotRecord also accepts this id
    // above.
    if (id == SxViewId) {
        FLoadingBlock = 1;
        FPivotViews->Records().Add(ToItem(Raw(record)));
        return true;
    }
    if (id == QsiId) {
        FLoadingBlock = 2;
        FQueryTables->Records().Add(ToItem(Raw(record)));
        return true;
    }
    // A pivot record with no pivot block open, for example inside a query block, is still kept
    // with the pivot views and leaves the open block as it is.
    if (IsPivotRecord(id)) {
        FPivotViews->Records().Add(ToItem(Raw(record)));
        return true;
    }

    // These settings belong to the workbook although they arrive in a sheet's records, so a sheet
    // loaded later overwrites what an earlier one set. Without globals the records are still
    // checked for length and then dropped.
    TCalcOptions* calc = FGlobals ? &FGlobals->CalcOptions() : nullptr;
    switch (id) {
    // workbook calculation settings
    case 0x0D:
    case 0x0C:
    case 0x0F:
    case 0x11:
    case 0x5F:
        RequireSize(*record, 2);
        if (calc) {
            // The calculation mode is signed, the count is not: a word of 0xFFFF becomes mode -1
            // but count 65535. The other three settings are true for any nonzero word.
            const std::uint16_t w = record->GetWord(0);
            if (id == 0x0D)
                calc->CalcMode = static_cast<std::int16_t>(w);
            else if (id == 0x0C)
                calc->CalcCount = w;
            else if (id == 0x0F)
                calc->RefMode = w != 0;
            else if (id == 0x11)
                calc->Iteration = w != 0;
            else
                calc->SaveRecalc = w != 0;
        }
        break;
    case 0x10:
        // The value is a double, so the body needs eight bytes rather than the two of the cases
        // above.
        RequireSize(*record, 8);
        if (calc) calc->MaxChange = BytesToDouble(record->Data, 0);
        break;
    // sheet globals
    case 0x2A:
        FSheetGlobals->PrintHeaders = ReadBoolRecordValue(*record);
        break;
    case 0x2B:
        FSheetGlobals->PrintGridLines = ReadBoolRecordValue(*record);
        break;
    case 0x82:
        FSheetGlobals->GridSet = ReadBoolRecordValue(*record);
        break;
    case TGutsRecord::RecordId: {
        RequireSize(*record, 8);
        auto guts = As<TGutsRecord>(record);
        // The values have just come from the file, so the record is marked as not needing to be
        // worked out again.
        guts->Recompute = false;
        FSheetGlobals->SetGuts(std::move(guts));
        return true;
    }
    case TDefaultRowHeightRecord::RecordId:
        FSheetGlobals->SetDefaultRowHeightRecord(As<TDefaultRowHeightRecord>(record));
        return true;
    case 0x81:
        // More than display options: the Dialog flag in here decides whether a worksheet reports
        // itself as a dialog sheet, and with it which parts are saved.
        FSheetGlobals->SheetOptions = DecodeWsBool(record->Data);
        break;
    case 0x97:
        FSheetGlobals->SetSync(TSyncRecord::CreateFromBody(record->Data));
        record.reset();
        return true;
    case 0x98:
        FSheetGlobals->SetLpr(Raw(record));
        return true;
    // Reached only with no custom view open, so these breaks are the sheet's own.
    case 0x1B:
        FSheetGlobals->HPageBreaks().LoadFromRecord(*record);
        break;
    case 0x1A:
        FSheetGlobals->VPageBreaks().LoadFromRecord(*record);
        break;
    case TPageSetup::HeaderFooterId: {
        TGuid guid;
        TCustomView* view = nullptr;
        // Goes to a view only when the record has a GUID, the GUID is not empty and a view with it
        // has already been loaded. In each other case, an unknown view included, the sheet's own
        // page setup takes it.
        if (TPageSetup::HeaderFooterGuid(*record, guid) && !(guid == TGuid()) && FCustomViews->TryGetView(guid, view))
            view->PageSetup().LoadHeaderFooter(*record);
        else
            FPageSetup->LoadHeaderFooter(*record);
        break;
    }
    // columns
    case TColInfoList::ColInfoId:
        FColumns->LoadColInfo(*record, FXFMap);
        break;
    case TColInfoList::DefColWidthId:
        RequireSize(*record, 2);
        FColumns->LoadDefColWidth(record->GetWord(0));
        break;
    case TColInfoList::StandardWidthId:
        RequireSize(*record, 2);
        FColumns->LoadStandardWidth(record->GetWord(0));
        break;
    case 0xAB: {
        // GCW, of the older formats only: a 16-bit byte count, then one bit per column (of 256)
        // for "standard width". The columns read before it that it marks lose their custom width.
        const std::size_t bytes = std::min<std::size_t>(record->Data.size(), 34);
        // Starts at 2 to step over the byte count. The limit of 34 is those two bytes and 32 more,
        // one bit for each of 256 columns; a shorter body just covers fewer columns.
        for (std::size_t at = 2; at < bytes; ++at)
            for (std::int32_t bit = 0; bit < 8; ++bit) {
                if ((record->Data[at] & (1 << bit)) == 0) continue;
                // Bit 1 of byte 3 gives (3 - 2) * 8 + 1, column 9.
                const std::int32_t col = static_cast<std::int32_t>(at - 2) * 8 + bit;
                const std::int32_t options = FColumns->GetColOptions(col);
                // Only columns that have the flag are written, so the other marked columns are not
                // touched.
                if (options & TColOptions::CustomWidth)
                    FColumns->SetColOptions(col, options & ~TColOptions::CustomWidth);
            }
        break;
    }
    // window
    case TWindow2Record::RecordId:
        // The length must be tested before As moves the body into the typed record. The same holds
        // for the pane, zoom and layout records below, each with its own least length.
        RequireSize(*record, 10);
        FWindow->SetWindow2(As<TWindow2Record>(record));
        return true;
    case TPaneRecord::RecordId:
        RequireSize(*record, 9);
        FWindow->SetPane(As<TPaneRecord>(record));
        return true;
    case TSCLRecord::RecordId:
        RequireSize(*record, 4);
        FWindow->SetScl(As<TSCLRecord>(record));
        return true;
    case TPlvRecord::RecordId:
        RequireSize(*record, 16);
        FWindow->SetPlv(As<TPlvRecord>(record));
        return true;
    case TSheetSelection::SelectionId:
        FWindow->Selection().LoadSelection(*record);
        break;
    case TCustomView::UserSViewBeginId:
        // The record moves into the list and the pointer refers to the view that the list owns. It
        // stays set until the end record arrives or the load finishes.
        FLoadingView = &FCustomViews->AddFromRecord(std::move(record));
        return true;
    // sort and filter
    case 0x90:
        FSortAndFilter->Sort = std::shared_ptr<TBaseRecord>(Raw(record).release());
        return true;
    case TSortAndFilter::FilterModeId:
        // The presence of the record is the whole information, so its body is not looked at.
        FSortAndFilter->FilterMode = true;
        break;
    case 0x9D:
        RequireSize(*record, 2);
        FSortAndFilter->AutoFilter().DropDownCount = record->GetWord(0);
        break;
    case 0x9E:
        FSortAndFilter->AutoFilter().LoadFilterRecord(Raw(record));
        return true;
    case R::AutoFilter12: {
        // The AutoFilter it names: the sheet's for the empty GUID, else a custom view's; a record
        // naming a view the sheet lacks goes. A table's stays with the sheet's future records.
        std::unique_ptr<TAutoFilter12Record> filter = As<TAutoFilter12Record>(record);
        if (!filter->IsViewFilter()) {
            FFeatures11->Add(ToItem(TRecordPtr(filter.release())));
            return true;
        }
        // Read before the branches below, because each of them that keeps the filter releases it.
        const TGuid guid = filter->GetViewGuid();
        TCustomView* view = nullptr;
        if (guid == TGuid())
            FSortAndFilter->AutoFilter().GetFilters12().Add(ToItem(TRecordPtr(filter.release())));
        else if (FCustomViews->TryGetView(guid, view))
            view->AutoFilter().GetFilters12().Add(ToItem(TRecordPtr(filter.release())));
        return true;
    }
    case 0x874:
        FSortAndFilter->DropDownObjIds = std::shared_ptr<TBaseRecord>(Raw(record).release());
        return true;
    case R::SortData:
        // Type 1 stays with the sheet's future records. All others, including a body too short to
        // have a type, become the sheet's own sort data, where a later record replaces an earlier
        // one.
        if (FeatureType(*record) == 1)
            FFeatures11->Add(ToItem(Raw(record)));
        else
            FSortAndFilter->SortData = std::shared_ptr<TBaseRecord>(Raw(record).release());
        return true;
    // scenarios and data connections
    case 0xAE:
        FScenarios->ScenMan = Raw(record);
        return true;
    case 0xAF:
        FScenarios->Records().Add(ToItem(Raw(record)));
        return true;
    case 0x50:
        FDConn->DCon = Raw(record);
        return true;
    case 0x51:
    case 0x52:
    case 0x1B5:
        FDConn->Records().Add(ToItem(Raw(record)));
        return true;
    // protection
    case TSheetProtection::ProtectId:
        FProtection->SetProtect(Typed<TBaseProtectRecord>(record));
        return true;
    case TSheetProtection::ScenProtectId:
        FProtection->SetScenProtect(Typed<TBaseProtectRecord>(record));
        return true;
    case TSheetProtection::ObjProtectId:
        FProtection->SetObjProtect(Typed<TBaseProtectRecord>(record));
        return true;
    case TSheetProtection::PasswordId:
        FProtection->SetPassword(Typed<TPasswordRecord>(record));
        return true;
    case R::FeatHdr:
        // The typed record is made from the id and body alone, so a protection header with a
        // continuation is stored raw in order not to lose it. Headers of other features go to the
        // general feature list.
        if (FeatureType(*record) == FeatureProtection && !record->Continue)
            FProtection->SetSheetProtect(
                TRecordPtr(CreateFeatHdrRecord(record->Id, std::move(record->Data)).release()));
        else if (FeatureType(*record) == FeatureProtection)
            FProtection->SetSheetProtect(Raw(record));
        else
            FFeatures->Add(ToItem(Raw(record)));
        return true;
    case R::Feat:
        if (IsProtectedRangeFeat(*record)) {
            // One continued past its record, or cut short, is dropped: the sheet still opens.
            if (!record->Continue) {
                try {
                    FProtection->ProtectedRanges().AddLoaded(ReadProtectedRangeFeat(*record));
                } catch (const EDevuRerException& e) {
                    // Only errors that IsAdapterError accepts are traced and cost the sheet this
                    // one range; all others go on to the caller and end the load.
                    if (!IsAdapterError(e.Error())) throw;
                    TraceDropped(u"protected range", u"FEAT record", e);
                }
            }
            record.reset();
        } else
            FFeatures->Add(ToItem(Raw(record)));
        return true;
    case R::FeatHdr11:
    case R::Feat11:
    case R::Feat12:
    case R::List12:
        FFeatures11->Add(ToItem(Raw(record)));
        return true;
    // cells' surroundings
    case R::Dimensions:
        FDimensions = Raw(record);
        return true;
    case 0x20B: // INDEX and DBCELL are rebuilt by the writer when it needs them
    case 0xD7:
        break;
    case TMergedCellList::MergedCellsId: {
        // One record can hold many ranges. They are read into a temporary list, and each then
        // becomes a merged cell of its own; the record is freed at the end of the function.
        TRangeValuesList ranges(TMergedCellList::RangesPerRecord, false, true, false, false);
        const TxBaseRecord* r = record.get();
        std::int32_t position = 0;
        ranges.LoadFromStream(r, position);
        for (std::int32_t i = 0; i < ranges.GetCount(); ++i) {
            const TExcelRange& x = ranges.GetRange(i);
            FMergedCells->Add(std::make_unique<TMergedCell>(x.FirstRow, x.FirstCol, x.LastRow, x.LastCol));
        }
        break;
    }
    case TDataValidationList::DvalId:
        FDataValidations->LoadDval(*record);
        break;
    case TDataValidationList::DvId:
        FDataValidations->LoadDv(*record, nullptr, nullptr);
        break;
    // objects kept as read
    case R::MsoDrawingSelection:
        FDrawingSelection->Add(ToItem(Raw(record)));
        return true;
    case R::Note:
        // The note is built from the record's body, so the record itself is not kept and is freed
        // below.
        FNotes->AddRecord(TNoteRecord::Create(record->Data));
        break;
    case R::CondFmt:
    case R::Cf:
    case R::CondFmt12:
    case R::Cf12:
    // Answers true so that the id does not count as unknown. Unlike the other cases this one
    // neither moves nor frees the record, so the caller still holds it.
    case R::CfEx:
        // The file loader reads conditional formats into the feature list.
        return true;
    case R::HLink:
        FHLinks->Add(THLinkRecord::CreateHLinkRecordFromData(record->Id, record->Data));
        break;
    case R::HLinkToolTip:
        // The tip of the link read just before it.
        if (FHLinks->Count() == 0) RaiseFileInvalid();
        FHLinks->GetItem(FHLinks->Count() - 1).ScreenTip =
            TScreenTipRecord::CreateScreenTipFromData(record->Id, record->Data);
        break;
    // single records and lists
    case R::Intl:
        // Only the record's presence matters. SaveSheetRecords writes a fresh one from this
        // option, and SheetRecordsSize counts it.
        SetMacroOption(true);
        break;
    case R::BgPic:
        FBgPic = TRecordPtr(TBgPicRecord::CreateFromBody(*record).release());
        record.reset();
        return true;
    case R::BigName:
    case R::BigNameContinue:
        FNameRecords->Add(ToItem(Raw(record)));
        return true;
    case R::Lrng:
        FLrng = Raw(record);
        return true;
    case R::Phonetic:
        FPhonetic = Raw(record);
        return true;
    case R::CodeName:
        FCodeName = TRecordPtr(new TCodeNameRecord(record->Id, record->Continue, std::move(record->Data)));
        record.reset();
        return true;
    case R::WebPub:
        FWebPub->Add(ToItem(Raw(record)));
        return true;
    case R::SheetExt:
        // Read into the record the API and both writers use; a body too short for a colour stays as read.
        if (record->Data.size() >= 20) {
            FSheetExt = TRecordPtr(TSheetExtRecord::CreateFromBody(record->Data).release());
            record.reset();
        } else {
            FSheetExt = Raw(record);
        }
        return true;
    case R::RRSort:
        FRRSort->Add(ToItem(Raw(record)));
        return true;
    default:
        // Leaves before the reset below, so the caller still has the record and can decide what to
        // do with it.
        return false;
    }
    // Cases that only read the record break to here and have it freed; cases that moved it into a
    // part have already returned.
    record.reset();
    return true;
}

// ---- saving and sizes ----

std::int64_t TSheet::SaveOrSize(IDataStream* stream, const TSaveData& saveData, const TXlsCellRange& range) {
    // With a stream the walk writes and returns 0; with a null stream it writes nothing and
    // returns the sum of the sizes. The order of the calls is the order of the records in the
    // sheet, and a new part has to go through the helpers below so that the size keeps matching
    // the bytes.
    const std::int32_t t = GetSheetType();
    const bool dialog = t == TSheetType::Dialog;
    const bool worksheet = t == TSheetType::Worksheet;
    // A null range stands for the whole sheet; any other limits the save to a block of cells.
    const bool whole = range.IsNull();
    std::int64_t total = 0;
    auto record = [&](TBaseRecord* r) {
        // A single record the sheet does not have is skipped and adds nothing to the size.
        if (!r) return;
        if (stream)
            r->SaveToStream(*stream, saveData, 0);
        else
            total = AddChecked(total, r->TotalSize());
    };
    auto list = [&](TMiscRecordList& l) {
        if (stream)
            l.SaveToStream(*stream, saveData);
        else
            total = AddChecked(total, l.TotalSize());
    };
    // Exactly one of the two callables runs. Both must depend on the same arguments and
    // conditions, or the measured size differs from what is written.
    auto part = [&](auto&& save, auto&& size) {
        if (stream)
            save(*stream);
        else
            total = AddChecked(total, size());
    };

    TCalcOptions defaultCalc;
    // A sheet without globals still writes calculation records, from the default options, because
    // TotalSize counts them without looking at the sheet.
    const TCalcOptions& calc = FGlobals ? FGlobals->CalcOptions() : defaultCalc;
    part([&](IDataStream& s) { calc.SaveToStream(s); }, [&] { return TCalcOptions::TotalSize(); });
    // The outline level comes from the cells and the column list is passed along, so both parts
    // must be complete before a save.
    part(
        [&](IDataStream& s) {
            FSheetGlobals->SaveToStream(FCells->GetMaxOutlineLevel(), *FColumns, s, saveData, range);
        },
        [&] { return FSheetGlobals->TotalRangeSize(range); });
    part([&](IDataStream& s) { FPageSetup->SaveToStream(s, saveData, TGuid()); },
         [&] { return FPageSetup->TotalSize(); });
    if (!dialog) record(FBgPic.get());
    list(*FNameRecords);
    part([&](IDataStream& s) { FProtection->SaveToStream(s, saveData, dialog); },
         [&] { return FProtection->TotalSize(dialog); });
    // A dialog sheet writes just the default column width, six bytes: the four-byte record header
    // and a 16-bit value. Other sheets write the full column list, limited to the range.
    if (dialog)
        part([&](IDataStream& s) { FColumns->SaveDefColWidthOnly(s); }, [] { return std::int64_t(6); });
    else
        part([&](IDataStream& s) { FColumns->SaveToStream(s, saveData, range); },
             [&] { return FColumns->TotalRangeSize(range); });
    if (worksheet)
        part([&](IDataStream& s) { FScenarios->SaveToStream(s, saveData); }, [&] { return FScenarios->TotalSize(); });
    // The macro flag goes to the save and to the size alike, since the part takes the kind of
    // sheet into account in both.
    if (!dialog) {
        const bool macro = t == TSheetType::MacroSheet;
        part([&](IDataStream& s) { FSortAndFilter->SaveToStream(s, saveData, macro); },
             [&] { return FSortAndFilter->TotalSize(macro); });
    }
    part([&](IDataStream& s) { FCells->SaveToStream(s, saveData, range); },
         [&] { return FCells->TotalRangeSize(range); });
    // Drawings, their selection, header images and notes are written only with the whole sheet. A
    // saved block of cells leaves them out, and its size does not count them.
    if (whole) {
        if (FDrawing)
            part([&](IDataStream& s) { FDrawing->SaveToStream(s, saveData); },
                 [&] { return FDrawing->TotalSize(saveData); });
        list(*FDrawingSelection);
        if (FHeaderImages)
            part([&](IDataStream& s) { FHeaderImages->SaveToStream(s, saveData); },
                 [&] { return FHeaderImages->TotalSize(saveData); });
        part([&](IDataStream& s) { FNotes->SaveToStream(s, range); }, [&] { return FNotes->TotalSize(range); });
    }
    // Pivot views, query tables and merged cells are among the parts only a true worksheet writes;
    // a worksheet flagged as a dialog counts as a dialog here.
    if (worksheet)
        part([&](IDataStream& s) { FPivotViews->SaveToStream(s, saveData); }, [&] { return FPivotViews->TotalSize(); });
    if (!dialog) part([&](IDataStream& s) { FDConn->SaveToStream(s, saveData); }, [&] { return FDConn->TotalSize(); });
    part([&](IDataStream& s) { FWindow->SaveToStream(s, saveData, dialog); },
         [&] { return FWindow->TotalSize(saveData, dialog); });
    part([&](IDataStream& s) { FCustomViews->SaveToStream(s, saveData, range); },
         [&] { return FCustomViews->TotalSize(range); });
    if (!dialog) {
        list(*FRRSort);
        // The standard width is written here, apart from the other column records above, and has
        // its own size function for that reason.
        part([&](IDataStream& s) { FColumns->SaveStandardWidth(s); },
             [&] { return std::int64_t(FColumns->StandardWidthSize()); });
        if (worksheet) {
            part([&](IDataStream& s) { FMergedCells->SaveToStream(s, range); },
                 [&] { return FMergedCells->TotalSize(range); });
            record(FLrng.get());
            part([&](IDataStream& s) { FQueryTables->SaveToStream(s, saveData); },
                 [&] { return FQueryTables->TotalSize(); });
        }
        record(FPhonetic.get());
        if (worksheet) {
            // Formulas of conditional formats and validations reach no other sheet in xls: a table
            // they name stands on this sheet or not.
            const TTableOnSheet ownSheet{[this](std::u16string_view table) {
                                             return FGlobals && FGlobals->Tables &&
                                                    FGlobals->Tables->IsTableOnSheet(table, FGuid);
                                         },
                                         FSavedPosition};
            // The same table test goes to the save and to the size, because whether a table is on
            // this sheet can change what is written for a formula. It lives on the stack and is
            // used only during these calls.
            if (FConditionalFormats)
                part(
                    [&](IDataStream& s) { FConditionalFormats->SaveToStream(s, saveData, FGlobals, range, &ownSheet); },
                    [&] { return FConditionalFormats->TotalSize(FGlobals, range, &ownSheet); });
            part([&](IDataStream& s) { FHLinks->SaveToStream(s, saveData, range); },
                 [&] { return FHLinks->TotalSize(range); });
            // The workbook resolves the sheets that list validations take their items from.
            part(
                [&](IDataStream& s) {
                    FDataValidations->SaveToStream(s, saveData, range, FormulaWorkbookOf(FGlobals), &ownSheet);
                },
                [&] { return FDataValidations->TotalSize(range, FormulaWorkbookOf(FGlobals), &ownSheet); });
        }
    }
    // From here on come the sheet-wide records and the lists of records kept as read, with the
    // unknown ones last.
    record(FCodeName.get());
    if (worksheet) list(*FWebPub);
    if (!dialog) list(*FFurther);
    record(FSheetExt.get());
    part([&](IDataStream& s) { FProtection->SaveFeatures(s, saveData); },
         [&] { return FProtection->FeaturesTotalSize(); });
    list(*FFeatures);
    list(*FFeatures11);
    list(*FUnknown);
    return total;
}

std::int64_t TSheet::SheetRecordsSize(const TXlsCellRange& range) {
    // The 6 is the four-byte header and the word that SaveSheetRecords writes for the macro
    // option. BOF and EOF are not in this sum, since the walk does not visit them.
    return AddChecked(GetMacroOption() ? 6 : 0, SaveOrSize(nullptr, TSaveData(), range));
}

void TSheet::SaveSheetRecords(IDataStream& stream, const TSaveData& saveData, const TXlsCellRange& range) {
    // Checked before the first byte goes out, so a sheet without its BOF or EOF raises the error
    // instead of leaving half a sheet in the stream.
    if (!FBOF || !FEOF) Raise(TEngineError::SectionNotLoaded);
    FBOF->SaveToStream(stream, saveData, 0);
    // The condition must stay the same as in SheetRecordsSize, which adds these six bytes.
    if (GetMacroOption()) {
        stream.WriteHeader(TSheetRecordId::Intl, 2);
        stream.WriteWord(0);
    }
    SaveOrSize(&stream, saveData, range);
    FEOF->SaveToStream(stream, saveData, 0);
}

std::int64_t TSheet::TotalSize() {
    // The null range asks for the whole sheet, objects included, just as SaveToStream does.
    return AddChecked(TBaseSection::TotalSize(), SheetRecordsSize(TXlsCellRange::CreateNull()));
}

std::int64_t TSheet::TotalRangeSize(const TXlsCellRange& range) {
    return AddChecked(TBaseSection::TotalSize(), SheetRecordsSize(range));
}

void TSheet::SaveToStream(IDataStream& stream, const TSaveData& saveData) {
    SaveSheetRecords(stream, saveData, TXlsCellRange::CreateNull());
}

void TSheet::SaveRangeToStream(IDataStream& stream, const TSaveData& saveData, const TXlsCellRange& range) {
    SaveSheetRecords(stream, saveData, range);
}

// ---- copies ----

// The formulas of a copied sheet name the copies of its tables. Renamed through names no table can have,
// so that a copy named like another source table is not renamed twice.
void TSheet::RenameCopiedTables(TSheet& dest) {
    // Needs dest's tables and cells to be in place already. Tables that kept their name are left
    // out of the list.
    std::vector<std::pair<std::u16string, std::u16string>> renames;
    dest.FTables->ForEachCopiedTable([&](std::u16string_view from, std::u16string_view to) {
        if (from != to) renames.emplace_back(from, to);
    });
    // With A copied as B and B copied as C, direct renaming would turn A into B and then into C.
    // Here A and B first become U+FFFF followed by 0 and by 1, and only the second loop gives them
    // the names B and C.
    for (std::size_t i = 0; i < renames.size(); ++i)
        dest.FCells->RenameTable(renames[i].first, u"\uFFFF" + IntToStrInv(static_cast<std::int64_t>(i)));
    for (std::size_t i = 0; i < renames.size(); ++i)
        dest.FCells->RenameTable(u"\uFFFF" + IntToStrInv(static_cast<std::int64_t>(i)), renames[i].second);
}

void TSheet::CopyData(const TSheet& source, TSheet& dest, const TSheetInfo* sheetInfo, bool withCells) {
    // The globals of the destination named in the sheet info come first. The columns, cells,
    // drawing and header images of the copy are made for them, and not for the source's workbook.
    TWorkbookGlobals* destGlobals = sheetInfo && sheetInfo->DestGlobals ? sheetInfo->DestGlobals : dest.FGlobals;
    // The parts up to the withCells test are settings and are copied in any case. What follows the
    // test is the sheet's content.
    dest.FBOF = TBaseRecord::CopyTo(source.FBOF.get(), sheetInfo);
    dest.FEOF = TBaseRecord::CopyTo(source.FEOF.get(), sheetInfo);
    dest.FSheetGlobals = source.FSheetGlobals->Clone(sheetInfo);
    dest.FPageSetup = source.FPageSetup->Clone();
    dest.FBgPic = TBaseRecord::CopyTo(source.FBgPic.get(), sheetInfo);
    dest.FNameRecords = CloneList(*source.FNameRecords, sheetInfo);
    dest.FProtection = source.FProtection->Clone(sheetInfo);
    dest.FScenarios = source.FScenarios->Clone(sheetInfo);
    dest.FSortAndFilter = source.FSortAndFilter->Clone(sheetInfo);
    dest.FDConn = source.FDConn->Clone(sheetInfo);
    dest.FWindow = source.FWindow->Clone();
    dest.XlsxWindowProtection = source.XlsxWindowProtection;
    dest.XlsxSheetViewKept = source.XlsxSheetViewKept;
    dest.FLrng = TBaseRecord::CopyTo(source.FLrng.get(), sheetInfo);
    dest.FQueryTables = source.FQueryTables->Clone(sheetInfo);
    // Copied ahead of the cells; RenameCopiedTables reads the old and new names from this copy at
    // the end.
    dest.FTables = source.FTables ? source.FTables->Clone(sheetInfo) : nullptr;
    dest.FPhonetic = TBaseRecord::CopyTo(source.FPhonetic.get(), sheetInfo);
    dest.FWebPub = CloneList(*source.FWebPub, sheetInfo);
    dest.FSheetExt = TBaseRecord::CopyTo(source.FSheetExt.get(), sheetInfo);
    dest.FFeatures = CloneList(*source.FFeatures, sheetInfo);
    dest.FFeatures11 = CloneList(*source.FFeatures11, sheetInfo);
    dest.FUnknown = CloneList(*source.FUnknown, sheetInfo);
    dest.FFutureStorage = CloneFutureStorage(source.FFutureStorage.get());
    dest.FXlsxExtensions = CloneFutureStorage(source.FXlsxExtensions.get());
    // Without cells the destination keeps the columns, cells, notes and lists its constructor
    // made, so it must not be a light shell in that case.
    if (withCells) {
        dest.FColumns = std::make_unique<TColInfoList>(destGlobals, source.FColumns->ExplicitStandardWidth());
        dest.FColumns->CopyFrom(*source.FColumns);
        dest.FDimensions = TBaseRecord::CopyTo(source.FDimensions.get(), sheetInfo);
        dest.FCells = std::make_unique<TCellList>(destGlobals, &dest);
        // The type can be asked for here because the sheet globals, which a worksheet reads it
        // from, were copied above.
        dest.FCells->IsMacroSheet = dest.GetSheetType() == TSheetType::MacroSheet;
        dest.FCells->CopyFrom(*source.FCells, sheetInfo);
        // Has to come before the notes, which are linked to the new drawing below and not to the
        // source's.
        dest.SetDrawing(source.FDrawing ? source.FDrawing->Clone(sheetInfo, destGlobals) : nullptr);
        dest.FDrawingSelection = CloneList(*source.FDrawingSelection, sheetInfo);
        dest.SetHeaderImages(source.FHeaderImages ? source.FHeaderImages->Clone(sheetInfo, destGlobals) : nullptr);
        dest.FNotes = std::make_unique<TNoteList>();
        dest.FNotes->CopyFrom(*source.FNotes);
        dest.FNotes->LinkToDrawing(dest.FDrawing.get(), &source, 0, true);
        dest.FPivotViews = source.FPivotViews->Clone(sheetInfo);
        dest.FCustomViews = source.FCustomViews->Clone(sheetInfo);
        dest.FRRSort = CloneList(*source.FRRSort, sheetInfo);
        dest.FMergedCells = std::make_unique<TMergedCellList>();
        dest.FMergedCells->CopyFrom(*source.FMergedCells);
        dest.FConditionalFormats =
            source.FConditionalFormats ? source.FConditionalFormats->CloneFor(sheetInfo) : nullptr;
        dest.FHLinks = std::make_unique<THLinkList>();
        dest.FHLinks->CopyFrom(*source.FHLinks, sheetInfo);
        dest.FDataValidations = std::make_unique<TDataValidationList>();
        dest.FDataValidations->CopyFrom(*source.FDataValidations, sheetInfo);
        dest.FFurther = CloneList(*source.FFurther, sheetInfo);
        CopyXlsxKeptDrawing(source, dest, sheetInfo);
        // Comes after the cells and the tables, because it changes formulas that must already be
        // in the copy.
        if (dest.FTables) RenameCopiedTables(dest);
    } else if (dest.FCells) {
        // The cells are the destination's own here, so only their flag is brought in line with its
        // type.
        dest.FCells->IsMacroSheet = dest.GetSheetType() == TSheetType::MacroSheet;
    }
    // A copied sheet has no code name.
    dest.FCodeName.reset();
    // Comes last so that a kind of sheet can add its own fields on top of the copied parts; a
    // macro sheet takes over its macro option here.
    dest.CopyFrom(source, sheetInfo, withCells);
}

void CopyXlsxKeptDrawing(const TSheet& source, TSheet& dest, const TSheetInfo* sheetInfo) {
    // The charts are copied first because CloneFor receives the destination's list along with the
    // drawing. When no drawing results, the list is emptied again, so charts do not stay behind
    // without one.
    dest.XlsxCharts = source.XlsxCharts;
    dest.XlsxKeptDrawing =
        source.XlsxKeptDrawing ? source.XlsxKeptDrawing->CloneFor(source, dest, sheetInfo, dest.XlsxCharts) : nullptr;
    if (!dest.XlsxKeptDrawing) dest.XlsxCharts.clear();
    // Both sheets share one set of parts; CopyXlsxKeptObjects puts a new set in place instead of
    // changing it.
    dest.XlsxKeptParts = source.XlsxKeptParts;
}

void CopyXlsxKeptObjects(const std::shared_ptr<const TXlsxKeptSheetParts>& source, TSheet& dest,
                         const TXlsCellRange& range, const std::vector<std::pair<std::int32_t, std::int32_t>>& offsets,
                         bool copyFixed) {
    // Kept content does not change once made: the source's is read whole even when it is dest's.
    const std::shared_ptr<const TXlsxKeptSheetParts> from = source;
    if (!from) return;
    // A null result leaves the destination's kept parts as they were.
    if (auto copies = from->WithCopies(dest.XlsxKeptParts.get(), range, offsets, copyFixed))
        dest.XlsxKeptParts = std::move(copies);
}

std::unique_ptr<TSheet> TSheet::Clone(TSheetInfo& sheetInfo) const {
    TWorkbookGlobals* globals = sheetInfo.DestGlobals ? sheetInfo.DestGlobals : FGlobals;
    // A light shell without parts, under a new GUID; CopyData with cells supplies all of them
    // next.
    std::unique_ptr<TSheet> result = CreateSameKind(globals, true, true, NewSheetGuid());
    // A destination the caller has already named is respected. It must be set before CopyData,
    // which passes the sheet info on to the parts.
    if (!sheetInfo.DestSheet) sheetInfo.DestSheet = result.get();
    CopyData(*this, *result, &sheetInfo, true);
    // Must follow CopyData: the window is cloned with the source's selection, and setting the flag
    // earlier would be undone by it.
    result->SetSelected(false);
    return result;
}

std::unique_ptr<TSheet> TSheet::CloneOrNil(const TSheet* sheet, TSheetInfo& sheetInfo) {
    return sheet ? sheet->Clone(sheetInfo) : nullptr;
}

std::unique_ptr<TSheet> TSheet::CloneWithoutCells(TSheetInfo& sheetInfo) const {
    TWorkbookGlobals* globals = sheetInfo.DestGlobals ? sheetInfo.DestGlobals : FGlobals;
    // Not a shell this time: the copy below leaves out columns, cells, notes and other content, so
    // the constructor has to provide empty ones.
    std::unique_ptr<TSheet> result = CreateSameKind(globals, true, false, NewSheetGuid());
    sheetInfo.DestSheet = result.get();
    CopyData(*this, *result, &sheetInfo, false);
    // The column list is not copied without cells, so the default and standard widths are carried
    // over by hand.
    result->FColumns->LoadDefColWidth(FColumns->DefColWidthChars());
    result->FColumns->LoadStandardWidth(FColumns->StandardWidth());
    return result;
}

std::unique_ptr<TSheet> TSheet::RecreateEmpty() {
    // Empties this sheet's cells, notes and drawing content first, so the old object is not usable
    // as a copy afterwards. The new sheet is built from defaults and takes over only the GUID and
    // the code name; page setup and other settings are not carried over.
    FCells->Clear();
    FNotes->Clear();
    FDrawing.reset();
    FDrawingSelection->Clear();
    FHeaderImages.reset();
    const std::u16string codeName = GetCodeName();
    // The same GUID is kept, unlike in Clone, so that lookups by GUID lead to the new sheet.
    std::unique_ptr<TSheet> result = CreateSameKind(FGlobals, false, false, FGuid);
    result->EnsureRequiredRecords();
    result->SetCodeName(codeName);
    return result;
}

// ---- worksheet ----

TWorkSheet::TWorkSheet(TWorkbookGlobals* globals, bool light, bool shell, const TGuid& guid)
    : TSheet(globals, light, shell, guid, false) {
    // The same condition as in the base constructor: a light shell has no column list, and
    // Columns() may not be called on it.
    if (!(light && shell)) Columns().SetExplicitStandardWidth(true);
}

std::unique_ptr<TWorkSheet> TWorkSheet::CreateEmpty(TWorkbookGlobals* globals) {
    auto sheet = std::make_unique<TWorkSheet>(globals, false, false, NewSheetGuid());
    sheet->EnsureRequiredRecords();
    return sheet;
}

void TWorkSheet::SaveToPxl(TPxlStream& stream, const TPxlSaveData& saveData) {
    // Needs BOF and EOF just as the xls save does. Only the globals, columns, cells and window are
    // written between them.
    if (!FBOF || !FEOF) Raise(TEngineError::SectionNotLoaded);
    FBOF->SaveToPxl(stream, saveData);
    SheetGlobals().SaveToPxl(stream, saveData);
    Columns().SaveToPxl(stream, saveData);
    Cells().SaveToPxl(stream, saveData);
    Window().SaveToPxl(stream, saveData);
    FEOF->SaveToPxl(stream, saveData);
}

std::int32_t TWorkSheet::GetSheetType() const {
    // Asked through the variant that may give null, since a shell has no globals yet; it then
    // counts as a plain worksheet. A dialog sheet is this same class with one option set.
    const TSheetGlobals* globals = SheetGlobalsOrNull();
    return globals && globals->SheetOptions.Dialog ? TSheetType::Dialog : TSheetType::Worksheet;
}

std::unique_ptr<TSheet> TWorkSheet::CreateSameKind(TWorkbookGlobals* globals, bool light, bool shell,
                                                   const TGuid& guid) const {
    return std::make_unique<TWorkSheet>(globals, light, shell, guid);
}

std::unique_ptr<TWorkSheet> TWorkSheet::CreateFromTemplate(TWorkbookGlobals* globals, TBaseRecordLoader& loader) {
    auto sheet = std::make_unique<TWorkSheet>(globals, false, false, NewSheetGuid());
    sheet->LoadTemplate(loader);
    return sheet;
}

void TWorkSheet::LoadTemplate(TBaseRecordLoader& loader) {
    // The template's globals substream is skipped up to and with its EOF.
    while (loader.RecordHeader.Id != TEOFRecord::RecordId) {
        // Expects the caller to have read the first record header already. The end of the data is
        // tested before each skip, so a template without an EOF record raises the file error
        // instead of looping on.
        if (loader.Eof()) RaiseFileInvalid();
        loader.SkipRecord();
        loader.ReadHeader();
    }
    // Steps over the body of that EOF, so the next header is the one of the sheet's BOF.
    loader.SkipRecord();
    if (loader.Eof()) RaiseFileInvalid();
    loader.ReadHeader();
    std::unique_ptr<TBOFRecord> bof = loader.LoadBOF();
    // Anything but a BOF at this place means the template has no sheet to load.
    if (!bof) RaiseFileInvalid();
    LoadFromStream(loader, TRecordPtr(bof.release()));
    // Runs after the load, so that the printer settings and the selection read from the template
    // are the ones being reset.
    ApplyDefaultPrinterSettings();
    SetSelected(false);
}

// ---- macro sheet ----

TMacroSheet::TMacroSheet(TWorkbookGlobals* globals, bool light, bool shell, const TGuid& guid)
    : TSheet(globals, light, shell, guid, true) {
    // A light shell has no column list to set this on, the same as for a worksheet.
    if (!(light && shell)) Columns().SetExplicitStandardWidth(true);
}

std::unique_ptr<TSheet> TMacroSheet::CreateSameKind(TWorkbookGlobals* globals, bool light, bool shell,
                                                    const TGuid& guid) const {
    return std::make_unique<TMacroSheet>(globals, light, shell, guid);
}

void TMacroSheet::CopyFrom(const TSheet& source, const TSheetInfo*, bool) {
    // The flag is a field of this class and not one of the parts CopyData handles. It is read
    // through the virtual getter, so the source may be any kind of sheet.
    FInternational = source.GetMacroOption();
}

// ---- unsupported sheet ----

TDvrUnsupportedSheet::TDvrUnsupportedSheet(TWorkbookGlobals* globals, bool light, bool shell, const TGuid& guid)
    : TSheet(globals, light, shell, guid, false) {}

std::unique_ptr<TSheet> TDvrUnsupportedSheet::CreateSameKind(TWorkbookGlobals* globals, bool light, bool shell,
                                                             const TGuid& guid) const {
    return std::make_unique<TDvrUnsupportedSheet>(globals, light, shell, guid);
}

void TDvrUnsupportedSheet::LoadFromStream(TBaseRecordLoader& loader, TRecordPtr bof) {
    // Starts at 1 because the sheet's own BOF has been read before the call. The loader adjusts
    // the count as it reads, so substreams nested inside are kept as well, and the loop ends when
    // the sheet itself is closed.
    std::int32_t nesting = 1;
    std::vector<TRecordPtr> records;
    while (nesting > 0) {
        loader.ReadRawRecordInto(records, nesting);
        for (TRecordPtr& r : records)
            UnknownRecords().Add(TMiscRecordList::TItemPtr(r.release()));
        // The pointers were released into the list, so the vector holds only nulls and is emptied
        // for the next read.
        records.clear();
    }
    EnsureRequiredRecords();
    if (bof) FBOF = std::move(bof);
}

void TDvrUnsupportedSheet::EnsureRequiredRecords() {
    // Makes no EOF and no settings parts: this kind of sheet saves only its BOF and the raw
    // records.
    if (!FBOF) FBOF.reset(CreateSheetBOF(GetSheetType()).release());
}

std::int64_t TDvrUnsupportedSheet::TotalSize() {
    if (!FBOF) Raise(TEngineError::SectionNotLoaded);
    // Leaves out the base class's size, in line with SaveToStream below, which writes no separate
    // EOF.
    return AddChecked(FBOF->TotalSize(), UnknownRecords().TotalSize());
}

void TDvrUnsupportedSheet::SaveToStream(IDataStream& stream, const TSaveData& saveData) {
    // The same test as in TotalSize, made before anything is written.
    if (!FBOF) Raise(TEngineError::SectionNotLoaded);
    FBOF->SaveToStream(stream, saveData, 0);
    UnknownRecords().SaveToStream(stream, saveData);
}

} // namespace sorvelin::engine
