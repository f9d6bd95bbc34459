#include "engine/model/FormulaRecord.h"

#include <bit>

#include "engine/formulas/FormulaConvertInternalToBiff8.h"
#include "engine/formulas/IgnoreInCalcToken.h"
#include "engine/formulas/ParsedTokenList.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ExcelString.h"

namespace sorvelin::engine {

namespace {

std::unique_ptr<TParsedTokenList> CloneTokens(const TParsedTokenList* tokens) {
    return tokens ? tokens->Clone(false, nullptr) : nullptr;
}

TBytes FormulaBytes(IFormulaWorkbook* workbook, const TParsedTokenList* tokens, std::int32_t formulaType,
                    std::int32_t& tokenSize) {
    TBytes data;
    tokenSize = 0;
    if (tokens) TFormulaConvertInternalToBiff8::Convert(workbook, *tokens, formulaType, data, tokenSize);
    return data;
}

std::uint16_t CheckedBodySize(std::int64_t size) {
    if (size > 0xFFFF) RaiseCoreError(0);
    return static_cast<std::uint16_t>(size);
}

} // namespace

// ---- TArrayRecord ----

TArrayRecord::TArrayRecord(std::unique_ptr<TParsedTokenList> tokens, const TXlsCellRange& range)
    : FTokens(std::move(tokens)), FRange(range) {}

TArrayRecord::~TArrayRecord() = default;

std::unique_ptr<TArrayRecord> TArrayRecord::CreateWithTokens(std::int32_t id, std::unique_ptr<TParsedTokenList> tokens,
                                                             const TXlsCellRange& range) {
    return std::make_unique<TArrayRecord>(std::move(tokens), range);
}

TRecordPtr TArrayRecord::DoCopyTo(const TSheetInfo* sheetInfo) {
    return ShallowClone();
}

TRecordPtr TArrayRecord::ShallowClone() const {
    auto copy = std::make_unique<TArrayRecord>(CloneTokens(FTokens.get()), FRange);
    copy->Workbook = Workbook;
    return TRecordPtr(copy.release());
}

std::int32_t TArrayRecord::TotalSizeNoHeaders() {
    std::int32_t tokenSize = 0;
    return 14 + static_cast<std::int32_t>(FormulaBytes(Workbook, FTokens.get(), 1, tokenSize).size());
}

void TArrayRecord::SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) {
    std::int32_t tokenSize = 0;
    const TBytes data = FormulaBytes(Workbook, FTokens.get(), 1, tokenSize);
    stream.WriteHeader(ArrayRecordId, CheckedBodySize(14 + static_cast<std::int64_t>(data.size())));
    stream.WriteRow(FRange.Top);
    stream.WriteRow(FRange.Bottom);
    stream.WriteColByte(FRange.Left);
    stream.WriteColByte(FRange.Right);
    stream.WriteWord(0);
    stream.WriteCardinal(0);
    stream.WriteWord(static_cast<std::uint16_t>(tokenSize));
    stream.Write(data, static_cast<std::int32_t>(data.size()));
}

// ---- TTableRecord ----

std::unique_ptr<TTableRecord> TTableRecord::CreateWithData(std::int32_t id, std::int32_t firstInputRow,
                                                           std::int32_t firstInputCol, std::int32_t secondInputRow,
                                                           std::int32_t secondInputCol, std::int32_t right,
                                                           std::int32_t bottom, std::int32_t left, std::int32_t top,
                                                           std::int32_t flags) {
    auto r = std::make_unique<TTableRecord>();
    r->FFirstInputRow = firstInputRow;
    r->FFirstInputCol = firstInputCol;
    r->FSecondInputRow = secondInputRow;
    r->FSecondInputCol = secondInputCol;
    r->FRight = right;
    r->FBottom = bottom;
    r->FLeft = left;
    r->FTop = top;
    r->FFlags = flags;
    return r;
}

