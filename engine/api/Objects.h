#pragma once
// Drawing objects as callers place them: their anchors, and the row heights and column widths
// anchors are measured with.

#include "engine/foundation/ClientAnchor.h"

#include <memory>

namespace sorvelin::engine {

class IRowColSize;
class TXlsFile;

// The active sheet's row heights and column widths as anchors measure them (TClientAnchor::CreateFromSize,
// GetSizeInPixels); one serves many anchors while the sizes stay as they are.
std::unique_ptr<IRowColSize> CreateAnchorSizes(TXlsFile& xls);

} // namespace sorvelin::engine
