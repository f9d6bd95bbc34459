// FORMULA bodies as read and written back, the cached result, the STRING record
// of a text result (cut into CONTINUE records when long) and TABLE bodies.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/FormulaValue.h"
#include "engine/model/FormulaRecord.h"
#include "engine/model/StringRecord.h"
#include "engine/xls/MemOle2.h"
#include "tests/support/EngineErrors.h"

using namespace sorvelin::engine;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Saved(TBaseRecord& record) {
    MemOle2 out;
    record.SaveToStream(out, TSaveData(), 0);
    return out.GetBytes();
}

// A FORMULA body at B3 with the given result bytes and the tokens of =5 (tInt).
Bytes FormulaBody(const Bytes& result) {
    Bytes body = {2, 0, 1, 0, 15, 0};
    body.insert(body.end(), result.begin(), result.end());
    const Bytes rest = {0x01, 0x00, 0xAA, 0xBB, 0xCC, 0xDD, 0x03, 0x00, 0x1E, 0x05, 0x00};
    body.insert(body.end(), rest.begin(), rest.end());
    return body;
}

Bytes Tagged(std::uint8_t type, std::uint8_t value) {
    return {type, 0, value, 0, 0, 0, 0xFF, 0xFF};
}

// A chain of a STRING piece and its CONTINUE pieces as the reader builds it.
std::unique_ptr<TStringRecord> ReadBack(const TStringRecordData& data) {
    std::unique_ptr<TContinueRecord> chain;
    for (std::size_t i = data.Pieces().size(); i-- > 1;) {
        const Bytes& p = data.Pieces()[i];
        auto link = std::make_unique<TContinueRecord>(p[0] | (p[1] << 8), Bytes(p.begin() + 4, p.end()));
        link->Continue = std::move(chain);
        chain = std::move(link);
    }
    const Bytes& first = data.Pieces()[0];
    return TStringRecord::CreateFromBody(first[0] | (first[1] << 8), chain, Bytes(first.begin() + 4, first.end()));
}

} // namespace

TEST(BiffFormulaRecords, CachedResultEncodings) {
    const auto bytes = std::bit_cast<std::array<std::uint8_t, 8>>(2.5);
    auto number = TFormulaRecord::DecodeCachedValue(bytes);
    EXPECT_TRUE(number.IsNumber());
    EXPECT_EQ(number.Number(), 2.5);
    for (std::uint8_t type : {0, 3}) {
        auto text = TFormulaRecord::DecodeCachedValue(Tagged(type, 0));
        EXPECT_TRUE(text.IsString());
        EXPECT_EQ(text.Text(), u"");
    }
    auto boolean = TFormulaRecord::DecodeCachedValue(Tagged(1, 1));
    EXPECT_EQ(boolean.Kind(), TFormulaValueKind::Boolean);
    EXPECT_EQ(boolean.Number(), 1);
    auto error = TFormulaRecord::DecodeCachedValue(Tagged(2, 7));
    EXPECT_EQ(error.Kind(), TFormulaValueKind::Error);
    EXPECT_EQ(error.AsError(), 7);
    EXPECT_EQ(TFormulaRecord::DecodeCachedValue(Tagged(2, 44)).Kind(), TFormulaValueKind::Empty);
    EXPECT_EQ(TFormulaRecord::DecodeCachedValue(Tagged(9, 0)).Kind(), TFormulaValueKind::Empty);
}

TEST(BiffFormulaRecords, LoadedFormulaWritesBackItsBytes) {
    const auto five = std::bit_cast<std::array<std::uint8_t, 8>>(5.0);
    const Bytes body = FormulaBody(Bytes(five.begin(), five.end()));
    auto formula = TFormulaRecord::CreateFromBody(body);
    EXPECT_EQ(formula->Row, 2);
    EXPECT_EQ(formula->Col, 1);
    EXPECT_EQ(formula->StoredTokenSize(), 3);
    EXPECT_EQ(formula->GetResult().Number(), 5.0);
    // The record writes what follows row, column and XF.
    EXPECT_EQ(Saved(*formula), Bytes(body.begin() + 6, body.end()));
    EXPECT_EQ(formula->TotalSizeNoHeaders(), static_cast<std::int32_t>(body.size()));
    // Once calculated, the kept bytes go out as zeros.
    formula->Calculated = true;
    const Bytes recalculated = Saved(*formula);
    EXPECT_EQ(Bytes(recalculated.begin() + 10, recalculated.begin() + 14), Bytes(4, 0));

    Bytes cut = body;
    cut[20] = 9; // cce past the body
    EXPECT_ENGINE_ERROR(TFormulaRecord::CreateFromBody(cut), TEngineError::FileInvalid);
    EXPECT_ENGINE_ERROR(TFormulaRecord::CreateFromBody(Bytes(21)), TEngineError::FileInvalid);
}

