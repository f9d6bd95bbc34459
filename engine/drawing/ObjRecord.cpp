/*
 * Takes the body of an OBJ record apart into typed subrecords and puts it together again.
 * TObjRecord::Create walks the bytes: subrecords with formulas have them parsed into tokens by
 * TObjFormula, the others stay raw bytes, and AddSubrecord holds them to one per type. Formula
 * edits change the tokens; the header words of picture and list box subrecords are worked out
 * again by PrepareSave at the time of writing. SaveBody first measures the subrecords, as the
 * record header needs the size, and then writes them, so each TotalSize must agree with what its
 * SaveToStream writes.
 */
#include "engine/drawing/ObjRecord.h"

#include <algorithm>

#include "engine/formulas/FormulaConvertBiff8ToInternal.h"
#include "engine/formulas/FormulaConvertInternalToBiff8.h"
#include "engine/formulas/FormulaWorkbook.h"
#include "engine/formulas/StructRefToken.h"
#include "engine/formulas/TableToken.h"
#include "engine/formulas/TokenManipulator.h"
#include "engine/foundation/BaseParsedToken.h"
#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/model/CellWorkbook.h"
#include "engine/model/FormulaSheetInfo.h"
#include "engine/model/SheetInfo.h"
#include "engine/model/WorkbookGlobals.h"

namespace sorvelin::engine {

namespace {

// Lengths and offsets come from the file, so the range is checked before the read and a cut-off
// body raises a file error. The same holds for Cardinal and Slice below.
std::uint16_t ObjRecordWord(std::span<const std::uint8_t> bytes, std::size_t at) {
    if (at + 2 > bytes.size()) RaiseFileInvalid();
    return BytesToUInt16(bytes, at);
}

std::uint32_t Cardinal(std::span<const std::uint8_t> bytes, std::size_t at) {
    if (at + 4 > bytes.size()) RaiseFileInvalid();
    return BytesToUInt32(bytes, at);
}

std::vector<std::uint8_t> Slice(std::span<const std::uint8_t> bytes, std::size_t from, std::size_t to) {
    if (from > to || to > bytes.size()) RaiseFileInvalid();
    return {bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to)};
}

void WriteBytes(IDataStream& stream, const std::vector<std::uint8_t>& bytes) {
    if (!bytes.empty()) stream.Write(bytes, static_cast<std::int32_t>(bytes.size()));
}

// Where a newly added subrecord goes; -1 for a type without a place.
std::int32_t SubrecordOrder(std::int32_t ft) {
    switch (ft) {
    case TObjFt::Cmo:
        return 0;
    case TObjFt::Gmo:
        return 1;
    case TObjFt::Cf:
        return 2;
    case TObjFt::PioGrbit:
        return 3;
    case TObjFt::Cbls:
        return 4;
    case TObjFt::Rbo:
        return 5;
    case TObjFt::Sbs:
        return 6;
    case TObjFt::Nts:
        return 7;
    case TObjFt::Macro:
        return 8;
    case TObjFt::PictFmla:
        return 9;
    case TObjFt::CblsFmla:
        return 10;
    case TObjFt::SbsFmla:
        return 11;
    case TObjFt::CblsData:
        return 12;
    case TObjFt::RboData:
        return 14;
    case TObjFt::EdoData:
        return 15;
    case TObjFt::LbsData:
        return 16;
    case TObjFt::GboData:
        return 17;
    default:
        return -1;
    }
}

// Scroll values a spreadsheet accepts: the minimum in 0..0x7FFF, the maximum
// not below it and the value between them; a list box pages by its height.
void MakeScrollDataConsistent(std::vector<std::uint8_t>& b, const TObjSaveContext& context) {
    // The last write is two bytes at offset 16, so anything shorter than 18 bytes is left as it
    // is.
    if (b.size() < 18) return;
    auto get = [&](std::size_t at) { return static_cast<std::int32_t>(BytesToUInt16(b, at)); };
    auto set = [&](std::size_t at, std::int32_t v) { PutUInt16(b, at, v); };
    std::int32_t value = get(8), min = get(10), max = get(12);
    // The order counts: the minimum is settled first, the maximum is fitted to it, and the value
    // comes last. With minimum 10, maximum 5 and value 40, the maximum becomes 10 and then the
    // value 10. The minimum is at most 0x7FFF after this line, so the cap on the maximum can't
    // push it below the minimum.
    if (min > 0x7FFF) min = 0;
    if (max < min) max = min;
    if (max > 0x7FFF) max = 0x7FFF;
    if (value < min) value = min;
    if (value > max) value = max;
    set(8, value);
    set(10, min);
    set(12, max);
    // The division drops the remainder: a height of 2000 gives 10.
    if (context.ListBox && context.ListBoxHeight > 0) set(16, context.ListBoxHeight / 193);
}

} // namespace

