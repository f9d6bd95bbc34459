#pragma once
// Reads a DrawingML geometry ("custGeom", or a preset's definition) into a
// shape geometry: adjust values, guides, handles, connection sites, the text
// rectangle and the paths.
#include <string>

#include "engine/foundation/ShapeGeom.h"
#include "engine/xlsx/OpenXmlReader.h"

namespace sorvelin::engine {

class TXlsxShapeReader {
public:
    // The reader is not owned.
    explicit TXlsxShapeReader(TOpenXmlReader& reader) : FReader(reader) {}

    // The reader stands on the geometry element; afterwards it stands after it.
    // An argument that is neither a guide, a built-in variable nor an integer is
    // the conversion error; a missing argument RangeCheck; a position or a
    // move or line without exactly one point InternalError; more items than a
    // geometry may hold FileInvalid.
    IShapeGeom ReadGeometry(const std::u16string& name);

private:
    TOpenXmlReader& FReader;
};

} // namespace sorvelin::engine
