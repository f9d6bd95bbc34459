/*
 * Keeps the cells of one sheet row by row, from loading through editing, copying and statistics to
 * saving. Formula records are also tracked in FFormulas, which the row lists point to, so it is
 * emptied before the rows go. Edits funnel into the SetValue overload that takes tokens, which
 * builds the new cell first and then replaces, inserts or deletes the slot. Array and data table
 * formulas fill a block with pointer formulas and hang the real definition on the top-left cell.
 * Saving measures the used area first and then writes rows in blocks, and the same pass without a
 * stream yields the size. Rows and columns are zero-based here, except where a range or address is
 * handed out or taken one-based.
 */
#include "engine/model/CellList.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "engine/formats/SST.h"
#include "engine/formulas/IgnoreInCalcToken.h"
#include "engine/formulas/TableToken.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/DvrDateTime.h"
#include "engine/foundation/DvrFormat.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/NumberRecord.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/foundation/PxlStream.h"
#include "engine/foundation/RKRecord.h"
#include "engine/foundation/TextUtils.h"
#include "engine/foundation/ValueNormalizers.h"
#include "engine/foundation/ValueWorkbook.h"
#include "engine/model/CellWorkbook.h"
#include "engine/model/MulRKRecord.h"
#include "engine/model/ObjectCaseInsensitiveComparer.h"
#include "engine/model/RowRecord.h"
#include "engine/model/SheetInfo.h"
#include "engine/model/VirtualCellEvents.h"
#include "engine/model/WorkbookGlobals.h"

namespace sorvelin::engine {

namespace {

constexpr std::int32_t DimensionsRecordId = 0x0200;
// Saving writes up to 32 row records and then the cells of those same rows, before it starts the
// next block.
constexpr std::int32_t RowBlockSize = 32;
// Rows sharing row / 16 share one column span: rows 0 to 15 are group 0, rows 16 to 31 group 1.
constexpr std::int32_t RowGroupSize = 16;

// Turns a cell value into the cached result of a formula. Dates go in as their number, and a value
// that is itself a formula passes on its result, not its text. Kinds without a case here, the
// empty one among them, give an empty result.
TSingleFormulaValue ToFormulaResult(const TCellValue& value) {
    switch (value.Kind()) {
    case TCellValueKind::Number:
        return TSingleFormulaValue(value.AsNumber());
    case TCellValueKind::DateTime:
        return TSingleFormulaValue(value.AsNumber());
    case TCellValueKind::StringValue:
        return TSingleFormulaValue(value.StringValueText());
    case TCellValueKind::Boolean:
        return TSingleFormulaValue(value.AsBoolean());
    case TCellValueKind::Error:
        return TSingleFormulaValue::CreateError(value.AsError());
    case TCellValueKind::Formula:
        return value.FormulaResult();
    default:
        return TSingleFormulaValue();
    }
}

// The list takes over the token. Callers that need the same token in many cells build one list and
// clone it for each cell.
std::unique_ptr<TParsedTokenList> SingleTokenList(TTokenPtr token) {
    std::vector<TTokenPtr> tokens;
    tokens.push_back(std::move(token));
    return std::make_unique<TParsedTokenList>(std::move(tokens));
}

// The value comes in as 64 bits so that a caller can add 1 to a 32-bit bound without overflow.
// With max 256, a value of 300 is written as 256 and -1 as 0.
std::uint16_t ClampWord(std::int64_t value, std::int64_t max) {
    return static_cast<std::uint16_t>(std::clamp<std::int64_t>(value, 0, max));
}

std::uint32_t ClampCardinal(std::int64_t value, std::int64_t max) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, 0, max));
}

} // namespace

// Both pointers are kept, not owned, and may be null. Without globals there is no workbook, shared
// strings cannot be stored and formula text cannot be parsed; without a sheet, default formats and
// heights fall back to fixed values.
TCellList::TCellList(TWorkbookGlobals* globals, ICellListSheet* sheet) : FGlobals(globals), FSheet(sheet) {}

// The rows belong to the base class, which is destroyed after the members of this one, so by then
// FFormulas would be gone while formulas were still linked to it.
TCellList::~TCellList() {
    // Unlink the formulas before the rows free them.
    FFormulas.Clear();
}

// Null when the list has no globals, so callers test the result before using it.
ICellWorkbook* TCellList::WorkbookObject() const {
    return FGlobals ? FGlobals->GetWorkbookObject() : nullptr;
}

IValueWorkbook* TCellList::FontContext() const {
    ICellWorkbook* w = WorkbookObject();
    return w ? w->GetValueWorkbook() : nullptr;
}

// Without globals dates count from the 1900 system.
bool TCellList::GetDates1904() const {
    return FGlobals && FGlobals->GetDates1904();
}

// Takes zero-based indexes and raises on the first bad one, the row before the column. Callers
// that have no column to check pass 0.
void TCellList::CheckRowCol(std::int32_t row, std::int32_t col) {
    if (row < 0 || row > MaxRowIndex()) Raise(TEngineError::InvalidRow, {row});
    if (col < 0 || col > MaxColIndex()) Raise(TEngineError::InvalidColumn, {col});
}

// The row list receives the address of this list's FFormulas, which ties its formulas to this cell
// list. A row that moves to another list must therefore be pointed at the new one, as
// MoveAllRowsFrom does.
std::unique_ptr<TBaseRowColRecordList> TCellList::NewRowList(std::int32_t capacity) {
    return std::make_unique<TCellAndRowRecordList>(&FFormulas, capacity);
}

// The cast relies on rows being made by NewRowList or taken from another TCellList, which makes
// them the same way. A row list of another type must not get into the base class.
TCellAndRowRecordList& TCellList::EnsureRowList(std::int32_t row) {
    return static_cast<TCellAndRowRecordList&>(EnsureRow(row));
}

// The formulas are unlinked before their rows are freed. FLastRow goes back to -1 so that the next
// load does not take a row number from the old contents for the row it is filling.
void TCellList::Clear() {
    FFormulas.Clear();
    TBaseRowColList::Clear();
    FLastRow = -1;
}

// ---- loading ----

void TCellList::AddRecordEx(const TCell& cell, std::int32_t row, bool mergeFormulas, bool noFormula) {
    // The cell is handed over to this method. A TCell has no destructor that frees its record, so
    // the record must be given up by hand before raising, or it would leak.
    if (row < 0 || row > MaxRowIndex()) {
        cell.FreeRecord();
        Raise(TEngineError::InvalidRow, {row});
    }
    // With a virtual reader the cell is passed on and not stored. This comes before EnsureRowList,
    // so no row is created for it.
    if (FVirtualReader) {
        AddVirtualRecord(cell, row, mergeFormulas);
        return;
    }
    TCellAndRowRecordList& rowList = EnsureRowList(row);
    // Cells usually arrive row by row. When the row changes, the one just left is taken to be
    // complete and its spare capacity is released; cells that come for it later are still
    // accepted.
    if (row != FLastRow) {
        if (TBaseRowColRecordList* last = TryGetRow(FLastRow)) last->TrimCapacity();
        FLastRow = row;
    }
    // In merge mode the cell may be the value belonging to a formula that is already stored, so it
    // must not simply replace what is there.
    if (mergeFormulas && !cell.IsEmpty())
        MergeIntoFormula(cell, rowList);
    else
        rowList.AddOrReplace(cell, noFormula);
}

// AddRecordEx trims a row when a cell of another row arrives. Nothing follows the last row, so
// this call trims it once loading ends.
void TCellList::EndLoadedRow() {
    if (TBaseRowColRecordList* last = TryGetRow(FLastRow)) last->TrimCapacity();
}

// Joins a value cell with a formula stored earlier at the same column: the value becomes the
// formula's cached result. When there is no formula there, the cell is stored like a normal one,
// replacing a plain cell or filling the gap.
void TCellList::MergeIntoFormula(const TCell& cell, TCellAndRowRecordList& rowList) {
    std::int32_t index = 0;
    if (rowList.Find(cell.GetCol(), index)) {
        if (TFormulaRecord* f = rowList.GetCell(index).AsFormulaRecord()) {
            f->SetResult(ToFormulaResult(cell.GetValue(FontContext())));
            // The format of the value cell wins over the one the formula was stored with.
            if (rowList.GetCell(index).GetXF() != cell.GetXF()) rowList.SetXFAt(index, cell.GetXF());
            // The formula has taken its result from the cell, so the cell's own record or string
            // reference is given up here.
            cell.FreeRecord();
            return;
        }
        rowList.ReplaceAt(index, cell);
        return;
    }
    // When Find fails, it leaves in index the place where the column belongs, which keeps the row
    // sorted by column.
    rowList.InsertAt(index, cell);
}

