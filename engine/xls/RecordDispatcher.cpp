#include "engine/xls/RecordDispatcher.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "engine/drawing/Drawing.h"
#include "engine/drawing/DrawingGroup.h"
#include "engine/drawing/DrawingRecords.h"
#include "engine/drawing/EscherRecord.h"
#include "engine/drawing/MsObj95.h"
#include "engine/drawing/NoteShapes.h"
#include "engine/drawing/PictureShapes.h"
#include "engine/features/ConditionalFormatList.h"
#include "engine/features/PivotRecords.h"
#include "engine/formats/BorderList.h"
#include "engine/formats/DXFRecord.h"
#include "engine/formats/FontRecord.h"
#include "engine/formats/FormatRecord.h"
#include "engine/formats/LabelRecord.h"
#include "engine/formats/SST.h"
#include "engine/formats/StyleRecord.h"
#include "engine/formats/XFExtRecord.h"
#include "engine/formats/XFRecord.h"
#include "engine/formats/XFRecordList.h"
#include "engine/formulas/FormulaConvertBiff8ToInternal.h"
#include "engine/formulas/FormulaWorkbook.h"
#include "engine/foundation/BOFRecord.h"
#include "engine/foundation/ByteUtils.h"
#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ExcelString.h"
#include "engine/foundation/FunctionCache.h"
#include "engine/foundation/ImageProperties.h"
#include "engine/foundation/NumberRecord.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/foundation/RKRecord.h"
#include "engine/model/DataValidation.h"
#include "engine/model/FormulaRecord.h"
#include "engine/model/MulRKRecord.h"
#include "engine/model/NoteRecord.h"
#include "engine/model/References.h"
#include "engine/model/RowRecord.h"
#include "engine/model/Sheet.h"
#include "engine/model/SheetRowsRead.h"
#include "engine/model/StringRecord.h"
#include "engine/model/WorkbookGlobals.h"
#include "engine/xls/FilePassRecord.h"
#include "engine/xls/XlsRecordLoader.h"

