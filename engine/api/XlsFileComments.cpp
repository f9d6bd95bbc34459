// Cell comments (notes) of the active sheet: listed row by row, read, set and
// deleted, each with the box of its text.
#include <algorithm>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/api/inside/XlsFileSheetAccess.h"
#include "engine/drawing/Drawing.h"
#include "engine/drawing/EscherAnchorRecords.h"
#include "engine/drawing/EscherClientDataRecord.h"
#include "engine/drawing/EscherOPTRecord.h"
#include "engine/drawing/NoteShapes.h"
#include "engine/drawing/TXO.h"
#include "engine/foundation/ClientAnchor.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/ObjectProperties.h"
#include "engine/model/NoteRecord.h"

namespace sorvelin::engine {

namespace {

// The system colour of tool tips, the background of a comment box.
constexpr TSystemColor InfoBackground = 21;
// The fill colour shape option, and the value a new box stores in it (the comment colour).
constexpr std::int32_t FillColorOption = 0x0181;
constexpr std::uint32_t CommentFillColor = 0x08000050;
// The NOTE flag that keeps the box shown.
constexpr std::uint16_t NoteShown = 0x0002;

// The first list index of the 0-based row's notes (and of the cell's note when the column is given), by
// bisection over the list kept in row and column order.
std::int32_t LowerBound(const TNoteList& notes, std::int32_t row, std::int32_t col) {
    std::int32_t low = 0;
    std::int32_t high = notes.Count();
    while (low < high) {
        const std::int32_t mid = low + (high - low) / 2;
        const TNoteRecord& note = notes.GetItem(mid);
        if (note.Row < row || (note.Row == row && note.Col < col))
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

std::int32_t CountInRow(const TNoteList& notes, std::int32_t row) {
    return LowerBound(notes, row + 1, 0) - LowerBound(notes, row, 0);
}

// The list index of the cell's note, -1 when it has none.
std::int32_t FindNoteIndex(const TNoteList& notes, std::int32_t row, std::int32_t col) {
    const std::int32_t i = LowerBound(notes, row, col);
    if (i < notes.Count() && notes.GetItem(i).Row == row && notes.GetItem(i).Col == col) return i;
    return -1;
}

template <class T> T* ShapeChild(const TNoteRecord& note) {
    if (!note.Shape || !note.Shape->GetParent()) return nullptr;
    const TEscherRecordList& children = note.Shape->GetParent()->Children();
    for (std::int32_t i = 0; i < children.Count(); ++i)
        if (auto* found = dynamic_cast<T*>(children.GetItem(i))) return found;
    return nullptr;
}

// The notes of a copied sheet find the shapes of their own drawing first.
TNoteList& LinkedNotes(TSheet& sheet) {
    TNoteList& notes = sheet.Notes();
    for (std::int32_t i = 0; i < notes.Count(); ++i)
        if (!notes.GetItem(i).Shape) {
            FixNoteDrawingLinks(notes, sheet.Drawing());
            break;
        }
    return notes;
}

void SetNoteText(TNoteRecord& note, const TRichString& text) {
    if (auto* box = ShapeChild<TEscherClientTextBoxRecord>(note))
        if (auto* txo = dynamic_cast<TTXO*>(box->ClientData())) txo->SetText(text);
}

void DeleteNote(TSheet& sheet, std::int32_t index) {
    TNoteRecord& note = sheet.Notes().GetItem(index);
    TEscherContainerRecord* box = note.Shape ? note.Shape->GetParent() : nullptr;
    TEscherContainerRecord* owner = box ? box->GetParent() : nullptr;
    sheet.Notes().Delete(index);
    if (owner) owner->Children().Remove(box);
}

} // namespace

void DeleteCommentsInRange(TSheet& sheet, const TXlsCellRange& range) {
    TNoteList& notes = LinkedNotes(sheet);
    for (std::int32_t i = notes.Count() - 1; i >= 0; --i)
        if (range.HasCell(notes.GetItem(i).Row, notes.GetItem(i).Col)) DeleteNote(sheet, i);
}

// ---- reading ----

std::int32_t TXlsFile::GetCommentRowCount() {
    CheckActiveSheet();
    const TNoteList& notes = FImpl->ActiveSheet()->Notes();
    return notes.Count() == 0 ? 0 : notes.GetItem(notes.Count() - 1).Row + 1;
}

std::int32_t TXlsFile::GetCommentCountInRow(std::int32_t row) {
    CheckActiveSheet();
    CheckRowAndCol(row, 1);
    return CountInRow(FImpl->ActiveSheet()->Notes(), row - 1);
}

// The list index of the comment at position index (1-based) of the row, checked.
static std::int32_t CommentInRow(const TNoteList& notes, std::int32_t row, std::int32_t index) {
    TExcelFile::CheckRowAndCol(row, 1);
    TExcelFile::CheckRange(index, 1, CountInRow(notes, row - 1), TArgumentId::CommentIndex);
    return LowerBound(notes, row - 1, 0) + index - 1;
}

TRichString TXlsFile::GetCommentText(std::int32_t row, std::int32_t index) {
    CheckActiveSheet();
    TNoteList& notes = LinkedNotes(*FImpl->ActiveSheet());
    return GetNoteText(notes.GetItem(CommentInRow(notes, row, index)));
}

std::int32_t TXlsFile::GetCommentCol(std::int32_t row, std::int32_t index) {
    CheckActiveSheet();
    const TNoteList& notes = FImpl->ActiveSheet()->Notes();
    return notes.GetItem(CommentInRow(notes, row, index)).Col + 1;
}

TRichString TXlsFile::GetComment(std::int32_t row, std::int32_t col) {
    CheckActiveSheet();
    CheckRowAndCol(row, col);
    TNoteList& notes = LinkedNotes(*FImpl->ActiveSheet());
    const std::int32_t i = FindNoteIndex(notes, row - 1, col - 1);
    return i < 0 ? TRichString() : GetNoteText(notes.GetItem(i));
}

std::u16string TXlsFile::GetCommentAuthor(std::int32_t row, std::int32_t col) {
    CheckActiveSheet();
    CheckRowAndCol(row, col);
    const TNoteList& notes = FImpl->ActiveSheet()->Notes();
    const std::int32_t i = FindNoteIndex(notes, row - 1, col - 1);
    return i < 0 ? std::u16string() : notes.GetItem(i).Author;
}

// An anchor moved by whole rows and columns: the drawing counts them from 0, this interface from 1.
static TClientAnchor Shifted(TClientAnchor anchor, std::int32_t by) {
    anchor.Row1 += by;
    anchor.Col1 += by;
    anchor.Row2 += by;
    anchor.Col2 += by;
    return anchor;
}

// A fill other than the comment colour a new box has, which the box's shape options then store.
static bool IsOwnFill(const IShapeFill& fill) {
    if (!fill) return false;
    const auto* solid = dynamic_cast<const TSolidFill*>(fill->ResolveFromTheme({}).get());
    return !fill->Filled || !solid || !(solid->GetColor() == TDrawingColor::FromSystem(InfoBackground));
}

// The box of the note as properties: its anchor (rows and columns 1-based, as the object operations give
// them), whether it shows, its fill (the comment colour unless its shape stores another) and the standard
// line; null without a box. The box is first put back beside its cell, where rows and columns inserted or
// deleted since may have moved or stretched it.
static std::shared_ptr<TCommentProperties> PropertiesOf(TSheet& sheet, const TNoteRecord& note,
                                                        IValueWorkbook* workbook) {
    if (ISheetDrawing* drawing = sheet.Drawing()) drawing->RestoreBoxPosition(note, &sheet);
    const TEscherImageAnchorRecord* anchor = ShapeChild<TEscherImageAnchorRecord>(note);
    if (!anchor) return nullptr;
    auto result = std::make_shared<TCommentProperties>();
    result->SetAnchor(Shifted(anchor->GetAnchor(), 1));
    const TEscherOPTRecord* options = ShapeChild<TEscherOPTRecord>(note);
    if (options && options->GetUInt(FillColorOption, CommentFillColor) != CommentFillColor)
        result->Fill = options->GetShapeFill(workbook, true);
    else
        result->Fill = CreateShapeFill(true, std::make_shared<TSolidFill>(TDrawingColor::FromSystem(InfoBackground)));
    result->Line = CreateDefaultShapeLine();
    result->Hidden = (note.Flags & NoteShown) == 0;
    result->Lock = true;
    result->Print = true;
    result->AutoLine = true;
    return result;
}

std::shared_ptr<TCommentProperties> TXlsFile::GetCommentPropertiesInRow(std::int32_t row, std::int32_t index) {
    CheckActiveSheet();
    TNoteList& notes = LinkedNotes(*FImpl->ActiveSheet());
    return PropertiesOf(*FImpl->ActiveSheet(), notes.GetItem(CommentInRow(notes, row, index)), this);
}

std::shared_ptr<TCommentProperties> TXlsFile::GetCommentProperties(std::int32_t row, std::int32_t col) {
    CheckActiveSheet();
    CheckRowAndCol(row, col);
    TNoteList& notes = LinkedNotes(*FImpl->ActiveSheet());
    const std::int32_t i = FindNoteIndex(notes, row - 1, col - 1);
    return i < 0 ? nullptr : PropertiesOf(*FImpl->ActiveSheet(), notes.GetItem(i), this);
}

std::shared_ptr<TCommentProperties> TXlsFile::CreateStandardCommentProperties(std::int32_t row, std::int32_t col) {
    CheckRowAndCol(row, col);
    return TCommentProperties::CreateStandard(row, col, &FImpl->Callbacks());
}

// ---- writing ----

// A new comment at the cell (1-based) with the box the properties give.
static void AddComment(TXlsFile& file, TSheet& sheet, std::int32_t row, std::int32_t col, const TRichString& text,
                       const std::u16string& author, const TCommentProperties& properties) {
    TNoteRecord& note = AddNewNote(sheet, TXlsFileInside::Workbook(file).Globals(), row - 1, col - 1, text, author);
    if (!properties.Hidden) note.Flags |= NoteShown;
    if (IsOwnFill(properties.Fill))
        if (TEscherOPTRecord* options = ShapeChild<TEscherOPTRecord>(note))
            options->SetFill(&file, properties.Fill, true, InfoBackground);
    TEscherImageAnchorRecord* anchor = ShapeChild<TEscherImageAnchorRecord>(note);
    const TClientAnchor box = properties.GetAnchor();
    if (!anchor || box.IsEmpty()) return;
    anchor->SetAnchor(Shifted(box, -1), &sheet);
    // The box is tied to the note again where it now lies.
    if (auto* drawing = dynamic_cast<TDrawing*>(sheet.Drawing())) drawing->LinkNote(note, &sheet, 0, true);
}

void TXlsFile::SetComment(std::int32_t row, std::int32_t col, const TRichString& text, const std::u16string& author,
                          const TCommentProperties* properties, bool deleteIfEmpty) {
    CheckActiveSheet();
    CheckRowAndCol(row, col);
    TSheet& sheet = *FImpl->ActiveSheet();
    TNoteList& notes = LinkedNotes(sheet);
    const std::int32_t existing = FindNoteIndex(notes, row - 1, col - 1);
    if (text.Value().empty() && deleteIfEmpty) {
        if (existing >= 0) DeleteNote(sheet, existing);
        return;
    }
    if (properties) {
        if (existing >= 0) DeleteNote(sheet, existing);
        AddComment(*this, sheet, row, col, text, author, *properties);
        return;
    }
    if (existing >= 0) {
        // A comment set again keeps its author and box.
        SetNoteText(notes.GetItem(existing), text);
        return;
    }
    AddComment(*this, sheet, row, col, text, author, *CreateStandardCommentProperties(row, col));
}

void TXlsFile::SetCommentText(std::int32_t row, std::int32_t col, const std::u16string& text,
                              const std::u16string& author, const TCommentProperties* properties) {
    const TDvrFont font =
        TDvrFont::Init(u"Tahoma", 180, TExcelColor::FromTColor(0), 0, TDvrUnderline::None, 0, 0, TFontScheme::None);
    const TRTFRun run = TRTFRun::Create(0, font);
    SetComment(row, col, TRichString::CreateWithRuns(text, std::span<const TRTFRun>(&run, 1)), author, properties);
}

void TXlsFile::SetCommentInRow(std::int32_t row, std::int32_t index, bool deleteIfEmpty,
                               const TCommentProperties* properties, const TRichString& text) {
    CheckActiveSheet();
    TSheet& sheet = *FImpl->ActiveSheet();
    TNoteList& notes = LinkedNotes(sheet);
    const std::int32_t i = CommentInRow(notes, row, index);
    if (deleteIfEmpty && text.Value().empty()) {
        DeleteNote(sheet, i);
        return;
    }
    if (properties) {
        const std::int32_t col = notes.GetItem(i).Col + 1;
        // New box, same author.
        const std::u16string author = notes.GetItem(i).Author;
        DeleteNote(sheet, i);
        AddComment(*this, sheet, row, col, text, author, *properties);
        return;
    }
    SetNoteText(notes.GetItem(i), text);
}

void TXlsFile::SetCommentPropertiesInRow(std::int32_t row, std::int32_t index, const TCommentProperties& properties) {
    const TRichString text = GetCommentText(row, index);
    SetCommentInRow(row, index, true, &properties, text);
}

void TXlsFile::SetCommentProperties(std::int32_t row, std::int32_t col, const TCommentProperties& properties) {
    CheckActiveSheet();
    CheckRowAndCol(row, col);
    SetComment(row, col, GetComment(row, col), std::u16string(), &properties, false);
}

} // namespace sorvelin::engine