void TCellList::AddRowRecord(std::int32_t row, std::unique_ptr<TRowRecord> record) {
    // Rows are not kept when the cells are not.
    if (FVirtualReader) return;
    TCellAndRowRecordList& rowList = EnsureRowList(row);
    // The first record for a row wins. A second one for the same row is dropped and freed with the
    // pointer that brought it.
    if (!rowList.GetRowRecord()) rowList.SetRowRecord(std::move(record));
}

// Hands a cell to the virtual reader in place of storing it. Array and table formulas are
// registered before Deliver, so the reader already knows the block when the cell reaches it. The
// row goes out one-based, while the column inside the cell stays zero-based.
void TCellList::AddVirtualRecord(const TCell& cell, std::int32_t row, bool mergeFormulas) {
    if (cell.IsEmpty()) return;
    TCell delivered = cell;
    if (mergeFormulas) {
        if (std::unique_ptr<TFormulaRecord> formula = FVirtualReader->TakePendingFormula(row, cell.GetCol())) {
            // The value of a formula read before it: its cached result.
            formula->SetResult(ToFormulaResult(NormalizeCellValue(cell.GetValue(FontContext()), GetDates1904())));
            // The value has been copied into the formula by now. The delivered cell is built anew
            // around the formula, with the column and format of the value cell, which can still be
            // read after its record is freed.
            cell.FreeRecord();
            delivered = TCell::Create(cell.GetCol(), cell.GetXF(), TRecordPtr(formula.release()));
        }
    }
    if (const TFormulaRecord* formula = delivered.AsFormulaRecord()) {
        // A formula with a table record is registered twice, first as an array formula and then as
        // a table formula.
        if (formula->GetArrayRecord() || formula->GetTableRecord())
            FVirtualReader->RegisterArrayFormula(row, delivered.GetCol(), *formula);
        if (formula->GetTableRecord()) FVirtualReader->RegisterTableFormula(row, delivered.GetCol(), *formula);
    }
    FVirtualReader->Deliver(FVirtualReader->GetSheetObjectCount(), row + 1, delivered);
}

void TCellList::AddMultipleCells(TMulRecord& record, const IXFMap* xfMap) {
    TCell cell;
    while (record.GetNextCell(xfMap, cell)) {
        AddLoadedCell(cell, record.GetRow());
        if (FVirtualReader && FVirtualReader->IsVirtual()) return;
    }
}

// Takes the rows out of the other list one by one, without copying cells, and leaves it empty.
// Rows are added behind those already here, so row numbers carry over when this list is empty at
// the start.
void TCellList::MoveAllRowsFrom(TCellList& other) {
    for (std::int32_t row = 0; row < other.GetCount(); ++row) {
        std::unique_ptr<TBaseRowColRecordList> r = other.ClearRowAt(row);
        // The formulas must refer to this list's cache before other.Clear() below empties the
        // other one.
        if (r) static_cast<TCellRecordList&>(*r).SetFormulaCache(&FFormulas);
        // A gap in the other list becomes an empty row list. Skipping it would shift the rows
        // after it up by one.
        AddRow(r ? std::move(r) : NewRowList(0));
    }
    other.Clear();
}

// ---- values ----

void TCellList::GetValue(std::int32_t row, std::int32_t col, std::int32_t index, std::int32_t& xf, TCellValue& value) {
    // An index of 0 or more addresses the cell by its place in the row, and col then serves just
    // for the error message. A negative index asks for a lookup by column.
    if (row < 0 || row > MaxRowIndex()) Raise(TEngineError::InvalidRow, {row});
    if (index < 0 && (col < 0 || col > MaxColIndex())) Raise(TEngineError::InvalidColumn, {col});
    // An xf of -1 tells the caller that there is no cell, which an empty value alone would not
    // show, since a blank cell has an empty value too.
    xf = -1;
    TCellAndRowRecordList* r = GetRowList(row);
    const bool byIndex = index >= 0;
    // A column without a cell is a normal case and gives an empty value. An index past the end of
    // the row, or for a row that does not exist, is an error of the caller and raises.
    if (!r || (byIndex && index >= r->Count()) || (!byIndex && !r->Find(col, index))) {
        value = TCellValue();
        if (byIndex) Raise(TEngineError::InvalidColumn, {col});
        return;
    }
    const TCell& cell = r->GetCell(index);
    xf = cell.GetXF();
    // A reader walking the row reads the cells after this one next.
    if (index + 2 < r->Count()) r->GetCell(index + 2).PrefetchRecord();
    CellValue(cell, row, value);
}

// Works out the value from the slot: inline numbers directly, other cell records through their own
// GetValue, and formulas as text, cached result and span. The blocks argument is the list in which
// the top-left cell of an array formula is looked up.
void TCellList::CellValue(const TCell& cell, std::int32_t row, TCellValue& value, ICellList& blocks) {
    // Numbers, most cells of a sheet, first.
    if (cell.IsInline()) {
        value = TCellValue(cell.GetInlineNumber());
        return;
    }
    const TCellRecord* record = cell.AsCellRecord();
    if (!record || record->CellKind() != TCellKind::Formula) {
        value = record ? record->GetValue(FontContext()) : TCellValue();
        return;
    }
    const TFormulaRecord* f = cell.AsFormulaRecord();
    value = TCellValue();
    std::u16string text;
    // Declared outside the if so that a token list handed over through it lives until the text has
    // been built from it.
    std::unique_ptr<TParsedTokenList> lent;
    // Reading a cell leaves a formula that shares its tokens as small as it is.
    ICellWorkbook* w = WorkbookObject();
    // Without a workbook no text can be made. The value then has an empty formula text but still
    // carries the cached result.
    if (const TParsedTokenList* tokens = w ? f->LendTokens(lent) : nullptr) {
        try {
            text = w->GetFormulaText(*tokens, row, cell.GetCol(), &blocks, w->GetFormulaReferenceStyle());
        } catch (const EDevuRerException& e) {
            // A formula whose text cannot be built for a reason the engine reports must not stop
            // the reading of the sheet. Other messages are passed on.
            if (!IsEngineMessage(e.Error())) throw;
            // Only the text shown is "#N/A": the tokens stay as read.
            text = GetFormulaText(3) + GetErrorText(42);
        }
    }
    TFormulaSpan span;
    std::int32_t anchorRow = 0, anchorCol = 0;
    const TArrayRecord* array = f->GetArrayRecord();
    bool topLeft = true;
    // A cell inside an array block has no array record of its own, just the position of its
    // anchor. The record is fetched from there to learn the size of the block, and topLeft becomes
    // false. For an array of 3 rows by 2 columns each cell reports a 3 by 2 span, and the anchor
    // alone reports being the top left.
    if (!array && f->TryGetAnchor(anchorRow, anchorCol)) {
        TArrayRecord* a = nullptr;
        if (blocks.TryGetArrayRecord(anchorRow, anchorCol, a)) {
            array = a;
            topLeft = false;
        }
    }
    if (array) span = TFormulaSpan::Create(array->GetRange().RowCount(), array->GetRange().ColCount(), topLeft);
    value = TCellValue(TFormula::CreateWithSpan(std::move(text), f->GetResult(), span));
}

// Addresses the cell as GetValue does: by index when it is 0 or more, else by column. A missing
// cell gives -1 in a lookup by column. An index in a row that does not exist raises, because the
// row counts as having 0 cells.
std::int32_t TCellList::GetCellXF(std::int32_t row, std::int32_t col, std::int32_t index) {
    if (row < 0 || row > MaxRowIndex()) Raise(TEngineError::InvalidRow, {row});
    if (index < 0 && (col < 0 || col > MaxColIndex())) Raise(TEngineError::InvalidColumn, {col});
    TCellAndRowRecordList* r = GetRowList(row);
    if (index >= 0 && index >= (r ? r->Count() : 0)) Raise(TEngineError::InvalidColumn, {col});
    if (!r) return -1;
    if (index < 0 && !r->Find(col, index)) return -1;
    return r->GetCell(index).GetXF();
}