namespace sorvelin::engine {

namespace {

using R = TRecordRoute;

// Sorted by id. Records whose subsystem keeps them as read (drawings, notes,
// hyperlinks, conditional formats, pivot tables, charts) say Keep or name the
// order rule they are checked by.
constexpr TRecordRouteEntry RouteTable[] = {
    {0x0006, 0x0006, R::Formula},
    {0x000A, 0x000A, R::Eof},
    {0x000C, 0x000C, R::CalcCount},
    {0x000D, 0x000D, R::CalcMode},
    {0x000E, 0x000E, R::Precision},
    {0x000F, 0x000F, R::RefMode},
    {0x0010, 0x0010, R::Delta},
    {0x0011, 0x0011, R::Iteration},
    {0x0012, 0x0012, R::Protect},
    {0x0013, 0x0013, R::Password},
    {0x0014, 0x0014, R::Header},
    {0x0015, 0x0015, R::Footer},
    {0x0017, 0x0017, R::ExternSheet},
    {0x0018, 0x0018, R::Name},
    {0x0019, 0x0019, R::WindowProtect},
    {0x001A, 0x001A, R::VPageBreaks},
    {0x001B, 0x001B, R::HPageBreaks},
    {0x001C, 0x001C, R::Keep}, // NOTE
    {0x001D, 0x001D, R::Selection},
    {0x0021, 0x0021, R::Array},
    {0x0022, 0x0022, R::DateMode},
    {0x0023, 0x0023, R::ExternName},
    {0x0026, 0x0029, R::Margin},
    {0x002A, 0x002A, R::PrintHeaders},
    {0x002B, 0x002B, R::PrintGridLines},
    {0x002F, 0x002F, R::FilePass},
    {0x0031, 0x0031, R::Font},
    {0x0033, 0x0033, R::PrintSize},
    {0x003C, 0x003C, R::Continue},
    {0x003D, 0x003D, R::Window1},
    {0x0040, 0x0040, R::Backup},
    {0x0041, 0x0041, R::Pane},
    {0x0042, 0x0042, R::CodePage},
    {0x004D, 0x004D, R::Pls},
    {0x0050, 0x0052, R::Keep}, // DCON, DCONREF, DCONNAME
    {0x0055, 0x0055, R::DefColWidth},
    {0x0059, 0x0059, R::Xct},
    {0x005A, 0x005A, R::Crn},
    {0x005B, 0x005B, R::FileSharing},
    {0x005C, 0x005C, R::WriteAccess},
    {0x005D, 0x005D, R::ObjOrTxo},
    {0x005F, 0x005F, R::SaveRecalc},
    {0x0060, 0x0060, R::Template},
    {0x0061, 0x0061, R::Intl},
    {0x0063, 0x0063, R::ObjProtect},
    {0x007D, 0x007D, R::ColInfo},
    {0x007F, 0x007F, R::ImData},
    {0x0080, 0x0080, R::Guts},
    {0x0081, 0x0081, R::WsBool},
    {0x0082, 0x0082, R::GridSet},
    {0x0083, 0x0083, R::HCenter},
    {0x0084, 0x0084, R::VCenter},
    {0x0085, 0x0085, R::BoundSheet},
    {0x0086, 0x0086, R::WriteProt},
    {0x008C, 0x008C, R::Country},
    {0x008D, 0x008D, R::HideObj},
    {0x0090, 0x0090, R::Keep}, // SORT
    {0x0092, 0x0092, R::Palette},
    {0x0097, 0x0097, R::Sync},
    {0x0098, 0x0098, R::Lpr},
    {0x0099, 0x0099, R::StandardWidth},
    {0x009A, 0x009E, R::Keep}, // FNGROUPNAME, FILTERMODE, FNGROUPCOUNT, AUTOFILTERINFO, AUTOFILTER
    {0x00A0, 0x00A0, R::Scl},
    {0x00A1, 0x00A1, R::Setup},
    {0x00AE, 0x00B2, R::Keep}, // SCENMAN, SCENARIO, SXVIEW, pivot records
    {0x00B4, 0x00B6, R::Keep},
    {0x00B8, 0x00B9, R::Keep}, // DOCROUTE, RECIPNAME
    {0x00BD, 0x00BD, R::MulRK},
    {0x00BE, 0x00BE, R::MulBlank},
    {0x00C5, 0x00C5, R::Keep},
    {0x00CD, 0x00CD, R::Keep},
    {0x00D0, 0x00D2, R::Keep},
    {0x00D3, 0x00D3, R::ObProj},
    {0x00D5, 0x00D5, R::Keep},
    {0x00D6, 0x00D6, R::RString},
    {0x00D7, 0x00D7, R::Dropped}, // DBCELL
    {0x00DA, 0x00DA, R::BookBool},
    {0x00DC, 0x00DC, R::Keep},
    {0x00DD, 0x00DD, R::ScenProtect},
    {0x00DE, 0x00DE, R::Keep}, // OLESIZE
    {0x00E0, 0x00E0, R::XF},
    {0x00E1, 0x00E1, R::InterfaceHdr},
    {0x00E2, 0x00E2, R::InterfaceEnd},
    {0x00E3, 0x00E3, R::Keep},
    {0x00E5, 0x00E5, R::MergedCells},
    {0x00E9, 0x00E9, R::Bitmap},
    {0x00EB, 0x00EB, R::DrawingGroup},
    {0x00EC, 0x00EC, R::Drawing},
    {0x00ED, 0x00ED, R::Keep},    // MSODRAWINGSELECTION
    {0x00EF, 0x00EF, R::Dropped}, // PHONETIC
    {0x00F0, 0x00F2, R::Keep},
    {0x00F4, 0x00F5, R::Keep},
    {0x00F7, 0x00F7, R::Keep},
    {0x00FB, 0x00FB, R::Keep},
    {0x00FC, 0x00FC, R::SST},
    {0x00FD, 0x00FD, R::LabelSST},
    {0x00FF, 0x00FF, R::Dropped}, // EXTSST
    {0x0100, 0x0100, R::Keep},
    {0x013F, 0x013F, R::Keep}, // RRSORT
    {0x015F, 0x015F, R::Keep}, // LRNG
    {0x0160, 0x0160, R::UsesElfs},
    {0x0161, 0x0161, R::Dropped}, // DSF
    {0x01A9, 0x01A9, R::Keep},    // USERBVIEW
    {0x01AA, 0x01AA, R::UserSViewBegin},
    {0x01AB, 0x01AB, R::UserSViewEnd},
    {0x01AD, 0x01AD, R::Keep}, // QSI
    {0x01AE, 0x01AE, R::SupBook},
    {0x01AF, 0x01AF, R::Prot4Rev},
    {0x01B0, 0x01B0, R::CondFmt},
    {0x01B1, 0x01B1, R::CF},
    {0x01B2, 0x01B2, R::DVal},
    {0x01B5, 0x01B5, R::Keep}, // DCONBIN
    {0x01B6, 0x01B6, R::ObjOrTxo},
    {0x01B7, 0x01B7, R::RefreshAll},
    {0x01B8, 0x01B8, R::HLink},
    {0x01B9, 0x01B9, R::Keep}, // LEL
    {0x01BA, 0x01BA, R::CodeName},
    {0x01BC, 0x01BC, R::Prot4RevPass},
    {0x01BD, 0x01BD, R::ObNoMacros},
    {0x01BE, 0x01BE, R::DV},
    {0x01C0, 0x01C0, R::Excel9File},
    {0x01C1, 0x01C1, R::RecalcId},
    {0x01C2, 0x01C2, R::Dropped},
    {0x0200, 0x0200, R::Dimensions},
    {0x0201, 0x0201, R::Blank},
    {0x0203, 0x0203, R::Number},
    {0x0204, 0x0204, R::Label},
    {0x0205, 0x0205, R::BoolErr},
    {0x0207, 0x0207, R::String},
    {0x0208, 0x0208, R::Row},
    {0x020B, 0x020B, R::Dropped}, // INDEX
    {0x0221, 0x0221, R::Array},
    {0x0223, 0x0223, R::ExternName},
    {0x0225, 0x0225, R::DefaultRowHeight},
    {0x0236, 0x0236, R::Table},
    {0x023E, 0x023E, R::Window2},
    {0x027E, 0x027E, R::RK},
    {0x0293, 0x0293, R::Style},
    {0x0406, 0x0406, R::Formula},
    {0x0418, 0x0418, R::Keep}, // BIGNAME
    {0x041E, 0x041E, R::Format},
    {0x043C, 0x043C, R::Keep}, // BIGNAME continued
    {0x04BC, 0x04BC, R::ShrFmla},
    {0x0800, 0x0800, R::HLinkTooltip},
    {0x0801, 0x0807, R::Keep}, // WEBPUB, query-table records
    {0x0809, 0x0809, R::Bof},
    {0x080A, 0x0810, R::Keep}, // query table, WOPT, pivot records
    {0x0813, 0x0813, R::Keep}, // RTD
    {0x0850, 0x0850, R::Keep}, // FRTINFO
    {0x0858, 0x0859, R::Keep}, // SXVIEWLINK, PIVOTCHARTBITS
    {0x0862, 0x0862, R::SheetExt},
    {0x0863, 0x0863, R::BookExt},
    {0x0864, 0x0864, R::Keep},
    {0x0866, 0x0866, R::HFPicture},
    {0x0867, 0x0867, R::FeatHdr},
    {0x0868, 0x0868, R::Feat},
    {0x0871, 0x0872, R::Keep}, // FEATHDR11, FEAT11
    {0x0874, 0x0874, R::Keep}, // DROPDOWNOBJIDS
    {0x0876, 0x0878, R::Keep}, // DCONN, LIST12, FEAT12
    {0x0879, 0x0879, R::CondFmt},
    {0x087A, 0x087A, R::CF},
    {0x087B, 0x087B, R::CondFmt}, // CFEX
    {0x087C, 0x087C, R::XFCRC},
    {0x087D, 0x087D, R::XFExt},
    {0x087E, 0x087E, R::AutoFilter12},
    {0x0881, 0x0881, R::Keep},
    {0x0884, 0x088A, R::Keep}, // metadata
    {0x088B, 0x088B, R::Plv},
    {0x088C, 0x088C, R::Compat12},
    {0x088D, 0x088D, R::Dxf},
    {0x088E, 0x0890, R::Keep}, // table styles
    {0x0892, 0x0892, R::StyleExt},
    {0x0894, 0x0894, R::NameCmt},
    {0x0895, 0x0895, R::Keep}, // SORTDATA
    {0x0896, 0x0896, R::Theme},
    {0x0897, 0x0897, R::GuidTypeLib},
    {0x0898, 0x0898, R::Keep}, // FNGRP12
    {0x089A, 0x089A, R::MTRSettings},
    {0x089B, 0x089B, R::CompressPictures},
    {0x089C, 0x089C, R::HeaderFooter},
    {0x089D, 0x089E, R::Keep}, // CRTLAYOUT12, CRTMLFRT
    {0x08A3, 0x08A3, R::ForceFullCalculation},
    {0x08A7, 0x08A7, R::Keep}, // CRTLAYOUT12A
    {0x1001, 0x1001, R::Units},
    {0x1002, 0x1002, R::Chart},
    {0x1048, 0x1048, R::Keep},
    {0x105C, 0x105C, R::Keep}, // CLRTCLIENT
    {0x1060, 0x1060, R::Dropped},
    {0x1065, 0x1065, R::Keep}, // SIINDEX
    {0x1068, 0x1068, R::Dropped},
};

// A cell record's row, column and XF; FileInvalid for a body too short or
// a place outside the grid.
void CellPlace(std::span<const std::uint8_t> body, std::int32_t& row, std::int32_t& col, std::int32_t& xf) {
    if (body.size() < 6) RaiseFileInvalid();
    // Once checked, the three words are read in place: this runs for every cell of a sheet.
    row = LoadLittleEndian<std::uint16_t>(body.data());
    col = LoadLittleEndian<std::uint16_t>(body.data() + 2);
    xf = LoadLittleEndian<std::uint16_t>(body.data() + 4);
    if (col > 255) RaiseFileInvalid();
}

// A formula that got the tokens of its shared formula is no longer part of one.
void ClearSharedFlag(TFormulaRecord& formula) {
    std::int32_t row = 0, col = 0;
    if (!formula.TryGetAnchor(row, col)) formula.SetOptionFlags(formula.GetOptionFlags() & ~0x0008);
}

class TCellXFMap : public IXFMap {
public:
    explicit TCellXFMap(const TBiff8XFMap& map) : FMap(map) {}
    std::int32_t GetCellXF(std::int32_t storedXF) const override { return FMap.GetCellXF(storedXF); }

private:
    const TBiff8XFMap& FMap;
};

} // namespace

std::span<const TRecordRouteEntry> Biff8RecordRoutes() {
    return RouteTable;
}

namespace {

TRecordRoute SearchRoute(std::int32_t id) {
    const auto it = std::upper_bound(std::begin(RouteTable), std::end(RouteTable), id,
                                     [](std::int32_t v, const TRecordRouteEntry& e) { return v < e.First; });
    if (it == std::begin(RouteTable)) return R::Raw;
    const TRecordRouteEntry& entry = *(it - 1);
    return id <= entry.Last ? entry.Route : R::Raw;
}

} // namespace

TRecordRoute Biff8RouteOf(std::int32_t id) {
    // Cell records and most others have small ids: they are looked up directly.
    static const std::array<TRecordRoute, 0x300> low = [] {
        std::array<TRecordRoute, 0x300> table{};
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(table.size()); ++i)
            table[static_cast<std::size_t>(i)] = SearchRoute(i);
        return table;
    }();
    if (id >= 0 && id < static_cast<std::int32_t>(low.size())) return low[static_cast<std::size_t>(id)];
    return SearchRoute(id);
}

