// Lookup and reference functions, SUBTOTAL and AGGREGATE, and matrix functions.
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "engine/formulas/FormulaWorkbook.h"
#include "engine/formulas/eval/EvalFunctions.h"
#include "engine/formulas/eval/EvalHelpers.h"
#include "engine/foundation/TextUtils.h"
#include "engine/foundation/Wildcard.h"

namespace sorvelin::engine {
using namespace evalfn;

namespace {

// Evaluates the worksheet's lookup, reference, matrix, subtotal and database functions and
// registers them under numeric ids. Each one takes the evaluator, its argument values and their
// count, and reports failure by returning an error value. Lookups and database functions read a
// range or an array alike through a TGrid, and Find does the searching for MATCH, VLOOKUP, HLOOKUP
// and LOOKUP. INDEX, OFFSET and INDIRECT can return references instead of copied values. SUBTOTAL,
// AGGREGATE and the database functions pass their data to an aggregate fetched by id, so those ids
// must be registered before such a formula runs. SUBTOTAL and AGGREGATE also change skip settings
// on the shared evaluator and must put them back.
#define FN(name) TEvalValue name(TFormulaEvaluator& ev, const TEvalValue* a, std::int32_t n)

// Sizes of the largest sheet: the highest 1-based row and column, and so one past the highest
// 0-based index. ADDRESS and ParseCell compare 1-based numbers with ">", OFFSET compares 0-based
// ones with ">=".
constexpr std::int32_t MaxRows = 1048576;
constexpr std::int32_t MaxCols = 16384;

// Values are comparable only within one class, so the number 1, the text "1" and TRUE never match
// each other. Whatever is not a number, text, truth value or error shares class 4.
bool SameClass(const TEvalValue& x, const TEvalValue& y) {
    auto cls = [](const TEvalValue& v) {
        switch (v.Kind) {
        case TEvalKind::Number:
            return 0;
        case TEvalKind::Text:
            return 1;
        case TEvalKind::Bool:
            return 2;
        case TEvalKind::Error:
            return 3;
        default:
            return 4;
        }
    };
    return cls(x) == cls(y);
}

bool ExactEqual(const TEvalValue& key, const TEvalValue& v, bool wildcards) {
    if (!SameClass(key, v)) return false;
    if (key.Kind == TEvalKind::Text) {
        // A tilde alone also sends the key to the pattern matcher, because there it can escape a
        // wildcard; a plain comparison would take it literally.
        if (wildcards && key.Str.find_first_of(u"*?~") != std::u16string_view::npos)
            return WildcardMatch(key.Str, v.Str, 3, true);
        return EvalCompareText(key.Str, v.Str) == 0;
    }
    // Numbers and truth values both keep their value in Num; the class test above has already kept
    // 1 and TRUE apart.
    return key.Num == v.Num;
}

// Position (0-based) of key among count values; mode 0 exact, 1 largest not above
// (ascending), -1 smallest not below (descending). -1 when not found.
template <class Get> std::int32_t Find(const TEvalValue& key, std::int32_t count, Get get, int mode) {
    // Exact search goes through the values in order, so unsorted data is fine and the first of
    // several matches wins.
    if (mode == 0) {
        for (std::int32_t i = 0; i < count; ++i)
            if (ExactEqual(key, get(i), true)) return i;
        return -1;
    }
    // Binary search over the values of the key's class, as sorted data allows.
    std::int32_t lo = 0, hi = count - 1, found = -1;
    // found holds the best candidate so far and is the answer when no equal value turns up. With
    // 10, 20, 30, 40, key 25 and mode 1: mid 1 holds 20, so found is 1 and lo 2; mid 2 holds 30,
    // so hi becomes 1 and the search ends with position 1.
    while (lo <= hi) {
        std::int32_t mid = lo + (hi - lo) / 2;
        // Step over values of other classes.
        std::int32_t m = mid;
        // The step goes forward only, and no further than hi, so one text among numbers does not
        // stop the search.
        while (m <= hi && !SameClass(key, get(m)))
            ++m;
        // Nothing from mid to hi has the key's class, so only the part before mid can still hold
        // an answer.
        if (m > hi) {
            hi = mid - 1;
            continue;
        }
        // The sign is that of the value against the key: negative means the value lies below the
        // key.
        const std::int32_t c = EvalCompare(get(m), key);
        if (c == 0) {
            // An equal value ends the search at the last of the equal values that follow it, so
            // that data out of order gives the position the spreadsheet gives.
            while (m + 1 < count && SameClass(key, get(m + 1)) && EvalCompare(get(m + 1), key) == 0)
                ++m;
            return m;
        }
        // The value is on the permitted side of the key, so it becomes the candidate and the
        // search goes on behind it for a closer one. lo moves past m, not mid, as the values
        // between them are of other classes.
        if (mode == 1 ? c < 0 : c > 0) {
            found = m;
            lo = m + 1;
        } else {
            // hi goes to mid - 1 even when m lies further on: the values from mid up to m were of
            // other classes, and the range must shrink each time for the loop to end.
            hi = mid - 1;
        }
    }
    return found;
}

// An argument left empty ("MATCH(x,r,)") is 0 or FALSE.
bool EmptyArgument(const TEvalValue* a, std::int32_t n, std::int32_t i) {
    return i < n && a[i].Kind == TEvalKind::Missing;
}

// MATCH gives the 1-based position of the key in a single row or column. A key that is an error is
// returned as it is.
FN(Match) {
    const TEvalValue key = ev.ToScalar(a[0]);
    if (key.IsError()) return key;
    TArgs g{ev, a, n};
    double type = 1;
    // An empty third argument means exact, while one left out means 1: MATCH(x,r,) searches
    // exactly, MATCH(x,r) expects ascending data.
    if (EmptyArgument(a, n, 2))
        type = 0;
    else if (!g.Number(2, type, 1))
        return g.Fail();
    TGrid grid;
    if (!MakeGrid(ev, a[1], grid)) return Err(TEvalError::NA);
    // A block of several rows and several columns has no single position to give, so it is #N/A.
    if (grid.Rows != 1 && grid.Cols != 1) return Err(TEvalError::NA);
    // A single cell counts as a column of one.
    const bool byRow = grid.Cols == 1;
    const std::int32_t count = byRow ? grid.Rows : grid.Cols;
    // Only the sign of the match type counts: 2.5 works as 1 and -3 as -1.
    int mode = type > 0 ? 1 : type < 0 ? -1 : 0;
    // A text with wildcards is looked for as a pattern whatever the match type: the first
    // value it fits.
    if (key.Kind == TEvalKind::Text && key.Str.find_first_of(u"*?") != std::u16string_view::npos) mode = 0;
    const std::int32_t i = Find(
        key, count, [&](std::int32_t k) { return byRow ? grid.At(ev, k, 0) : grid.At(ev, 0, k); }, mode);
    // Find's -1 must be caught before the 1 is added, or "not found" would come out as position 0.
    return i < 0 ? Err(TEvalError::NA) : Num(i + 1);
}

// VLOOKUP and HLOOKUP look first and check the column (row) index after: an index that is no
// number (an error, a text that reads as none) is #REF!, one below 1 #VALUE!, one past the
// table #REF!. The range-lookup flag must be a truth value or number: a text is #VALUE!, an
// empty argument FALSE. An empty cell is looked up as 0 by range, as nothing exactly.
TEvalValue VHLookup(TFormulaEvaluator& ev, const TEvalValue* a, std::int32_t n, bool vertical) {
    // Shared by VLOOKUP and HLOOKUP: vertical searches the first column and returns from the found
    // row, otherwise the first row is searched and the result comes from the found column.
    TEvalValue key = ev.ToScalar(a[0]);
    if (key.IsError()) return key;
    // With three arguments the lookup is by range, which expects the first column (row) in
    // ascending order.
    bool approx = true;
    if (n >= 4) {
        const TEvalValue flag = ev.ToScalar(a[3]);
        switch (flag.Kind) {
        case TEvalKind::Error:
            return flag;
        case TEvalKind::Text:
            return Err(TEvalError::Value);
        case TEvalKind::Number:
        case TEvalKind::Bool:
            approx = flag.Num != 0;
            break;
        // An empty argument and a reference to an empty cell both end here and ask for an exact
        // match.
        default:
            approx = false;
            break;
        }
    }
    TGrid grid;
    if (!MakeGrid(ev, a[1], grid)) return Err(TEvalError::Value);
    // This has to come before Find: an empty key has a class of its own there and would never be
    // compared with numbers.
    if (key.Kind == TEvalKind::Empty || key.Kind == TEvalKind::Missing) {
        if (!approx) return Err(TEvalError::NA);
        key = TEvalValue::Number(0);
    }
    const std::int32_t count = vertical ? grid.Rows : grid.Cols;
    const std::int32_t i = Find(
        key, count, [&](std::int32_t k) { return vertical ? grid.At(ev, k, 0) : grid.At(ev, 0, k); }, approx ? 1 : 0);
    // Returned before the index is looked at, so a key that is not found gives #N/A even when the
    // index is bad as well.
    if (i < 0) return Err(TEvalError::NA);
    // A column (row) index left out or empty leaves index at 0, which the check for values below 1
    // turns into #VALUE!.
    const TEvalValue at = n >= 3 ? ev.ToScalar(a[2]) : TEvalValue::Missing();
    double index = 0;
    std::uint8_t err = TEvalError::None;
    if (at.Kind != TEvalKind::Missing && !EvalToNumber(at, index, err)) return Err(TEvalError::Ref);
    // The fraction goes before the range checks: 2.9 takes column 2, and 0.9 becomes 0 and fails.
    index = std::trunc(index);
    if (index < 1) return Err(TEvalError::Value);
    // Compared as a double, so a huge index is refused before the conversion to an integer.
    if (index > (vertical ? grid.Cols : grid.Rows)) return Err(TEvalError::Ref);
    const std::int32_t j = static_cast<std::int32_t>(index) - 1;
    return vertical ? grid.At(ev, i, j) : grid.At(ev, j, i);
}
FN(VLookup) {
    return VHLookup(ev, a, n, true);
}
FN(HLookup) {
    return VHLookup(ev, a, n, false);
}

// LOOKUP always searches by range, so the searched values should be ascending. With three
// arguments the result comes from a separate range at the found position; with two it comes from
// the far edge of the searched table.
FN(Lookup) {
    const TEvalValue key = ev.ToScalar(a[0]);
    if (key.IsError()) return key;
    TGrid grid;
    if (!MakeGrid(ev, a[1], grid)) return Err(TEvalError::Value);
    // A table at least as tall as it is wide is searched down its first column, a wider one along
    // its first row. A square table is searched down.
    const bool vertical = grid.Rows >= grid.Cols;
    if (n >= 3) {
        TGrid result;
        if (!MakeGrid(ev, a[2], result)) return Err(TEvalError::Value);
        const bool v1 = grid.Cols == 1 || (grid.Rows > 1 && vertical);
        const std::int32_t count = v1 ? grid.Rows : grid.Cols;
        const std::int32_t i = Find(
            key, count, [&](std::int32_t k) { return v1 ? grid.At(ev, k, 0) : grid.At(ev, 0, k); }, 1);
        if (i < 0) return Err(TEvalError::NA);
        // The direction is taken from the shape of the result range itself, so a column of keys
        // can be paired with a row of results. A result range of several rows is read in its first
        // column.
        return result.Cols == 1 || result.Rows > 1 ? result.At(ev, i, 0) : result.At(ev, 0, i);
    }
    const std::int32_t count = vertical ? grid.Rows : grid.Cols;
    const std::int32_t i = Find(
        key, count, [&](std::int32_t k) { return vertical ? grid.At(ev, k, 0) : grid.At(ev, 0, k); }, 1);
    if (i < 0) return Err(TEvalError::NA);
    // The two-argument form answers from the last column or row: a table of 3 rows and 2 columns
    // is searched in column 1 and answers from column 2.
    return vertical ? grid.At(ev, i, grid.Cols - 1) : grid.At(ev, grid.Rows - 1, i);
}

// Handles one pair of positions. Index calls it directly for plain arguments and once for each
// item when positions are arrays.
TEvalValue IndexOne(TFormulaEvaluator& ev, const TEvalValue* a, std::int32_t n);

// INDEX with arrays of positions gives the array of the items at them: {=INDEX({1,2;3,4},{2,1},2)}
// is {4,2}.
FN(Index) {
    // Row and column positions may each be an array or a single value. A reference as a position
    // is not taken for an array here.
    const bool rowArray = n >= 2 && a[1].Kind == TEvalKind::Array;
    const bool colArray = n >= 3 && a[2].Kind == TEvalKind::Array;
    if (!rowArray && !colArray) return IndexOne(ev, a, n);
    auto extent = [](const TEvalValue& v, bool rows) {
        if (v.Kind != TEvalKind::Array) return 1;
        return rows ? v.Arr->Rows : v.Arr->Cols;
    };
    auto item = [](const TEvalValue& v, std::int32_t r, std::int32_t c) {
        if (v.Kind != TEvalKind::Array) return v;
        // A single row or column repeats across the other direction.
        return v.Arr->At(v.Arr->Rows == 1 ? 0 : r, v.Arr->Cols == 1 ? 0 : c);
    };
    // The result is as large as the larger position argument in each direction. For {2,1} as rows
    // and 2 as column that is one row of two items, looked up as (2,2) and (1,2).
    const std::int32_t rows = std::max(extent(a[1], true), n >= 3 ? extent(a[2], true) : 1);
    const std::int32_t cols = std::max(extent(a[1], false), n >= 3 ? extent(a[2], false) : 1);
    TEvalArray& out = ev.NewArray(rows, cols);
    // A working copy: only the row and column slots are replaced for each item, while the source
    // and the area number stay.
    std::vector<TEvalValue> args(a, a + n);
    for (std::int32_t r = 0; r < rows; ++r)
        for (std::int32_t c = 0; c < cols; ++c) {
            // A position array shorter than the result, and not a single line that repeats, has
            // nothing for this item. With three row positions down and two column positions down,
            // the third item is #N/A.
            const bool inside = (a[1].Kind != TEvalKind::Array || (r < a[1].Arr->Rows || a[1].Arr->Rows == 1)) &&
                                (a[1].Kind != TEvalKind::Array || (c < a[1].Arr->Cols || a[1].Arr->Cols == 1)) &&
                                (!colArray || ((r < a[2].Arr->Rows || a[2].Arr->Rows == 1) &&
                                               (c < a[2].Arr->Cols || a[2].Arr->Cols == 1)));
            if (!inside) {
                out.At(r, c) = Err(TEvalError::NA);
                continue;
            }
            args[1] = item(a[1], r, c);
            if (n >= 3) args[2] = item(a[2], r, c);
            // IndexOne may return a reference, or a whole line for a position of 0, so its result
            // is brought down to the one value an array item can hold.
            out.At(r, c) = ev.ToScalar(IndexOne(ev, args.data(), n));
        }
    return TEvalValue::ArrayOf(&out);
}

TEvalValue IndexOne(TFormulaEvaluator& ev, const TEvalValue* a, std::int32_t n) {
    TArgs g{ev, a, n};
    double row = 0, col = 0, area = 1;
    // Positions left out default to 0, which means the whole column or row; the area defaults to
    // the first.
    if (!g.Number(1, row, 0) || !g.Number(2, col, 0) || !g.Number(3, area, 1)) return g.Fail();
    row = std::trunc(row);
    col = std::trunc(col);
    area = std::trunc(area);
    if (row < 0 || col < 0 || area < 1) return Err(TEvalError::Value);
    TEvalValue src = a[0];
    // A union of ranges is narrowed to the chosen area first, so that the code after it deals with
    // one range only. The area number is 1-based.
    if (src.Kind == TEvalKind::RefList) {
        if (area > static_cast<double>(src.Refs->size())) return Err(TEvalError::Ref);
        src = TEvalValue::Reference((*src.Refs)[static_cast<std::size_t>(area) - 1]);
    } else if (area != 1) {
        return Err(TEvalError::Ref);
    }
    if (src.IsError()) return src;
    // A plain value counts as a block of one row and one column.
    std::int32_t rows = 1, cols = 1;
    if (src.Kind == TEvalKind::Ref) {
        rows = src.Ref.Rows();
        cols = src.Ref.Cols();
    } else if (src.Kind == TEvalKind::Array) {
        rows = src.Arr->Rows;
        cols = src.Arr->Cols;
    }
    // A single row or column takes one index as its position; a range of several rows and
    // columns needs both.
    if (n == 2 || (g.Missing(2) && !g.Missing(1))) {
        // The single index turns into the column along a row: INDEX(A1:D1,3) becomes row 1, column
        // 3. An index of 0 still selects the whole row.
        if (rows == 1 && cols > 1) {
            col = row;
            row = 1;
        } else if (cols == 1) {
            // In a single column the index already is the row, so only the column has to be set.
            col = 1;
        } else if (n == 2 && src.Kind == TEvalKind::Ref) {
            return Err(TEvalError::Ref);
        }
    }
    // A position of 0 passes here, as it asks for the whole line.
    if (row > rows || col > cols) return Err(TEvalError::Ref);
    // A range gives a narrower reference, not values, so the result can serve where a reference is
    // needed. In B2:D5, row 2 and column 3 give D3: 0-based row 1 + 2 - 1 = 2 and column 1 + 3 - 1
    // = 3. A position of 0 leaves both ends of that direction as they were.
    if (src.Kind == TEvalKind::Ref) {
        TEvalRef r = src.Ref;
        if (row > 0) r.Row1 = r.Row2 = src.Ref.Row1 + static_cast<std::int32_t>(row) - 1;
        if (col > 0) r.Col1 = r.Col2 = src.Ref.Col1 + static_cast<std::int32_t>(col) - 1;
        return TEvalValue::Reference(r);
    }
    // A plain value is its own only item; positions above 1 have been refused already.
    if (src.Kind != TEvalKind::Array) return src;
    const TEvalArray& arr = *src.Arr;
    if (row > 0 && col > 0) return arr.At(static_cast<std::int32_t>(row) - 1, static_cast<std::int32_t>(col) - 1);
    // At least one position is 0 here, so the result spans the array in that direction and is one
    // item wide in the other.
    TEvalArray& out = ev.NewArray(row > 0 ? 1 : arr.Rows, col > 0 ? 1 : arr.Cols);
    for (std::int32_t i = 0; i < out.Rows; ++i)
        for (std::int32_t j = 0; j < out.Cols; ++j)
            out.At(i, j) = arr.At(row > 0 ? static_cast<std::int32_t>(row) - 1 : i,
                                  col > 0 ? static_cast<std::int32_t>(col) - 1 : j);
    return TEvalValue::ArrayOf(&out);
}

// CHOOSE returns the picked argument unconverted, so a chosen range stays a reference.
FN(Choose) {
    TArgs g{ev, a, n};
    double k = 0;
    if (!g.Number(0, k)) return g.Fail();
    k = std::trunc(k);
    // The choices are a[1] to a[n - 1], so k indexes the arguments directly and k equal to n is
    // already too far.
    if (k < 1 || k >= n) return Err(TEvalError::Value);
    const TEvalValue& v = a[static_cast<std::int32_t>(k)];
    return v.Kind == TEvalKind::Missing ? TEvalValue::Number(0) : v;
}

// The row numbers of a range down a column, or its column numbers along a row;
// a single cell or line gives a plain number.
TEvalValue Positions(TFormulaEvaluator& ev, std::int32_t first, std::int32_t count, bool down) {
    // first is 0-based and the results are 1-based: rows 3 to 5 come in as first 2 and count 3 and
    // give {3;4;5}.
    if (count <= 1) return Num(first + 1);
    TEvalArray& out = down ? ev.NewArray(count, 1) : ev.NewArray(1, count);
    for (std::int32_t i = 0; i < count; ++i)
        out.Items[static_cast<std::size_t>(i)] = TEvalValue::Number(first + i + 1);
    return TEvalValue::ArrayOf(&out);
}
// Without an argument, ROW answers for the cell being calculated. Only the position of the
// reference is used, its cells are not read.
FN(Row) {
    if (n == 0 || a[0].Kind == TEvalKind::Missing) return Num(ev.Context().CurrentRow() + 1);
    if (a[0].Kind != TEvalKind::Ref) return Err(TEvalError::Value);
    return Positions(ev, a[0].Ref.Row1, a[0].Ref.Rows(), true);
}
FN(Column) {
    if (n == 0 || a[0].Kind == TEvalKind::Missing) return Num(ev.Context().CurrentCol() + 1);
    if (a[0].Kind != TEvalKind::Ref) return Err(TEvalError::Value);
    return Positions(ev, a[0].Ref.Col1, a[0].Ref.Cols(), false);
}
FN(Rows) {
    if (a[0].Kind == TEvalKind::Ref) return Num(a[0].Ref.Rows());
    if (a[0].Kind == TEvalKind::Array) return Num(a[0].Arr->Rows);
    if (a[0].IsError()) return a[0];
    // A union of ranges has no single height, so it is #REF!; any other plain value counts as one
    // row.
    return a[0].Kind == TEvalKind::RefList ? Err(TEvalError::Ref) : Num(1);
}
FN(Columns) {
    if (a[0].Kind == TEvalKind::Ref) return Num(a[0].Ref.Cols());
    if (a[0].Kind == TEvalKind::Array) return Num(a[0].Arr->Cols);
    if (a[0].IsError()) return a[0];
    return a[0].Kind == TEvalKind::RefList ? Err(TEvalError::Ref) : Num(1);
}
// Counts the ranges of a reference: 1 for a plain one, the list's size for a union. Values that
// are no reference are #VALUE!.
FN(Areas) {
    if (a[0].Kind == TEvalKind::Ref) return Num(1);
    if (a[0].Kind == TEvalKind::RefList) return Num(static_cast<double>(a[0].Refs->size()));
    return a[0].IsError() ? a[0] : Err(TEvalError::Value);
}
// OFFSET moves and resizes a reference without reading the cells it covers. The start must be a
// single range, not a union or a value.
FN(Offset) {
    if (a[0].IsError()) return a[0];
    if (a[0].Kind != TEvalKind::Ref) return Err(TEvalError::Value);
    TArgs g{ev, a, n};
    double dr = 0, dc = 0, h = a[0].Ref.Rows(), w = a[0].Ref.Cols();
    // Height and width fall back to the size of the starting range.
    if (!g.Number(1, dr) || !g.Number(2, dc) || !g.Number(3, h, a[0].Ref.Rows()) || !g.Number(4, w, a[0].Ref.Cols()))
        return g.Fail();
    dr = std::trunc(dr);
    dc = std::trunc(dc);
    h = std::trunc(h);
    w = std::trunc(w);
    // The test follows the truncation, so a height of 0.5 also ends as #REF!.
    if (h == 0 || w == 0) return Err(TEvalError::Ref);
    TEvalRef r = a[0].Ref;
    double r1 = r.Row1 + dr, c1 = r.Col1 + dc;
    // A negative size extends up or left from the starting cell, which stays included. Starting in
    // row 5 (0-based 4) with height -3, r2 is 4 - 3 + 1 = 2; the swap then gives rows 3 to 5.
    double r2 = r1 + h + (h > 0 ? -1 : 1), c2 = c1 + w + (w > 0 ? -1 : 1);
    if (r1 > r2) std::swap(r1, r2);
    if (c1 > c2) std::swap(c1, c2);
    // The corners are still doubles here, so a very large offset fails this check instead of
    // overflowing the integer conversion below.
    if (r1 < 0 || c1 < 0 || r2 >= MaxRows || c2 >= MaxCols) return Err(TEvalError::Ref);
    r.Row1 = static_cast<std::int32_t>(r1);
    r.Row2 = static_cast<std::int32_t>(r2);
    r.Col1 = static_cast<std::int32_t>(c1);
    r.Col2 = static_cast<std::int32_t>(c2);
    return TEvalValue::Reference(r);
}

// "A1", "$B$2", "A1:C3", "Sheet2!A1", "'My Sheet'!A1:B2", or the R1C1 forms "R1C1", "R2C3:R4C5".
// One end of an INDIRECT reference: a cell, or a whole row ("8", "R8") or column ("C", "C3")
// that only a range of two such ends may use. Rows and columns 0-based; -1 for the part not given.
bool ParseCell(std::u16string_view s, bool a1, std::int32_t& row, std::int32_t& col) {
    std::size_t i = 0;
    // Reads the digits at i and moves i past them; false when there are none. Reading stops once
    // the value reaches 100000000, so a long number cannot overflow; its remaining digits then
    // fail the end-of-text check.
    auto digits = [&](std::int64_t& v) {
        const std::size_t start = i;
        v = 0;
        while (i < s.size() && s[i] >= u'0' && s[i] <= u'9' && v < 100000000)
            v = v * 10 + (s[i++] - u'0');
        return i > start;
    };
    std::int64_t r = -1, c = -1;
    // In the A1 form the letters are read in base 26 with A as 1: "AB12" gives column 1 * 26 + 2 =
    // 28 and row 12, stored 0-based as 27 and 11. A fourth letter stays unread and makes the text
    // fail.
    if (a1) {
        if (i < s.size() && s[i] == u'$') ++i;
        const std::size_t start = i;
        std::int64_t letters = 0;
        while (i < s.size() && ((s[i] >= u'A' && s[i] <= u'Z') || (s[i] >= u'a' && s[i] <= u'z')) && i - start < 3)
            letters = letters * 26 + (UpperChar(s[i++]) - u'A' + 1);
        if (i > start) c = letters;
        // A "$" here belongs to the row and needs a column before it; the one in "$8" was taken by
        // the check at the start.
        if (i < s.size() && s[i] == u'$') {
            if (c < 0) return false;
            ++i;
        }
        std::int64_t number = 0;
        if (digits(number)) r = number;
        if (i != s.size() || (r < 0 && c < 0)) return false;
    } else {
        // In the R1C1 form each letter must be followed by its number, and either part may be
        // absent, but not both.
        if (i < s.size() && UpperChar(s[i]) == u'R') {
            ++i;
            if (!digits(r)) return false;
        }
        if (i < s.size() && UpperChar(s[i]) == u'C') {
            ++i;
            if (!digits(c)) return false;
        }
        if (i != s.size() || (r < 0 && c < 0)) return false;
    }
    // A part not given is still -1 and passes; row or column 0 does not exist in the 1-based text.
    if (r == 0 || r > MaxRows || c == 0 || c > MaxCols) return false;
    row = r < 0 ? -1 : static_cast<std::int32_t>(r - 1);
    col = c < 0 ? -1 : static_cast<std::int32_t>(c - 1);
    return true;
}
// INDIRECT turns text into a reference. The sheet part is split off first, then each end goes
// through ParseCell, and a text that is no cell is tried as a defined name.
FN(Indirect) {
    TArgs g{ev, a, n};
    std::u16string text;
    bool a1 = true;
    if (!g.Text(0, text) || !g.Bool(1, a1, true)) return g.Fail();
    std::u16string_view s = TrimText(text);
    TEvalRef r;
    // Without a sheet in the text, the reference is to the sheet of the formula.
    r.Sheet1 = r.Sheet2 = ev.Context().CurrentSheet();
    // The last "!" separates the sheet from the cells, so a quoted sheet name may contain one
    // itself.
    const std::size_t bang = s.rfind(u'!');
    if (bang != std::u16string_view::npos) {
        std::u16string sheet(s.substr(0, bang));
        if (sheet.size() >= 2 && sheet.front() == u'\'' && sheet.back() == u'\'') {
            sheet = sheet.substr(1, sheet.size() - 2);
            std::u16string unq;
            // Inside quotes an apostrophe is written twice; the second of each pair is skipped, so
            // 'It''s' reads as It's.
            for (std::size_t k = 0; k < sheet.size(); ++k) {
                unq += sheet[k];
                if (sheet[k] == u'\'' && k + 1 < sheet.size() && sheet[k + 1] == u'\'') ++k;
            }
            sheet = unq;
        }
        const std::int32_t index = ev.Context().FindSheet(sheet);
        if (index < 1) return Err(TEvalError::Ref);
        r.Sheet1 = r.Sheet2 = index;
        s = s.substr(bang + 1);
    }
    // Without a colon, substr takes the whole remaining text as the first end.
    const std::size_t colon = s.find(u':');
    if (!ParseCell(s.substr(0, colon), a1, r.Row1, r.Col1)) {
        // A defined name gives the cells it stands for.
        IFormulaWorkbook* book = ev.Context().FormulaWorkbook();
        INameRecordList* names = book ? book->GetNamedRangesInterface() : nullptr;
        // Only a bare text can be a name; with a sheet or a colon in it, a failed parse is final.
        if (bang != std::u16string_view::npos || colon != std::u16string_view::npos || !names || s.empty())
            return Err(TEvalError::Ref);
        // FindName gives a 0-based index, negative when there is none, while NameValue takes it
        // 1-based.
        const std::int32_t index = names->FindName(s, ev.Context().CurrentSheet(), true);
        if (index < 0) return Err(TEvalError::Ref);
        const TEvalValue v = ev.NameValue(index + 1);
        // A name that stands for a constant is no reference, so it is #REF!; an error from the
        // name is passed on.
        return v.IsRef() || v.IsError() ? v : Err(TEvalError::Ref);
    }
    // A single cell is a range whose two ends are the same.
    r.Row2 = r.Row1;
    r.Col2 = r.Col1;
    if (colon != std::u16string_view::npos) {
        if (!ParseCell(s.substr(colon + 1), a1, r.Row2, r.Col2)) return Err(TEvalError::Ref);
        // Whole rows meet whole rows and whole columns whole columns.
        if ((r.Row1 < 0) != (r.Row2 < 0) || (r.Col1 < 0) != (r.Col2 < 0)) return Err(TEvalError::Ref);
        // Both ends lack a row, so whole columns are meant: "B:D" becomes rows 0 to MaxRows - 1 of
        // columns 1 to 3.
        if (r.Row1 < 0) {
            r.Row1 = 0;
            r.Row2 = MaxRows - 1;
        }
        if (r.Col1 < 0) {
            r.Col1 = 0;
            r.Col2 = MaxCols - 1;
        }
        // The ends may come in any order: "C3:A1" is stored as A1:C3.
        if (r.Row1 > r.Row2) std::swap(r.Row1, r.Row2);
        if (r.Col1 > r.Col2) std::swap(r.Col1, r.Col2);
    } else if (r.Row1 < 0 || r.Col1 < 0) {
        // A whole row or column needs both ends, so a lone "8" is no reference.
        return Err(TEvalError::Ref);
    }
    return TEvalValue::Reference(r);
}
// Column letters have no zero digit, hence the - 1 in each step. For column 27, c is 28: 27 % 26 =
// 1 gives B, then c is 27 / 26 = 1 and gives A, so the result is AB.
std::u16string ColumnLetters(std::int32_t col) {
    std::u16string s;
    for (std::int32_t c = col + 1; c > 0; c = (c - 1) / 26)
        s.insert(s.begin(), static_cast<char16_t>(u'A' + (c - 1) % 26));
    return s;
}
// ADDRESS only writes the text of a cell address; it does not check that the sheet exists.
FN(Address) {
    TArgs g{ev, a, n};
    double row = 0, col = 0, absKind = 1;
    bool a1 = true;
    std::u16string sheet;
    if (!g.Number(0, row) || !g.Number(1, col) || !g.Number(2, absKind, 1) || !g.Bool(3, a1, true)) return g.Fail();
    if (!g.Missing(4) && !g.Text(4, sheet)) return g.Fail();
    row = std::trunc(row);
    col = std::trunc(col);
    const int k = ClampInt(absKind);
    if (row < 1 || col < 1 || row > MaxRows || col > MaxCols || k < 1 || k > 4) return Err(TEvalError::Value);
    // Kind 1 fixes both parts, 2 the row, 3 the column and 4 neither: ADDRESS(2,3,2) is C$2.
    const bool rowAbs = k == 1 || k == 2, colAbs = k == 1 || k == 3;
    std::u16string out;
    if (!sheet.empty()) {
        // A book in brackets before the sheet does not call for quotes by itself.
        std::u16string_view name = sheet;
        // front() is valid because the sheet text is not empty here.
        if (const std::size_t close = name.find(u']'); name.front() == u'[' && close != std::u16string_view::npos)
            name.remove_prefix(close + 1);
        bool quote = false;
        // One character other than a letter, digit, "_" or "." calls for quotes, and these go
        // around the book as well: [Book1]My Sheet becomes '[Book1]My Sheet'!.
        for (char16_t c : name)
            if (!IsLetterOrDigitChar(c) && c != u'_' && c != u'.') quote = true;
        out = quote ? u"'" + sheet + u"'!" : sheet + u"!";
    }
    auto num = [](double x) { return EvalNumberToText(x); };
    if (a1) {
        out += (colAbs ? u"$" : u"") + ColumnLetters(static_cast<std::int32_t>(col) - 1) + (rowAbs ? u"$" : u"") +
               num(row);
    } else {
        // Relative parts carry the given number itself in brackets: ADDRESS(2,3,2,FALSE) is
        // R2C[3].
        out += rowAbs ? u"R" + num(row) : u"R[" + num(row) + u"]";
        out += colAbs ? u"C" + num(col) : u"C[" + num(col) + u"]";
    }
    return Text(ev, std::move(out));
}
FN(Transpose) {
    const TEvalArray& src = ev.ToArray(a[0]);
    // src is read after the new array is made, so the evaluator's arrays have to stay in place
    // when another one is added.
    TEvalArray& out = ev.NewArray(src.Cols, src.Rows);
    for (std::int32_t i = 0; i < src.Rows; ++i)
        for (std::int32_t j = 0; j < src.Cols; ++j)
            out.At(j, i) = src.At(i, j);
    return TEvalValue::ArrayOf(&out);
}

// A numeric matrix, false when an element is not a number.
bool Matrix(TFormulaEvaluator& ev, const TEvalValue& v, std::vector<double>& m, std::int32_t& rows,
            std::int32_t& cols) {
    // The elements are copied in the order of Items, and the callers index them row by row as row
    // * cols + column. Empty cells, texts and truth values also make it fail; they are not read as
    // 0.
    const TEvalArray& arr = ev.ToArray(v);
    rows = arr.Rows;
    cols = arr.Cols;
    m.clear();
    for (const TEvalValue& x : arr.Items) {
        if (x.Kind != TEvalKind::Number) return false;
        m.push_back(x.Num);
    }
    return rows > 0 && cols > 0;
}
FN(MMult) {
    std::vector<double> x, y;
    std::int32_t r1 = 0, c1 = 0, r2 = 0, c2 = 0;
    // The sizes are compared last, since the two Matrix calls fill them in. The first matrix must
    // have as many columns as the second has rows.
    if (!Matrix(ev, a[0], x, r1, c1) || !Matrix(ev, a[1], y, r2, c2) || c1 != r2) return Err(TEvalError::Value);
    TEvalArray& out = ev.NewArray(r1, c2);
    for (std::int32_t i = 0; i < r1; ++i)
        for (std::int32_t j = 0; j < c2; ++j) {
            double s = 0;
            // Row i of the first times column j of the second: {1,2;3,4} by {5;6} gives 1 * 5 + 2
            // * 6 = 17 and 3 * 5 + 4 * 6 = 39.
            for (std::int32_t k = 0; k < c1; ++k)
                s += x[static_cast<std::size_t>(i * c1 + k)] * y[static_cast<std::size_t>(k * c2 + j)];
            out.At(i, j) = TEvalValue::Number(s);
        }
    return TEvalValue::ArrayOf(&out);
}
// LU decomposition with partial pivoting; false for a singular matrix.
bool Invert(std::vector<double> m, std::int32_t k, std::vector<double>* inverse, double& det) {
    // inv starts as the unit matrix and undergoes each row step done to m. Once m has been reduced
    // to the unit matrix, inv holds the inverse. m is a copy, so the caller's matrix stays as it
    // was.
    std::vector<double> inv(static_cast<std::size_t>(k * k), 0);
    for (std::int32_t i = 0; i < k; ++i)
        inv[static_cast<std::size_t>(i * k + i)] = 1;
    det = 1;
    auto at = [k](std::vector<double>& v, std::int32_t i, std::int32_t j) -> double& {
        return v[static_cast<std::size_t>(i * k + j)];
    };
    for (std::int32_t c = 0; c < k; ++c) {
        // The row with the largest absolute value in this column becomes the pivot row, which
        // keeps the division from magnifying rounding errors.
        std::int32_t p = c;
        for (std::int32_t r = c + 1; r < k; ++r)
            if (std::fabs(at(m, r, c)) > std::fabs(at(m, p, c))) p = r;
        // The largest value being 0 means the whole rest of the column is 0, so the matrix has no
        // inverse and its determinant is 0.
        if (at(m, p, c) == 0) {
            det = 0;
            return false;
        }
        if (p != c) {
            for (std::int32_t j = 0; j < k; ++j) {
                std::swap(at(m, p, j), at(m, c, j));
                std::swap(at(inv, p, j), at(inv, c, j));
            }
            // Each exchange of two rows turns the sign of the determinant.
            det = -det;
        }
        const double piv = at(m, c, c);
        // The determinant is the product of the pivots, taken before the row is scaled to 1. For
        // {1,2;3,4} the rows are exchanged (-1), the pivots are 3 and 2/3, and the result is -2.
        det *= piv;
        for (std::int32_t j = 0; j < k; ++j) {
            at(m, c, j) /= piv;
            at(inv, c, j) /= piv;
        }
        // The column is cleared above the pivot as well as below, so no separate back substitution
        // is needed.
        for (std::int32_t r = 0; r < k; ++r) {
            if (r == c) continue;
            // The factor must be copied first, because the loop below changes that very element
            // when j reaches c.
            const double f = at(m, r, c);
            if (f == 0) continue;
            for (std::int32_t j = 0; j < k; ++j) {
                at(m, r, j) -= f * at(m, c, j);
                at(inv, r, j) -= f * at(inv, c, j);
            }
        }
    }
    // MDETERM passes no target, as it needs only the determinant.
    if (inverse) *inverse = std::move(inv);
    return true;
}
FN(MDeterm) {
    std::vector<double> m;
    std::int32_t r = 0, c = 0;
    if (!Matrix(ev, a[0], m, r, c) || r != c) return Err(TEvalError::Value);
    // The limit keeps the size times itself well within 32 bits and bounds the work, which grows
    // with the cube of the size.
    if (r > 1024) return Err(TEvalError::Num);
    double det = 0;
    // The return value is not needed: a singular matrix leaves det at 0, which is the right answer
    // for it.
    Invert(m, r, nullptr, det);
    return Num(det);
}
FN(MInverse) {
    std::vector<double> m, inv;
    std::int32_t r = 0, c = 0;
    if (!Matrix(ev, a[0], m, r, c) || r != c) return Err(TEvalError::Value);
    if (r > 1024) return Err(TEvalError::Num);
    double det = 0;
    // Unlike MDETERM, a singular matrix has no result here and gives #NUM!.
    if (!Invert(m, r, &inv, det)) return Err(TEvalError::Num);
    TEvalArray& out = ev.NewArray(r, r);
    // inv and Items both hold the matrix row by row, so they are copied index by index.
    for (std::size_t i = 0; i < inv.size(); ++i)
        out.Items[i] = TEvalValue::Number(inv[i]);
    return TEvalValue::ArrayOf(&out);
}
FN(MUnit) {
    TArgs g{ev, a, n};
    double k = 0;
    if (!g.Number(0, k)) return g.Fail();
    k = std::trunc(k);
    // Checked before the conversion, so the size is from 1 to 1024 and the array cannot grow
    // without bound.
    if (k < 1 || k > 1024) return Err(TEvalError::Value);
    const std::int32_t size = static_cast<std::int32_t>(k);
    TEvalArray& out = ev.NewArray(size, size);
    for (std::int32_t i = 0; i < size; ++i)
        for (std::int32_t j = 0; j < size; ++j)
            out.At(i, j) = TEvalValue::Number(i == j ? 1 : 0);
    return TEvalValue::ArrayOf(&out);
}

// SUBTOTAL: the function number's aggregate over the references. Cells holding SUBTOTAL or
// AGGREGATE formulas and rows a filter hides are always skipped; numbers 101..111 skip every
// hidden row.
FN(Subtotal) {
    TArgs g{ev, a, n};
    double f = 0;
    if (!g.Number(0, f)) return g.Fail();
    std::int32_t fn = ClampInt(f);
    // 109 and 9 run the same aggregate and differ only in hidden rows. Numbers from 12 to 100 fit
    // neither series and fail the range check below.
    const bool skipHidden = fn > 100;
    if (fn > 100) fn -= 100;
    // The table is indexed by function number - 1: number 9 takes ids[8], which is 4, the id DSUM
    // uses too.
    static const std::int32_t ids[] = {5, 0, 169, 7, 6, 183, 12, 193, 4, 46, 194};
    if (fn < 1 || fn > 11) return Err(TEvalError::Value);
    const TEvalFunctionDef* def = FindEvalFunction(ids[fn - 1]);
    // The old setting is kept and put back after the call, since the evaluator is shared with the
    // formula around this one. SubtotalDepth is a counter for the same reason: a nested call must
    // not end the outer one's state.
    const bool keptSkip = ev.SkipHiddenRows;
    ++ev.SubtotalDepth;
    ev.SkipHiddenRows = skipHidden;
    // The function number itself is dropped, leaving just the references.
    TEvalValue r = def->Fn(ev, a + 1, n - 1);
    --ev.SubtotalDepth;
    ev.SkipHiddenRows = keptSkip;
    return r;
}
FN(Aggregate) {
    TArgs g{ev, a, n};
    double f = 0, opt = 0;
    if (!g.Number(0, f) || !g.Number(1, opt)) return g.Fail();
    const std::int32_t fn = ClampInt(f);
    const std::int32_t o = ClampInt(opt);
    if (fn < 1 || fn > 19 || o < 0 || o > 7) return Err(TEvalError::Value);
    // The first eleven ids are those of SUBTOTAL in the same order, so numbers 1 to 11 mean the
    // same in both.
    static const std::int32_t ids[] = {5,   0,   169, 7,   6,   183, 12,  193, 4,  46,
                                       194, 227, 330, 325, 326, 328, 327, 516, 517};
    const bool ignoreErrors = o == 2 || o == 3 || o == 6 || o == 7;
    std::vector<TEvalValue> args;
    // Functions 1 to 13 take any number of ranges; 14 to 19 take one array and one further
    // argument, such as the k of the k-th largest.
    if (fn <= 13) {
        for (std::int32_t i = 2; i < n; ++i)
            args.push_back(a[i]);
    } else {
        if (n < 4) return Err(TEvalError::Value);
        args = {a[2], a[3]};
    }
    const bool keptSkip = ev.SkipHiddenRows;
    ++ev.SubtotalDepth;
    // The odd options are those that skip hidden rows; 2, 3, 6 and 7 drop errors, so 3 and 7 do
    // both.
    ev.SkipHiddenRows = o == 1 || o == 3 || o == 5 || o == 7;
    // The values must be gathered while the skip settings are in force: once they are in an array,
    // nothing tells which row or formula they came from.
    if (ignoreErrors) {
        // Copy the values without errors into one column.
        std::vector<TEvalValue> kept;
        // For functions 14 to 19 only the data is filtered; the second argument is passed on as it
        // is.
        const std::size_t dataArgs = fn <= 13 ? args.size() : 1;
        for (std::size_t i = 0; i < dataArgs; ++i)
            ForEachValue(ev, args[i], [&](const TEvalValue& v, bool) {
                // Empty cells are dropped along with the errors, so the column holds only actual
                // values.
                if (!v.IsError() && v.Kind != TEvalKind::Empty) kept.push_back(v);
                return true;
            });
        TEvalArray& arr = ev.NewArray(static_cast<std::int32_t>(kept.size()), 1);
        arr.Items = kept;
        if (fn <= 13)
            args = {TEvalValue::ArrayOf(&arr)};
        else
            args[0] = TEvalValue::ArrayOf(&arr);
    }
    // The depth is lowered before the lookup, so the early return for a missing function leaves
    // the counter balanced; it is raised again just for the call.
    --ev.SubtotalDepth;
    const TEvalFunctionDef* def = FindEvalFunction(ids[fn - 1]);
    if (!def) {
        ev.SkipHiddenRows = keptSkip;
        return Err(TEvalError::Value);
    }
    ++ev.SubtotalDepth;
    TEvalValue r = def->Fn(ev, args.data(), static_cast<std::int32_t>(args.size()));
    --ev.SubtotalDepth;
    ev.SkipHiddenRows = keptSkip;
    return r;
}

// Database functions: rows of the database whose fields meet any criteria row.
// A criterion of a database function: a text without a comparison matches the texts that
// begin with it ("top" finds "top hat"); the rest reads as for COUNTIF.
// "TRUE" and "FALSE" stay texts there. An empty text (a formula's "") begins every text
// but finds no empty cell and no number. A tilde escapes only "*" and "?": "~~" finds "~~".
TCriterion DatabaseCriterion(TFormulaEvaluator& ev, const TEvalValue& cell) {
    // The pattern "*" fits every text, the empty one included, but no empty cell or number.
    if (cell.Kind == TEvalKind::Text && cell.Str.empty()) {
        TCriterion any;
        any.Value = TEvalValue::Text(u"*");
        any.Wildcard = true;
        return any;
    }
    TCriterion c = ParseCriterion(ev, cell);
    c.TildeEscapesAll = false;
    c.EmptyOnly = false;
    if (cell.Kind != TEvalKind::Text || c.MatchEmpty) return c;
    // A leading comparison sign turns off the "begins with" reading: "=top" finds only "top",
    // while "top" also finds "top hat".
    const bool compared = cell.Str.find_first_of(u"=<>") == 0;
    // The parser has read a truth value or error; the text after the comparison signs is put back,
    // so "=TRUE" compares with the text TRUE.
    if (c.Value.Kind == TEvalKind::Bool || c.Value.Kind == TEvalKind::Error) {
        std::u16string_view text = cell.Str;
        text.remove_prefix(text.find_first_not_of(u"=<>"));
        c.TextValue = std::u16string(text);
        c.Value = TEvalValue::Text(ev.Keep(std::u16string(text)));
    }
    // The prefix match is done by adding a "*" and letting the wildcard matcher do the rest.
    if (!compared && c.Value.Kind == TEvalKind::Text) {
        c.Value = TEvalValue::Text(ev.Keep(std::u16string(c.Value.Str) + u"*"));
        c.Wildcard = true;
    }
    return c;
}

// A number criterion also finds a text holding that number ("2" for 2).
bool DatabaseMatches(const TCriterion& c, const TEvalValue& v) {
    if (c.Matches(v)) return true;
    double x = 0;
    // Applies only to Op 0, so other operators do not turn texts into numbers.
    return c.Op == 0 && c.Value.Kind == TEvalKind::Number && v.Kind == TEvalKind::Text && EvalTextToNumber(v.Str, x) &&
           x == c.Value.Num;
}

// Computed criteria: a criteria column headed by no field of the database holds a formula
// that is evaluated for each record, for the first as written and moved down a row for each
// next one; names that stand for nothing read as the fields whose headers they spell.
class TDatabaseComputedCriteria {
public:
    TDatabaseComputedCriteria(TFormulaEvaluator& ev, const TGrid& db, const TGrid& crit)
        : FEv(ev), FDb(db), FCrit(crit) {}