// Returns a copy of the slot, not of the record. The row keeps the ownership, so the caller must
// not free the record, and the copy is stale once the cell is replaced or deleted.
TCell TCellList::GetCell(std::int32_t row, std::int32_t col) const {
    const TCellAndRowRecordList* r = GetRowList(row);
    std::int32_t index = 0;
    if (!r || !r->Find(col, index)) return TCell();
    return r->GetCell(index);
}

// The format a cell has when it is not stored: that of the row if the row has one, else that of
// the column. SetValue compares against it to decide whether a blank cell is worth keeping.
std::int32_t TCellList::GetDefaultFormat(std::int32_t row, std::int32_t col) const {
    if (const TRowRecord* rr = GetRowRecord(row); rr && rr->HasFormat()) return rr->GetXF();
    return FSheet ? FSheet->GetColumnXF(col) : 0;
}

std::unique_ptr<TFormulaRecord> TCellList::CreateFormulaRecord(std::unique_ptr<TParsedTokenList> tokens,
                                                               const TSingleFormulaValue& result) {
    auto f = TFormulaRecord::CreateWithTokens(std::move(tokens), result);
    // The formula needs the workbook it belongs to. CopyCell sets the same field again when a
    // formula arrives from another list.
    if (ICellWorkbook* w = WorkbookObject()) f->Workbook = w->GetFormulaWorkbook();
    return f;
}

// Makes a record for kinds of values that need one. An empty value gives a null record, which
// becomes no cell. Texts do not come this way, since they live in the shared string table.
TRecordPtr TCellList::CreateValueRecord(std::int32_t row, std::int32_t col, const TCellValue& value) {
    auto numberRecord = [](double number) -> TRecordPtr {
        std::uint32_t rk = 0;
        // RK is the shorter form, but it holds a number just when it can do so exactly. The value
        // 12.34 fits as 1234 divided by 100, while one third does not and takes a full NUMBER
        // record.
        if (TryEncodeRK(number, rk)) return TRecordPtr(std::make_unique<TRKRecord>(rk).release());
        return TRecordPtr(TNumberRecord::CreateWithValue(number).release());
    };
    switch (value.Kind()) {
    case TCellValueKind::Empty:
        return TRecordPtr();
    case TCellValueKind::Number:
        return numberRecord(value.AsNumber());
    case TCellValueKind::DateTime: {
        double serial = 0;
        // A date that has no serial number in the workbook's date system is stored as 0.
        if (!DvrDateTime::TryToOADate(GetDates1904(), value.AsDateTime(), serial)) serial = 0;
        return numberRecord(serial);
    }
    case TCellValueKind::StringValue:
        // Texts are shared strings, which CreateValueCell stores.
        Raise(TEngineError::InternalError);
    case TCellValueKind::Boolean:
        return TRecordPtr(TBoolErrRecord::CreateBoolean(value.AsBoolean()).release());
    case TCellValueKind::Error:
        return TRecordPtr(TBoolErrRecord::CreateError(value.AsError()).release());
    case TCellValueKind::Formula: {
        ICellWorkbook* w = WorkbookObject();
        // Parsing needs the workbook, so a formula cannot be set in a list that has none.
        if (!w) Raise(TEngineError::InternalError);
        std::unique_ptr<TParsedTokenList> tokens = w->ParseFormulaText(value.FormulaText(), row, col);
        return TRecordPtr(CreateFormulaRecord(std::move(tokens), value.FormulaResult()).release());
    }
    }
    return TRecordPtr();
}

// Builds the slot for a value without touching the row. Numbers and dates leave the switch and are
// packed inline at the end, and booleans, errors and formulas go through CreateValueRecord. The
// result can be the empty slot, which tells SetValue to remove the cell.
TCell TCellList::CreateValueCell(std::int32_t row, std::int32_t col, const TCellValue& value, std::int32_t xf,
                                 std::int32_t defaultXF) {
    double number = 0;
    switch (value.Kind()) {
    case TCellValueKind::Number:
        number = value.AsNumber();
        break;
    case TCellValueKind::DateTime:
        if (!DvrDateTime::TryToOADate(GetDates1904(), value.AsDateTime(), number)) number = 0;
        break;
    case TCellValueKind::Empty:
        // An empty cell is stored just to carry a format. If that format equals the default of its
        // row or column, leaving the cell out looks the same.
        return xf != defaultXF ? TCell::CreateBlank(col, xf) : TCell();
    case TCellValueKind::StringValue: {
        const TRichString& text = value.AsStringValue();
        // An empty text is treated like an empty value unless the workbook asks to keep such
        // strings.
        if (text.Value().empty()) {
            ICellWorkbook* w = WorkbookObject();
            if (!(w && w->GetKeepEmptyStrings())) return xf != defaultXF ? TCell::CreateBlank(col, xf) : TCell();
        }
        if (!FGlobals) Raise(TEngineError::InternalError);
        // The string table returns a counted reference, and the slot holds it until FreeRecord
        // gives it back.
        return TCell::CreateSharedString(col, xf, FGlobals->GetSST().AddString(text, FontContext()));
    }
    default:
        return TCell::Create(col, xf, CreateValueRecord(row, col, value));
    }
    std::uint32_t rk = 0;
    // Tries the RK form first and falls back to a full double. CreateNumber itself moves
    // infinities and NaN into a record.
    if (TryEncodeRK(number, rk)) return TCell::CreateInline(col, xf, rk);
    return TCell::CreateNumber(col, xf, number);
}

void TCellList::SetValue(std::int32_t row, std::int32_t col, std::unique_ptr<TParsedTokenList> tokens, std::int32_t xf,
                         const TCellValue& value) {
    // The central write: the other setters end here. Given tokens take precedence, and value is
    // then ignored. The row record is created before the default format is read, and it stays even
    // when the cell turns out empty.
    CheckRowCol(row, col);
    EnsureRowRecord(row);
    const std::int32_t defaultXF = GetDefaultFormat(row, col);
    TCellAndRowRecordList& r = EnsureRowList(row);
    std::int32_t index = 0;
    const bool found = r.Find(col, index);
    // A negative xf means the format is left alone: an existing cell keeps its own and a new one
    // gets the default of its row or column.
    if (xf < 0) xf = found ? r.GetCell(index).GetXF() : defaultXF;
    // Build the cell first: a formula that does not parse leaves the cell as it was.
    const TCell cell =
        tokens ? TCell::Create(col, xf,
                               TRecordPtr(CreateFormulaRecord(std::move(tokens), TSingleFormulaValue()).release()))
               : CreateValueCell(row, col, value, xf, defaultXF);
    // Nothing to store: an existing cell is deleted, and a missing one stays missing.
    if (cell.IsEmpty()) {
        if (found) r.Delete(index);
        return;
    }
    if (found)
        r.ReplaceAt(index, cell);
    else
        r.InsertAt(index, cell);
}

void TCellList::SetValue(std::int32_t row, std::int32_t col, std::int32_t xf, const TCellValue& value) {
    SetValue(row, col, nullptr, xf, value);
}

void TCellList::SetString(std::int32_t row, std::int32_t col, std::int32_t xf, const std::u16string& text) {
    SetValue(row, col, nullptr, xf, TCellValue(text));
}

void TCellList::SetRichString(std::int32_t row, std::int32_t col, std::int32_t xf, const TRichString& text) {
    SetValue(row, col, nullptr, xf, TCellValue(text));
}

void TCellList::SetNumberValue(std::int32_t row, std::int32_t col, std::int32_t xf, double number) {
    SetValue(row, col, nullptr, xf, TCellValue(number));
}