IFormulaWorkbook* FormulaWorkbookOf(const TSaveData& saveData) {
    if (!saveData.Globals) return nullptr;
    ICellWorkbook* workbook = saveData.Globals->GetWorkbookObject();
    return workbook ? workbook->GetFormulaWorkbook() : nullptr;
}

// ---- formula blocks ----

TObjFormula::TObjFormula() : FTokens(std::make_unique<TParsedTokenList>()) {}
TObjFormula::~TObjFormula() = default;

// Reads one formula block: a size word, a word with the token length, four bytes that are skipped,
// the tokens and whatever follows them. position comes in at the size word and is left just behind
// the block. With position 0, size 12 and token length 5, the tokens are bytes 8 to 12, byte 13
// goes to FExtra and position becomes 14.
std::unique_ptr<TObjFormula> TObjFormula::Create(std::span<const std::uint8_t> bytes, TFunctionCache* cache,
                                                 IFormulaWorkbook* names, std::size_t& position) {
    auto formula = std::make_unique<TObjFormula>();
    const std::size_t size = ObjRecordWord(bytes, position);
    if (size == 0) {
        position += 2;
        return formula;
    }
    const std::size_t end = position + 2 + size;
    if (end > bytes.size() || size < 6) RaiseFileInvalid();
    const std::size_t cce = ObjRecordWord(bytes, position + 2) & 0x7FFF;
    if (6 + cce > size) RaiseFileInvalid();
    const std::size_t start = position + 8;
    TBiff8FormulaState state;
    TFormulaConvertBiff8ToInternal::Init(state);
    state.Cache = cache;
    state.ObjectFormula = true;
    bool aggregate = false, subtotal = false;
    formula->FTokens = TFormulaConvertBiff8ToInternal::Parse(
        state, names, 0, cache, true, aggregate, subtotal, false, static_cast<std::int32_t>(cce),
        static_cast<std::int32_t>(start), bytes.subspan(0, end), 0);
    // FTokens is kept non-null, because IsEmbeddingFormula and Clone use it without a check.
    if (!formula->FTokens) formula->FTokens = std::make_unique<TParsedTokenList>();
    // Everything behind the tokens is kept byte for byte, a padding byte included, and Encode
    // writes it back.
    formula->FExtra = Slice(bytes, start + cce, end);
    position = end;
    return formula;
}

std::unique_ptr<TObjFormula> TObjFormula::CreateFromTokens(std::unique_ptr<TParsedTokenList> tokens) {
    return CreateFromTokensAndBytes(std::move(tokens), {});
}

std::unique_ptr<TObjFormula> TObjFormula::CreateFromTokensAndBytes(std::unique_ptr<TParsedTokenList> tokens,
                                                                   std::vector<std::uint8_t> extra) {
    auto formula = std::make_unique<TObjFormula>();
    if (tokens) formula->FTokens = std::move(tokens);
    formula->FExtra = std::move(extra);
    return formula;
}

bool TObjFormula::HasTokens() const {
    return FTokens && FTokens->Count() > 0;
}

// Builds the block that Create reads. The converter puts the tokens first in data and tokenSize
// tells where they end; what stands behind them is array data. SaveToStream and TotalSize both go
// through here, so the measured size and the written bytes come from the same conversion.
std::vector<std::uint8_t> TObjFormula::Encode(IFormulaWorkbook* workbook) const {
    TBytes data;
    std::int32_t tokenSize = 0;
    // An xls has no tables: a table reference is written as the cells it stands for.
    if (HasTokens()) ConvertToXlsBytes(workbook, *FTokens, 0, data, tokenSize);
    // Kept bytes stand after the tokens; a new formula's own array data takes their place.
    std::vector<std::uint8_t> extra = FExtra;
    if (extra.empty() && static_cast<std::size_t>(tokenSize) < data.size())
        extra.assign(data.begin() + tokenSize, data.end());
    const std::size_t content =
        (tokenSize > 0 || !extra.empty()) ? 6 + static_cast<std::size_t>(tokenSize) + extra.size() : 0;
    // Blocks have an even size. Five token bytes and no extra give 6 + 5 = 11, rounded to 12, and
    // one zero is added at the end. When that block is read again the zero lands in FExtra, the
    // content is then 12 and no second zero is added.
    const std::size_t rounded = content + (content & 1);
    if (rounded > 0xFFFF) Raise(TEngineError::ObjectRecordTooLong, {static_cast<std::int64_t>(rounded)});
    std::vector<std::uint8_t> out;
    out.reserve(2 + rounded);
    AppendUInt16(out, rounded);
    // An empty formula is just the zero size word, two bytes, which Create turns back into an
    // empty formula.
    if (content == 0) return out;
    AppendUInt16(out, tokenSize);
    out.insert(out.end(), 4, 0);
    out.insert(out.end(), data.begin(), data.begin() + tokenSize);
    out.insert(out.end(), extra.begin(), extra.end());
    if (content & 1) out.push_back(0);
    return out;
}

