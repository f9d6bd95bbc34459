#pragma once
// The size of a shape on its sheet, measured at 100 % and without corrections: what shapes
// measure themselves against while a workbook is written.

namespace sorvelin::engine {

class TEscherContainerRecord;
class TSheet;

// The size of a shape's sheet anchor: height and width in pixels, the height also in twips.
// False when the shape has no sheet anchor or the drawing no sheet.
struct TShapeExtent {
    double Height = 0;
    double Width = 0;
    double HeightInTwips = 0;
};
bool ShapeExtentOnSheet(const TEscherContainerRecord* shape, const TSheet* sheet, TShapeExtent& extent);

} // namespace sorvelin::engine