// Recognises the text form of a data table: a fixed prefix, two input addresses with one separator
// between them, and a fixed suffix. Returns true even when an address is blank or unreadable; that
// address is then left unset. Addresses come out one-based.
bool TCellList::IsDataTableText(const std::u16string& text, TCellAddress& first, TCellAddress& second) const {
    std::u16string prefix;
    for (int i : {9, 3, 21, 11})
        prefix += GetFormulaText(i);
    const std::u16string suffix = GetFormulaText(12) + GetFormulaText(10);
    // Ensures that prefix and suffix do not overlap in a short text and that the length passed to
    // substr below is not negative.
    if (text.size() < prefix.size() + suffix.size()) return false;
    // The prefix may be typed in either case, while the suffix has to match exactly.
    if (ToUpperInv(std::u16string_view(text).substr(0, prefix.size())) != ToUpperInv(prefix)) return false;
    if (text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
    const std::u16string inner = text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
    const std::u16string& separator = GetFormulaText(6);
    // Exactly one separator is accepted. With ";" as separator, "B1;C1" splits at position 2 into
    // "B1" and "C1", while "B1" and "B1;C1;D1" are refused.
    const std::size_t at = inner.find(separator);
    if (at == std::u16string::npos || inner.find(separator, at + separator.size()) != std::u16string::npos)
        return false;
    ICellWorkbook* w = WorkbookObject();
    const std::int32_t style = w ? w->GetFormulaReferenceStyle() : TCellAddress::A1Mode;
    auto parse = [&](std::u16string piece, TCellAddress& address) {
        piece = std::u16string(TrimText(piece));
        address.Clear();
        if (piece.empty() || !address.TryParseRelative(piece, style, 0, 0)) address.Clear();
    };
    parse(inner.substr(0, at), first);
    parse(inner.substr(at + separator.size()), second);
    return true;
}

// Sorts a value by what it writes: plain values and ordinary formulas go to SetValue, data tables
// to SetTableFormula, array formulas to SetArrayFormula. For the last two the top-left cell writes
// the whole block.
void TCellList::AssignValue(std::int32_t row, std::int32_t col, std::int32_t xf, const TCellValue& value) {
    if (!value.IsFormula()) {
        SetValue(row, col, nullptr, xf, value);
        return;
    }
    const TFormula formula = value.AsFormula();
    TCellAddress rowInput, colInput;
    if (IsDataTableText(formula.Text, rowInput, colInput)) {
        // The top-left cell has the definition for the block. The other cells change their format
        // here and keep the pointer formula, so the top-left cell should be assigned first.
        if (!formula.Span.GetIsTopLeft()) {
            SetCellXF(row, col, xf);
            return;
        }
        CheckRowCol(row, col);
        // Summed in 64 bits, since a large span added to the row could overflow 32 bits.
        const std::int64_t bottom = static_cast<std::int64_t>(row) + formula.Span.GetRowSpan() - 1;
        const std::int64_t right = static_cast<std::int64_t>(col) + formula.Span.GetColSpan() - 1;
        // Limits the corner to one past the grid before narrowing it. An oversized span thus still
        // fails the check, where a plain cast could wrap round to a valid index.
        CheckRowCol(static_cast<std::int32_t>(std::min<std::int64_t>(bottom, MaxRowIndex() + 1)),
                    static_cast<std::int32_t>(std::min<std::int64_t>(right, MaxColIndex() + 1)));
        // Parsed addresses are one-based and the table record is zero-based: row 1, column 2
        // becomes 0, 1. An unset address passes through as it is, since the set flag decides how
        // the table is built.
        auto zeroBased = [](TCellAddress a) {
            if (!a.IsSet) return a;
            TCellAddress z;
            z.IsSet = true;
            z.Row = a.Row - 1;
            z.Col = a.Col - 1;
            return z;
        };
        SetTableFormula(
            TXlsCellRange::Create(row, col, static_cast<std::int32_t>(bottom), static_cast<std::int32_t>(right)),
            zeroBased(rowInput), xf, zeroBased(colInput));
        return;
    }
    // The opening array character marks an array formula. A text consisting of that character
    // alone is left to SetValue.
    if (formula.Text.size() > 1 && formula.Text[0] == GetFormulaChar(9)) {
        if (formula.Span.GetIsTopLeft())
            SetArrayFormula(row, col, xf, formula);
        else
            SetCellXF(row, col, xf);
        return;
    }
    SetValue(row, col, nullptr, xf, value);
}

void TCellList::SetArrayFormula(std::int32_t row, std::int32_t col, std::int32_t xf, const TFormula& formula) {
    // Writes an array formula over its whole span: a pointer formula in each cell, then one array
    // record on the top-left cell with the parsed formula and the range. The limits are checked in
    // 64 bits before narrowing.
    CheckRowCol(row, col);
    const std::int64_t bottom = static_cast<std::int64_t>(row) + formula.Span.GetRowSpan() - 1;
    const std::int64_t right = static_cast<std::int64_t>(col) + formula.Span.GetColSpan() - 1;
    if (bottom > MaxRowIndex()) Raise(TEngineError::InvalidRow, {bottom});
    if (right > MaxColIndex()) Raise(TEngineError::InvalidColumn, {right});
    // Parse first: text that does not parse leaves the cells as they were.
    ICellWorkbook* w = WorkbookObject();
    if (!w) Raise(TEngineError::InternalError);
    std::u16string text = formula.Text;
    // The enclosing array characters belong to the notation and not to the formula, so they come
    // off before parsing. Each is removed just when present.
    if (!text.empty() && text.front() == GetFormulaChar(9)) text.erase(0, 1);
    if (!text.empty() && text.back() == GetFormulaChar(10)) text.pop_back();
    std::unique_ptr<TParsedTokenList> arrayTokens = w->ParseFormulaText(text, row, col);

    // A token that says where the top-left cell is. The cells get clones of it, because each
    // formula record owns its tokens.
    const auto pointer = SingleTokenList(TTokenPtr(std::make_unique<TExp_Token>(row, col).release()));
    // Runs from the bottom-right corner back, so the top-left cell is written last. The empty
    // value is ignored because tokens are given, and the cached results start out empty.
    for (std::int64_t r = bottom; r >= row; --r)
        for (std::int64_t c = right; c >= col; --c)
            SetValue(static_cast<std::int32_t>(r), static_cast<std::int32_t>(c), pointer->Clone(false, nullptr), xf,
                     TCellValue());
    // Looked up after the loop, because SetValue has just replaced the record of this cell.
    TFormulaRecord* topLeft = FormulaAt(row, col);
    if (!topLeft) Raise(TEngineError::ArrayFormulaCellMissing);
    auto array = TArrayRecord::CreateWithTokens(
        ArrayRecordId, std::move(arrayTokens),
        TXlsCellRange::Create(row, col, static_cast<std::int32_t>(bottom), static_cast<std::int32_t>(right)));
    array->Workbook = topLeft->Workbook;
    topLeft->SetArrayRecord(std::move(array));
}

// Encodes which inputs a data table has. Row input alone gives 0x04, column input alone 0, both
// 0x08 with the row input first and the column input second. With neither the flags are 0x34 and
// the first address is -1, -1. GetTableInfo reads the flags back, so the two must change together.
std::int32_t TCellList::GetTableOptions(const TCellAddress& rowInput, const TCellAddress& colInput, TCellAddress& first,
                                        TCellAddress& second) {
    std::int32_t flags = 0;
    first.Clear();
    second.Clear();
    second.IsSet = true;
    if (!colInput.IsSet)
        flags |= 0x04;
    else if (rowInput.IsSet)
        flags |= 0x08;
    if (!rowInput.IsSet && !colInput.IsSet) {
        flags |= 0x30;
        first.IsSet = true;
        first.Row = -1;
        first.Col = -1;
        return flags;
    }
    first = rowInput.IsSet ? rowInput : colInput;
    if (rowInput.IsSet && colInput.IsSet) second = colInput;
    return flags;
}

void TCellList::SetTableFormula(const TXlsCellRange& range, const TCellAddress& rowInput, std::int32_t xf,
                                const TCellAddress& colInput) {
    // An inverted range writes nothing and raises nothing. The range and both input addresses are
    // zero-based here.
    if (range.Right < range.Left || range.Bottom < range.Top) return;
    CheckRowCol(range.Top, range.Left);
    CheckRowCol(range.Bottom, range.Right);
    // Built as in SetArrayFormula, with a table token as the pointer. The table record goes on the
    // top-left cell once the block is filled.
    const auto pointer = SingleTokenList(TTokenPtr(std::make_unique<TTableToken>(range.Top, range.Left).release()));
    for (std::int32_t r = range.Bottom; r >= range.Top; --r)
        for (std::int32_t c = range.Right; c >= range.Left; --c)
            SetValue(r, c, pointer->Clone(false, nullptr), xf, TCellValue());
    TFormulaRecord* topLeft = FormulaAt(range.Top, range.Left);
    if (!topLeft) Raise(TEngineError::ArrayFormulaCellMissing);
    TCellAddress first, second;
    const std::int32_t flags = GetTableOptions(rowInput, colInput, first, second);
    topLeft->SetTableRecord(TTableRecord::CreateWithData(TableRecordId, first.Row, first.Col, second.Row, second.Col,
                                                         range.Right, range.Bottom, range.Left, range.Top, flags));
}

void TCellList::SetCellXF(std::int32_t row, std::int32_t col, std::int32_t xf) {
    CheckRowCol(row, col);
    if (TCellAndRowRecordList* r = GetRowList(row); r && r->GetRowRecord()) {
        std::int32_t index = 0;
        if (r->Find(col, index)) {
            // An existing cell keeps its content. A negative format is taken as 0 here, unlike in
            // SetValue, where it means no change.
            r->SetXFAt(index, std::max(xf, 0));
            return;
        }
    }
    // For a missing cell the empty value leaves a blank one carrying the format, or none if the
    // format is the default there. A negative format does nothing.
    if (xf >= 0) SetValue(row, col, nullptr, xf, TCellValue());
}

// Deletes the cell but leaves the row and its row record, so height and row format survive.
void TCellList::ClearCell(std::int32_t row, std::int32_t col) {
    TCellAndRowRecordList* r = GetRowList(row);
    std::int32_t index = 0;
    if (r && r->Find(col, index)) r->Delete(index);
}

TFormulaRecord* TCellList::FormulaAt(std::int32_t row, std::int32_t col) const {
    return GetCell(row, col).AsFormulaRecord();
}

TParsedTokenList* TCellList::GetFormulaTokens(std::int32_t row, std::int32_t col) const {
    const TFormulaRecord* f = FormulaAt(row, col);
    return f ? f->GetTokens() : nullptr;
}

void TCellList::GetTableInfo(std::int32_t row, std::int32_t col, TXlsCellRange& range, TCellAddress& rowInput,
                             TCellAddress& colInput) const {
    // The reverse of GetTableOptions, with the results one-based: a stored input at 0, 1 is
    // reported as row 1, column 2. If the cell has no table record, the range is null and both
    // addresses stay unset.
    range = TXlsCellRange::CreateNull();
    rowInput.Clear();
    colInput.Clear();
    const TFormulaRecord* f = FormulaAt(row, col);
    const TTableRecord* t = f ? f->GetTableRecord() : nullptr;
    if (!t) return;
    range = t->GetRange().ToOneBased();
    const std::int32_t flags = t->GetFlags();
    auto address = [](std::int32_t r, std::int32_t c) { return TCellAddress::Create(r + 1, c + 1); };
    // Must be tested before 0x04, which is also set when a table has no inputs. Without this the
    // stored -1, -1 would be reported as a row input.
    if ((flags & 0x30) == 0x30) return;
    if (flags & 0x08) {
        rowInput = address(t->GetFirstInputRow(), t->GetFirstInputCol());
        colInput = address(t->GetSecondInputRow(), t->GetSecondInputCol());
    } else if (flags & 0x04)
        rowInput = address(t->GetFirstInputRow(), t->GetFirstInputCol());
    else
        colInput = address(t->GetFirstInputRow(), t->GetFirstInputCol());
}

std::vector<TCellAddress> TCellList::GetDataTableFormulas() const {
    // The formula list does not know where its records are: walk the rows in its stead.
    std::vector<TCellAddress> result;
    for (std::int32_t row = 0; row < GetCount(); ++row) {
        const TCellAndRowRecordList* r = GetRowList(row);
        if (!r) continue;
        for (std::int32_t i = 0; i < r->Count(); ++i) {
            const TFormulaRecord* f = r->GetCell(i).AsFormulaRecord();
            // Just the top-left cell of a table has the table record, so a block gives one
            // address, one-based. They come in order of rows and then columns.
            if (f && f->GetTableRecord()) result.push_back(TCellAddress::Create(row + 1, r->GetCell(i).GetCol() + 1));
        }
    }
    return result;
}

// A row is sorted by column, so its last cell has the highest one. A last cell in column 4 gives
// 5, and a sheet without cells gives 0.
std::int32_t TCellList::GetColCount() const {
    std::int32_t result = 0;
    for (std::int32_t row = 0; row < GetCount(); ++row)
        if (const TCellAndRowRecordList* r = GetRowList(row); r && r->Count() > 0)
            result = std::max(result, r->GetCell(r->Count() - 1).GetCol() + 1);
    return result;
}

void TCellList::ComputeDimensions(TXlsCellRange& dims, std::vector<TGroupSpan>* groupSpans) {
    // Finds the used area in one walk over the rows and, if asked, the column span of each group
    // of 16 rows. Rows without a row record do not count, so the records should be in place before
    // this is called.
    const std::int32_t count = GetCount();
    std::int32_t top = count;
    for (std::int32_t row = 0; row < count; ++row)
        if (HasRowRecord(row)) {
            top = row;
            break;
        }
    std::int32_t left = -1;
    std::int32_t right = 0;
    // No row belongs to group -1, so the first row found opens a group.
    std::int32_t group = -1;
    TCellAndRowRecordList* groupHead = nullptr;
    std::int32_t groupFirst = std::numeric_limits<std::int32_t>::max();
    std::int32_t groupLast = 0;
    auto closeGroup = [&]() {
        if (!groupHead) return;
        // A group whose rows have no cells still has the start value in groupFirst and is stored
        // as the span 0 to 0.
        const std::int32_t first = groupFirst == std::numeric_limits<std::int32_t>::max() ? 0 : groupFirst;
        const TGroupSpan span{first, groupLast};
        if (groupSpans) {
            // Groups may be skipped when rows are missing. The resize gives those empty spans, so
            // that the vector can be indexed by row / 16.
            if (groupSpans->size() <= static_cast<std::size_t>(group)) groupSpans->resize(group + 1);
            (*groupSpans)[static_cast<std::size_t>(group)] = span;
        }
    };
    for (std::int32_t row = top; row < count; ++row) {
        TCellAndRowRecordList* r = GetRowList(row);
        if (!r || !r->GetRowRecord()) continue;
        if (row / RowGroupSize != group) {
            closeGroup();
            group = row / RowGroupSize;
            groupHead = r;
            groupFirst = std::numeric_limits<std::int32_t>::max();
            groupLast = 0;
        }
        // A row without cells may open a group but adds nothing to the columns.
        if (r->Count() == 0) continue;
        const std::int32_t first = r->GetCell(0).GetCol();
        const std::int32_t lastPlus1 = r->GetCell(r->Count() - 1).GetCol() + 1;
        left = left < 0 ? first : std::min(left, first);
        right = std::max(right, lastPlus1);
        groupFirst = std::min(groupFirst, first);
        groupLast = std::max(groupLast, lastPlus1);
    }
    // The loop closes a group when the next one begins, so the last one is closed here.
    closeGroup();
    dims.Valid = true;
    dims.Top = top;
    dims.Bottom = count - 1;
    dims.Left = left;
    // Up to the last lines the right edge is one past the last column, and a left edge of -1 means
    // no cells. The sheet extends the area in that form.
    dims.Right = right;
    if (FSheet) FSheet->ExtendDimensions(dims);
    if (dims.Left < 0) dims.Left = 0;
    // Turns the right edge into the last column: cells in columns 2 to 5 gave 6 and now give 5.
    // Without cells it stays 0.
    if (dims.Right >= 1) dims.Right -= 1;
}

void TCellList::GetDimensions(TXlsCellRange& range) {
    ComputeDimensions(range, nullptr);
}

// ---- saving ----

std::int64_t TCellList::SaveOrSize(IDataStream* stream, const TSaveData& saveData, const TXlsCellRange& range) {
    // Writes the cells, or just counts their bytes when stream is null. Sharing one path keeps the
    // size in step with what is written, so anything added here must be both written and counted.
    // A range that is not null replaces the computed area.
    TXlsCellRange dims;
    std::vector<TGroupSpan> groupSpans;
    ComputeDimensions(dims, &groupSpans);
    if (!range.IsNull()) dims = range;
    // The dimensions record: 4 bytes of header and 14 of data, counted whether or not it is
    // written.
    std::int64_t total = 18;
    if (stream) {
        stream->WriteHeader(DimensionsRecordId, 14);
        stream->WriteCardinal(ClampCardinal(dims.Top, 0xFFFF));
        // The record holds the row after the last one, so a last row of 9 is written as 10. The
        // sum is made in 64 bits and held within the limits of the xls grid.
        stream->WriteCardinal(ClampCardinal(static_cast<std::int64_t>(dims.Bottom) + 1, 0x10000));
        stream->WriteWord(ClampWord(dims.Left, 255));
        stream->WriteWord(ClampWord(static_cast<std::int64_t>(dims.Right) + 1, 256));
        stream->WriteWord(0);
    }
    // A given range may reach past the stored rows, so the loops are limited to the rows that
    // exist.
    const std::int32_t first = std::max(dims.Top, 0);
    const std::int32_t last = std::min(dims.Bottom, GetCount() - 1);
    // The xls layout wants the row records of a block before its cells, hence two loops over the
    // same rows. Blocks start at the first row saved: rows 5 to 70 give 5 to 36, 37 to 68 and 69
    // to 70.
    for (std::int32_t block = first; block <= last; block += RowBlockSize) {
        const std::int32_t blockLast = std::min(last, block + RowBlockSize - 1);
        for (std::int32_t row = block; row <= blockLast; ++row) {
            const TCellAndRowRecordList* r = GetRowList(row);
            if (!r || !r->GetRowRecord()) continue;
            const std::size_t group = static_cast<std::size_t>(row / RowGroupSize);
            // The spans come from the whole sheet even when a range is saved. A group beyond the
            // vector gets an empty span.
            const TGroupSpan span = group < groupSpans.size() ? groupSpans[group] : TGroupSpan{};
            total += r->GetRowRecord()->TotalSize();
            if (stream)
                r->GetRowRecord()->SaveWithSpan(*stream, saveData, span.LastColPlus1, span.FirstCol, row, dims.Right,
                                                dims.Left);
        }
        for (std::int32_t row = block; row <= blockLast; ++row)
            if (TCellAndRowRecordList* r = GetRowList(row)) total += r->SaveRange(stream, saveData, dims, row);
    }
    return total;
}

void TCellList::SaveToStream(IDataStream& stream, const TSaveData& saveData, const TXlsCellRange& range) {
    SaveOrSize(&stream, saveData, range);
}

// A null range stands for the whole used area.
std::int64_t TCellList::TotalSize() {
    return SaveOrSize(nullptr, TSaveData(), TXlsCellRange::CreateNull());
}

void TCellList::SaveToPxl(TPxlStream& stream, const TPxlSaveData& saveData) const {
    // Rows past the last one the Pocket Excel format allows are left out. Rows come in blocks of
    // 32, row records first and cells after, as in the xls form.
    const std::int32_t rows = std::min(GetCount(), PxlMaxRow + 1);
    for (std::int32_t block = 0; block < rows; block += 32) {
        const std::int32_t end = std::min(block + 32, rows);
        for (std::int32_t row = block; row < end; ++row)
            if (const TRowRecord* record = GetRowRecord(row)) record->SaveToPxlAt(stream, row, saveData);
        for (std::int32_t row = block; row < end; ++row)
            if (const TCellAndRowRecordList* list = GetRowList(row)) list->SaveToPxl(stream, row, saveData);
    }
}

std::int64_t TCellList::TotalRangeSize(const TXlsCellRange& range) {
    return SaveOrSize(nullptr, TSaveData(), range);
}

void TCellList::DeleteRows(std::int32_t first, std::int32_t count) {
    // Adjusts the keep-together level of the row above the deleted ones; it does not remove rows
    // itself. It reads the levels of the rows to be deleted, so it has to run while they are still
    // there.
    const TRowRecord* above = GetRowRecord(first - 1);
    if (!above || above->GetKeepTogether() < 1) return;
    std::int32_t level = std::numeric_limits<std::int32_t>::max();
    for (std::int32_t row = first; row < first + count; ++row) {
        const TRowRecord* rr = GetRowRecord(row);
        // The row above takes the lowest level among the deleted rows if that is below its own.
        // With 3 above and deleted rows of 2 and 4 it becomes 2. A row without a record counts as
        // 0, which ends the search, as it cannot go lower.
        level = std::min(level, rr ? rr->GetKeepTogether() : 0);
        if (level < 1) break;
    }
    if (level < above->GetKeepTogether()) GetRowRecord(first - 1)->SetKeepTogether(level);
}

// ---- copying ----

void TCellList::CopyXF(TWorkbookGlobals* sourceGlobals, TWorkbookGlobals* destGlobals, std::int32_t xf,
                       std::int32_t& newXF) {
    // A format index means something just within its own workbook. The same index is kept if the
    // workbook is the same or one of them is unavailable; otherwise the format is read from the
    // source and found or added in the destination. The caller may pass one variable for both xf
    // and newXF, because xf is taken by value.
    newXF = xf;
    if (!sourceGlobals || sourceGlobals == destGlobals || !destGlobals) return;
    ICellWorkbook* source = sourceGlobals->GetWorkbookObject();
    ICellWorkbook* dest = destGlobals->GetWorkbookObject();
    if (!source || !dest) return;
    TDvrFormat format = source->GetCellFormat(xf);
    TDvrFormat::AdaptColorsToWorkbook(format, source->GetValueWorkbook(), dest->GetValueWorkbook());
    // The parent style is brought over first, because the format refers to it by name. A style of
    // that name already in the destination is kept and not overwritten.
    if (!format.ParentStyle.empty()) {
        TDvrFormat style;
        if (!dest->TryGetStyleFormat(format.ParentStyle, style) &&
            source->TryGetStyleFormat(format.ParentStyle, style)) {
            TDvrFormat::AdaptColorsToWorkbook(style, source->GetValueWorkbook(), dest->GetValueWorkbook());
            dest->SetStyleFormat(format.ParentStyle, style);
        }
    }
    newXF = dest->FindOrAddCellFormat(format);
}

void TCellList::CopyRunFont(std::int32_t offset, TWorkbookGlobals* sourceGlobals, TWorkbookGlobals* destGlobals,
                            TBytes& runs) {
    // The two bytes at offset hold a font index of the source workbook. The font is added to the
    // destination and its index there is written over the old one, so the length of the runs does
    // not change.
    if (!sourceGlobals || sourceGlobals == destGlobals || !destGlobals) return;
    ICellWorkbook* source = sourceGlobals->GetWorkbookObject();
    ICellWorkbook* dest = destGlobals->GetWorkbookObject();
    if (!source || !dest || !source->GetValueWorkbook() || !dest->GetValueWorkbook()) return;
    const std::uint16_t index = BytesToUInt16(runs, static_cast<std::size_t>(offset));
    const TDvrFont font = source->GetValueWorkbook()->GetFont(index);
    const auto bytes = UInt16ToBytes(static_cast<std::uint16_t>(dest->GetValueWorkbook()->AddFont(font)));
    CopyByteRange(bytes, 0, runs, static_cast<std::size_t>(offset), bytes.size());
}

void TCellList::CopyCell(TCellList& source, std::int32_t sourceRow, std::int32_t sourceCol, std::int32_t destRow,
                         std::int32_t destCol, std::int32_t copyMode, const TSheetInfo* sheetInfo,
                         const TXlsCellRange* block) {
    // Copies one cell according to the mode. Empty sources clear the target, formats are
    // translated between workbooks, and formulas are shifted to their new place.
    if (copyMode == TRangeCopyMode::None) return;
    if (copyMode == TRangeCopyMode::Formats) {
        CopyCellFormat(source, sourceRow, sourceCol, destRow, destCol);
        return;
    }
    CheckRowCol(destRow, destCol);
    const TCell cell = source.GetCell(sourceRow, sourceCol);
    const bool formulasOnly =
        copyMode == TRangeCopyMode::OnlyFormulas || copyMode == TRangeCopyMode::OnlyFormulasAndNoObjects;
    // Returns before the target is touched, so cells left out in this mode do not erase what is
    // there.
    if (formulasOnly && !cell.CopiedWithFormulasOnly()) return;
    if (cell.IsEmpty()) {
        ClearCell(destRow, destCol);
        return;
    }
    std::int32_t xf = cell.GetXF();
    CopyXF(source.FGlobals, FGlobals, xf, xf);
    ClearCell(destRow, destCol);
    TCell copy;
    // A shared string belongs to the table of its own workbook. The text is therefore read in the
    // source's context and added to the table here, while other cells are cloned.
    if (cell.AsSSTEntry()) {
        if (!FGlobals) Raise(TEngineError::InternalError);
        copy = TCell::CreateSharedString(
            destCol, xf, FGlobals->GetSST().AddCellValue(FontContext(), cell.GetValue(source.FontContext())));
    } else
        copy = cell.CloneAtColXF(destCol, xf, sheetInfo);
    // A blank cell with format 0 carries nothing, so it is not stored. The target has already been
    // cleared.
    if (copy.IsBlank() && copy.GetXF() == 0) {
        copy.FreeRecord();
        return;
    }
    // Inline numbers have no record and need no adjusting. For the others the offsets are target
    // minus source: from row 4 to row 9 is a shift of 5. Without a block the cell itself is the
    // copied range.
    if (TBaseRowColRecord* record = copy.GetRecord()) {
        if (auto* f = dynamic_cast<TFormulaRecord*>(record); f && WorkbookObject())
            f->Workbook = WorkbookObject()->GetFormulaWorkbook();
        record->ArrangeCopyRange(block ? *block : TXlsCellRange::Create(sourceRow, sourceCol, sourceRow, sourceCol),
                                 destRow, destRow - sourceRow, destCol - sourceCol, sheetInfo);
    }
    EnsureRowRecord(destRow);
    EnsureRowList(destRow).AddOrReplace(copy);
}

void TCellList::CopyCellFormat(TCellList& source, std::int32_t sourceRow, std::int32_t sourceCol, std::int32_t destRow,
                               std::int32_t destCol) {
    CheckRowCol(destRow, destCol);
    const TCell cell = source.GetCell(sourceRow, sourceCol);
    TCellAndRowRecordList* r = GetRowList(destRow);
    std::int32_t index = 0;
    const bool destHasCell = r && r->Find(destCol, index);
    std::int32_t xf = 0;
    // A source that is missing or has format 0 resets an existing target cell to format 0. If
    // there is no target cell either, nothing is created.
    if (!cell.IsEmpty() && cell.GetXF() != 0) {
        CopyXF(source.FGlobals, FGlobals, cell.GetXF(), xf);
    } else if (!destHasCell)
        return;
    if (!destHasCell) {
        EnsureRowRecord(destRow);
        // A missing target cell is created as a blank one that holds just the format.
        EnsureRowList(destRow).AddOrReplace(TCell::CreateBlank(destCol, xf));
        return;
    }
    if (!GetRowList(destRow)->Find(destCol, index)) Raise(TEngineError::InternalError);
    if (GetRowList(destRow)->GetCell(index).GetXF() != xf) GetRowList(destRow)->SetXFAt(index, xf);
}

// ---- rows ----

TRowRecord* TCellList::GetRowRecord(std::int32_t row) const {
    // Null both for a row that does not exist and for one that has cells but no row record.
    // Callers treat the two alike.
    const TCellAndRowRecordList* r = GetRowList(row);
    return r ? r->GetRowRecord() : nullptr;
}

bool TCellList::HasRowRecord(std::int32_t row) const {
    return GetRowRecord(row) != nullptr;
}

std::int32_t TCellList::GetDefaultRowHeight() const {
    return FSheet ? FSheet->GetDefaultRowHeight() : 255;
}

std::unique_ptr<TRowRecord> TCellList::NewRowRecord() const {
    return TRowRecord::Create(GetDefaultRowHeight());
}

// Creates the row and its record if missing, the record with the default height. An existing
// record is returned unchanged.
TRowRecord& TCellList::EnsureRowRecord(std::int32_t row) {
    TCellAndRowRecordList& r = EnsureRowList(row);
    if (!r.GetRowRecord()) r.SetRowRecord(NewRowRecord());
    return *r.GetRowRecord();
}

// Rows without cells are left as they are, so this does not turn gaps into stored rows.
void TCellList::EnsureRowRecordsFrom(std::int32_t row) {
    for (std::int32_t i = std::max(row, 0); i < GetCount(); ++i)
        if (TCellAndRowRecordList* r = GetRowList(i); r && r->Count() > 0 && !r->GetRowRecord())
            r->SetRowRecord(NewRowRecord());
}

std::int32_t TCellList::GetRowOptions(std::int32_t row) const {
    const TRowRecord* rr = GetRowRecord(row);
    return rr ? rr->GetOptions() : 0;
}

void TCellList::SetRowOptions(std::int32_t row, std::int32_t options) {
    CheckRowCol(row, 0);
    EnsureRowRecord(row).SetOptions(options);
}

std::int32_t TCellList::GetRowHeight(std::int32_t row, bool hiddenIsZero) const {
    const TRowRecord* rr = GetRowRecord(row);
    // Returns -1 when the row has no record, so that the caller can apply the default. A hidden
    // row gives 0 just when asked for, else the height it would have when shown.
    if (!rr) return -1;
    if (hiddenIsZero && rr->IsHidden()) return 0;
    return rr->GetHeight();
}

void TCellList::SetRowHeight(std::int32_t row, std::int32_t height) {
    CheckRowCol(row, 0);
    TRowRecord& rr = EnsureRowRecord(row);
    rr.SetHeight(height);
    // Marks the height as set by hand, so that the row no longer counts as automatic.
    rr.SetCustomHeight();
}

void TCellList::SetAutoRowHeight(std::int32_t row, bool autoHeight) {
    // A row without a record is automatic already, so turning automatic height on creates none.
    // Turning it off needs a record to hold the flag.
    if (autoHeight) {
        if (TRowRecord* rr = GetRowRecord(row)) rr->ClearCustomHeight();
        return;
    }
    CheckRowCol(row, 0);
    EnsureRowRecord(row).SetCustomHeight();
}

bool TCellList::IsAutoRowHeight(std::int32_t row) const {
    const TRowRecord* rr = GetRowRecord(row);
    return !rr || rr->IsAutoHeight();
}

void TCellList::CollapseRows(std::int32_t row, std::int32_t level, std::int32_t mode, bool collapse) {
    if (TRowRecord* rr = GetRowRecord(row)) rr->CollapseToLevel(level, mode, collapse);
}

std::int32_t TCellList::GetMaxOutlineLevel() const {
    std::int32_t level = 0;
    for (std::int32_t row = 0; row < GetCount(); ++row)
        if (const TRowRecord* rr = GetRowRecord(row)) level = std::max(level, rr->GetOutlineLevel());
    return level;
}

// The parameter named which picks the flag that is switched: false the first, true the second. The
// limits and the factor are set in both cases. Rows without a record are ignored.
void TCellList::SetRowAutofitOptions(std::int32_t row, bool on, bool which, std::int32_t maximum, std::int32_t minimum,
                                     std::int32_t added, double factor) {
    TRowRecord* rr = GetRowRecord(row);
    if (!rr) return;
    if (which)
        rr->SetAutofit2(on);
    else
        rr->SetAutofit1(on);
    rr->SetAutofitOptions(maximum, minimum, added, factor);
}

bool TCellList::GetRowAutofitFlag(std::int32_t row) const {
    const TRowRecord* rr = GetRowRecord(row);
    return rr && rr->GetAutofit1();
}

void TCellList::SetKeepRowsTogether(std::int32_t first, std::int32_t last, std::int32_t level, bool replace) {
    // Level 0 is what a row without a record has anyway, so clearing stops at the last stored row
    // and creates no records.
    if (level == 0) last = std::min(last, GetCount() - 1);
    for (std::int32_t row = std::max(first, 0); row <= last; ++row) {
        TRowRecord* rr = GetRowRecord(row);
        if (!rr) {
            if (level == 0) continue;
            CheckRowCol(row, 0);
            rr = &EnsureRowRecord(row);
        }
        // Without replace the level can be raised but not lowered: setting 2 on rows with 1 and 3
        // leaves 2 and 3. With replace both become 2.
        if (replace || rr->GetKeepTogether() < level) rr->SetKeepTogether(level);
    }
}

std::int32_t TCellList::GetKeepRowsTogether(std::int32_t row) const {
    const TRowRecord* rr = GetRowRecord(row);
    return rr ? rr->GetKeepTogether() : 0;
}

bool TCellList::HasKeepRowsTogether() const {
    for (std::int32_t row = 0; row < GetCount(); ++row)
        if (GetKeepRowsTogether(row) != 0) return true;
    return false;
}

void TCellList::FixRowRecords(std::int32_t defaultHeight, std::int32_t defaultOptions) {
    // Bit 1 of the default-row options: rows are hidden by default.
    const bool defaultHidden = (defaultOptions & 2) != 0;
    // Goes from the last row up, so that empty rows at the end fall away one after another. With
    // 10 rows of which 8 and 9 are plain and empty, removing 9 makes 8 the last row, and it is
    // removed next.
    for (std::int32_t row = GetCount() - 1; row >= 0; --row) {
        TCellAndRowRecordList* r = GetRowList(row);
        if (!r) continue;
        if (r->Count() > 0) {
            // Rows with cells must have a row record, since saving and the dimensions look at it.
            if (!r->GetRowRecord()) r->SetRowRecord(NewRowRecord());
            continue;
        }
        const TRowRecord* rr = r->GetRowRecord();
        // A row holding kept children (an extension list) is kept for them.
        if (rr && (rr->DiffersFromDefault(defaultHeight, defaultHidden) || rr->FutureStorage())) continue;
        // Inside the sheet an empty row loses just its record. Removing it there would shift the
        // rows below it.
        if (row == GetCount() - 1)
            RemoveRowAt(row);
        else
            r->ExtractRowRecord();
    }
}

// ---- statistics ----

void TCellList::RangeStatistics(const std::vector<TXlsCellRange>& ranges, double& min, double& max, double& sum,
                                std::int64_t& count) const {
    // Counts plain numbers only; formulas are skipped even when their result is a number, unlike
    // in SumRanges. Without a number the four results stay 0. A cell covered by two ranges is
    // counted twice.
    min = 0;
    max = 0;
    sum = 0;
    count = 0;
    for (const TXlsCellRange& range : ranges) {
        if (range.IsNull()) continue;
        // The ranges are one-based and may reach past the stored rows: rows 2 to 4 are read as
        // indexes 1 to 3.
        const std::int32_t last = std::min(range.Bottom - 1, GetCount() - 1);
        for (std::int32_t row = std::max(range.Top - 1, 0); row <= last; ++row) {
            const TCellAndRowRecordList* r = GetRowList(row);
            if (!r) continue;
            std::int32_t i = 0;
            // The return value is not needed: found or not, i ends up at the first cell at or
            // after the left column.
            r->Find(std::max(range.Left - 1, 0), i);
            for (; i < r->Count() && r->GetCell(i).GetCol() <= range.Right - 1; ++i) {
                const TCell& cell = r->GetCell(i);
                double number;
                if (cell.IsInline())
                    number = cell.GetInlineNumber();
                else if (const auto* n = dynamic_cast<const TNumberRecord*>(cell.GetRecord()))
                    number = n->GetNumber();
                else
                    continue;
                // The first number has to set both limits. Compared with the initial 0, a minimum
                // above 0 or a maximum below 0 would be lost.
                if (count == 0 || number < min) min = number;
                if (count == 0 || number > max) max = number;
                sum += number;
                ++count;
            }
        }
    }
}

void TCellList::SumRanges(const std::vector<TXlsCellRange>& ranges, std::vector<double>* numbers, double& sum,
                          std::vector<TCellRowAndCol>* duplicates) {
    // Adds up numbers and numeric formula results. The list of numbers and the list of duplicates
    // are optional, and values are remembered just when duplicates are wanted.
    sum = 0;
    // The first cell each value was seen in, and whether it went to the duplicates yet.
    struct TFirstSeen {
        TCellRowAndCol Cell;
        bool Listed = false;
    };
    // The comparer serves both as the hash and as the equality test, so texts that differ just in
    // case count as the same value.
    std::unordered_map<TCellValue, TFirstSeen, TObjectCaseInsensitiveComparer, TObjectCaseInsensitiveComparer> seen(
        16, TObjectCaseInsensitiveComparer::Instance(), TObjectCaseInsensitiveComparer::Instance());
    for (const TXlsCellRange& range : ranges) {
        if (range.IsNull()) continue;
        const std::int32_t last = std::min(range.Bottom - 1, GetCount() - 1);
        for (std::int32_t row = std::max(range.Top - 1, 0); row <= last; ++row) {
            const TCellAndRowRecordList* r = GetRowList(row);
            if (!r) continue;
            std::int32_t i = 0;
            r->Find(std::max(range.Left - 1, 0), i);
            for (; i < r->Count() && r->GetCell(i).GetCol() <= range.Right - 1; ++i) {
                const std::int32_t col = r->GetCell(i).GetCol();
                std::int32_t xf = 0;
                TCellValue value;
                // The index is known from the walk, so GetValue does not have to search for the
                // column again.
                GetValue(row, col, i, xf, value);
                if (value.IsEmpty()) continue;
                const bool isNumber = value.IsNumber() || (value.IsFormula() && value.FormulaResult().IsNumber());
                if (isNumber) {
                    const double number = value.IsNumber() ? value.AsNumber() : value.FormulaResult().Number();
                    sum += number;
                    if (numbers) numbers->push_back(number);
                }
                if (!duplicates) continue;
                const auto [it, added] = seen.try_emplace(value, TFirstSeen{TCellRowAndCol::Create(row, col)});
                if (added) continue;
                // The first cell of a value joins the list when the second one turns up, and just
                // once. If three cells hold "a", "A" and "a", the second adds cells one and two
                // and the third adds itself.
                if (!it->second.Listed) {
                    duplicates->push_back(it->second.Cell);
                    it->second.Listed = true;
                }
                duplicates->push_back(TCellRowAndCol::Create(row, col));
            }
        }
    }
}

// ---- ICellList ----

bool TCellList::TryGetArrayRecord(std::int32_t row, std::int32_t col, TArrayRecord*& record) {
    // Succeeds just for the cell that holds the array record, the top-left one. Other cells of the
    // block give false, and so does a negative row or a column outside the grid, without raising.
    record = nullptr;
    if (row < 0 || col < 0 || col > MaxColIndex()) return false;
    const TFormulaRecord* f = FormulaAt(row, col);
    record = f ? f->GetArrayRecord() : nullptr;
    return record != nullptr;
}

bool TCellList::TryGetTableRecord(std::int32_t row, std::int32_t col, TTableRecord*& record) {
    record = nullptr;
    if (row < 0 || col < 0 || col > MaxColIndex()) return false;
    const TFormulaRecord* f = FormulaAt(row, col);
    record = f ? f->GetTableRecord() : nullptr;
    return record != nullptr;
}

TParsedTokenList* TCellList::GetArrayTokens(std::int32_t row, std::int32_t col) {
    // The strict counterpart of TryGetArrayRecord: a missing row, formula or array record raises,
    // each with its own error. The row must be among the stored ones, not merely within the grid.
    // The tokens returned stay with the array record.
    if (row < 0 || row >= GetCount()) Raise(TEngineError::InvalidRow, {row});
    if (col < 0 || col > MaxColIndex()) Raise(TEngineError::InvalidColumn, {col});
    const TFormulaRecord* f = FormulaAt(row, col);
    if (!f) Raise(TEngineError::SharedFormulaNotFound);
    if (!f->GetArrayRecord()) Raise(TEngineError::FormulaTokenUnsupportedAt, {row, col});
    return f->GetArrayRecord()->GetTokens();
}

TTableRecord* TCellList::GetTableRecord(std::int32_t row, std::int32_t col) {
    // Same checks and errors as GetArrayTokens, but for the table record, which stays owned by the
    // formula.
    if (row < 0 || row >= GetCount()) Raise(TEngineError::InvalidRow, {row});
    if (col < 0 || col > MaxColIndex()) Raise(TEngineError::InvalidColumn, {col});
    const TFormulaRecord* f = FormulaAt(row, col);
    if (!f) Raise(TEngineError::SharedFormulaNotFound);
    if (!f->GetTableRecord()) Raise(TEngineError::FormulaTokenUnsupportedAt, {row, col});
    return f->GetTableRecord();
}

} // namespace sorvelin::engine