void TTableRecord::SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) {
    stream.WriteHeader(TableRecordId, 16);
    stream.WriteRow(FTop);
    stream.WriteRow(FBottom);
    stream.WriteColByte(FLeft);
    stream.WriteColByte(FRight);
    stream.WriteWord(static_cast<std::uint16_t>(FFlags));
    // An absent input is stored as -1 (flags 0x10/0x20 say so too).
    stream.WriteWord(static_cast<std::uint16_t>(FFirstInputRow));
    stream.WriteWord(static_cast<std::uint16_t>(FFirstInputCol));
    stream.WriteWord(static_cast<std::uint16_t>(FSecondInputRow));
    stream.WriteWord(static_cast<std::uint16_t>(FSecondInputCol));
}

// ---- TFormulaRecord ----

TFormulaRecord::TFormulaRecord(std::unique_ptr<TParsedTokenList> tokens, const TSingleFormulaValue& result)
    : FTokens(std::move(tokens)), FResult(result) {}

TFormulaRecord::~TFormulaRecord() = default;

std::unique_ptr<TFormulaRecord> TFormulaRecord::CreateWithTokens(std::unique_ptr<TParsedTokenList> tokens,
                                                                 const TSingleFormulaValue& result) {
    return std::make_unique<TFormulaRecord>(std::move(tokens), result);
}

void TFormulaRecord::SetTokens(std::unique_ptr<TParsedTokenList> tokens) {
    FTokens = std::move(tokens);
}

TRecordPtr TFormulaRecord::DoCopyTo(const TSheetInfo* sheetInfo) {
    return ShallowClone();
}

TRecordPtr TFormulaRecord::ShallowClone() const {
    auto copy = std::make_unique<TFormulaRecord>(CloneTokens(FTokens.get()), FResult);
    copy->FOptionFlags = FOptionFlags;
    copy->Workbook = Workbook;
    if (FArrayRecord) {
        TRecordPtr a = FArrayRecord->ShallowClone();
        copy->FArrayRecord.reset(static_cast<TArrayRecord*>(a.release()));
    }
    if (FTableRecord) {
        TRecordPtr t = FTableRecord->ShallowClone();
        copy->FTableRecord.reset(static_cast<TTableRecord*>(t.release()));
    }
    return TRecordPtr(copy.release());
}

void TFormulaRecord::SetArrayRecord(std::unique_ptr<TArrayRecord> record) {
    FArrayRecord = std::move(record);
    if (FArrayRecord) FOptionFlags |= TFormulaOptions::ArrayPart;
}

void TFormulaRecord::SetTableRecord(std::unique_ptr<TTableRecord> record) {
    FTableRecord = std::move(record);
    if (FTableRecord) FOptionFlags |= TFormulaOptions::TablePart;
}

bool TFormulaRecord::TryGetAnchor(std::int32_t& row, std::int32_t& col) const {
    if (!FTokens || FTokens->Count() != 1) return false;
    const TExp_Token* exp = AsExpToken(FTokens->GetToken(0));
    if (!exp) return false;
    row = exp->Row();
    col = exp->Col();
    return true;
}

void TFormulaRecord::GetCalcValue(TCellValueKind& kind, std::uint8_t& errorCode, double& number) const {
    errorCode = 255;
    number = 0;
    switch (FResult.Kind()) {
    case TFormulaValueKind::Number:
    case TFormulaValueKind::DateTime:
        kind = TCellValueKind::Number;
        number = FResult.Number();
        break;
    case TFormulaValueKind::StringValue:
        kind = TCellValueKind::StringValue;
        break;
    case TFormulaValueKind::Boolean:
        kind = TCellValueKind::Boolean;
        number = FResult.Number();
        break;
    case TFormulaValueKind::Error:
        kind = TCellValueKind::Error;
        errorCode = static_cast<std::uint8_t>(FResult.AsError());
        break;
    default:
        kind = TCellValueKind::Empty;
        break;
    }
}

bool TFormulaRecord::HasStringResult() const {
    return FResult.IsString() && !FResult.Text().empty();
}