namespace {

// What a conditional-format record may become in the model at most: the rule with its format, and
// its formulas' tokens, each token of a byte or more of the record held in a few dozen bytes.
std::uint64_t HeldRuleBytes(const TBytes& body, const TContinueRecord* chain) {
    constexpr std::uint64_t PerRule = 1024, PerByte = 48;
    std::uint64_t bytes = body.size();
    for (const TContinueRecord* link = chain; link; link = link->Continue.get())
        bytes += link->Data.size();
    return PerRule + PerByte * bytes;
}

} // namespace

TRecordDispatcher::TRecordDispatcher(TXlsRecordLoader& loader, TWorkbookGlobals& globals, IFormulaWorkbook* names,
                                     TFunctionCache& cache)
    : FLoader(loader), FGlobals(globals), FNames(names), FCache(names ? &names->GetFunctionCache() : &cache),
      FStreamSize(static_cast<std::uint64_t>(std::max<std::int64_t>(0, loader.StreamSize()))) {
    FGlobals.GetPatterns().EnsureDefaultFills();
}

TRecordDispatcher::~TRecordDispatcher() = default;

TWorkbookLoader& TRecordDispatcher::State() {
    if (FState) return *FState;
    if (!FOwnState) FOwnState = std::make_unique<TWorkbookLoader>();
    return *FOwnState;
}