void TObjFormula::SaveToStream(IDataStream& stream, IFormulaWorkbook* workbook) const {
    WriteBytes(stream, Encode(workbook));
}

std::int32_t TObjFormula::TotalSize(IFormulaWorkbook* workbook) const {
    return static_cast<std::int32_t>(Encode(workbook).size());
}

std::unique_ptr<TObjFormula> TObjFormula::Clone(const TSheetInfo* sheetInfo) const {
    auto copy = std::make_unique<TObjFormula>();
    // Into another workbook the function tokens come from the destination's cache (the
    // source's may be gone before the copy) and the sheet references are re-read there.
    TFunctionCache* cache = nullptr;
    if (sheetInfo && sheetInfo->IsCrossWorkbook())
        if (IFormulaWorkbook* dest = FormulaWorkbookOf(sheetInfo->DestGlobals)) cache = &dest->GetFunctionCache();
    copy->FTokens = FTokens->Clone(cache != nullptr, cache);
    if (sheetInfo) TTokenManipulator::ArrangeSheetsOnly(*copy->FTokens, ArrangeSheetInfoOf(sheetInfo));
    copy->FExtra = FExtra;
    return copy;
}

// Null means no formula and becomes an empty list, so that FTokens can still be used without a
// check.
void TObjFormula::SetTokens(std::unique_ptr<TParsedTokenList> tokens) {
    FTokens = tokens ? std::move(tokens) : std::make_unique<TParsedTokenList>();
}

void TObjFormula::Clear() {
    FTokens = std::make_unique<TParsedTokenList>();
}

// True for a single token with base id 2. TObjRecord::Create relies on this to know that four more
// bytes follow the formula.
bool TObjFormula::IsEmbeddingFormula() const {
    return FTokens->Count() == 1 && FTokens->GetToken(0)->GetBaseId() == 2;
}

// ---- subrecords ----

std::int32_t TxObjSubrecord::GetFt() const {
    // The type is read from the bytes each time and not stored apart, so changing the first two
    // bytes changes the type, which TObjRecord::Create uses for check box data. Fewer than two
    // bytes count as type 0.
    return FBytes.size() < 2 ? 0 : BytesToUInt16(FBytes, 0);
}

// Scroll values are corrected in the stored bytes themselves, so the object changes on saving. Its
// length doesn't, and the size measured before stays right.
void TxObjSubrecord::SaveToStream(IDataStream& stream, const TObjSaveContext& context, std::int32_t) {
    if (GetFt() == TObjFt::Sbs) MakeScrollDataConsistent(FBytes, context);
    WriteBytes(stream, FBytes);
}

std::unique_ptr<TObjSubrecord> TxObjSubrecord::Clone(const TSheetInfo*) const {
    return std::make_unique<TxObjSubrecord>(FBytes);
}

// A null formula becomes an empty one, as the other methods use FFormula unchecked. The Clone
// methods pass null and let CopyInto fill in the copy.
TFmlaObjSubrecord::TFmlaObjSubrecord(std::int32_t ft, std::vector<std::uint8_t> header,
                                     std::unique_ptr<TObjFormula> formula, std::vector<std::uint8_t> trailing)
    : FFt(ft), FHeader(std::move(header)), FFormula(std::move(formula)), FTrailing(std::move(trailing)) {
    if (!FFormula) FFormula = std::make_unique<TObjFormula>();
}

TFmlaObjSubrecord::~TFmlaObjSubrecord() = default;

// PrepareSave has to run first, as it may rewrite FHeader, which is written right after the type
// word.
void TFmlaObjSubrecord::SaveToStream(IDataStream& stream, const TObjSaveContext& context, std::int32_t offset) {
    PrepareSave(offset, context.Workbook);
    stream.WriteWord(static_cast<std::uint16_t>(FFt));
    WriteBytes(stream, FHeader);
    FFormula->SaveToStream(stream, context.Workbook);
    WriteBytes(stream, FTrailing);
    SaveMore(stream, context.Workbook);
}

