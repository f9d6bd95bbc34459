/*
 * Keeps a sheet's drawing as a tree of Office Art records, which it loads, copies, measures and
 * saves. Loading alternates between drawing bytes, read through a cursor, and the OBJ or TXO
 * records that supply the shapes' client data. The tree's records share one cache, which also
 * leads to the anchors, shape options and top group, so the tree must be gone before that cache is
 * replaced. Formula, chart and font operations reach the objects through one recursive walk over
 * the client data. Pictures and shape ids are managed by a drawing group that the workbook globals
 * own.
 */
#include "engine/drawing/Drawing.h"

#include "engine/drawing/DrawingGroup.h"
#include "engine/drawing/EscherClientDataRecord.h"
#include "engine/drawing/EscherDgRecord.h"
#include "engine/drawing/EscherDwgCache.h"
#include "engine/drawing/EscherOPTRecord.h"
#include "engine/drawing/EscherRecord.h"
#include "engine/drawing/EscherRuleRecords.h"
#include "engine/drawing/EscherShapeRecords.h"
#include "engine/drawing/MsObj.h"
#include "engine/drawing/ObjRecord.h"
#include "engine/drawing/TXO.h"
#include "engine/formulas/FormulaWorkbook.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/model/BaseRecordLoader.h"
#include "engine/model/CellWorkbook.h"
#include "engine/model/FormulaSheetInfo.h"
#include "engine/model/WorkbookGlobals.h"

namespace sorvelin::engine {

// Finds the group for the record id and creates it on first use, so callers need no null check.
// HFPictureRecordId selects the header and footer group with a 14-byte record prefix; any other id
// selects the sheet drawings' group, which has no prefix.
TDrawingGroup& DrawingGroupFor(TWorkbookGlobals& globals, std::int32_t recordId) {
    const bool header = recordId == HFPictureRecordId;
    IDrawingGroup* group = header ? globals.HeaderImageGroup() : globals.DrawingGroup();
    if (!group) {
        auto created =
            std::make_unique<TDrawingGroup>(header ? HFPictureRecordId : MsoDrawingGroupRecordId, header ? 14 : 0);
        // Taken before the move below, which hands ownership to the globals and leaves created
        // empty.
        group = created.get();
        if (header)
            globals.SetHeaderImageGroup(std::move(created));
        else
            globals.SetDrawingGroup(std::move(created));
    }
    auto* drawingGroup = dynamic_cast<TDrawingGroup*>(group);
    if (!drawingGroup) Raise(TEngineError::AdapterInternalError);
    return *drawingGroup;
}

// A group the workbook does not have is null, fails the cast and is skipped.
void RenumberBlips(TWorkbookGlobals& globals) {
    for (IDrawingGroup* group : {globals.DrawingGroup(), globals.HeaderImageGroup()})
        if (auto* drawingGroup = dynamic_cast<TDrawingGroup*>(group)) drawingGroup->NumberBlips();
}

TDrawing::TDrawing(TDrawingGroup* drawingGroup, std::int32_t prefixLength, std::int32_t recordId)
    : FCache(std::make_unique<TEscherDwgCache>()), FDrawingGroup(drawingGroup),
      FRecordPrefix(static_cast<std::size_t>(prefixLength), 0), FRecordId(recordId) {
    // Byte 12 exists only from a length of 13 up: a 14-byte prefix gets all three values, a prefix
    // of length 0 stays empty.
    if (prefixLength > 12) {
        FRecordPrefix[0] = 0x66;
        FRecordPrefix[1] = 0x08;
        FRecordPrefix[12] = 0x01; // a sheet's drawing
    }
}

// The tree is destroyed by hand while the cache still exists, because its records were given a
// plain pointer to that cache.
TDrawing::~TDrawing() {
    FCache->TearingDown = true;
    FDgContainer.reset();
}

// A new cache starts without the sheet and chart-sheet flag, so both are passed on from the
// fields. Call this only while there is no tree: existing records would be left pointing at the
// freed cache.
void TDrawing::ResetCache() {
    FCache = std::make_unique<TEscherDwgCache>();
    FCache->Sheet = FSheet;
    FCache->InChartSheet = FInChartSheet;
}

// The sheet is kept twice: in the cache for the present records, and in the field so that
// ResetCache can hand it to the next cache.
void TDrawing::SetOwnerSheet(const TSheet* sheet) {
    FSheet = sheet;
    FCache->Sheet = sheet;
}

// Moves the anchors through the cache's list, without walking the tree, and then lets the objects'
// formulas follow.
void TDrawing::ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                                  const TSheetInfo* sheetInfo) {
    FCache->Anchors.ArrangeInsertRange(range, rowCount, colCount, sheetInfo, false);
    AdjustRefsForInsert(range, rowCount, colCount, sheetInfo);
}