void TRecordDispatcher::BeginSheet(TSheet& sheet) {
    FSheet = &sheet;
    FSheetState = std::make_unique<TLoadingState>();
    // Validations are bounded by the stream's size: a record of a few bytes each becomes hundreds of
    // bytes of model.
    const std::uint64_t bySize = std::max<std::uint64_t>(10000, FStreamSize / 64);
    FSheetState->Validations = TTableBound(std::min<std::uint64_t>(bySize, MaxValidations));
    FRowsRead = nullptr;
    FRowsReadLast = -1;
    TSheetRowsRead* watch = FLoader.RowsRead;
    if (!watch || sheet.GetSheetType() != TSheetType::Worksheet) return;
    // The sheet watched is the one the workbook opens on, as the open settles it.
    const std::int32_t active = FGlobals.GetActiveSheet();
    const std::int32_t watched = watch->Sheet >= 0                                  ? watch->Sheet
                                 : active >= 0 && active < FGlobals.GetSheetCount() ? active
                                                                                    : 0;
    if (watched != FLoader.SheetIndex) return;
    watch->Begin(FLoader.SheetIndex, FGlobals, true);
    // The window that says whether zero values show comes after the cells: they are taken as
    // shown, and the watch is spoiled when the window hides them.
    watch->Start(false);
    FRowsRead = watch;
}

void TRecordDispatcher::MovePublishedRows(std::int32_t row, bool rowRecord) {
    if (row < FRowsReadLast) {
        // A row the cells have moved past changes.
        SpoilWatch();
        return;
    }
    // A ROW record ahead of its cells changes no row the cells moved past.
    if (rowRecord) return;
    // The rows before the last one that took cells are complete: the cell list trimmed each
    // when the cells moved on from it.
    FRowsRead->Publish(FSheet->Cells(), FRowsReadLast);
    FRowsReadLast = row;
}

void TRecordDispatcher::SpoilWatch() {
    if (!FRowsRead) return;
    FRowsRead->Spoil();
    FRowsRead = nullptr;
}

void TRecordDispatcher::EndSheet() {
    if (FRowsRead && FSheet) {
        FSheet->Cells().EndLoadedRow();
        FRowsRead->Publish(FSheet->Cells(), FSheet->Cells().GetCount(), true);
        FRowsRead->End();
    }
    FRowsRead = nullptr;
    if (FSheet && FSheetState && FSheetState->CondFmts) FSheetState->CondFmts->Finish(FGlobals.GetDXF());
    FSheet = nullptr;
    FSheetState.reset();
}

const std::vector<std::int32_t>& TRecordDispatcher::CellXFs() {
    if (!FCellXFsMade) {
        // Column runs store the file's XF index; they take the cell XF it stands for.
        const TBiff8XFMap& map = FGlobals.GetXFMap();
        FCellXFs.resize(static_cast<std::size_t>(map.PositionCount()));
        for (std::int32_t i = 0; i < map.PositionCount(); ++i)
            FCellXFs[static_cast<std::size_t>(i)] = map.GetCellXF(i);
        FCellXFsMade = true;
    }
    return FCellXFs;
}

std::int32_t TRecordDispatcher::CellXF(std::int32_t storedXF) const {
    return FGlobals.GetXFMap().GetCellXF(storedXF);
}

std::int32_t TRecordDispatcher::LoadRecord() {
    std::int32_t id = 0;
    std::unique_ptr<TContinueRecord> chain;
    // Records that keep their body take it away; cell records leave it for the next one.
    TBytes& body = FBody;
    FLoader.ReadRecord(nullptr, id, chain, body);
    Dispatch(Biff8RouteOf(id), id, chain, body);
    (FSheet ? *FSheetState : FGlobalsState).PreviousId = id;
    // The plain cells after it in one go.
    if (FSheet && id != TEOFRecord::RecordId) id = LoadPlainCells(id);
    return id;
}

void TRecordDispatcher::DispatchRecord(std::int32_t id, std::unique_ptr<TContinueRecord>& chain, TBytes body) {
    Dispatch(Biff8RouteOf(id), id, chain, body);
    (FSheet ? *FSheetState : FGlobalsState).PreviousId = id;
}

void TRecordDispatcher::Dispatch(TRecordRoute route, std::int32_t id, std::unique_ptr<TContinueRecord>& chain,
                                 TBytes& body) {
    switch (route) {
    case R::Dropped:
        return;
    case R::Eof: {
        TRecordPtr eof(new TEOFRecord());
        if (FSheet) {
            // The sheet is complete: its notes find their comment boxes, the other objects remember their places.
            FSheet->Notes().LinkToDrawing(FSheet->Drawing(), FSheet, 0, true);
            if (auto* drawing = dynamic_cast<TDrawing*>(FSheet->Drawing())) drawing->SaveObjectCoords(FSheet);
            FSheet->SetEOF(std::move(eof));
        } else
            FGlobals.SetEOF(std::move(eof));
        return;
    }
    case R::Continue:
        RaiseFileInvalid();
    case R::FilePass:
        FLoader.ApplyFilePass(TFilePassRecord(id, body));
        return;
    default:
        break;
    }
    if (FSheet)
        DispatchSheet(route, id, chain, body);
    else
        DispatchGlobals(route, id, chain, body);
}

