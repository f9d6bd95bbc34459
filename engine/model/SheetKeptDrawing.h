#pragma once
// Drawing objects a sheet keeps as file content (not in its drawing model)
// that must still follow inserted and deleted rows and columns.
#include <cstdint>
#include <memory>

#include "engine/foundation/XlsCellRange.h"

namespace sorvelin::engine {

class ISheetKeptDrawing {
public:
    virtual ~ISheetKeptDrawing() = default;
    // A copy whose objects follow rowCount (or colCount) copies of the range
    // inserted at its place (counts above 0) or deleted (counts below 0); null
    // when no object moves.
    virtual std::shared_ptr<const ISheetKeptDrawing> Arranged(const TXlsCellRange& range, std::int32_t rowCount,
                                                              std::int32_t colCount) const = 0;
};

} // namespace sorvelin::engine