// Adjusts the formulas only; anchors stay where they are unless the change comes through
// ArrangeInsertRange.
void TDrawing::AdjustRefsForInsert(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                                   const TSheetInfo* sheetInfo) {
    const TArrangeSheetInfo arrange = ArrangeSheetInfoOf(sheetInfo);
    ForEachClientData([&](TBaseClientData& data) { data.ArrangeInsertRange(range, rowCount, colCount, arrange); });
}

void TDrawing::AdjustRefsForMove(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                                 const TSheetInfo* sheetInfo) {
    const TArrangeSheetInfo arrange = ArrangeSheetInfoOf(sheetInfo);
    ForEachClientData([&](TBaseClientData& data) { data.ArrangeMoveRange(range, newRow, newCol, arrange); });
}

void TDrawing::UpdateDeletedNames(IDeletedRanges& deleted) {
    ForEachClientData([&](TBaseClientData& data) {
        if (auto* obj = dynamic_cast<TMsObj*>(&data))
            obj->UpdateDeletedNames(deleted);
        else if (auto* text = dynamic_cast<TTXO*>(&data))
            text->UpdateDeletedNames(deleted);
    });
}

void TDrawing::ForEachChart(const std::function<void(ISheetChart&)>& action) {
    ForEachClientData([&](TBaseClientData& data) {
        if (auto* obj = dynamic_cast<TMsObj*>(&data))
            if (ISheetChart* chart = obj->Chart()) action(*chart);
    });
}

void TDrawing::Clear() {
    // The objects give up their pictures as deleting each would: a picture no other object shows leaves the
    // blip store. Then the tree goes without touching the store again.
    for (std::int32_t i = 0; i < FCache->Opts.Count(); ++i)
        FCache->Opts.GetItem(i)->ReleaseBlips();
    // The drawing group then counts only the drawings and shapes that are saved.
    if (FCache->Dg) FCache->Dg->LeaveDrawingGroup();
    // The flag is set on the old cache, which ResetCache then discards. That call has to come
    // last, after the records using the old cache are gone.
    FCache->TearingDown = true;
    FDgContainer.reset();
    ResetCache();
}