namespace {

// A pivot record as its pivot class, any other as a plain kept record.
std::unique_ptr<TxBaseRecord> KeptRecord(std::int32_t id, std::unique_ptr<TContinueRecord>& chain, TBytes& body) {
    std::unique_ptr<TxBaseRecord> pivot = CreatePivotRecord(id, chain, body);
    return pivot ? std::move(pivot) : std::make_unique<TxBaseRecord>(id, chain, std::move(body));
}

} // namespace

void TRecordDispatcher::PassToGlobals(std::int32_t id, std::unique_ptr<TContinueRecord>& chain, TBytes& body) {
    std::unique_ptr<TxBaseRecord> record = KeptRecord(id, chain, body);
    const bool inInterface = FGlobals.InInterfaceBlock();
    if (FGlobals.LoadRecord(record)) return;
    TMiscRecordList& list = inInterface ? FGlobals.InterfaceRecords() : FGlobals.OtherRecords();
    list.Add(TMiscRecordList::TItemPtr(record.release()));
}

void TRecordDispatcher::PassToSheet(std::int32_t id, std::unique_ptr<TContinueRecord>& chain, TBytes& body) {
    std::unique_ptr<TxBaseRecord> record = KeptRecord(id, chain, body);
    if (!FSheet->LoadRecord(record)) FSheet->UnknownRecords().Add(TMiscRecordList::TItemPtr(record.release()));
}

void TRecordDispatcher::DispatchGlobals(TRecordRoute route, std::int32_t id, std::unique_ptr<TContinueRecord>& chain,
                                        TBytes& body) {
    TWorkbookGlobals& g = FGlobals;
    TWorkbookLoader& state = State();
    switch (route) {
    case R::Font:
        if (FFonts.Take(u"font", u"FONT")) g.GetFonts().Add(std::make_unique<TFontRecord>(id, nullptr, body));
        return;
    case R::Format:
        if (FFormats.Take(u"number format", u"FORMAT")) g.GetFormats().AddRecord(TFormatRecord::CreateFromBytes(body));
        return;
    case R::XF:
        XFCrcUpdate(body, state.XFChecksumRead);
        ++state.XFCountRead;
        // A cell naming a format past the bound takes the default one.
        if (FXFs.Take(u"cell format", u"XF"))
            g.GetXFMap().AddXF(TXFRecord::CreateFromBiff8(id, &g.GetXFMap(), g.GetPatterns(), g.GetBorders(), body));
        return;
    case R::Style:
        if (FStyles.Take(u"cell style", u"STYLE"))
            g.GetStyles().Add(TStyleRecord::Create(nullptr, &g.GetXFMap(), body));
        return;
    case R::Name:
        if (FNameCount.Take(u"name", u"NAME")) PassToGlobals(id, chain, body);
        return;
    case R::StyleExt:
        g.GetStyles().ApplyStyleExt(TStyleExRecord(id, chain, std::move(body)));
        return;
    case R::XFCRC:
        state.XFCrc = std::make_unique<TXFCRCRecord>(body);
        return;
    case R::XFExt:
        if (!state.XFExts) state.XFExts = std::make_unique<TXFExtRecordList>();
        state.XFExts->push_back(std::make_unique<TXFExtRecord>(std::move(body), chain));
        return;
    case R::Dxf:
        if (FDxfs.Take(u"differential format", u"DXF")) g.GetDXF().Add(TDXFRecord::CreateFromData(body));
        return;
    case R::SST:
        g.GetSST().LoadFromSSTRecord(TSSTRecord(id, chain, std::move(body)));
        return;
    case R::SupBook:
        FSupBookSeen = true;
        PassToGlobals(id, chain, body);
        return;
    case R::ExternName:
        if (!FSupBookSeen) RaiseFileInvalid();
        PassToGlobals(id, chain, body);
        return;
    case R::Xct:
    case R::Crn: {
        // The cached values of the last external book read.
        TSupBookRecordList& books = g.References().SupBooks();
        if (books.GetCount() == 0) RaiseFileInvalid();
        TSupBookRecord& book = *books.GetItem(books.GetCount() - 1);
        if (route == R::Xct)
            book.LoadXct(body);
        else
            book.LoadCrn(body);
        return;
    }
    case R::CF:
        if (!FGlobalsState.CondFmtSeen) Raise(TEngineError::InvalidConditionalFormat);
        PassToGlobals(id, chain, body);
        return;
    case R::CondFmt:
        FGlobalsState.CondFmtSeen = true;
        PassToGlobals(id, chain, body);
        return;
    case R::Formula:
    case R::Array:
    case R::Table:
    case R::String:
    case R::ShrFmla:
    case R::Blank:
    case R::Number:
    case R::Label:
    case R::RString:
    case R::LabelSST:
    case R::BoolErr:
    case R::RK:
    case R::MulRK:
    case R::MulBlank:
    case R::Row:
    case R::Dimensions:
    case R::ColInfo:
    case R::MergedCells:
    case R::DVal:
    case R::DV:
    case R::HeaderFooter:
        // Cells, their surroundings and page setups have no sheet to go to here: dropped.
        return;
    case R::Chart:
        RaiseFileInvalid();
    case R::DrawingGroup:
    case R::HFPicture:
        DrawingGroupFor(g, route == R::DrawingGroup ? MsoDrawingGroupRecordId : HFPictureRecordId)
            .LoadFromStream(FLoader, CreateDrawingDataRecord(id, false, chain, std::move(body)), false);
        return;
    default:
        PassToGlobals(id, chain, body);
        return;
    }
}

void TRecordDispatcher::AddCell(std::int32_t row, std::int32_t col, std::int32_t xf, TRecordPtr record) {
    FSheet->Cells().AddRecord(TCell::Create(col, CellXF(xf), std::move(record)), row);
}

