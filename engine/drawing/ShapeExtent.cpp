#include "engine/drawing/ShapeExtent.h"

#include "engine/drawing/EscherAnchorRecords.h"
#include "engine/foundation/ClientAnchor.h"
#include "engine/foundation/DevuRerException.h"

#include "engine/model/RowColSize.h"
#include "engine/model/Sheet.h"

namespace sorvelin::engine {

bool ShapeExtentOnSheet(const TEscherContainerRecord* shape, const TSheet* sheet, TShapeExtent& extent) {
    if (!shape || !sheet || !sheet->Globals()) return false;
    const TEscherImageAnchorRecord* record = nullptr;
    for (std::int32_t i = 0; i < shape->Children().Count() && !record; ++i)
        record = dynamic_cast<const TEscherImageAnchorRecord*>(shape->Children().GetItem(i));
    if (!record || record->InChartSheet()) return false;
    // The records count rows and columns from 0, the conversions from 1.
    const TClientAnchor a = record->GetAnchor();
    const TClientAnchor anchor = TClientAnchor::CreateFull(false, a.AnchorType, a.Row1 + 1, a.GetDy1(), a.Col1 + 1,
                                                           a.GetDx1(), a.Row2 + 1, a.GetDy2(), a.Col2 + 1, a.GetDx2());
    RowColSize sizes(100, 1.0, 1.0, *sheet);
    try {
        anchor.GetSizeInPixels(sizes, extent.Height, extent.Width);
        extent.HeightInTwips = anchor.GetHeightInTwips(sizes);
    } catch (const Exception&) {
        // Without font metrics (a program that set up none) the shape is saved as it is held.
        extent = TShapeExtent();
        return false;
    }
    return true;
}

} // namespace sorvelin::engine