// Builds the tree from firstRecord and the records that follow it in the loader. The drawing may
// be loaded only once, and needs a drawing group.
void TDrawing::LoadFromStream(TBaseRecordLoader& loader, TWorkbookGlobals* globals, bool isChartSheet,
                              std::unique_ptr<TxBaseRecord> firstRecord) {
    if (!FDrawingGroup) Raise(TEngineError::AdapterInternalError);
    // A sheet has one drawing and one header and footer drawing.
    if (FDgContainer) RaiseFileInvalid();
    // Set before ResetCache, which copies it into the new cache.
    FInChartSheet = isChartSheet;
    ResetCache();
    TEscherDwgGroupCache* groupCache = FDrawingGroup->GroupCache();

    // Formulas of the objects read with the workbook's names and functions, as the cells' do.
    ICellWorkbook* workbook = globals ? globals->GetWorkbookObject() : nullptr;
    IFormulaWorkbook* names = workbook ? workbook->GetFormulaWorkbook() : nullptr;
    TFunctionCache* cache = names ? &names->GetFunctionCache() : nullptr;
    // Without a workbook the function cache comes from the binary loader, if it is one; otherwise
    // it stays null.
    if (!cache)
        if (auto* bin = dynamic_cast<TBinRecordLoader*>(&loader)) cache = bin->FunctionCache;
    TTXOLoadContext txoContext{globals ? &globals->GetFonts() : nullptr, cache, names};

    const bool headerFooter = FRecordId == HFPictureRecordId;
    TEscherRecordCursor cursor(std::move(firstRecord), &loader, FRecordId,
                               static_cast<std::int32_t>(FRecordPrefix.size()));
    std::uint8_t bytes[EscherHeaderSize];
    std::int32_t objects = 0;
    constexpr std::int32_t MaxDrawingObjects = 65535;
    cursor.Read(bytes, EscherHeaderSize, true);
    FDgContainer = std::make_unique<TEscherContainerRecord>(ReadEscherHeader(bytes), nullptr, FCache.get(), groupCache);
    // Each round either attaches one OBJ or TXO record to the shape waiting for it or reads more
    // drawing data. The loop ends only when the tree is loaded and nothing waits, since the last
    // shape's client data can still be due after the last drawing byte.
    for (;;) {
        std::int32_t kind = 0;
        const bool waiting = FDgContainer->WaitingClientData(kind);
        if (!waiting && FDgContainer->Loaded()) break;
        if (waiting) {
            // The client data follows the drawing record that ends with its atom.
            if (!cursor.UsedUp()) RaiseFileInvalid();
            // The header of the coming record is checked before its body is loaded, so a record of
            // another type is refused unread.
            const std::int32_t id = loader.RecordHeader.Id;
            if (id != TObjRecord::RecordId && id != TTXO::RecordId) RaiseFileInvalid();
            std::unique_ptr<TxBaseRecord> record = loader.LoadRawRecord();
            if (id == TObjRecord::RecordId) {
                // The kind comes from the atom that is waiting: an OBJ record cannot fill a text
                // box atom, nor a TXO record an object's.
                if (kind != TBaseClientData::ObjKind) Raise(TEngineError::DrawingRecordUnsupported);
                // Object ids have 16 bits: a drawing of more objects is no sheet's, and each would cost
                // kilobytes of model.
                if (++objects > MaxDrawingObjects) RaiseFileInvalid();
                // The count includes this object, so number 65535 is still accepted and number
                // 65536 is refused.
                std::unique_ptr<TObjRecord> obj = TObjRecord::Create(record->Data, cache, names);
                auto client = std::make_unique<TMsObj>();
                client->LoadFromStream(loader, std::move(obj), globals);
                // Some files go on with the next shape's drawing data in a CONTINUE after the object.
                std::unique_ptr<TxBaseRecord> trailing = client->TakeTrailing();
                // Records left over by the object itself take precedence; the CONTINUE of the OBJ
                // record is used only when there are none.
                if (!trailing && record->Continue) trailing.reset(record->Continue.release());
                FDgContainer->AssignClientData(std::move(client), false);
                // The cursor now has data again, so the next read goes on in these bytes instead
                // of fetching a new record.
                if (trailing) cursor.ContinueWith(std::move(trailing));
            } else {
                if (kind != TBaseClientData::TextObjectKind) Raise(TEngineError::DrawingRecordUnsupported);
                auto text = std::make_unique<TTXO>();
                text->LoadFromStream(txoContext, *record);
                // Some files go on with the drawing data in CONTINUE records after the text.
                std::unique_ptr<TxBaseRecord> trailing = text->TakeNextRecords();
                FDgContainer->AssignClientData(std::move(text), false);
                if (trailing) cursor.ContinueWith(std::move(trailing));
            }
            // Back to the checks before reading on: this may have been the last thing the tree
            // needed.
            continue;
        }
        if (cursor.UsedUp()) cursor.NextRecord();
        LoadEscherContainer(*FDgContainer, cursor, FCache.get(), groupCache, &loader, isChartSheet, headerFooter);
    }
    // The top group every object hangs from.
    TEscherRecordList& children = FDgContainer->Children();
    // Only the first group container directly below the root counts; without one, no top group is
    // set here.
    for (std::int32_t i = 0; i < children.Count(); ++i)
        if (children.GetItem(i)->GetRecType() == 0xF003 && children.GetItem(i)->IsContainer()) {
            FCache->Patriarch = static_cast<TEscherContainerRecord*>(children.GetItem(i));
            break;
        }
}

// Takes over a tree built elsewhere and finds its top group as a load does. The container must not
// be null.
void TDrawing::SetDgContainer(std::unique_ptr<TEscherContainerRecord> container) {
    // Only for a drawing with no tree yet: the records were made with this drawing's cache.
    if (FDgContainer) Raise(TEngineError::AdapterInternalError);
    FDgContainer = std::move(container);
    TEscherRecordList& children = FDgContainer->Children();
    for (std::int32_t i = 0; i < children.Count(); ++i)
        if (children.GetItem(i)->GetRecType() == 0xF003 && children.GetItem(i)->IsContainer()) {
            FCache->Patriarch = static_cast<TEscherContainerRecord*>(children.GetItem(i));
            break;
        }
}