void TRecordDispatcher::AddLabel(std::int32_t row, std::int32_t col, std::int32_t xf, const TBytes& body, bool rich) {
    IValueWorkbook* fonts = FGlobals.GetWorkbook();
    const TCellValue value = rich ? TRStringRecord(body).GetValue(fonts) : TLabelRecord(body).GetValue(fonts);
    FSheet->Cells().AddRecord(TCell::CreateSharedString(col, CellXF(xf), FGlobals.GetSST().AddCellValue(fonts, value)),
                              row);
}

void TRecordDispatcher::AddFormula(const TBytes& body) {
    TLoadingState& state = *FSheetState;
    std::int32_t row, col, xf;
    CellPlace(body, row, col, xf);
    if (body.size() < 22) RaiseFileInvalid();
    const std::int32_t cce = BytesToUInt16(body, 20);
    if (static_cast<std::size_t>(cce) > body.size() - 22) RaiseFileInvalid();
    // The tokens are set below, from the formula bytes or the shared formula: the record is made
    // from the fixed part alone, with no copy of the bytes to make and drop for every formula.
    std::array<std::uint8_t, 22> fixed{};
    std::copy_n(body.begin(), 20, fixed.begin());
    std::unique_ptr<TFormulaRecord> formula = TFormulaRecord::CreateFromBody(fixed);
    // Most cells of a shared formula hold nothing but the pointer to its anchor: such a cell
    // shares the formula read before, with no tokens of its own to parse or hold.
    const bool pointer = cce == 5 && body.size() >= 27 && body[22] == 0x01;
    if (!pointer ||
        !state.SharedFormulas.ResolvePointer(*formula, BytesToUInt16(body, 23), BytesToUInt16(body, 25), row, col)) {
        bool aggregate = false, subtotal = false;
        TBiff8FormulaState parse;
        TFormulaConvertBiff8ToInternal::Init(parse);
        parse.Cache = FCache;
        parse.RecoveryMode = FLoader.RecoveryMode;
        formula->SetTokens(TFormulaConvertBiff8ToInternal::Parse(parse, FNames, row, FCache, false, aggregate, subtotal,
                                                                 false, cce, 22, body, col));
    }
    formula->Workbook = FNames;
    state.LastFormula = formula.get();
    state.LastFormulaRow = row;
    state.LastFormulaCol = col;
    // A cell pointing into a shared formula read before shares its tokens.
    if (formula->HasOwnTokens()) state.SharedFormulas.ResolveFormula(*formula, row, col);
    ClearSharedFlag(*formula);
    AddCell(row, col, xf, TRecordPtr(formula.release()));
    // An ARRAY or TABLE that follows belongs to this formula: read it now.
    const std::int32_t next = FLoader.RecordHeader.Id;
    if (next == 0x0021 || next == 0x0221 || next == TableRecordId) {
        std::int32_t id = 0;
        std::unique_ptr<TContinueRecord> chain;
        TBytes companion;
        FLoader.ReadRecord(nullptr, id, chain, companion);
        AttachToFormula(Biff8RouteOf(id), id, companion);
        state.PreviousId = id;
    }
}

void TRecordDispatcher::AttachToFormula(TRecordRoute route, std::int32_t id, const TBytes& body) {
    TFormulaRecord* formula = FSheetState->LastFormula;
    if (!formula) RaiseFileInvalid();
    if (route == R::Table) {
        formula->SetTableRecord(TTableRecord::CreateFromBody(id, body));
        return;
    }
    std::unique_ptr<TArrayRecord> array = TArrayRecord::CreateFromBody(id, body);
    // The array's formula is parsed like the cell's own, so that it evaluates,
    // follows moved ranges and reads as text.
    bool aggregate = false, subtotal = false;
    TBiff8FormulaState parse;
    TFormulaConvertBiff8ToInternal::Init(parse);
    parse.Cache = FCache;
    const std::int32_t cce = BytesToUInt16(body, 12);
    array->SetTokens(TFormulaConvertBiff8ToInternal::Parse(parse, FNames, FSheetState->LastFormulaRow, FCache, false,
                                                           aggregate, subtotal, false, cce, 14, body,
                                                           FSheetState->LastFormulaCol));
    array->Workbook = FNames;
    formula->SetArrayRecord(std::move(array));
}

void TRecordDispatcher::KeepNestedSubstream(std::int32_t id, TBytes& body) {
    // A substream no drawing object owns: BOF .. EOF kept as read, nested ones included.
    TMiscRecordList& drawing = FSheet->UnknownRecords();
    drawing.Add(TMiscRecordList::TItemPtr(std::make_unique<TBOFRecord>(id, std::move(body)).release()));
    std::vector<TRecordPtr> records;
    std::int32_t nesting = 1;
    while (nesting > 0 && !FLoader.Eof())
        FLoader.ReadRawRecordInto(records, nesting);
    if (nesting > 0 && FLoader.RecordHeader.Id == TEOFRecord::RecordId) FLoader.ReadRawRecordInto(records, nesting);
    for (auto& record : records)
        drawing.Add(TMiscRecordList::TItemPtr(record.release()));
}

void TRecordDispatcher::ReserveRow(std::int32_t row) {
    TLoadingState& state = *FSheetState;
    if (row == state.ReservedRow) return;
    state.ReservedRow = row;
    if (static_cast<std::size_t>(row) >= state.RowSpans.size() || state.RowSpans[static_cast<std::size_t>(row)] == 0)
        return;
    // Only an empty list: the previous row's list is trimmed once the cells move on.
    TCellAndRowRecordList* list = FSheet->Cells().GetRowList(row);
    if (list && list->Count() == 0) list->EnsureCapacity(state.RowSpans[static_cast<std::size_t>(row)]);
}

