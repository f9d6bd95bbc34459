#pragma once
// Scopes that change how the formula arrangers of this thread treat references for one compound edit.
//
// A move whose cells travel in pieces still moves its references as one block. When the room opened at a
// shifting move's destination pushes on part of the moved range, the cells go in pieces and a reference
// spanning two pieces would follow neither. So while a TWholeRangeMove lives, the opening of the room sends
// every reference wholly inside the range (0-based, on the edited sheet) straight to the range's new place,
// where nothing else can point yet; and while a TRefsStayPut lives, the pieces' own moves leave references
// as they are. References written relative to their formula's cell keep the piece by piece arrangement.
#include <cstdint>

#include "engine/foundation/XlsCellRange.h"

namespace sorvelin::engine {

class TWholeRangeMove {
public:
    // otherSheets: formulas of other sheets follow the move too; names always do.
    TWholeRangeMove(std::int32_t sheet, const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                    bool otherSheets);
    ~TWholeRangeMove();
    TWholeRangeMove(const TWholeRangeMove&) = delete;
    TWholeRangeMove& operator=(const TWholeRangeMove&) = delete;
};

class TRefsStayPut {
public:
    TRefsStayPut();
    ~TRefsStayPut();
    TRefsStayPut(const TRefsStayPut&) = delete;
    TRefsStayPut& operator=(const TRefsStayPut&) = delete;
};

// Whether a TWholeRangeMove is under way on this thread.
bool WholeRangeMoveActive();

// A sheet copied within its workbook refers to itself where the original did. While a TSheetCopyRefs
// lives, the arrangement that follows sheets inserted (no cells inserted) treats them as copies: a
// reference to the sheet copied goes to the copy, as the copy's cells already do.
class TSheetCopyRefs {
public:
    TSheetCopyRefs();
    ~TSheetCopyRefs();
    TSheetCopyRefs(const TSheetCopyRefs&) = delete;
    TSheetCopyRefs& operator=(const TSheetCopyRefs&) = delete;
};

} // namespace sorvelin::engine
