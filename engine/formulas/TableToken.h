#pragma once
// The ptgTbl token (id 0x02) of a cell inside a what-if data table: it points
// at the table's first cell (0-based), where the TABLE record lives.
#include <cstdint>
#include <memory>

#include "engine/foundation/BaseParsedToken.h"

namespace sorvelin::engine {

// Calculates to #N/A; written " <Table> ".
class TTableObjToken : public TBaseParsedToken {
public:
    TTableObjToken(std::int32_t row, std::int32_t col) : TBaseParsedToken(0), FRow(row), FCol(col) {}
    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TTableObjToken>(*this); }
    std::int32_t GetId() const override { return 0x02; }
    bool SameToken(const TBaseParsedToken* other) const override;
    std::int32_t Row() const { return FRow; }
    std::int32_t Col() const { return FCol; }
    // Follows the table's first cell when rows or columns move.
    void SetCell(std::int32_t row, std::int32_t col) {
        FRow = row;
        FCol = col;
    }

protected:
    std::int32_t FRow;
    std::int32_t FCol;
};

// What the file loaders make for the cells of a data table.
class TTableToken : public TTableObjToken {
public:
    using TTableObjToken::TTableObjToken;
    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TTableToken>(*this); }
};

} // namespace sorvelin::engine
