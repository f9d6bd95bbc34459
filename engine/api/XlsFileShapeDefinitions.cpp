// Shapes read from xlsx whose geometry the Office Art options cannot hold (the guides and arcs of a custom
// outline, which become vertices; adjust values that do not come back from their Office Art units) keep their
// DrawingML beside the options in an xls save, as a package in the shape's tertiary option table, so that the
// file read back gives the geometry as it was read.
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "engine/api/XlsFileShapeDefinitions.h"
#include "engine/api/inside/XlsFileInside.h"
#include "engine/drawing/Drawing.h"
#include "engine/drawing/DrawingCreate.h"
#include "engine/drawing/EscherDwgCache.h"
#include "engine/drawing/EscherOPTRecord.h"
#include "engine/drawing/EscherShapeRecords.h"
#include "engine/drawing/EscherXlsxShapeRecord.h"
#include "engine/drawing/PresetShapes.h"
#include "engine/foundation/FirstError.h"
#include "engine/foundation/ShapeGeom.h"
#include "engine/foundation/ShapeProperties.h"
#include "engine/model/Sheet.h"
#include "engine/model/Workbook.h"
#include "engine/xlsx/XlsxDrawingReader.h"
#include "engine/xlsx/XlsxShapeDefinition.h"
#include "engine/xlsx/XlsxShapeProperties.h"

namespace sorvelin::engine {

namespace {

// The shapes of the drawing by their ids, group members included.
void CollectShapesById(TEscherContainerRecord& container, std::map<std::int64_t, TEscherSpContainerRecord*>& shapes) {
    for (std::int32_t i = 0; i < container.Children().Count(); ++i) {
        auto* child = dynamic_cast<TEscherContainerRecord*>(container.Children().GetItem(i));
        if (!child) continue;
        if (auto* shape = dynamic_cast<TEscherSpContainerRecord*>(child)) {
            if (shape->Sp()) shapes.emplace(shape->Sp()->GetShapeId(), shape);
        } else {
            CollectShapesById(*child, shapes);
        }
    }
}

// The number an adjust guide holds; none for a formula or a guide without one.
const TShapeVal* AdjustNumber(const IShapeGuide& guide) {
    return guide ? dynamic_cast<const TShapeVal*>(&guide->GetFormula()) : nullptr;
}

// Whether the geometry as read is not what the shape's options give back: a custom outline always (its vertices
// hold neither guides nor arcs), a preset when one of its adjust values comes back otherwise or is a formula.
bool GeometryLostInXls(const TEscherSpContainerRecord& shape, const TShapeGeom& read, std::int32_t shapeType) {
    if (read.GetName().empty()) return true;
    const IShapeGeom given = ShapeGeometryOf(shape, shapeType);
    const auto& presets = GetPresetShapes();
    const auto preset = presets.find(read.GetName());
    for (const IShapeGuide& guide : read.GetAvList().Items()) {
        if (!guide || guide->GetName().empty()) continue;
        const TShapeVal* value = AdjustNumber(guide);
        if (!value) return true;
        const TShapeVal* back = given ? AdjustNumber(given->GetAvList().FindByName(guide->GetName())) : nullptr;
        if (!back && preset != presets.end())
            back = AdjustNumber(preset->second->GetAvList().FindByName(guide->GetName()));
        if (!back || std::llround(back->Value) != std::llround(value->Value)) return true;
    }
    return false;
}

} // namespace

void GeometriesAsRead(const TSheet& sheet, TShapeProperties& shape) {
    const TXlsxKeptDrawing* kept = XlsxKeptDrawingOf(sheet);
    if (!kept || kept->Shapes.empty()) return;
    const TXlsxKeptShapeIndex index(&kept->Shapes);
    auto take = [&index](auto& self, TShapeProperties& node) -> void {
        if (const TXlsxShapeKept* read = node.Geometry ? index.Find(node.ShapeId) : nullptr;
            read && read->Geometry && read->ShapeType == node.ShapeType)
            node.Geometry = read->Geometry->Clone();
        for (std::int32_t i = 0; i < node.Children.Count(); ++i)
            if (const IShapeProperties& child = node.Children.Get(i)) self(self, *child);
    };
    take(take, shape);
}

void ShapeDefinitionsForXls(TXlsFile& file, TUndoSteps& undo) {
    IValueWorkbook* workbook = TXlsFileInside::DrawingWorkbook(file).GetDrawingValueWorkbook();
    TWorkbook& book = TXlsFileInside::Workbook(file);
    for (std::int32_t s = 0; s < book.Sheets().Count(); ++s) {
        TSheet& sheet = book.Sheets().GetItem(s);
        const TXlsxKeptDrawing* kept = XlsxKeptDrawingOf(sheet);
        auto* drawing = dynamic_cast<TDrawing*>(sheet.Drawing());
        if (!kept || kept->Shapes.empty() || !drawing || !drawing->Cache() || !drawing->Cache()->Patriarch) continue;
        std::map<std::int64_t, TEscherSpContainerRecord*> shapes;
        CollectShapesById(*drawing->Cache()->Patriarch, shapes);
        const TXlsxKeptShapeIndex index(&kept->Shapes);
        for (const std::shared_ptr<TXlsxShapeKept>& shape : kept->Shapes) {
            if (!shape || !shape->Geometry) continue;
            const auto found = shapes.find(shape->ShapeId);
            if (found == shapes.end() || index.Find(shape->ShapeId) != shape.get()) continue;
            TEscherSpContainerRecord& container = *found->second;
            // A shape whose type changed since it was read no longer has that geometry.
            if (!container.Opt() || container.Sp()->GetShapeType() != shape->ShapeType) continue;
            if (!GeometryLostInXls(container, *shape->Geometry, shape->ShapeType)) continue;
            TEscherXlsxShapeRecord* tertiary = nullptr;
            for (std::int32_t i = 0; i < container.Children().Count() && !tertiary; ++i)
                tertiary = dynamic_cast<TEscherXlsxShapeRecord*>(container.Children().GetItem(i));
            if (tertiary && tertiary->HasShapeDefinition()) continue;
            const std::vector<std::uint8_t> package = WriteXlsxShapeDefinition(container, index, workbook);
            if (tertiary) {
                undo.Add([tertiary] { tertiary->SetShapeDefinition(nullptr); });
                tertiary->SetShapeDefinition(&package);
                continue;
            }
            // The table goes right after the options, where the file format keeps it.
            auto record = TEscherXlsxShapeRecord::CreateWithShapeDefinition(package, container.DwgCache(),
                                                                            container.DwgGroupCache(), &container);
            const TEscherXlsxShapeRecord* added = record.get();
            undo.Add([&container, added] { container.Children().Remove(added); });
            container.Children().Insert(container.Children().IndexOf(container.Opt()) + 1, std::move(record));
        }
    }
}

} // namespace sorvelin::engine