bool TRecordDispatcher::IsPlainCellRoute(TRecordRoute route) {
    switch (route) {
    case R::Blank:
    case R::Number:
    case R::RK:
    case R::BoolErr:
    case R::LabelSST:
    case R::MulRK:
    case R::MulBlank:
    case R::Row:
        return true;
    default:
        return false;
    }
}

std::int32_t TRecordDispatcher::CellXFOf(std::span<const std::uint8_t> body) const {
    if (body.size() < 6) RaiseFileInvalid();
    const std::uint32_t stored = LoadLittleEndian<std::uint16_t>(body.data() + 4);
    return stored < FCellXFs.size() ? FCellXFs[stored] : CellXF(static_cast<std::int32_t>(stored));
}

void TRecordDispatcher::AddPlainCell(TRecordRoute route, std::span<const std::uint8_t> body) {
    TCellList& cells = FSheet->Cells();
    if (body.size() >= 2) {
        const std::int32_t row = LoadLittleEndian<std::uint16_t>(body.data());
        WatchRow(row, route == R::Row);
        // Rows sized once from their ROW record instead of growing cell by cell.
        if (route != R::Row && row != FSheetState->ReservedRow) ReserveRow(row);
    }
    std::int32_t row = 0, col = 0, xf = 0;
    switch (route) {
    case R::Blank:
        CellPlace(body, row, col, xf);
        cells.AddLoadedCell(TCell::CreateBlank(col, CellXFOf(body)), row);
        return;
    case R::Number:
        // Kept inline in the cell slot as a double.
        CellPlace(body, row, col, xf);
        if (body.size() < 14) RaiseFileInvalid();
        cells.AddLoadedCell(TCell::CreateNumber(col, CellXFOf(body), BytesToDouble(body, 6)), row);
        return;
    case R::RK:
        CellPlace(body, row, col, xf);
        if (body.size() < 10) RaiseFileInvalid();
        cells.AddLoadedCell(TCell::CreateInline(col, CellXFOf(body), BytesToUInt32(body, 6)), row);
        return;
    case R::BoolErr:
        CellPlace(body, row, col, xf);
        cells.AddLoadedCell(TCell::Create(col, CellXFOf(body), TBoolErrRecord::CreateFromData(body)), row);
        return;
    case R::LabelSST: {
        CellPlace(body, row, col, xf);
        if (body.size() < 10) RaiseFileInvalid();
        const std::uint32_t index = BytesToUInt32(body, 6);
        if (index > 0x7FFFFFFF) RaiseFileInvalid();
        // Counted when the load ends (TWorkbook::FinishLoad): a sheet of many
        // strings then does not touch every entry while it loads.
        // An entry is no formula and no inline value: stored without being read.
        cells.AddLoadedCell(
            TCell::CreateSharedString(col, CellXFOf(body),
                                      FGlobals.GetSST().GetEntryCountedLater(static_cast<std::int32_t>(index))),
            row);
        return;
    }
    case R::MulRK: {
        const TCellXFMap map(FGlobals.GetXFMap());
        TMulRKRecord cellRun(body);
        cells.AddMultipleCells(cellRun, &map);
        return;
    }
    case R::MulBlank: {
        const TCellXFMap map(FGlobals.GetXFMap());
        TMulBlankRecord cellRun(body);
        cells.AddMultipleCells(cellRun, &map);
        return;
    }
    case R::Row: {
        const TCellXFMap map(FGlobals.GetXFMap());
        if (body.size() < 2) RaiseFileInvalid();
        row = BytesToUInt16(body, 0);
        cells.AddRowRecord(row, TRowRecord::CreateFromData(body, &map));
        // colMic and colMac (one past the last cell), within the 256 columns of a BIFF8 sheet.
        const std::int32_t first = body.size() >= 6 ? BytesToUInt16(body, 2) : 0;
        const std::int32_t end = body.size() >= 6 ? BytesToUInt16(body, 4) : 0;
        if (end > first && end <= 256) {
            std::vector<std::uint16_t>& spans = FSheetState->RowSpans;
            if (spans.size() <= static_cast<std::size_t>(row)) spans.resize(static_cast<std::size_t>(row) + 1, 0);
            spans[static_cast<std::size_t>(row)] = static_cast<std::uint16_t>(end - first);
        }
        return;
    }
    default:
        return;
    }
}

std::int32_t TRecordDispatcher::LoadPlainCells(std::int32_t lastId) {
    // Straight from the stream's bytes while the records are plain cells: no
    // body copied, no routine of the general dispatch.
    TLoadingState& state = *FSheetState;
    bool any = false;
    for (;;) {
        const std::int32_t id = FLoader.RecordHeader.Id;
        const TRecordRoute route = Biff8RouteOf(id);
        if (!IsPlainCellRoute(route)) break;
        const std::span<const std::uint8_t> body = FLoader.TakeBodyInPlace();
        if (!body.data()) break;
        AddPlainCell(route, body);
        FLoader.SkipContinueRecords();
        lastId = id;
        any = true;
    }
    if (any) state.PreviousId = lastId;
    return lastId;
}

void TRecordDispatcher::AddOldPicture(std::unique_ptr<TContinueRecord>& chain, TBytes& body) {
    TLoadingState& state = *FSheetState;
    std::unique_ptr<TMsObj95> owner = std::move(state.PendingPicture);
    // Only the record right after its object holds that object's picture.
    if (!owner || state.PreviousId != TMsObj95::RecordId) return;
    TImDataRecord picture(chain, std::move(body), std::move(owner));
    TBytes image = picture.GetImageData();
    // A picture kind the workbook cannot show, or a bitmap that does not decode, is left out.
    if (image.empty()) return;
    const IImageProperties properties = picture.GetImageProperties();
    AddPictureShape(*FSheet, FGlobals, std::move(image), picture.GetImageType(), *properties, u"");
}