// Adds up the same parts as SaveToStream, with 2 for the type word. A part added to one of the two
// methods has to be added to the other.
std::int32_t TFmlaObjSubrecord::TotalSize(IFormulaWorkbook* workbook) const {
    return 2 + static_cast<std::int32_t>(FHeader.size()) + FFormula->TotalSize(workbook) +
           static_cast<std::int32_t>(FTrailing.size()) + MoreSize(workbook);
}

void TFmlaObjSubrecord::CopyInto(TFmlaObjSubrecord& target, const TSheetInfo* sheetInfo) const {
    target.FFt = FFt;
    target.FHeader = FHeader;
    target.FFormula = FFormula->Clone(sheetInfo);
    target.FTrailing = FTrailing;
}

std::unique_ptr<TObjSubrecord> TFmlaObjSubrecord::Clone(const TSheetInfo* sheetInfo) const {
    auto copy = std::make_unique<TFmlaObjSubrecord>(FFt, FHeader, nullptr, FTrailing);
    CopyInto(*copy, sheetInfo);
    return copy;
}

TPicFmlaObjSubrecord::TPicFmlaObjSubrecord(std::vector<std::uint8_t> header, std::unique_ptr<TObjFormula> formula,
                                           std::vector<std::uint8_t> trailing, std::unique_ptr<TObjFormula> linkedCell,
                                           std::unique_ptr<TObjFormula> listFillRange)
    : TFmlaObjSubrecord(TObjFt::PictFmla, std::move(header), std::move(formula), std::move(trailing)),
      FLinkedCell(std::move(linkedCell)), FListFillRange(std::move(listFillRange)) {}

TPicFmlaObjSubrecord::~TPicFmlaObjSubrecord() = default;

// The two additional formulas are cloned here because CopyInto knows only the base class's fields.
// Null stays null, which means that block isn't written at all.
std::unique_ptr<TObjSubrecord> TPicFmlaObjSubrecord::Clone(const TSheetInfo* sheetInfo) const {
    auto copy = std::make_unique<TPicFmlaObjSubrecord>(FHeader, nullptr, FTrailing,
                                                       FLinkedCell ? FLinkedCell->Clone(sheetInfo) : nullptr,
                                                       FListFillRange ? FListFillRange->Clone(sheetInfo) : nullptr);
    CopyInto(*copy, sheetInfo);
    return copy;
}

// The header is the length of what follows it, low byte first; the type word and the header itself
// don't count. A formula block of 14 bytes with 4 trailing ones gives 18, stored as 0x12 0x00.
void TPicFmlaObjSubrecord::PrepareSave(std::int32_t, IFormulaWorkbook* workbook) {
    const std::int32_t size =
        FFormula->TotalSize(workbook) + static_cast<std::int32_t>(FTrailing.size()) + MoreSize(workbook);
    if (size > 0xFFFF) Raise(TEngineError::ObjectRecordTooLong, {size});
    FHeader.assign({static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8)});
}

// Create reads the linked cell first and the fill range second, purely by position, so this order
// is fixed.
void TPicFmlaObjSubrecord::SaveMore(IDataStream& stream, IFormulaWorkbook* workbook) const {
    if (FLinkedCell) FLinkedCell->SaveToStream(stream, workbook);
    if (FListFillRange) FListFillRange->SaveToStream(stream, workbook);
}

std::int32_t TPicFmlaObjSubrecord::MoreSize(IFormulaWorkbook* workbook) const {
    return (FLinkedCell ? FLinkedCell->TotalSize(workbook) : 0) +
           (FListFillRange ? FListFillRange->TotalSize(workbook) : 0);
}

// Both formulas have to be present together. An empty one still writes its zero size word, and
// without it Create would look for the second block past the end of the subrecord.
void TPicFmlaObjSubrecord::SetLinkedCell(std::unique_ptr<TParsedTokenList> tokens) {
    FLinkedCell = TObjFormula::CreateFromTokens(std::move(tokens));
    if (!FListFillRange) FListFillRange = std::make_unique<TObjFormula>();
}

// Here the empty partner holds a position: without its zero size word the fill range would be read
// as the linked cell.
void TPicFmlaObjSubrecord::SetListFillRange(std::unique_ptr<TParsedTokenList> tokens) {
    FListFillRange = TObjFormula::CreateFromTokens(std::move(tokens));
    if (!FLinkedCell) FLinkedCell = std::make_unique<TObjFormula>();
}

TLbsDataSubrecord::TLbsDataSubrecord(std::vector<std::uint8_t> header, std::unique_ptr<TObjFormula> formula,
                                     std::vector<std::uint8_t> trailing)
    : TFmlaObjSubrecord(TObjFt::LbsData, std::move(header), std::move(formula), std::move(trailing)) {}

