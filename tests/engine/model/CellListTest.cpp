/*
 * Exercises the cell store of a sheet, from setting values to the exact records saved. Finite
 * numbers sit directly in a cell's slot, while formulas, strings and other kinds refer to a record
 * or a shared entry. Most tests fill a list over a stub workbook, then look at the slots or save
 * to a memory stream and split the bytes into records. Others load records, copy cells between
 * workbooks, or attach a reader that receives the cells instead of the sheet. Rows and columns are
 * zero-based in cell calls, while SumRanges takes one-based ranges.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <tuple>

#include "engine/formats/SST.h"
#include "engine/formulas/IgnoreInCalcToken.h"
#include "engine/formulas/TableToken.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/NumberRecord.h"
#include "engine/foundation/RKRecord.h"
#include "engine/model/CellList.h"
#include "engine/model/MulRKRecord.h"
#include "engine/model/RowRecord.h"
#include "engine/model/VirtualCellEvents.h"
#include "tests/support/CellWorkbookStub.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/RecordTestHelpers.h"

using namespace sorvelin::engine;
using namespace sorvelin::engine::test;

namespace {

// A null range, the default, saves the whole sheet.
TBytes Saved(TCellList& cells, const TXlsCellRange& range = TXlsCellRange::CreateNull()) {
    TMemoryDataStream stream;
    cells.SaveToStream(stream, TSaveData(), range);
    return stream.Bytes;
}

// The records after DIMENSIONS, as (id, body size).
std::vector<std::pair<uint16_t, size_t>> RecordShapes(const TBytes& bytes) {
    std::vector<std::pair<uint16_t, size_t>> shapes;
    for (const TRawRecord& r : SplitRecords(bytes))
        if (r.Id != 0x200) shapes.emplace_back(r.Id, r.Body.size());
    return shapes;
}

// The cached result stays empty, and the span is created as that of the top-left cell, from which
// the whole block is filled.
TFormula ArrayFormula(std::u16string text, int rows, int cols) {
    return TFormula::CreateWithSpan(std::move(text), TSingleFormulaValue(), TFormulaSpan::Create(rows, cols, true));
}

} // namespace

// An RK value packs a number into 32 bits: either the top 30 bits of the double or a signed 30-bit
// integer, with one flag for "integer" and one for "divide by 100". 12.34 fits as 1234 over 100,
// and -536870912 and 536870911 are the two ends of the integer range. NaN and infinity are
// refused.
TEST(RKCodec, NumbersWithAnRKFormReadBackExactly) {
    struct Case {
        double Value;
        bool Fits;
    };
    const Case cases[] = {{1.5, true},
                          {1.0 / 3, false},
                          {12.34, true},
                          {-536870912, true},
                          {536870911, true},
                          {123456.78, true},
                          {1e301, false},
                          {-0.0, true},
                          {std::numeric_limits<double>::quiet_NaN(), false},
                          {std::numeric_limits<double>::infinity(), false}};
    for (const Case& c : cases) {
        std::uint32_t rk = 0;
        EXPECT_EQ(TryEncodeRK(c.Value, rk), c.Fits) << c.Value;
        // Compared as bits because -0.0 equals 0.0 as a number; packing it as the integer 0 would
        // lose the sign unnoticed.
        if (c.Fits) EXPECT_EQ(std::bit_cast<uint64_t>(DecodeRK(rk)), std::bit_cast<uint64_t>(c.Value)) << c.Value;
    }
    // Whatever claims an RK form must decode to the same bits, also for values
    // whose hundredfold is whole only after rounding.
    std::mt19937_64 rng(7);
    for (int i = 0; i < 200000; ++i) {
        // Odd rounds take a multiple of 0.01 and move it one step up, so times 100 may round to a
        // whole number the value is not. Even rounds use random bits with the low 34 cleared, the
        // form RK can hold directly.
        const double v = (i % 2 ? std::nextafter(static_cast<double>(rng() % 100000) / 100, 1e9)
                                : std::bit_cast<double>(rng() & 0xFFFFFFFC00000000ull));
        std::uint32_t rk = 0;
        if (TryEncodeRK(v, rk)) ASSERT_EQ(std::bit_cast<uint64_t>(DecodeRK(rk)), std::bit_cast<uint64_t>(v)) << v;
    }
}

TEST(CellList, FiniteNumbersLiveInTheSlotAndSaveBitForBit) {
    // An RK form where there is one, else the double itself; only NaN and the
    // infinities keep a record (they save as #NUM!).
    struct Case {
        double Value;
        bool RK;
    };
    std::vector<Case> cases;
    for (const double v : {1.5, 1.0 / 3, 0.1, 1e300, -0.0, std::numeric_limits<double>::denorm_min(), -2e-308}) {
        std::uint32_t rk = 0;
        // The codec decides which form is expected, so the checks below follow it and do not
        // repeat its rules.
        cases.push_back({v, TryEncodeRK(v, rk)});
    }
    // Both kinds are met.
    ASSERT_TRUE(cases[0].RK);
    ASSERT_FALSE(cases[1].RK);
    TCellWorkbookStub book;
    TCellList cells(&book.Globals);
    std::int32_t col = 0;
    for (const Case& c : cases)
        cells.SetNumberValue(0, col++, 7, c.Value);
    cells.SetNumberValue(0, col, 7, std::numeric_limits<double>::quiet_NaN());
    const std::int32_t nanCol = col;
    // Copies: a clone to another column, and a cell copied within the list.
    for (std::int32_t c = 0; c < nanCol; ++c) {
        // The copies shift right by one column in row 1 and by two in row 2, which is why the
        // checks read column c + row.
        cells.CopyCell(cells, 0, c, 1, c + 1, TRangeCopyMode::All, nullptr);
        cells.AddRecord(cells.GetCell(0, c).CloneAtCol(c + 2, nullptr), 2);
    }
    const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    for (std::int32_t row = 0; row < 3; ++row)
        for (std::int32_t c = 0; c < nanCol; ++c) {
            const TCell cell = cells.GetCell(row, c + row);
            EXPECT_TRUE(cell.IsInline()) << row << " " << c;
            EXPECT_EQ(cell.IsRK(), cases[c].RK) << c;
            // An inline number has no record behind it, so code that asks for one must be ready
            // for null.
            EXPECT_EQ(cell.GetRecord(), nullptr);
            EXPECT_EQ(cell.GetCol(), c + row);
            EXPECT_EQ(cell.GetXF(), 7);
            std::int32_t xf = 0;
            TCellValue v;
            cells.GetValue(row, c + row, -1, xf, v);
            EXPECT_EQ(bits(v.AsNumber()), bits(cases[c].Value)) << cases[c].Value;
            // Changing the format must leave the stored number alone.
            EXPECT_EQ(cell.WithXF(3).GetInlineNumber(), cell.GetInlineNumber());
        }
    ASSERT_NE(dynamic_cast<TNumberRecord*>(cells.GetCell(0, nanCol).GetRecord()), nullptr);

    // Saved: RK where the value came as one, NUMBER with the exact bits
    // otherwise, #NUM! for NaN.
    std::vector<TRawRecord> saved;
    // The range covers row 0 only, so the originals are saved without their copies. DIMENSIONS
    // (0x200) and ROW (0x208) records are skipped.
    for (TRawRecord& r : SplitRecords(Saved(cells, TXlsCellRange::Create(0, 0, 0, 255))))
        if (r.Id != 0x200 && r.Id != 0x208) saved.push_back(std::move(r));
    // One record per cell holds only because no two RK cells are neighbours: they are in columns
    // 0, 2 and 4. Two side by side would be packed into one MULRK record.
    ASSERT_EQ(saved.size(), cases.size() + 1);
    for (std::size_t c = 0; c < cases.size(); ++c) {
        EXPECT_EQ(saved[c].Id, cases[c].RK ? 0x27E : 0x203) << c;
        if (cases[c].RK) continue;
        // Two bytes each for row, column and XF, then the eight bytes of the double.
        ASSERT_EQ(saved[c].Body.size(), 14u);
        std::uint64_t stored = 0;
        // The double is stored low byte first, so reading from byte 13 down to byte 6 puts the
        // high byte on top.
        for (int i = 7; i >= 0; --i)
            stored = (stored << 8) | saved[c].Body[6 + i];
        EXPECT_EQ(stored, bits(cases[c].Value)) << c;
    }
    EXPECT_EQ(saved.back().Id, 0x205);
    EXPECT_EQ(saved.back().Body[6], NumErrorCode);
}

TEST(CellList, RunsOfRKAndBlankCellsPack) {
    TCellWorkbookStub book;
    TCellList five(&book.Globals);
    for (int col = 2; col <= 6; ++col)
        five.SetNumberValue(0, col, 0, col);
    const TBytes bytes = Saved(five);
    const auto records = SplitRecords(bytes);
    ASSERT_EQ(records.back().Id, 0xBD);
    // The four bytes added are the record header. The body has 2 for the row, 2 for the first
    // column, 5 × 6 for the cells and 2 for the last column, which makes 36.
    EXPECT_EQ(records.back().Body.size() + 4, 40u);
    // row, first column, five (XF, RK), last column
    EXPECT_EQ(BytesToUInt16(records.back().Body, 2), 2);
    EXPECT_EQ(BytesToUInt16(records.back().Body, 4), 15); // XF 0 after the style XFs
    EXPECT_EQ(DecodeRK(BytesToUInt32(records.back().Body, 6)), 2.0);
    // The last column follows the five cells: 4 + 5 × 6 = 34.
    EXPECT_EQ(BytesToUInt16(records.back().Body, 34), 6);

    TCellList gaps(&book.Globals);
    for (int col : {2, 3, 5})
        gaps.SetNumberValue(0, col, 0, col);
    // Columns 2 and 3 form a run of 4 + 2 × 6 + 2 = 18 bytes. Column 5 stands alone after the gap
    // and becomes a plain RK record of 10 bytes.
    EXPECT_EQ(RecordShapes(Saved(gaps)),
              (std::vector<std::pair<uint16_t, size_t>>{{0x208, 16}, {0xBD, 18}, {0x27E, 10}}));

    // A blank beside an RK never joins its run; blanks pack among themselves.
    TCellList mixed(&book.Globals);
    const int fmt = book.AddFormat(u"0.00");
    mixed.SetNumberValue(0, 0, 0, 1);
    mixed.SetValue(0, 1, fmt, TCellValue());
    mixed.SetValue(0, 2, fmt, TCellValue());
    // The two blanks carry only an XF each, so their MULBLANK record (0xBE) has 4 + 2 × 2 + 2 = 10
    // bytes.
    EXPECT_EQ(RecordShapes(Saved(mixed)),
              (std::vector<std::pair<uint16_t, size_t>>{{0x208, 16}, {0x27E, 10}, {0xBE, 10}}));
}

TEST(CellList, NumbersAFileCannotHoldAreSavedAsNumError) {
    TCellWorkbookStub book;
    TCellList cells(&book.Globals);
    cells.SetNumberValue(3, 1, 0, std::numeric_limits<double>::quiet_NaN());
    const TBytes bytes = Saved(cells);
    const auto records = SplitRecords(bytes);
    ASSERT_EQ(records.back().Id, 0x205);
    // Row 3, column 1 and XF 15, then the #NUM! code 0x24 and a final 1 that marks an error and
    // not a boolean.
    EXPECT_EQ(records.back().Body, (TBytes{3, 0, 1, 0, 15, 0, 0x24, 0x01}));
    // The computed size has to follow the record really written, here the error record and not a
    // NUMBER record.
    EXPECT_EQ(cells.TotalSize(), static_cast<int64_t>(bytes.size()));
}

TEST(CellList, EmptyValuesAndStrings) {
    TCellWorkbookStub book;
    TCellList cells(&book.Globals);
    const int fmt = book.AddFormat(u"0%");
    // An empty value with XF 0 stores no cell, yet its row gets a record.
    cells.SetValue(2, 2, 0, TCellValue());
    EXPECT_TRUE(cells.GetCell(2, 2).IsEmpty());
    EXPECT_TRUE(cells.HasRowRecord(2));

    // With a format of its own an empty value is kept as a blank cell, since the format would be
    // lost otherwise.
    cells.SetValue(2, 3, fmt, TCellValue());
    EXPECT_TRUE(cells.GetCell(2, 3).IsBlank());
    // XF -1 means "keep the format the cell has".
    cells.SetValue(2, 3, -1, TCellValue());
    EXPECT_EQ(cells.GetCell(2, 3).GetXF(), fmt);

    cells.SetString(2, 4, 0, u"abc");
    cells.SetString(5, 4, 0, u"abc");
    // Equal texts share one entry of the string table, and its count tells how many cells refer to
    // it.
    EXPECT_EQ(cells.GetCell(2, 4).AsSSTEntry(), cells.GetCell(5, 4).AsSSTEntry());
    EXPECT_EQ(cells.GetCell(2, 4).AsSSTEntry()->RefCount(), 2);
    // An empty text clears the cell, which must also give back its reference: the count falls from
    // 2 to 1.
    cells.SetString(2, 4, 0, u"");
    EXPECT_TRUE(cells.GetCell(2, 4).IsEmpty());
    EXPECT_EQ(cells.GetCell(5, 4).AsSSTEntry()->RefCount(), 1);

    // With this setting an empty text is a string cell of its own and gets a table entry.
    book.KeepEmptyStrings = true;
    cells.SetString(2, 4, 0, u"");
    EXPECT_NE(cells.GetCell(2, 4).AsSSTEntry(), nullptr);

    // The last valid row is 1048575 and the last column 16383, so these are the first indexes
    // outside.
    EXPECT_ENGINE_ERROR(cells.SetNumberValue(1048576, 0, 0, 1), TEngineError::InvalidRow);
    EXPECT_ENGINE_ERROR(cells.SetNumberValue(0, 16384, 0, 1), TEngineError::InvalidColumn);
}

// Sums numbers over several ranges, row by row, and lists repeated values, texts ignoring case;
// a value in three cells lists its first cell once.
TEST(CellList, SumRangesAndDuplicates) {
    TCellWorkbookStub book;
    TCellList cells(&book.Globals);
    cells.SetNumberValue(0, 0, 0, 1.5);
    cells.SetNumberValue(1, 0, 0, 1.0 / 3);
    cells.SetString(2, 0, 0, u"Abc");
    cells.SetString(0, 1, 0, u"abc");
    cells.SetNumberValue(1, 1, 0, 1.5);
    cells.SetString(4, 4, 0, u"ABC");
    cells.SetValue(3, 0, 0, TCellValue(true));
    std::vector<double> numbers;
    std::vector<TCellRowAndCol> duplicates;
    double sum = 0;
    // 1-based: A1:B3 and E5; F9 is past every cell.
    cells.SumRanges(
        {TXlsCellRange::Create(1, 1, 3, 2), TXlsCellRange::Create(5, 5, 5, 5), TXlsCellRange::Create(9, 6, 9, 6)},
        &numbers, sum, &duplicates);
    // The values come in the order A1, A2, B2. Texts add nothing to the sum.
    EXPECT_DOUBLE_EQ(sum, 1.5 + 1.0 / 3 + 1.5);
    EXPECT_EQ(numbers, (std::vector<double>{1.5, 1.0 / 3, 1.5}));
    // When 1.5 is met again in B2, its first cell A1 is listed, then B2. For the text, B1 comes
    // before A3 because the range is read row by row. E5 then adds only itself, although it lies
    // in another range.
    const std::vector<TCellRowAndCol> expected = {{0, 0}, {1, 1}, {0, 1}, {2, 0}, {4, 4}};
    EXPECT_EQ(duplicates, expected);
    // Both lists may be null. The sum is set anew and not added to what the variable held.
    cells.SumRanges({TXlsCellRange::Create(1, 1, 2, 1)}, nullptr, sum, nullptr);
    EXPECT_DOUBLE_EQ(sum, 1.5 + 1.0 / 3);
}

TEST(CellList, DataTableAndArrayFormulaTexts) {
    TCellWorkbookStub book;
    TCellList cells(&book.Globals);
    // This text form makes a data table and not an array formula. A1 is the first input, row 0 and
    // column 0, and B2 the second, row 1 and column 1.
    TFormula table = ArrayFormula(u"{=table(A1,B2)}", 2, 2);
    cells.AssignValue(4, 4, 0, TCellValue(table));
    TTableRecord* record = nullptr;
    ASSERT_TRUE(cells.TryGetTableRecord(4, 4, record));
    EXPECT_EQ(record->GetFlags(), 0x08);
    EXPECT_EQ(record->GetFirstInputRow(), 0);
    EXPECT_EQ(record->GetSecondInputCol(), 1);
    EXPECT_EQ(record->GetRange(), TXlsCellRange::Create(4, 4, 5, 5));
    for (int r = 4; r <= 5; ++r)
        for (int c = 4; c <= 5; ++c) {
            // Each cell of the 2 × 2 block needs a table token, not just the one the value was
            // assigned to.
            const TParsedTokenList* tokens = cells.GetFormulaTokens(r, c);
            ASSERT_NE(tokens, nullptr);
            EXPECT_NE(dynamic_cast<const TTableToken*>(tokens->GetToken(0)), nullptr);
        }
    // The table text never reaches the formula parser.
    EXPECT_TRUE(book.Parsed.empty());

    // Without the closing brace, or with one input and no separator: array formula texts.
    for (std::u16string text : {u"{=table(A1,B2)", u"{=TABLE(A1)}"}) {
        TCellList other(&book.Globals);
        other.AssignValue(0, 0, 0, TCellValue(ArrayFormula(text, 1, 1)));
        TTableRecord* none = nullptr;
        // A text that is not quite a table must fall back to an array formula, so exactly one of
        // the two lookups succeeds.
        EXPECT_FALSE(other.TryGetTableRecord(0, 0, none)) << std::string(text.begin(), text.end());
        TArrayRecord* array = nullptr;
        EXPECT_TRUE(other.TryGetArrayRecord(0, 0, array));
    }

    TCellList arrays(&book.Globals);
    arrays.AssignValue(1, 1, 0, TCellValue(ArrayFormula(u"{=SUM(A1:A3*2)}", 2, 3)));
    // A 2 × 3 block gives six formula cells, and each of them is in the cache.
    EXPECT_EQ(arrays.GetFormulaCache().Count(), 6);
    int arrayRecords = 0;
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 3; ++c) {
            const TFormulaRecord* f = arrays.GetCell(r, c).AsFormulaRecord();
            ASSERT_NE(f, nullptr);
            // All six cells hold a pointer token to the top-left cell (1, 1). Only that cell
            // carries the array record, so whatever moves or deletes cells must keep the two
            // together.
            const auto* exp = AsExpToken(f->GetTokens()->GetToken(0));
            ASSERT_NE(exp, nullptr);
            EXPECT_EQ(exp->Row(), 1);
            EXPECT_EQ(exp->Col(), 1);
            arrayRecords += f->GetArrayRecord() ? 1 : 0;
        }
    EXPECT_EQ(arrayRecords, 1);
    EXPECT_EQ(arrays.GetCell(1, 1).AsFormulaRecord()->GetArrayRecord()->GetRange(), TXlsCellRange::Create(1, 1, 2, 3));
    // The braces only mark an array formula and are taken off before parsing.
    EXPECT_EQ(book.Parsed.back(), u"=SUM(A1:A3*2)");
    std::int32_t xf = 0;
    TCellValue v;
    // The bottom-right cell still reports the span of the whole block, but not as its top-left
    // cell.
    arrays.GetValue(2, 3, -1, xf, v);
    ASSERT_TRUE(v.IsFormula());
    EXPECT_FALSE(v.FormulaSpan().GetIsTopLeft());
    EXPECT_EQ(v.FormulaSpan().GetColSpan(), 3);

    // A formula that does not parse leaves the cell as it was.
    arrays.SetNumberValue(7, 0, 0, 5);
    // The text has to be parsed before the old cell is released; the other way round, the failure
    // would cost the value 5.
    EXPECT_ENGINE_ERROR(arrays.SetValue(7, 0, 0, TCellValue(TFormula::Create(u"=BAD("))),
                        TEngineError::FormulaUnexpectedIdentifier);
    EXPECT_EQ(arrays.GetCell(7, 0).GetValue(nullptr).AsNumber(), 5);
}

TEST(CellList, TableOptions) {
    const TCellAddress none;
    TCellAddress input;
    input.IsSet = true;
    input.Row = 3;
    input.Col = 4;
    struct Case {
        TCellAddress Row, Col;
        int Flags;
        int FirstRow;
    };
    // A single input lands in the first address whichever kind it is, and flag 0x04 tells a row
    // input from a column input. Two inputs give 0x08. With none the first row stays at -1.
    const Case cases[] = {{none, input, 0, 3}, {input, none, 0x04, 3}, {input, input, 0x08, 3}, {none, none, 0x34, -1}};
    for (const Case& c : cases) {
        TCellAddress first, second;
        EXPECT_EQ(TCellList::GetTableOptions(c.Row, c.Col, first, second), c.Flags);
        EXPECT_EQ(first.Row, c.FirstRow);
    }
}

TEST(CellList, Dimensions) {
    TCellWorkbookStub book;
    TCellList empty(&book.Globals);
    // Reads first row, row after the last, first column and column after the last. The two ends
    // are exclusive, so a single cell at row 4, column 2 gives 4, 5, 2, 3.
    auto dims = [](const TBytes& bytes) {
        const TBytes b = SplitRecords(bytes).front().Body;
        return std::vector<uint32_t>{BytesToUInt32(b, 0), BytesToUInt32(b, 4), BytesToUInt16(b, 8),
                                     BytesToUInt16(b, 10)};
    };
    // An empty sheet gives zero rows, but its column end is 1.
    EXPECT_EQ(dims(Saved(empty)), (std::vector<uint32_t>{0, 0, 0, 1}));
    TCellList c5(&book.Globals);
    c5.SetNumberValue(4, 2, 0, 1);
    EXPECT_EQ(dims(Saved(c5)), (std::vector<uint32_t>{4, 5, 2, 3}));
    // With a range given, the range and not the cells sets the dimensions. The row end is capped
    // at 0x10000, so a last row of 70000 does not appear as 70001.
    EXPECT_EQ(dims(Saved(c5, TXlsCellRange::Create(0, 0, 70000, 2))), (std::vector<uint32_t>{0, 0x10000, 0, 3}));
}

// Builds random sheets of mixed cells and compares the announced sizes with the bytes written for
// the whole sheet, a part of it and each row. The seed is fixed, so a failing sheet number can be
// reproduced.
TEST(CellList, TotalSizeEqualsTheBytesWritten) {
    std::mt19937 rng(11);
    for (int sheet = 0; sheet < 60; ++sheet) {
        TCellWorkbookStub book;
        const int fmt = book.AddFormat(u"0.0");
        TCellList cells(&book.Globals);
        const int rows = 1 + static_cast<int>(rng() % 120);
        for (int n = static_cast<int>(rng() % 600); n > 0; --n) {
            const int row = static_cast<int>(rng() % rows);
            // Up to 600 values over 40 columns give both gaps and neighbours, so single records
            // and packed runs are both met.
            const int col = static_cast<int>(rng() % 40);
            const int xf = rng() % 3 == 0 ? fmt : 0;
            switch (rng() % 8) {
            case 0:
                cells.SetNumberValue(row, col, xf, static_cast<double>(rng() % 1000));
                break;
            case 1:
                // Sevenths rarely have an RK form, so these mostly take the full NUMBER record,
                // unlike the whole numbers above.
                cells.SetNumberValue(row, col, xf, static_cast<double>(rng()) / 7);
                break;
            case 2:
                cells.SetString(row, col, xf, u"t" + std::u16string(rng() % 5, u'x'));
                break;
            case 3:
                cells.SetValue(row, col, xf, TCellValue(rng() % 2 == 0));
                break;
            case 4:
                cells.SetValue(row, col, xf, TCellValue::CreateError(7));
                break;
            case 5:
                cells.SetValue(row, col, fmt, TCellValue());
                break;
            case 6:
                cells.SetNumberValue(row, col, xf, std::numeric_limits<double>::infinity());
                break;
            default:
                cells.SetRowHeight(row, static_cast<int>(rng() % 600));
                break;
            }
        }
        if (sheet % 5 == 0) cells.GetRowList(0) ? cells.GetRowList(0)->ExtractRowRecord() : nullptr;
        TMemoryDataStream stream;
        cells.SaveToStream(stream, TSaveData(), TXlsCellRange::CreateNull());
        ASSERT_EQ(cells.TotalSize(), static_cast<int64_t>(stream.Bytes.size())) << sheet;
        // The range starts inside the data and ends one row past it. It can cut through packed
        // runs at columns 5 and 25, where the size of a run has to be worked out again.
        const TXlsCellRange part = TXlsCellRange::Create(rows / 3, 5, rows, 25);
        TMemoryDataStream partStream;
        cells.SaveToStream(partStream, TSaveData(), part);
        ASSERT_EQ(cells.TotalRangeSize(part), static_cast<int64_t>(partStream.Bytes.size())) << sheet;
        // Rows without any content have no list and are passed over.
        for (int row = 0; row < cells.GetCount(); ++row)
            if (auto* r = cells.GetRowList(row)) {
                TMemoryDataStream rowStream;
                r->SaveToStream(rowStream, TSaveData(), row);
                ASSERT_EQ(r->TotalSize(), static_cast<int64_t>(rowStream.Bytes.size()));
            }
    }
}

TEST(CellList, RowBlocksWriteRowRecordsFirstWithTheirGroupSpan) {
    TCellWorkbookStub book;
    TCellList cells(&book.Globals);
    for (int row = 0; row < 40; ++row)
        cells.SetNumberValue(row, row % 16 == 3 ? 9 : 2, 0, row);
    const auto records = SplitRecords(Saved(cells));
    // DIMENSIONS, 32 ROW records, 32 cells, 8 ROW records, 8 cells
    ASSERT_EQ(records.size(), 81u);
    for (int i = 1; i <= 32; ++i)
        EXPECT_EQ(records[static_cast<size_t>(i)].Id, 0x208);
    EXPECT_EQ(records[33].Id, 0x27E);
    EXPECT_EQ(records[65].Id, 0x208);
    // Each 16-row group spans columns 2..9 in its ROW records.
    EXPECT_EQ(BytesToUInt16(records[1].Body, 2), 2);
    EXPECT_EQ(BytesToUInt16(records[1].Body, 4), 10);
}

TEST(CellList, LoadingRecordsAndRuns) {
    TCellWorkbookStub book;
    TCellList cells(&book.Globals);
    // MULRK of row 2, columns 1..3
    TBytes body{2, 0, 1, 0};
    // These decode to 1, 1 and 2. The first and third are the top bits of a double; 0x00000006 has
    // the integer flag set, and 6 >> 2 leaves 1.
    for (uint32_t rk : {0x3FF00000u, 0x00000006u, 0x40000000u}) {
        body.push_back(15);
        body.push_back(0);
        for (int i = 0; i < 4; ++i)
            body.push_back(static_cast<uint8_t>(rk >> (8 * i)));
    }
    body.push_back(3);
    body.push_back(0);
    auto mulrk = TMulRKRecord::CreateFromData(body);
    cells.AddMultipleCells(*mulrk, nullptr);
    std::int32_t xf = 0;
    TCellValue v;
    // With index -1 the cell is found by its column. A real index, as in the next call, takes the
    // cell by position and ignores the column argument.
    cells.GetValue(2, 2, -1, xf, v);
    EXPECT_EQ(v.AsNumber(), 1.0);
    cells.GetValue(2, 0, 2, xf, v); // by index: the third cell
    EXPECT_EQ(v.AsNumber(), 2.0);
    // The row has three cells, so index 3 is the first one outside.
    EXPECT_ENGINE_ERROR(cells.GetValue(2, 0, 3, xf, v), TEngineError::InvalidColumn);

    // A span that disagrees with the body, or a short body, is a damaged file.
    TBytes bad = body;
    // Changes the last column from 3 to 9, while the body still has room for three cells only.
    bad[bad.size() - 2] = 9;
    EXPECT_ENGINE_ERROR(TMulRKRecord::CreateFromData(bad), TEngineError::FileInvalid);
    EXPECT_ENGINE_ERROR(TMulBlankRecord::CreateFromData(TBytes{0, 0, 1}), TEngineError::FileInvalid);

    // The second ROW record of a row is dropped.
    cells.AddRowRecord(2, TRowRecord::Create(300));
    cells.AddRowRecord(2, TRowRecord::Create(400));
    // The first height stays, so the order in which ROW records are loaded matters.
    EXPECT_EQ(cells.GetRowHeight(2, false), 300);

    // A value arriving on a formula becomes its cached result.
    std::vector<TTokenPtr> tokens;
    // The formula is only a pointer token, enough to test the cached result without a parser.
    tokens.push_back(TTokenPtr(std::make_unique<TExp_Token>(0, 0).release()));
    auto formula = TFormulaRecord::CreateWithTokens(std::make_unique<TParsedTokenList>(std::move(tokens)), {});
    cells.AddRecord(TCell::Create(5, 0, TRecordPtr(formula.release())), 2);
    // The last argument lets the value go into the formula already at this cell. RK 0x40000000 is
    // 2.0, and the format 3 that arrives with it replaces the formula's 0.
    cells.AddRecordEx(TCell::CreateInline(5, 3, 0x40000000u), 2, true);
    EXPECT_EQ(cells.GetCell(2, 5).AsFormulaRecord()->GetResult().AsNumber(), 2.0);
    EXPECT_EQ(cells.GetCell(2, 5).GetXF(), 3);
}

// A slot owns its record, holds a shared string by a counted reference, and
// only refers to the one blank record.
TEST(CellList, SlotsHoldTheirRecordsAsTheirKindSays) {
    TSST sst;
    const TCell text = TCell::CreateSharedString(1, 0, sst.AddString(TRichString(u"x"), nullptr));
    TSSTEntry* entry = text.AsSSTEntry();
    ASSERT_NE(entry, nullptr);
    // A clone takes a reference of its own, and FreeRecord gives it back explicitly. Each clone
    // therefore needs its own release, or the count never reaches 0.
    const TCell copy = text.CloneAtCol(4, nullptr);
    EXPECT_EQ(copy.AsSSTEntry(), entry);
    EXPECT_EQ(entry->RefCount(), 2);
    copy.FreeRecord();
    EXPECT_EQ(entry->RefCount(), 1);
    text.FreeRecord();
    EXPECT_EQ(entry->RefCount(), 0);
    // An entry without references stays in the table until this call, after which the entry
    // pointer must not be used.
    sst.RemoveUnused();
    EXPECT_EQ(sst.Count(), 0);

    // A copy of the blank record is traded for the shared one, which no slot frees.
    TBlankRecord& shared = TBlankRecord::Shared();
    const TCell blank = TCell::Create(2, 7, shared.ShallowClone());
    EXPECT_EQ(blank.GetRecord(), &shared);
    EXPECT_EQ(blank.CloneAtCol(3, nullptr).GetRecord(), &shared);
    blank.FreeRecord();
    EXPECT_TRUE(TCell::CreateBlank(0, 0).IsBlank());

    // A string outside any table cannot be a cell: it has no index to be saved by.
    TSST other;
    const TSSTEntryRef held = other.AddString(TRichString(u"y"), nullptr);
    EXPECT_ENGINE_ERROR(TCell::Create(0, 0, held->ShallowClone()), TEngineError::InternalError);
    // The refused cell must not keep a reference; only the one held here remains.
    EXPECT_EQ(held->RefCount(), 1);
}

TEST(CellList, CopyingCellsBetweenWorkbooks) {
    TCellWorkbookStub source, dest;
    const int percent = source.AddFormat(u"0%");
    const int destPercent = dest.AddFormat(u"0%");
    TCellList from(&source.Globals);
    TCellList to(&dest.Globals);
    from.SetNumberValue(0, 0, percent, 0.5);
    from.SetString(0, 1, percent, u"text");
    to.CopyCell(from, 0, 0, 3, 3, TRangeCopyMode::All, nullptr);
    to.CopyCell(from, 0, 1, 3, 4, TRangeCopyMode::All, nullptr);
    // An XF number has meaning only in its own workbook, so the copy looks up the matching format
    // of the destination. One exists already, which is why the number of formats stays 2.
    EXPECT_EQ(to.GetCell(3, 3).GetXF(), destPercent);
    EXPECT_EQ(dest.Formats.size(), 2u);
    // The text is entered in the destination's own string table, so the copied cell does not
    // depend on the source workbook.
    EXPECT_EQ(to.GetCell(3, 4).AsSSTEntry()->Value.Text, u"text");
    EXPECT_EQ(dest.Globals.GetSST().Count(), 1);

    // Formats only: an empty source leaves an empty destination empty and
    // resets a formatted one to XF 0.
    to.CopyCellFormat(from, 9, 9, 5, 5);
    EXPECT_TRUE(to.GetCell(5, 5).IsEmpty());
    to.SetValue(5, 6, destPercent, TCellValue());
    to.CopyCellFormat(from, 9, 9, 5, 6);
    EXPECT_EQ(to.GetCell(5, 6).GetXF(), 0);

    // Formulas only: a number is left behind.
    to.CopyCell(from, 0, 0, 8, 8, TRangeCopyMode::OnlyFormulas, nullptr);
    EXPECT_TRUE(to.GetCell(8, 8).IsEmpty());
}

TEST(CellList, KeepTogetherFollowsRemovedRows) {
    TCellWorkbookStub book;
    TCellList cells(&book.Globals);
    cells.SetKeepRowsTogether(4, 4, 3, true);
    cells.SetKeepRowsTogether(5, 5, 2, true);
    cells.SetKeepRowsTogether(6, 6, 0, true);
    cells.EnsureRowRecord(6);
    // Removes rows 5 and 6. Row 4 had level 3 and now reads 0, the level row 6 had, so a group
    // does not spread onto the rows that move up.
    cells.DeleteRows(5, 2);
    EXPECT_EQ(cells.GetKeepRowsTogether(4), 0);
}

TEST(CellList, FixRowRecordsDropsDefaultRows) {
    TCellWorkbookStub book;
    TCellList cells(&book.Globals);
    cells.SetValue(1, 0, 0, TCellValue()); // a ROW record and no cell
    cells.SetRowHeight(2, 500);
    cells.SetValue(3, 0, 0, TCellValue());
    cells.AddRecord(TCell::CreateInline(0, 0, 0x3FF00000u), 0);
    // Row 0 stays because of its cell and row 2 because of its height of 500. Rows 1 and 3 have
    // neither and are dropped. With row 3 gone from the end, the count is 3.
    cells.FixRowRecords(255, 0);
    EXPECT_TRUE(cells.HasRowRecord(0));
    EXPECT_FALSE(cells.HasRowRecord(1));
    EXPECT_TRUE(cells.HasRowRecord(2));
    EXPECT_EQ(cells.GetCount(), 3);
}

namespace {

// Takes each cell as it comes (the real reader holds one back) and stops after StopAfter.
class TRecordingReader : public IVirtualReader {
public:
    // Keeps plain values and no cell, because the cell's record is freed as soon as it has been
    // delivered.
    struct TDelivered {
        int32_t Sheet, Row, Col, XF;
        TCellValue Value;
        bool Formula;
    };
    std::vector<TDelivered> Delivered;
    std::unique_ptr<TFormulaRecord> Pending;
    std::vector<std::pair<int32_t, int32_t>> Arrays, Tables;
    // Below zero the reader never stops.
    int32_t StopAfter = -1;

    std::unique_ptr<TFormulaRecord> TakePendingFormula(int32_t row, int32_t col) override {
        // The formula is handed over once and only for row 5, column 1; a second request finds the
        // pointer already empty.
        return row == 5 && col == 1 ? std::move(Pending) : nullptr;
    }
    void RegisterArrayFormula(int32_t row, int32_t col, const TFormulaRecord&) override {
        Arrays.emplace_back(row, col);
    }
    void RegisterTableFormula(int32_t row, int32_t col, const TFormulaRecord&) override {
        Tables.emplace_back(row, col);
    }
    // The same number comes back as the sheet of each delivered cell, which is why the test
    // expects 3 there.
    int32_t GetSheetObjectCount() override { return 3; }
    void Deliver(int32_t sheet, int32_t row, const TCell& cell) override {
        if (IsVirtual()) {
            // The reader owns what it is given, so the record has to be freed even when the cell
            // is not wanted.
            cell.FreeRecord();
            return;
        }
        const TFormulaRecord* f = cell.AsFormulaRecord();
        TCellValue value = cell.GetValue(nullptr);
        // A formula is recorded by its cached result, and a result that is not a number counts as
        // empty.
        if (f) value = f->GetResult().IsNumber() ? TCellValue(f->GetResult().AsNumber()) : TCellValue();
        Delivered.push_back({sheet, row, cell.GetCol(), cell.GetXF(), value, f != nullptr});
        // Comes last because the formula pointer read above belongs to this record.
        cell.FreeRecord();
    }
    bool IsVirtual() const override { return StopAfter >= 0 && static_cast<int32_t>(Delivered.size()) >= StopAfter; }
};

// A formula record whose only token points to cell (0, 0), with no cached result yet.
std::unique_ptr<TFormulaRecord> PointerFormula() {
    std::vector<TTokenPtr> tokens;
    tokens.push_back(TTokenPtr(std::make_unique<TExp_Token>(0, 0).release()));
    return TFormulaRecord::CreateWithTokens(std::make_unique<TParsedTokenList>(std::move(tokens)), {});
}

} // namespace

// With a reader attached, cells pass through the list without being stored. A cached result is
// joined to its formula first, array and table formulas are registered, and a stopped reader ends
// a packed record early.
TEST(CellList, VirtualModeStreamsCellsToTheReader) {
    TCellWorkbookStub book;
    TCellList cells(&book.Globals);
    TRecordingReader reader;
    cells.SetVirtualReader(&reader);

    // A value arriving for a formula read before it continues as that formula.
    reader.Pending = PointerFormula();
    cells.AddRecordEx(TCell::CreateInline(1, 7, 0x40000000u), 5, true);
    cells.AddRecordEx(TCell(), 5, true); // nothing to deliver
    ASSERT_EQ(reader.Delivered.size(), 1u);
    EXPECT_TRUE(reader.Delivered[0].Formula);
    EXPECT_EQ(reader.Delivered[0].Value.AsNumber(), 2.0);
    EXPECT_EQ(reader.Delivered[0].XF, 7);
    // The reader gets the row one-based, 6 for row 5, while the column stays zero-based.
    EXPECT_EQ(std::tie(reader.Delivered[0].Sheet, reader.Delivered[0].Row, reader.Delivered[0].Col),
              std::make_tuple(3, 6, 1));

    // Array and table formulas stay known by their cell.
    auto array = PointerFormula();
    array->SetArrayRecord(
        TArrayRecord::CreateWithTokens(0x221, std::make_unique<TParsedTokenList>(), TXlsCellRange::Create(6, 0, 7, 0)));
    cells.AddRecord(TCell::Create(0, 0, TRecordPtr(array.release())), 6);
    auto table = PointerFormula();
    table->SetTableRecord(TTableRecord::CreateWithData(0x236, 0, 0, -1, -1, 2, 9, 1, 8, 0));
    cells.AddRecord(TCell::Create(1, 0, TRecordPtr(table.release())), 8);
    // The table formula at (8, 1) is registered in both lists. Unlike delivered cells, these
    // positions keep the zero-based row.
    EXPECT_EQ(reader.Arrays, (std::vector<std::pair<int32_t, int32_t>>{{6, 0}, {8, 1}}));
    EXPECT_EQ(reader.Tables, (std::vector<std::pair<int32_t, int32_t>>{{8, 1}}));

    // A reader that stops takes no more cells of a MULRK record.
    reader.Delivered.clear();
    reader.StopAfter = 2;
    TBytes body{2, 0, 1, 0};
    for (uint32_t rk : {0x3FF00000u, 0x00000006u, 0x40000000u}) {
        body.insert(body.end(), {15, 0});
        for (int i = 0; i < 4; ++i)
            body.push_back(static_cast<uint8_t>(rk >> (8 * i)));
    }
    body.insert(body.end(), {3, 0});
    cells.AddMultipleCells(*TMulRKRecord::CreateFromData(body), nullptr);
    ASSERT_EQ(reader.Delivered.size(), 2u);
    // The second cell is RK 0x00000006, the integer 1; the third, 2.0, must not arrive.
    EXPECT_EQ(reader.Delivered[1].Value.AsNumber(), 1.0);
    // Nothing was kept in the sheet.
    EXPECT_TRUE(cells.GetCell(2, 1).IsEmpty());
    EXPECT_TRUE(cells.GetCell(5, 1).IsEmpty());
}
