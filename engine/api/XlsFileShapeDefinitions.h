#pragma once
// The geometry of shapes read from xlsx as the workbook object reports it and as an xls save keeps it.

namespace sorvelin::engine {

class TSheet;
class TShapeProperties;
class TUndoSteps;
class TXlsFile;

// The geometries of a sheet's shapes read from xlsx as they were read (guides, arcs, adjust values), in the
// description of an object and its members.
void GeometriesAsRead(const TSheet& sheet, TShapeProperties& shape);
// For an xls save: each shape read from xlsx whose geometry its options cannot hold keeps its DrawingML beside
// them. What it adds goes again through undo.
void ShapeDefinitionsForXls(TXlsFile& file, TUndoSteps& undo);

} // namespace sorvelin::engine
