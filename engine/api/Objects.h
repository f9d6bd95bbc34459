#pragma once
// Drawing objects other than plain pictures (shapes, text boxes, form controls, comment boxes)
// as callers read and add them, with the shape tree each one keeps.

#include "engine/drawing/ObjectProperties.h"
#include "engine/drawing/ShapeProperties.h"
#include "engine/foundation/ClientAnchor.h"

#include <memory>

namespace sorvelin::engine {

class IRowColSize;
class TXlsFile;

// The active sheet's row heights and column widths as anchors measure them (TClientAnchor::CreateFromSize,
// GetSizeInPixels); one serves many anchors while the sizes stay as they are.
std::unique_ptr<IRowColSize> CreateAnchorSizes(TXlsFile& xls);

} // namespace sorvelin::engine