void TFormulaRecord::ResultBytes(std::uint8_t* bytes) const {
    std::fill(bytes, bytes + 8, 0);
    auto tagged = [&](std::uint8_t type, std::uint8_t value) {
        bytes[0] = type;
        bytes[2] = value;
        bytes[6] = 0xFF;
        bytes[7] = 0xFF;
    };
    switch (FResult.Kind()) {
    case TFormulaValueKind::Number:
    case TFormulaValueKind::DateTime: {
        const auto b = UInt64ToBytes(std::bit_cast<std::uint64_t>(FResult.Number()));
        std::copy(b.begin(), b.end(), bytes);
        break;
    }
    case TFormulaValueKind::StringValue:
        tagged(HasStringResult() ? 0 : 3, 0);
        break;
    case TFormulaValueKind::Boolean:
        tagged(1, FResult.Number() != 0 ? 1 : 0);
        break;
    case TFormulaValueKind::Error:
        tagged(2, static_cast<std::uint8_t>(FResult.AsError()));
        break;
    default:
        tagged(3, 0);
        break;
    }
}

std::int32_t TFormulaRecord::StringRecordSize() const {
    if (!HasStringResult()) return 0;
    return 4 + TExcelString::Create(nullptr, 2, FResult.Text(), false).TotalSize();
}

std::int32_t TFormulaRecord::TotalSizeNoHeaders() {
    std::int32_t tokenSize = 0;
    return GetDataSize() + 16 + static_cast<std::int32_t>(FormulaBytes(Workbook, FTokens.get(), 0, tokenSize).size());
}

std::int32_t TFormulaRecord::TotalSize() {
    std::int32_t size = TotalSizeNoHeaders() + 4;
    if (FArrayRecord) size += FArrayRecord->TotalSize();
    if (FTableRecord) size += FTableRecord->TotalSize();
    return size + StringRecordSize();
}

void TFormulaRecord::SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) {
    std::int32_t tokenSize = 0;
    const TBytes data = FormulaBytes(Workbook, FTokens.get(), 0, tokenSize);
    std::uint8_t result[8];
    ResultBytes(result);
    stream.Write(std::span<const std::uint8_t>(result, 8), 8);
    stream.WriteWord(FOptionFlags & TFormulaOptions::AlwaysCalc);
    stream.WriteCardinal(0);
    stream.WriteWord(static_cast<std::uint16_t>(tokenSize));
    stream.Write(data, static_cast<std::int32_t>(data.size()));
    if (FArrayRecord) FArrayRecord->SaveToStream(stream, saveData, 0);
    if (FTableRecord) FTableRecord->SaveToStream(stream, saveData, 0);
    if (HasStringResult()) {
        const TExcelString text = TExcelString::Create(nullptr, 2, FResult.Text(), false);
        TBytes body(static_cast<std::size_t>(text.TotalSize()));
        text.CopyTo(body, 0);
        stream.WriteHeader(StringRecordId, CheckedBodySize(static_cast<std::int64_t>(body.size())));
        stream.Write(body, static_cast<std::int32_t>(body.size()));
    }
}

// ---- TFormulaCache ----

void TFormulaCache::Add(TFormulaRecord* formula) {
    if (!formula || formula->InFormulaList) return;
    formula->Prev = FLast;
    formula->Next = nullptr;
    if (FLast)
        FLast->Next = formula;
    else
        FFirst = formula;
    FLast = formula;
    formula->InFormulaList = true;
    ++FCount;
}

void TFormulaCache::Remove(TFormulaRecord* formula) {
    if (!formula || !formula->InFormulaList) return;
    if (formula->Prev)
        formula->Prev->Next = formula->Next;
    else
        FFirst = formula->Next;
    if (formula->Next)
        formula->Next->Prev = formula->Prev;
    else
        FLast = formula->Prev;
    formula->Next = formula->Prev = nullptr;
    formula->InFormulaList = false;
    --FCount;
}

void TFormulaCache::Clear() {
    for (TFormulaRecord* f = FFirst; f;) {
        TFormulaRecord* next = f->Next;
        f->Next = f->Prev = nullptr;
        f->InFormulaList = false;
        f = next;
    }
    FFirst = FLast = nullptr;
    FCount = 0;
}

} // namespace sorvelin::engine