    // critRow and record count from the header row at 0, so the first record is 1. Gives true when
    // the criteria cell's formula holds for that record.
    bool Matches(std::int32_t critRow, std::int32_t critCol, std::int32_t record) {
        IEvalContext& context = FEv.Context();
        // The formula is read from the criteria cells themselves, so they must be a range on the
        // current sheet; an array holds no formulas.
        if (!FCrit.IsRef || FCrit.Ref.Sheet1 != context.CurrentSheet()) return false;
        const std::int32_t row = FCrit.Ref.Row1 + critRow, col = FCrit.Ref.Col1 + critCol;
        const TCompiledFormula* program = Program(row, col);
        if (!program) return false;
        if (!FNamesRead) ReadFieldNames();
        // Each field name is bound to this record's value, so the list is built anew for every
        // call.
        std::vector<std::pair<std::int32_t, TEvalValue>> bound;
        for (const auto& [name, field] : FFieldNames)
            bound.emplace_back(name, FDb.At(FEv, record, field));
        // The first record evaluates the formula where it stands; record 3 evaluates it two rows
        // further down, with its relative references moved along.
        const TEvalValue v = FEv.EvaluateMoved(*program, row + record - 1, col, record - 1, bound);
        // Only TRUE or a number other than 0 accepts the record; a text, an error or an empty
        // result rejects it.
        return (v.Kind == TEvalKind::Bool || v.Kind == TEvalKind::Number) && v.Num != 0;
    }

private:
    // Compiles each criteria cell once and reuses it for all records. Returns null when the cell
    // has no formula.
    const TCompiledFormula* Program(std::int32_t row, std::int32_t col) {
        const auto key = std::make_pair(row, col);
        if (auto it = FPrograms.find(key); it != FPrograms.end()) return it->second.get();
        const TParsedTokenList* tokens = FEv.Context().GetCellFormula(FCrit.Ref.Sheet1, row, col);
        // The entry is made even without a formula, so a plain cell is asked for only once.
        auto& slot = FPrograms[key];
        if (tokens) slot = std::make_unique<TCompiledFormula>(*tokens);
        return slot.get();
    }
    void ReadFieldNames() {
        // Set before the early return, so a workbook without names is not asked again for each
        // record.
        FNamesRead = true;
        IFormulaWorkbook* book = FEv.Context().FormulaWorkbook();
        INameRecordList* names = book ? book->GetNamedRangesInterface() : nullptr;
        if (!names) return;
        for (std::int32_t c = 0; c < FDb.Cols; ++c) {
            const TEvalValue header = FDb.At(FEv, 0, c);
            if (header.Kind != TEvalKind::Text || header.Str.empty()) continue;
            const std::int32_t index = names->FindName(header.Str, FEv.Context().CurrentSheet(), true);
            // Only names without a formula of their own stand for fields; a name that refers to
            // something keeps its meaning even if a header spells it.
            if (index >= 0 && !FEv.Context().GetNameFormula(index + 1)) FFieldNames.emplace_back(index + 1, c);
        }
    }