std::unique_ptr<TObjSubrecord> TLbsDataSubrecord::Clone(const TSheetInfo* sheetInfo) const {
    auto copy = std::make_unique<TLbsDataSubrecord>(FHeader, nullptr, FTrailing);
    CopyInto(*copy, sheetInfo);
    return copy;
}

// The header depends on where the subrecord starts in the record body and isn't a length. At
// offset 22 it is 8220 - 22 = 8198, stored as 0x06 0x20. A change in size of an earlier subrecord
// changes it too, so it is computed at each save.
void TLbsDataSubrecord::PrepareSave(std::int32_t offset, IFormulaWorkbook*) {
    const std::int32_t value = 8220 - offset;
    FHeader.assign({static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)});
}

// ---- the record ----

TObjRecord::~TObjRecord() = default;

std::unique_ptr<TObjRecord> TObjRecord::CreateEmpty() {
    return std::unique_ptr<TObjRecord>(new TObjRecord());
}

// p stands at a type word each time round, and the length word behind it normally tells how far to
// move on. End and list box data are the exceptions: they take the rest of the body and finish the
// loop.
std::unique_ptr<TObjRecord> TObjRecord::Create(std::span<const std::uint8_t> body, TFunctionCache* cache,
                                               IFormulaWorkbook* names) {
    std::unique_ptr<TObjRecord> record = CreateEmpty();
    std::size_t p = 0;
    auto add = [&](std::unique_ptr<TObjSubrecord> subrecord) {
        // A type that comes twice is a damaged file, not a broken engine.
        if (record->FindSubrecord(subrecord->GetFt())) RaiseFileInvalid();
        record->AddSubrecord(std::move(subrecord));
    };
    while (p < body.size()) {
        const std::int32_t ft = ObjRecordWord(body, p);
        // Checked before the length word is read, so a body that stops right after the End type is
        // accepted.
        if (ft == TObjFt::End) {
            add(std::make_unique<TxObjSubrecord>(Slice(body, p, body.size())));
            break;
        }
        const std::size_t cb = ObjRecordWord(body, p + 2);
        switch (ft) {
        case TObjFt::Macro:
        case TObjFt::SbsFmla:
        case TObjFt::CblsFmla: {
            // The length word of these types is at the same time the size word of the formula
            // block, so parsing starts on it and the subrecord gets an empty header.
            std::size_t at = p + 2;
            add(std::make_unique<TFmlaObjSubrecord>(ft, std::vector<std::uint8_t>(),
                                                    TObjFormula::Create(body, cache, names, at),
                                                    std::vector<std::uint8_t>()));
            break;
        }
        case TObjFt::PictFmla: {
            // The formulas of a picture subrecord are read from a span that stops at its end, so a
            // wrong size inside can't run into the next subrecord.
            const std::size_t end = p + 4 + cb;
            if (end > body.size()) RaiseFileInvalid();
            const std::span<const std::uint8_t> part = body.subspan(0, end);
            std::size_t at = p + 4;
            std::unique_ptr<TObjFormula> formula = TObjFormula::Create(part, cache, names, at);
            // From here at moves over optional fields, and the bytes it passes are kept as
            // trailing. An embedding formula with both flags set and an empty key has 4 + 4 + 4 =
            // 12 of them.
            const std::size_t optional = at;
            bool key = false;
            if (formula->IsEmbeddingFormula()) at += 4;
            // The flags are known only if the PioGrbit subrecord came earlier in the body. It
            // needs 6 bytes, as the flags are the word at offset 4.
            if (const TxObjSubrecord* pio = record->FindRawSubrecord(TObjFt::PioGrbit);
                pio && pio->Bytes().size() >= 6) {
                const std::int32_t flags = BytesToUInt16(pio->Bytes(), 4);
                if (flags & 0x20) at += 4;
                if (flags & 0x10) {
                    const std::size_t keyLength = Cardinal(part, at);
                    // Cardinal has already made sure that at + 4 lies inside the span, so the
                    // subtraction can't wrap around.
                    if (keyLength > part.size() - at - 4) RaiseFileInvalid();
                    at += 4 + keyLength;
                    key = true;
                }
            }
            std::vector<std::uint8_t> trailing = Slice(part, optional, at);
            std::unique_ptr<TObjFormula> linked, listFill;
            if (key) {
                linked = TObjFormula::Create(part, cache, names, at);
                listFill = TObjFormula::Create(part, cache, names, at);
            }
            add(std::make_unique<TPicFmlaObjSubrecord>(Slice(body, p + 2, p + 4), std::move(formula),
                                                       std::move(trailing), std::move(linked), std::move(listFill)));
            break;
        }
        case TObjFt::LbsData: {
            std::size_t at = p + 4;
            std::unique_ptr<TObjFormula> formula = TObjFormula::Create(body, cache, names, at);
            add(std::make_unique<TLbsDataSubrecord>(Slice(body, p + 2, p + 4), std::move(formula),
                                                    Slice(body, at, body.size())));
            // The length word isn't used here, because PrepareSave writes a value there that isn't
            // a length. The list data has taken all remaining bytes, an End subrecord included.
            p = body.size();
            continue;
        }
        case TObjFt::Cmo: {
            // Counted from the type word, object type, id and flags fill bytes 4 to 9. A length of
            // 18 gives 22 bytes, of which 10 to 21 are cleared.
            std::vector<std::uint8_t> bytes = Slice(body, p, p + 4 + cb);
            // Only the type, id and flags mean something; the reserved rest is written as zeros.
            if (cb > 6) std::fill(bytes.begin() + 10, bytes.end(), 0);
            add(std::make_unique<TxObjSubrecord>(std::move(bytes)));
            break;
        }
        default: {
            std::vector<std::uint8_t> bytes = Slice(body, p, p + 4 + cb);
            // LibreOffice writes a check box's state (ftCblsData, 8 bytes) under the type of the
            // ftCbls that comes before it: it is read, and written again, as what it is.
            if (ft == TObjFt::Cbls && cb == 8 && record->FindSubrecord(TObjFt::Cbls) &&
                !record->FindSubrecord(TObjFt::CblsData)) {
                // The new type goes into the bytes, where GetFt finds it. Without this, add would
                // take the subrecord for a second Cbls and raise.
                bytes[0] = static_cast<std::uint8_t>(TObjFt::CblsData);
                bytes[1] = 0;
            }
            add(std::make_unique<TxObjSubrecord>(std::move(bytes)));
            break;
        }
        }
        p += 4 + cb;
    }
    // The object type and id are stored in the Cmo, and their getters raise without it.
    if (!record->FindSubrecord(TObjFt::Cmo)) RaiseFileInvalid();
    return record;
}