// Measuring and writing share this path, so the size matches the bytes written; a null stream only
// measures. A drawing without a tree has size 0 and writes nothing.
std::int64_t TDrawing::SaveOrSize(IDataStream* stream, const TSaveData& saveData) {
    return FDgContainer ? SaveOrSizeEscherRecords(*FDgContainer, FRecordId, FRecordPrefix, stream, saveData) : 0;
}

void TDrawing::SaveToStream(IDataStream& stream, const TSaveData& saveData) {
    SaveOrSize(&stream, saveData);
}

std::int64_t TDrawing::TotalSize(const TSaveData& saveData) {
    return SaveOrSize(nullptr, saveData);
}

// Replaces the content with a copy of the source's tree, shifted by the offsets. The source must
// be another drawing, because this one is cleared before the source is read.
void TDrawing::CopyFrom(std::int32_t rowOffset, std::int32_t colOffset, const TSheetInfo* sheetInfo,
                        const TDrawing& source) {
    // Has to precede Clear, whose ResetCache puts the flag into the new cache.
    FInChartSheet = source.FInChartSheet;
    Clear();
    FRecordPrefix = source.FRecordPrefix;
    if (!source.FDgContainer) return;
    TEscherCopyContext context;
    context.RowOffset = rowOffset;
    context.ColOffset = colOffset;
    // Fetched after Clear, which replaced the cache; an earlier pointer would dangle.
    context.DwgCache = FCache.get();
    context.DwgGroupCache = FDrawingGroup ? FDrawingGroup->GroupCache() : nullptr;
    context.SheetInfo = sheetInfo;
    context.Stamp = NewEscherCopyStamp();
    std::unique_ptr<TEscherRecord> copy = source.FDgContainer->CopyTo(context);
    copy->SetParent(nullptr);
    FDgContainer.reset(static_cast<TEscherContainerRecord*>(copy.release()));
    // The stamp identifies this copy run, so the source's top group can name its counterpart in
    // the new tree.
    if (source.FCache->Patriarch)
        if (TEscherRecord* patriarch = source.FCache->Patriarch->GetCopy(context.Stamp))
            FCache->Patriarch = static_cast<TEscherContainerRecord*>(patriarch);
    // The copy's shapes took their ids from the copy's own Dg record as they were copied, and its rules
    // follow them; object ids stay, the notes of a copied sheet find their boxes by them.
}

// Without destGlobals the copy shares this drawing's group. The owner sheet is not carried over;
// SetOwnerSheet supplies it.
std::unique_ptr<ISheetDrawing> TDrawing::Clone(const TSheetInfo* sheetInfo, TWorkbookGlobals* destGlobals) const {
    TDrawingGroup* group = destGlobals ? &DrawingGroupFor(*destGlobals, FRecordId) : FDrawingGroup;
    // A workbook that had no drawing yet gets the group's records: the copy draws its ids and keeps its
    // pictures there.
    if (group && group != FDrawingGroup && FDgContainer) group->EnsureRecords();
    auto copy = std::make_unique<TDrawing>(group, static_cast<std::int32_t>(FRecordPrefix.size()), FRecordId);
    copy->CopyFrom(0, 0, sheetInfo, *this);
    return copy;
}

namespace {
// Visits depth first, in child order. A client data record ends its branch, and one still without
// data is passed over. The record is const but its client data is not, so actions may change it.
void VisitClientData(const TEscherRecord& record, const std::function<void(TBaseClientData&)>& action) {
    if (const auto* data = dynamic_cast<const TEscherClientDataRecord*>(&record)) {
        if (data->ClientData()) action(*data->ClientData());
        return;
    }
    if (!record.IsContainer()) return;
    const TEscherRecordList& children = static_cast<const TEscherContainerRecord&>(record).Children();
    for (std::int32_t i = 0; i < children.Count(); ++i)
        VisitClientData(*children.GetItem(i), action);
}
} // namespace

void TDrawing::ForEachClientData(const std::function<void(TBaseClientData&)>& action) const {
    if (FDgContainer) VisitClientData(*FDgContainer, action);
}

// Only text box data contributes fonts here; other client data is skipped.
void TDrawing::AddTextFonts(TFontRecordList& fonts) const {
    ForEachClientData([&](TBaseClientData& data) {
        if (const auto* txo = dynamic_cast<const TTXO*>(&data)) txo->AddFonts(fonts);
    });
}

} // namespace sorvelin::engine