// The stored bytes and a data table's block are held apart from the record: copies carry both, and
// dropping the block leaves the bytes.
TEST(BiffFormulaRecords, CopiesKeepStoredBytesAndTheTable) {
    const auto five = std::bit_cast<std::array<std::uint8_t, 8>>(5.0);
    const Bytes body = FormulaBody(Bytes(five.begin(), five.end()));
    auto formula = TFormulaRecord::CreateFromBody(body);
    const Bytes alone = Saved(*formula);
    const Bytes tableBody = {2, 0, 5, 0, 1, 3, 0x04, 0x00, 7, 0, 1, 0, 0, 0, 0, 0};
    formula->SetTableRecord(TTableRecord::CreateFromBody(0x0236, tableBody));
    const Bytes withTable = Saved(*formula);
    ASSERT_EQ(withTable.size(), alone.size() + 20);
    EXPECT_EQ(Bytes(withTable.begin(), withTable.begin() + alone.size()), alone);

    TRecordPtr copy = formula->ShallowClone();
    auto& copied = static_cast<TFormulaRecord&>(*copy);
    EXPECT_EQ(copied.StoredTokenSize(), 3);
    ASSERT_NE(copied.GetTableRecord(), nullptr);
    EXPECT_EQ(Saved(copied), withTable);
    EXPECT_EQ(copied.TotalSize(), formula->TotalSize());

    formula->SetTableRecord(nullptr);
    EXPECT_EQ(formula->GetTableRecord(), nullptr);
    EXPECT_EQ(Saved(*formula), alone);
    // The copy's block is its own.
    EXPECT_NE(copied.GetTableRecord(), nullptr);
}

TEST(BiffFormulaRecords, TextResultComesFromTheStringRecord) {
    auto formula = TFormulaRecord::CreateFromBody(FormulaBody(Tagged(0, 0)));
    std::unique_ptr<TContinueRecord> none;
    auto text = TStringRecord::CreateFromBody(0x0207, none, {3, 0, 0, 'a', 'b', 'c'});
    formula->SetCachedString(text->GetText());
    EXPECT_EQ(formula->GetResult().Text(), u"abc");
    EXPECT_EQ(text->DoCopyTo(nullptr), nullptr);
    EXPECT_EQ(text->TotalSize(), 0);

    // Saved: the formula, then a STRING record of the text.
    const Bytes saved = Saved(*formula);
    EXPECT_EQ(static_cast<std::int32_t>(saved.size()) + 6 + 4, formula->TotalSize());
    EXPECT_EQ(Bytes(saved.end() - 10, saved.end()), Bytes({0x07, 0x02, 6, 0, 3, 0, 0, 'a', 'b', 'c'}));
}

// A number and a text result share the record's room: each kind replaces the one before, a copy
// takes the text as its own, and a saved text result is followed by its STRING record.
TEST(BiffFormulaRecords, ResultsOfEveryKindReplaceOneAnother) {
    auto formula = TFormulaRecord::CreateFromBody(FormulaBody(Tagged(0, 0)));
    const std::int32_t plainSize = formula->TotalSize();
    const TSingleFormulaValue results[] = {
        TSingleFormulaValue::CreateString(u"first"),
        TSingleFormulaValue(4.5),
        TSingleFormulaValue::CreateString(u"second"),
        TSingleFormulaValue::CreateError(7),
        TSingleFormulaValue(true),
        TSingleFormulaValue::CreateDateTime(45000.25),
        TSingleFormulaValue::CreateString(u"third"),
        TSingleFormulaValue(),
    };
    for (const TSingleFormulaValue& result : results) {
        formula->SetResult(result);
        const TSingleFormulaValue held = formula->GetResult();
        EXPECT_EQ(held.Kind(), result.Kind());
        if (result.IsString()) {
            EXPECT_EQ(held.Text(), result.Text());
            EXPECT_EQ(formula->TotalSize(), plainSize + 4 + 3 + static_cast<std::int32_t>(result.Text().size()));
            TRecordPtr copy = formula->ShallowClone();
            formula->SetResult(TSingleFormulaValue(1.0));
            EXPECT_EQ(static_cast<TFormulaRecord&>(*copy).GetResult().Text(), result.Text());
            formula->SetResult(result);
        } else if (result.Kind() == TFormulaValueKind::Error) {
            EXPECT_EQ(held.AsError(), 7);
            EXPECT_EQ(formula->TotalSize(), plainSize);
        } else if (result.Kind() != TFormulaValueKind::Empty) {
            EXPECT_EQ(held.Number(), result.Number());
            EXPECT_EQ(formula->TotalSize(), plainSize);
        }
    }
}