// Refuses a second subrecord of a type, so that FindSubrecord has one answer. End goes to the
// back; a type with a place goes before the first one with a higher place, and before End. Adding
// Macro (8) to Cmo (0), Sbs (6) and End puts it third.
void TObjRecord::AddSubrecord(std::unique_ptr<TObjSubrecord> subrecord) {
    const std::int32_t ft = subrecord->GetFt();
    if (FindSubrecord(ft)) Raise(TEngineError::AdapterInternalError);
    std::size_t position = FSubrecords.size();
    if (ft != TObjFt::End) {
        const std::int32_t order = SubrecordOrder(ft);
        position = 0;
        if (order >= 0) {
            while (position < FSubrecords.size()) {
                const std::int32_t present = FSubrecords[position]->GetFt();
                if (present == TObjFt::End) break;
                const std::int32_t presentOrder = SubrecordOrder(present);
                if (presentOrder >= 0 && presentOrder >= order) break;
                ++position;
            }
        }
    }
    FSubrecords.insert(FSubrecords.begin() + static_cast<std::ptrdiff_t>(position), std::move(subrecord));
}

// The pointer is borrowed from FSubrecords and is no longer valid once ClearFormula has erased
// that subrecord.
TObjSubrecord* TObjRecord::FindSubrecord(std::int32_t ft) const {
    for (const auto& s : FSubrecords)
        if (s->GetFt() == ft) return s.get();
    return nullptr;
}

TxObjSubrecord* TObjRecord::FindRawSubrecord(std::int32_t ft) const {
    return dynamic_cast<TxObjSubrecord*>(FindSubrecord(ft));
}

TFmlaObjSubrecord* TObjRecord::FindFormulaSubrecord(std::int32_t ft) const {
    return dynamic_cast<TFmlaObjSubrecord*>(FindSubrecord(ft));
}

TPicFmlaObjSubrecord* TObjRecord::FindPictFormula() const {
    return dynamic_cast<TPicFmlaObjSubrecord*>(FindSubrecord(TObjFt::PictFmla));
}

// The offsets in the Cmo count from its type word: object type at 4, id at 6, flags at 8.
std::int32_t TObjRecord::GetObjectType() const {
    const TxObjSubrecord* cmo = FindRawSubrecord(TObjFt::Cmo);
    if (!cmo) throw EDevuRerException(TEngineError::RangeCheck);
    return BytesToUInt16(cmo->Bytes(), 4);
}