    TFormulaEvaluator& FEv;
    // Both grids are held by reference and must outlive this object; DatabaseFn keeps them as
    // locals declared before it.
    const TGrid& FDb;
    const TGrid& FCrit;
    // Compiled formulas by row and column of the criteria sheet; a null entry marks a cell without
    // a formula.
    std::map<std::pair<std::int32_t, std::int32_t>, std::unique_ptr<TCompiledFormula>> FPrograms;
    std::vector<std::pair<std::int32_t, std::int32_t>> FFieldNames; // 1-based name index, field
    bool FNamesRead = false;
};

// Common to all database functions: collects one value for each record that meets the criteria and
// gives them to the aggregate aggregateId, or returns the single value itself for -1. Criteria in
// one row must all hold, and any one row is enough.
TEvalValue DatabaseFn(TFormulaEvaluator& ev, const TEvalValue* a, std::int32_t n, std::int32_t aggregateId) {
    TGrid db, crit;
    // The first row of each table is its header. Criteria with a header and no further row match
    // no record.
    if (!MakeGrid(ev, a[0], db) || !MakeGrid(ev, a[2], crit) || db.Rows < 1 || crit.Rows < 1)
        return Err(TEvalError::Value);
    // Finds a field by 1-based number or by header text and gives its 0-based column, or -1. It
    // serves both the field argument and the criteria headers.
    auto fieldIndex = [&](const TEvalValue& f) -> std::int32_t {
        if (f.Kind == TEvalKind::Number) {
            const std::int32_t k = ClampInt(f.Num);
            return k >= 1 && k <= db.Cols ? k - 1 : -1;
        }
        if (f.Kind != TEvalKind::Text) return -1;
        // Headers are found by their text: "1" names a column headed 1.
        for (std::int32_t c = 0; c < db.Cols; ++c) {
            const TEvalValue h = db.At(ev, 0, c);
            if (h.Kind == TEvalKind::Text && EvalCompareText(h.Str, f.Str) == 0) return c;
            if (h.Kind == TEvalKind::Number && EvalCompareText(EvalNumberToText(h.Num), f.Str) == 0) return c;
        }
        return -1;
    };
    std::int32_t field = -1;
    // An empty field argument leaves field at -1; each matching record then adds a 1, so counting
    // counts the records.
    if (a[1].Kind != TEvalKind::Missing) {
        field = fieldIndex(ev.ToScalar(a[1]));
        if (field < 0) return Err(TEvalError::Value);
    }
    // The headers are resolved once, before the records; -1 marks a column of computed criteria.
    std::vector<std::int32_t> critCols(static_cast<std::size_t>(crit.Cols));
    for (std::int32_t c = 0; c < crit.Cols; ++c)
        critCols[static_cast<std::size_t>(c)] = fieldIndex(crit.At(ev, 0, c));
    TDatabaseComputedCriteria computed(ev, db, crit);
    TEvalArray& values = ev.NewArray(0, 1);
    for (std::int32_t r = 1; r < db.Rows; ++r) {
        bool any = false;
        for (std::int32_t cr = 1; cr < crit.Rows && !any; ++cr) {
            bool all = true;
            for (std::int32_t c = 0; c < crit.Cols && all; ++c) {
                const TEvalValue cv = crit.At(ev, cr, c);
                // An empty criteria cell sets no condition, so a criteria row that is wholly empty
                // accepts every record.
                if (cv.Kind == TEvalKind::Empty) continue;
                const std::int32_t col = critCols[static_cast<std::size_t>(c)];
                if (col < 0)
                    all = computed.Matches(cr, c, r);
                else if (!DatabaseMatches(DatabaseCriterion(ev, cv), db.At(ev, r, col)))
                    all = false;
            }
            any = all;
        }
        if (!any) continue;
        const TEvalValue value = field >= 0 ? db.At(ev, r, field) : TEvalValue::Number(1);
        // DGET looks for the one value the matching rows hold: empty cells hold none.
        if (aggregateId == -1 && value.Kind == TEvalKind::Empty) continue;
        values.Items.push_back(value);
        // Items is filled directly, so the row count has to be raised with it for the array to
        // keep its shape.
        ++values.Rows;
    }
    if (aggregateId == -1) { // DGET
        // DGET wants exactly one value: none is #VALUE!, several are #NUM!.
        if (values.Rows == 0) return Err(TEvalError::Value);
        if (values.Rows > 1) return Err(TEvalError::Num);
        return values.Items[0];
    }
    const TEvalValue arg = TEvalValue::ArrayOf(&values);
    // The values go in as one array argument, so the aggregate treats them as array items and not
    // as cells of a range.
    return FindEvalFunction(aggregateId)->Fn(ev, &arg, 1);
}
// Here and in the functions below, the last argument is the id of the aggregate that is run over
// the matching values; those ids are also in SUBTOTAL's table.
FN(DSum) {
    return DatabaseFn(ev, a, n, 4);
}
// Id 0 is function 2 of SUBTOTAL and 169, used by DCountA, is function 3; the two differ in
// nothing else.
FN(DCount) {
    return DatabaseFn(ev, a, n, 0);
}
FN(DCountA) {
    return DatabaseFn(ev, a, n, 169);
}
FN(DAverage) {
    return DatabaseFn(ev, a, n, 5);
}
FN(DMin) {
    return DatabaseFn(ev, a, n, 6);
}
FN(DMax) {
    return DatabaseFn(ev, a, n, 7);
}
FN(DProduct) {
    return DatabaseFn(ev, a, n, 183);
}
// DStDev and DStDevP use the ids of SUBTOTAL's functions 7 and 8, DVar and DVarP those of 10 and
// 11.
FN(DStDev) {
    return DatabaseFn(ev, a, n, 12);
}
FN(DStDevP) {
    return DatabaseFn(ev, a, n, 193);
}
FN(DVar) {
    return DatabaseFn(ev, a, n, 46);
}
FN(DVarP) {
    return DatabaseFn(ev, a, n, 194);
}
// -1 is no function id: it tells DatabaseFn to return the one value found without an aggregate.
FN(DGet) {
    return DatabaseFn(ev, a, n, -1);
}

} // namespace

// Has to run before formulas with these functions are evaluated. The ids share one number space
// with those that SUBTOTAL, AGGREGATE and the database functions pass to FindEvalFunction, so a
// changed id here must not meet one of theirs.
void RegisterLookupFunctions() {
    RegisterEvalFunction(64, Match, false);
    RegisterEvalFunction(102, VLookup, false);
    RegisterEvalFunction(101, HLookup, false);
    RegisterEvalFunction(28, Lookup, false);
    RegisterEvalFunction(29, Index, false);
    RegisterEvalFunction(100, Choose, false);
    RegisterEvalFunction(8, Row, false);
    RegisterEvalFunction(9, Column, false);
    RegisterEvalFunction(76, Rows, false);
    RegisterEvalFunction(77, Columns, false);
    RegisterEvalFunction(75, Areas, false);
    RegisterEvalFunction(78, Offset, false);
    RegisterEvalFunction(148, Indirect, false);
    RegisterEvalFunction(219, Address, false);
    RegisterEvalFunction(83, Transpose, false);
    RegisterEvalFunction(165, MMult, false);
    RegisterEvalFunction(163, MDeterm, false);
    RegisterEvalFunction(164, MInverse, false);
    RegisterEvalFunction(597, MUnit, false);
    RegisterEvalFunction(344, Subtotal, false);
    RegisterEvalFunction(515, Aggregate, false);
    RegisterEvalFunction(41, DSum, false);
    RegisterEvalFunction(40, DCount, false);
    RegisterEvalFunction(199, DCountA, false);
    RegisterEvalFunction(42, DAverage, false);
    RegisterEvalFunction(43, DMin, false);
    RegisterEvalFunction(44, DMax, false);
    RegisterEvalFunction(189, DProduct, false);
    RegisterEvalFunction(45, DStDev, false);
    RegisterEvalFunction(195, DStDevP, false);
    RegisterEvalFunction(47, DVar, false);
    RegisterEvalFunction(196, DVarP, false);
    RegisterEvalFunction(235, DGet, false);
}

} // namespace sorvelin::engine