TEST(BiffFormulaRecords, LongTextResultIsCutIntoContinueRecords) {
    std::u16string text;
    for (int i = 0; i < 9000; ++i)
        text.push_back(static_cast<char16_t>(0x0410 + i % 32));
    const TStringRecordData data(text);
    ASSERT_EQ(data.Pieces().size(), 3u);
    EXPECT_EQ(data.Pieces()[0].size(), 8223u);
    for (std::size_t i = 1; i < data.Pieces().size(); ++i) {
        const Bytes& p = data.Pieces()[i];
        EXPECT_EQ(p[0] | (p[1] << 8), 0x003C);
        EXPECT_LE(p.size(), 8223u);
        EXPECT_EQ(p[4], 1); // the option byte again
    }
    EXPECT_EQ(ReadBack(data)->GetText(), text);

    // A wide character is never cut in two: with one more byte in the first
    // piece the pieces after it stop short of the limit.
    std::u16string odd = u"x" + text;
    const TStringRecordData shifted(odd);
    EXPECT_EQ(ReadBack(shifted)->GetText(), odd);
    // Latin-1 text fills the pieces to the limit.
    const TStringRecordData narrow(std::u16string(20000, u'\u00e9'));
    EXPECT_EQ(narrow.Pieces()[0].size(), 8223u);
    EXPECT_EQ(narrow.Pieces()[1].size(), 8223u);
    EXPECT_EQ(ReadBack(narrow)->GetText(), std::u16string(20000, u'\u00e9'));

    auto formula = TFormulaRecord::CreateFromBody(FormulaBody(Tagged(0, 0)));
    formula->SetCachedString(text);
    EXPECT_EQ(static_cast<std::int32_t>(Saved(*formula).size()) + 10, formula->TotalSize());
}

TEST(BiffFormulaRecords, TableInputsOutsideTheSheetAreDeleted) {
    // Rows 2..5, columns 1..3, row input, first input at column 300, second at (0, 0).
    const Bytes body = {2, 0, 5, 0, 1, 3, 0x06, 0x00, 7, 0, 0x2C, 0x01, 0, 0, 0, 0};
    auto table = TTableRecord::CreateFromBody(0x0236, body);
    EXPECT_EQ(table->GetFlags(), 0x04 | 0x10); // bit 1 cleared, first input deleted
    EXPECT_EQ(table->GetFirstInputRow(), -1);
    EXPECT_EQ(table->GetFirstInputCol(), -1);
    EXPECT_EQ(table->GetSecondInputRow(), 0);
    EXPECT_EQ(table->GetRange(), TXlsCellRange::Create(2, 1, 5, 3));
    const Bytes saved = Saved(*table);
    EXPECT_EQ(saved, Bytes({0x36, 0x02, 16, 0, 2, 0, 5, 0, 1, 3, 0x14, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
    EXPECT_ENGINE_ERROR(TTableRecord::CreateFromBody(0x0236, Bytes(15)), TEngineError::FileInvalid);
}

TEST(BiffFormulaRecords, ArrayBodyWritesBackAsRead) {
    // B2:C4, always calculate, kept bytes, =1 (tInt) as its formula.
    const Bytes body = {1, 0, 3, 0, 1, 2, 1, 0, 9, 8, 7, 6, 3, 0, 0x1E, 1, 0};
    auto array = TArrayRecord::CreateFromBody(0x0221, body);
    EXPECT_EQ(array->GetRange(), TXlsCellRange::Create(1, 1, 3, 2));
    EXPECT_EQ(array->RowCount(), 3);
    EXPECT_EQ(array->ColCount(), 2);
    // Written after its anchor formula: at the anchor's place.
    auto written = [](TArrayRecord& record, std::int32_t row, std::int32_t col) {
        MemOle2 out;
        record.WriteForFormula(out, row, col);
        return out.GetBytes();
    };
    Bytes expected = {0x21, 0x02, static_cast<std::uint8_t>(body.size()), 0};
    expected.insert(expected.end(), body.begin(), body.end());
    EXPECT_EQ(written(*array, 1, 1), expected);
    EXPECT_EQ(array->TotalSize(), static_cast<std::int32_t>(expected.size()));
    TRecordPtr copy = array->ShallowClone();
    EXPECT_EQ(written(static_cast<TArrayRecord&>(*copy), 1, 1), expected);
    // Moved to E5: rows 4..6, columns 4..5 in one word; the stored range is not consulted.
    const Bytes moved = written(*array, 4, 4);
    EXPECT_EQ(Bytes(moved.begin() + 4, moved.begin() + 10), Bytes({4, 0, 6, 0, 4, 5}));
    EXPECT_EQ(array->GetRange(), TXlsCellRange::Create(1, 1, 3, 2));
    // On its own it is never written.
    EXPECT_ENGINE_ERROR(Saved(*array), TEngineError::InternalError);
    Bytes cut = body;
    cut[12] = 4;
    EXPECT_ENGINE_ERROR(TArrayRecord::CreateFromBody(0x0221, cut), TEngineError::FileInvalid);
    EXPECT_ENGINE_ERROR(TArrayRecord::CreateFromBody(0x0221, Bytes(13)), TEngineError::FileInvalid);
}