std::int32_t TObjRecord::GetObjectId() const {
    const TxObjSubrecord* cmo = FindRawSubrecord(TObjFt::Cmo);
    if (!cmo) throw EDevuRerException(TEngineError::RangeCheck);
    return BytesToUInt16(cmo->Bytes(), 6);
}

void TObjRecord::SetObjectId(std::int32_t id) {
    TxObjSubrecord* cmo = FindRawSubrecord(TObjFt::Cmo);
    if (!cmo || cmo->Bytes().size() < 8) throw EDevuRerException(TEngineError::RangeCheck);
    PutUInt16(cmo->Bytes(), 6, id);
}

std::int32_t TObjRecord::GetCmoFlags() const {
    const TxObjSubrecord* cmo = FindRawSubrecord(TObjFt::Cmo);
    if (!cmo) throw EDevuRerException(TEngineError::RangeCheck);
    return BytesToUInt16(cmo->Bytes(), 8);
}

// Missing check box data and states other than 0 and 1 both give 2: a stored 7 comes back as 2.
std::int32_t TObjRecord::GetCheckState() const {
    const TxObjSubrecord* data = FindRawSubrecord(TObjFt::CblsData);
    if (!data) return 2;
    const std::int32_t state = BytesToUInt16(data->Bytes(), 4);
    return state == 0 || state == 1 ? state : 2;
}

bool TObjRecord::HasExternRefs() const {
    for (const auto& s : FSubrecords)
        if (s->HasExternRefs()) return true;
    return false;
}

// An existing subrecord gets new tokens but keeps its header and trailing bytes. Only when there
// is none is one made, of the class its type needs on saving.
void TObjRecord::SetFormula(std::int32_t ft, std::unique_ptr<TParsedTokenList> tokens) {
    if (TFmlaObjSubrecord* present = FindFormulaSubrecord(ft)) {
        present->Formula().SetTokens(std::move(tokens));
        return;
    }
    auto formula = TObjFormula::CreateFromTokens(std::move(tokens));
    switch (ft) {
    case TObjFt::PictFmla:
        // The two zero bytes hold the place of the length, which PrepareSave fills in on saving.
        AddSubrecord(std::make_unique<TPicFmlaObjSubrecord>(std::vector<std::uint8_t>{0, 0}, std::move(formula),
                                                            std::vector<std::uint8_t>{}, nullptr, nullptr));
        return;
    case TObjFt::LbsData:
        // No lines, nothing selected, flat.
        AddSubrecord(
            std::make_unique<TLbsDataSubrecord>(std::vector<std::uint8_t>{0xEE, 0x1F}, std::move(formula),
                                                std::vector<std::uint8_t>{0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 8, 0, 0, 0}));
        return;
    default:
        AddSubrecord(std::make_unique<TFmlaObjSubrecord>(ft, std::vector<std::uint8_t>{}, std::move(formula),
                                                         std::vector<std::uint8_t>{}));
    }
}

void TObjRecord::AddEmbeddingPictFormula(const std::u16string& className, bool control,
                                         std::unique_ptr<TParsedTokenList> linkedCell,
                                         std::unique_ptr<TParsedTokenList> listFillRange) {
    // The length is stored in a single byte, so 255 characters is the most that fits.
    if (className.size() > 255) Raise(TEngineError::AdapterInternalError);
    // ttb 3, the class name's length in characters, a reserved byte, then the name as a string
    // without its length; the block is padded to an even size.
    std::vector<std::uint8_t> embedding;
    if (!className.empty()) {
        // One character above 0xFF makes the whole name two bytes per character, and the fourth
        // byte says which form is used. The name AB gives 3, 2, 0, 0, 0x41, 0x42.
        const bool wide = std::any_of(className.begin(), className.end(), [](char16_t c) { return c > 0xFF; });
        embedding = {3, static_cast<std::uint8_t>(className.size()), 0, static_cast<std::uint8_t>(wide ? 1 : 0)};
        for (const char16_t c : className) {
            embedding.push_back(static_cast<std::uint8_t>(c));
            if (wide) embedding.push_back(static_cast<std::uint8_t>(c >> 8));
        }
    }
    std::vector<TTokenPtr> table;
    table.emplace_back(std::make_unique<TTableObjToken>(0, 0).release());
    auto tokens = std::make_unique<TParsedTokenList>(std::move(table));
    auto formula = TObjFormula::CreateFromTokensAndBytes(std::move(tokens), std::move(embedding));
    if (!control) {
        // The four zero bytes are those Create expects after an embedding formula. There is no
        // key, so the linked cell and the fill range are left null.
        AddSubrecord(std::make_unique<TPicFmlaObjSubrecord>(std::vector<std::uint8_t>{0, 0}, std::move(formula),
                                                            std::vector<std::uint8_t>(4, 0), nullptr, nullptr));
        return;
    }
    // lPosInCtlStm, cbBufInCtlStm and an empty key: the control's data has no place in a controls stream.
    AddSubrecord(std::make_unique<TPicFmlaObjSubrecord>(
        std::vector<std::uint8_t>{0, 0}, std::move(formula), std::vector<std::uint8_t>(12, 0),
        TObjFormula::CreateFromTokens(std::move(linkedCell)), TObjFormula::CreateFromTokens(std::move(listFillRange))));
}

