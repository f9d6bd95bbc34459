/*
 * Ties cell notes to the Escher shapes that draw their comment boxes, and builds such shapes from
 * nothing. Lookups start from the ClientData record with the note's object id; the note keeps that
 * record in Shape, and its text and options are then found among the children of the same shape
 * container. AddNewNote first has the drawing and its record tree made where missing, then adds
 * the shape under the patriarch and the note to the sheet. Notes hold plain pointers into the
 * tree, so UntieNotesFrom has to run before a record they reach is freed.
 */
#include "engine/drawing/NoteShapes.h"

#include <algorithm>

#include "engine/drawing/Drawing.h"
#include "engine/drawing/DrawingGroup.h"
#include "engine/drawing/EscherAnchorRecords.h"
#include "engine/drawing/EscherClientDataRecord.h"
#include "engine/drawing/EscherDgRecord.h"
#include "engine/drawing/EscherDggRecord.h"
#include "engine/drawing/EscherDwgCache.h"
#include "engine/drawing/EscherOPTRecord.h"
#include "engine/drawing/EscherShapeRecords.h"
#include "engine/drawing/MsObj.h"
#include "engine/drawing/TXO.h"
#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/model/NoteRecord.h"
#include "engine/model/Sheet.h"
#include "engine/model/WorkbookGlobals.h"