void TRecordDispatcher::DispatchSheet(TRecordRoute route, std::int32_t id, std::unique_ptr<TContinueRecord>& chain,
                                      TBytes& body) {
    TSheet& sheet = *FSheet;
    TLoadingState& state = *FSheetState;
    // A formula's SHRFMLA, ARRAY, TABLE and STRING follow it at once. After any other record
    // they have no formula to go to: the cell may hold another record by then (a damaged file).
    if (route != R::Formula && route != R::ShrFmla && route != R::Array && route != R::Table && route != R::String)
        state.LastFormula = nullptr;
    if (IsPlainCellRoute(route)) {
        AddPlainCell(route, body);
        return;
    }
    std::int32_t row = 0, col = 0, xf = 0;
    switch (route) {
    case R::Formula:
    case R::Label:
    case R::RString:
        if (body.size() >= 2) {
            WatchRow(BytesToUInt16(body, 0));
            // Rows sized once from their ROW record instead of growing cell by cell.
            ReserveRow(BytesToUInt16(body, 0));
        }
        break;
    default:
        break;
    }
    switch (route) {
    case R::Formula:
        AddFormula(body);
        return;
    case R::Array:
    case R::Table:
        AttachToFormula(route, id, body);
        return;
    case R::String: {
        if (!state.LastFormula) RaiseFileInvalid();
        state.LastFormula->SetCachedString(TStringRecord(id, chain, std::move(body)).GetText());
        return;
    }
    case R::ShrFmla:
        state.SharedFormulas.LoadShrFmla(state.LastFormula, state.LastFormulaRow, state.LastFormulaCol, body, FNames,
                                         FCache);
        ClearSharedFlag(*state.LastFormula);
        return;
    case R::Label:
    case R::RString:
        CellPlace(body, row, col, xf);
        AddLabel(row, col, xf, body, route == R::RString);
        return;
    case R::Bof:
        KeepNestedSubstream(id, body);
        return;
    case R::Dimensions:
        // One past the last row: the row table is made that large at once.
        if (body.size() >= 8) sheet.Cells().ReserveRows(BytesToUInt32(body, 4));
        break;
    case R::Window2:
        // Written back at the length read: only the two lengths BIFF8 knows.
        if (body.size() != 10 && body.size() != 18) RaiseFileInvalid();
        if (!(body[0] & 0x10)) SpoilWatch(); // zero values not shown
        break;
    case R::DV:
        if (FSheetState->Validations.Take(u"data validation", u"DV"))
            sheet.DataValidations().LoadDv(TxBaseRecord(id, chain, std::move(body)), FNames, FCache);
        return;
    case R::Window1:
        // Inside a sheet of a BIFF8 file the workbook window is dropped.
        return;
    case R::Drawing:
    case R::HFPicture: {
        // The drawing reads its OBJ and TXO records and the charts nested in it itself.
        const std::int32_t recordId = route == R::Drawing ? MsoDrawingRecordId : HFPictureRecordId;
        auto drawing = std::make_unique<TDrawing>(&DrawingGroupFor(FGlobals, recordId),
                                                  recordId == HFPictureRecordId ? 14 : 0, recordId);
        if ((route == R::Drawing ? sheet.Drawing() : sheet.HeaderImages()) != nullptr) RaiseFileInvalid();
        TDrawing& target = *drawing;
        if (route == R::Drawing)
            sheet.SetDrawing(std::move(drawing));
        else
            sheet.SetHeaderImages(std::move(drawing));
        target.LoadFromStream(FLoader, &FGlobals, sheet.IsChart(),
                              CreateDrawingDataRecord(id, true, chain, std::move(body)));
        return;
    }
    case R::ObjOrTxo:
        // Only the drawing being read takes these: one outside any drawing has no object to
        // describe and is dropped. An old-style picture object (Excel 5 and older, whose OBJ
        // holds its own anchor; older writers leave them in BIFF8 files too) waits for the
        // IMDATA record with its picture.
        if (id == TMsObj95::RecordId && body.size() >= 6 && BytesToUInt16(body, 4) == 8 &&
            !(BytesToUInt16(body, 0) == 0x15 && BytesToUInt16(body, 2) == 0x12))
            state.PendingPicture = std::make_unique<TMsObj95>(chain, std::move(body));
        return;
    case R::ImData:
        AddOldPicture(chain, body);
        return;
    case R::DrawingGroup:
        break;
    case R::CondFmt:
    case R::CF: {
        // A rule record before any group belongs to no format: the collector passes it over.
        if (route == R::CondFmt) state.CondFmtSeen = true;
        // Past the bound the rest of the workbook's formats and rules go together.
        if (!FRules.Take(u"conditional format rule", u"CF", HeldRuleBytes(body, chain.get()))) return;
        if (!state.CondFmts)
            state.CondFmts = std::make_unique<TXlsConditionalFormatLoader>(
                TConditionalFormatDXFList::Of(sheet), FNames, FCache, &FGlobals.GetFormats(), &FGlobals.References());
        state.CondFmts->OnRecord(id, chain, std::move(body));
        return;
    }
    case R::HLinkTooltip:
        if (state.PreviousId != 0x01B8) RaiseFileInvalid();
        break;
    case R::Chart:
        // Chart sheets are kept whole as read; a worksheet holds no chart records.
        RaiseFileInvalid();
    case R::Units:
    case R::Xct:
    case R::Crn:
        // External caches belong to the workbook globals only.
        return;
    default:
        break;
    }
    PassToSheet(id, chain, body);
}

} // namespace sorvelin::engine