// Where header or trailing bytes exist, as in picture and list box subrecords, only the tokens go
// and the rest is still written. A subrecord that is nothing but a formula is erased, and pointers
// to it become invalid.
void TObjRecord::ClearFormula(std::int32_t ft) {
    TFmlaObjSubrecord* present = FindFormulaSubrecord(ft);
    if (!present) return;
    if (!present->HeaderBytes().empty() || !present->TrailingBytes().empty()) {
        present->Formula().Clear();
        return;
    }
    std::erase_if(FSubrecords, [&](const std::unique_ptr<TObjSubrecord>& s) { return s.get() == present; });
}

// Visits empty formulas too, and a picture's linked cell and fill range after its own formula. The
// action may change formulas although the method is const, but it mustn't add or remove
// subrecords, as that would break the loop over FSubrecords.
void TObjRecord::ForEachFormula(const std::function<void(TObjFormula&)>& action) const {
    for (const auto& s : FSubrecords) {
        auto* formula = dynamic_cast<TFmlaObjSubrecord*>(s.get());
        if (!formula) continue;
        action(formula->Formula());
        if (auto* picture = dynamic_cast<TPicFmlaObjSubrecord*>(formula)) {
            if (picture->LinkedCell()) action(*picture->LinkedCell());
            if (picture->ListFillRange()) action(*picture->ListFillRange());
        }
    }
}

std::int32_t TObjRecord::BodySize(IFormulaWorkbook* workbook) const {
    std::int32_t size = 0;
    for (const auto& s : FSubrecords)
        size += s->TotalSize(workbook);
    return size;
}

void TObjRecord::SaveBody(IDataStream& stream, const TObjSaveContext& context) {
    const std::int32_t size = BodySize(context.Workbook);
    if (size > 0xFFFF) Raise(TEngineError::ObjectRecordTooLong, {size});
    stream.WriteHeader(RecordId, static_cast<std::uint16_t>(size));
    std::int32_t offset = 0;
    for (const auto& s : FSubrecords) {
        // offset is where the subrecord starts in the body, without the record header; list box
        // data needs it in PrepareSave. After a first subrecord of 22 bytes the next one gets 22.
        s->SaveToStream(stream, context, offset);
        offset += s->TotalSize(context.Workbook);
    }
}

// Differs from SaveToStream only in the context: with a height above 0, MakeScrollDataConsistent
// also sets the page size from it.
void TObjRecord::SaveAsListBox(IDataStream& stream, const TSaveData& saveData, std::int32_t heightInTwips) {
    TObjSaveContext context;
    context.Workbook = FormulaWorkbookOf(saveData);
    context.ListBox = true;
    context.ListBoxHeight = heightInTwips;
    SaveBody(stream, context);
}

void TObjRecord::SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t) {
    TObjSaveContext context;
    context.Workbook = FormulaWorkbookOf(saveData);
    SaveBody(stream, context);
}

// The 4 is the record header, a type word and a size word, which BodySize leaves out.
std::int32_t TObjRecord::TotalSize() {
    return 4 + BodySize(nullptr);
}

std::int32_t TObjRecord::TotalSizeNoHeaders() {
    return BodySize(nullptr);
}

// Clones are appended directly and not through AddSubrecord, since the source list is already in
// order and has no type twice.
TRecordPtr TObjRecord::DoCopyTo(const TSheetInfo* sheetInfo) {
    std::unique_ptr<TObjRecord> copy = CreateEmpty();
    for (const auto& s : FSubrecords)
        copy->FSubrecords.push_back(s->Clone(sheetInfo));
    return TRecordPtr(copy.release());
}

// Gives a record without subrecords, so it has no object type or id until a Cmo is added.
TRecordPtr TObjRecord::ShallowClone() const {
    return TRecordPtr(CreateEmpty().release());
}

} // namespace sorvelin::engine