namespace sorvelin::engine {

namespace {

// Searches the tree depth first and returns the first match. A ClientData record is a leaf here:
// match or not, the search goes no deeper from it.
TEscherClientDataRecord* FindIn(const TEscherRecord& record, std::int32_t objectId) {
    if (auto* data = dynamic_cast<const TEscherClientDataRecord*>(&record)) {
        // A text box record is also a kind of ClientData record and passes the cast above, so it
        // is ruled out before its id is compared.
        if (dynamic_cast<const TEscherClientTextBoxRecord*>(data)) return nullptr;
        return data->GetObjId() == objectId ? const_cast<TEscherClientDataRecord*>(data) : nullptr;
    }
    if (!record.IsContainer()) return nullptr;
    const TEscherRecordList& children = static_cast<const TEscherContainerRecord&>(record).Children();
    for (std::int32_t i = 0; i < children.Count(); ++i)
        if (TEscherClientDataRecord* found = FindIn(*children.GetItem(i), objectId)) return found;
    return nullptr;
}

// Finds the first record of type T beside the note's ClientData record, by going up to the shape
// container and through its direct children. A note without a shape, or whose shape has no parent,
// gives null.
template <class T> T* Sibling(const TNoteRecord& note) {
    if (!note.Shape || !note.Shape->GetParent()) return nullptr;
    const TEscherRecordList& children = note.Shape->GetParent()->Children();
    for (std::int32_t i = 0; i < children.Count(); ++i)
        if (auto* found = dynamic_cast<T*>(children.GetItem(i))) return found;
    return nullptr;
}

} // namespace

TEscherClientDataRecord* FindClientDataById(const ISheetDrawing* drawing, std::int32_t objectId) {
    const auto* sheetDrawing = dynamic_cast<const TDrawing*>(drawing);
    if (!sheetDrawing || !sheetDrawing->DgContainer()) return nullptr;
    return FindIn(*sheetDrawing->DgContainer(), objectId);
}

// Shape is overwritten even when nothing is found, so a pointer from an earlier tie doesn't
// outlast this call. Each note costs a search of the tree from its root.
void FixNoteDrawingLinks(TNoteList& notes, const ISheetDrawing* drawing) {
    for (std::int32_t i = 0; i < notes.Count(); ++i) {
        TNoteRecord& note = notes.GetItem(i);
        note.Shape = FindClientDataById(drawing, note.ObjectId);
    }
}

// Climbs from each note's ClientData record towards the root, so a note is untied whether the
// removed record is its ClientData, its shape container or a group further up. The parent links
// must still be intact when this is called.
void UntieNotesFrom(const TSheet* sheet, const TEscherRecord& removed) {
    if (!sheet) return;
    TNoteList& notes = sheet->Notes();
    for (std::int32_t i = 0; i < notes.Count(); ++i) {
        TNoteRecord& note = notes.GetItem(i);
        for (const TEscherRecord* r = note.Shape; r; r = r->GetParent())
            if (r == &removed) {
                note.Shape = nullptr;
                note.BoxPosition.reset();
                break;
            }
    }
}

// Goes from the ClientData record to the text box beside it, and from there to its TXO. A missing
// text box and client data of another kind both end in the empty string.
TRichString GetNoteText(const TNoteRecord& note) {
    if (auto* box = Sibling<TEscherClientTextBoxRecord>(note))
        if (auto* txo = dynamic_cast<const TTXO*>(box->ClientData())) return txo->GetText();
    return TRichString();
}

TEscherOPTRecord* GetNoteShapeOptions(const TNoteRecord& note) {
    return Sibling<TEscherOPTRecord>(note);
}

namespace {

std::unique_ptr<TEscherDataRecord> Atom(std::int32_t verInstance, std::int32_t type, std::vector<std::uint8_t> body,
                                        TEscherContainerRecord* parent, TEscherDwgCache* cache,
                                        TEscherDwgGroupCache* groupCache) {
    auto atom = std::make_unique<TEscherDataRecord>(MakeEscherHeader(verInstance, type, body.size()), parent, cache,
                                                    groupCache);
    atom->Data() = std::move(body);
    atom->SetLoadedAll();
    return atom;
}

// The drawing's tree with its Dg record and its patriarch, made when it has none.
void EnsureTree(TDrawing& drawing, TEscherDggRecord& dgg) {
    if (drawing.DgContainer()) return;
    TEscherDwgCache* cache = drawing.Cache();
    TEscherDwgGroupCache* groupCache = drawing.DrawingGroup()->GroupCache();
    std::int32_t dgid = 0;
    std::int64_t first = 0;
    // NewDrawing fills in both dgid and first, which NewShapeId needs on the next line, so the two
    // calls can't change places.
    dgg.NewDrawing(dgid, first);
    const std::int64_t patriarchId = dgg.NewShapeId(dgid, first);
    auto root = NewShapeContainer(0xF002, nullptr, cache, groupCache);
    std::vector<std::uint8_t> dg(8, 0);
    // The first four bytes count one shape, the patriarch itself; the next four hold its id as the
    // last one given out.
    PutUInt32(dg, 0, 1);
    PutUInt32(dg, 4, static_cast<std::uint32_t>(patriarchId));
    auto dgRecord = std::make_unique<TEscherDgRecord>(MakeEscherHeader(dgid << 4, TEscherDgRecord::RecType, 8),
                                                      root.get(), cache, groupCache, true);
    dgRecord->Data() = std::move(dg);
    dgRecord->SetLoadedAll();
    root->Children().Add(std::move(dgRecord));
    auto group = NewShapeContainer(0xF003, root.get(), cache, groupCache);
    auto patriarch = NewShapeContainer(EscherSpContainerType, group.get(), cache, groupCache);
    patriarch->Children().Add(Atom(0x1, 0xF009, std::vector<std::uint8_t>(16, 0), patriarch.get(), cache, groupCache));
    patriarch->Children().Add(TEscherSpRecord::CreateNew(0x2, false, false, false, true, false, true, patriarch.get(),
                                                         cache, groupCache, patriarchId));
    group->Children().Add(std::move(patriarch));
    root->Children().Add(std::move(group));
    // The tree is attached only when complete, so an exception before this line leaves the drawing
    // without a tree and not with half of one.
    drawing.SetDgContainer(std::move(root));
}

} // namespace

std::unique_ptr<TEscherContainerRecord> NewShapeContainer(std::int32_t type, TEscherContainerRecord* parent,
                                                          TEscherDwgCache* cache, TEscherDwgGroupCache* groupCache) {
    std::unique_ptr<TEscherContainerRecord> container;
    if (type == EscherSpContainerType)
        container =
            std::make_unique<TEscherSpContainerRecord>(MakeEscherHeader(0xF, type, 0), parent, cache, groupCache);
    else
        container = std::make_unique<TEscherContainerRecord>(MakeEscherHeader(0xF, type, 0), parent, cache, groupCache);
    container->SetLoadedAll();
    return container;
}

namespace {

// The drawing group's records, with their default shape properties, and the drawing's tree.
TDrawing& EnsureDrawingTree(ISheetDrawing* sheetDrawing) {
    auto* drawing = dynamic_cast<TDrawing*>(sheetDrawing);
    if (!drawing || !drawing->DrawingGroup()) Raise(TEngineError::EscherLoadError);
    TDrawingGroup& group = *drawing->DrawingGroup();
    // Must come first: the container and the Dgg record used below are fetched from the group
    // after this call has seen to its records.
    group.EnsureRecords();
    TEscherContainerRecord* groupRoot = group.DggContainer();
    bool hasDefaults = false;
    // The defaults are looked for by record type, so calling this again doesn't add a second OPT
    // record to the group.
    for (std::int32_t i = 0; i < groupRoot->Children().Count(); ++i)
        hasDefaults = hasDefaults || groupRoot->Children().GetItem(i)->GetRecType() == EscherOPTRecordType;
    if (!hasDefaults)
        groupRoot->Children().Add(
            TEscherOPTRecord::CreateDrawingGroupDefaults(group.GroupCache(), groupRoot->DwgCache(), groupRoot));
    EnsureTree(*drawing, *group.GetDgg());
    return *drawing;
}

} // namespace

TDrawing& EnsureSheetDrawing(TSheet& sheet, TWorkbookGlobals& globals) {
    if (!sheet.Drawing())
        sheet.SetDrawing(
            std::make_unique<TDrawing>(&DrawingGroupFor(globals, MsoDrawingRecordId), 0, MsoDrawingRecordId));
    return EnsureDrawingTree(sheet.Drawing());
}

// Works on the sheet's header images, a drawing with a tree of its own, so shapes made here don't
// mix with those over the cells.
TDrawing& EnsureHeaderDrawing(TSheet& sheet, TWorkbookGlobals& globals) {
    // Header and footer pictures are written as HFPicture records, each behind a 14-byte frame header.
    if (!sheet.HeaderImages())
        sheet.SetHeaderImages(
            std::make_unique<TDrawing>(&DrawingGroupFor(globals, HFPictureRecordId), 14, HFPictureRecordId));
    return EnsureDrawingTree(sheet.HeaderImages());
}

TNoteRecord& AddNewNote(TSheet& sheet, TWorkbookGlobals& globals, std::int32_t row, std::int32_t col,
                        const TRichString& text, const std::u16string& author) {
    // Both positions are checked before anything is created or removed, so a bad one leaves the
    // sheet as it was.
    if (col < 0 || col > MaxColIndex())
        Raise(TEngineError::PropertyIndexOutOfRange, {col, u"Column", 0, MaxColIndex()});
    if (row < 0 || row > MaxRowIndex()) Raise(TEngineError::PropertyIndexOutOfRange, {row, u"Row", 0, MaxRowIndex()});
    TDrawing* drawing = &EnsureSheetDrawing(sheet, globals);
    TEscherDwgCache* cache = drawing->Cache();
    TEscherDwgGroupCache* groupCache = drawing->DrawingGroup()->GroupCache();
    TEscherContainerRecord* patriarch = cache->Patriarch;
    TEscherDgRecord* dg = cache->Dg;
    if (!patriarch || !dg || dg->Data().size() < 8) Raise(TEngineError::EscherLoadError);

    // A cell's note replaces the one it had, shape included.
    for (std::int32_t i = 0; i < sheet.Notes().Count(); ++i) {
        TNoteRecord& old = sheet.Notes().GetItem(i);
        if (old.Row != row || old.Col != col) continue;
        // The shape container is the parent of the ClientData record. It is removed only when it
        // lies directly under the patriarch, because Remove is called on the patriarch's own
        // children.
        if (old.Shape && old.Shape->GetParent() && old.Shape->GetParent()->GetParent() == patriarch)
            patriarch->Children().Remove(old.Shape->GetParent());
        sheet.Notes().Delete(i);
        break;
    }

    const std::int64_t shapeId = dg->NewShapeId();

    auto shape = NewShapeContainer(EscherSpContainerType, patriarch, cache, groupCache);
    TEscherContainerRecord* box = shape.get();
    // Instance 202, the text box shape type, sits above version 2: (202 << 4) | 2 is 0xCA2.
    box->Children().Add(TEscherSpRecord::CreateNew((202 << 4) | 2, false, true, true, false, false, false, box, cache,
                                                   groupCache, shapeId));
    box->Children().Add(TEscherOPTRecord::CreateForComment(groupCache, cache, box));
    // The box: from a column right of the note's cell and a row above it, three columns wide and five rows high.
    const std::int32_t firstRow = row > 0 ? row - 1 : 0;
    // A note at row 5, column 2 gets a box over rows 4 to 8 and columns 3 to 5. At row 0 the box
    // starts in row 0, and in the last column it starts in the note's own column; the far edges
    // are cut to the sheet in the same way.
    const std::int32_t firstCol = std::min(col + 1, MaxColIndex());
    // A client anchor record, so that the box is among the drawing's anchors and follows range edits.
    box->Children().Add(TEscherImageAnchorRecord::CreateFromAnchor(
        TClientAnchor::Create(TDvrAnchorType::DontMoveAndDontResize, firstRow, 10, firstCol, 15,
                              std::min(firstRow + 4, MaxRowIndex()), 4, std::min(firstCol + 2, MaxColIndex()), 15),
        cache, groupCache, false, false, &sheet, box));
    auto clientData = std::make_unique<TEscherClientDataRecord>(MakeEscherHeader(0, 0xF011, 0), box, cache, groupCache);
    clientData->SetLoadedAll();
    std::int32_t counter = cache->MaxObjectId;
    clientData->AssignClientData(TMsObj::CreateComment(counter, nullptr, false), false);
    // The maximum is taken so that the drawing's highest object id can't go down, which could give
    // a later object an id already in use.
    cache->MaxObjectId = std::max(cache->MaxObjectId, counter);
    TEscherClientDataRecord* dataRecord = clientData.get();
    box->Children().Add(std::move(clientData));
    auto textBox = std::make_unique<TEscherClientTextBoxRecord>(MakeEscherHeader(0, 0xF00D, 0), box, cache, groupCache);
    textBox->SetLoadedAll();
    auto txo = std::make_unique<TTXO>();
    txo->SetText(text);
    textBox->AssignClientData(std::move(txo), false);
    box->Children().Add(std::move(textBox));
    patriarch->Children().Add(std::move(shape));

    auto note = std::make_unique<TNoteRecord>();
    note->Row = row;
    note->Col = col;
    // The id is read back from the finished record, so that the note and its shape agree and
    // FixNoteDrawingLinks can tie them again.
    note->ObjectId = static_cast<std::uint16_t>(dataRecord->GetObjId());
    note->Author = author;
    note->Shape = dataRecord;
    TNoteRecord* result = note.get();
    sheet.Notes().AddRecord(std::move(note));
    // The box is tied to the note: range edits leave it to the note, and saving puts it beside the cell.
    drawing->LinkNote(*result, &sheet, 0, true);
    return *result;
}

} // namespace sorvelin::engine
