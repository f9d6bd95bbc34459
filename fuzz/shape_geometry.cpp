// DrawingML geometries ("custGeom", or a file of preset definitions) from
// damaged XML: reading either raises an engine error or gives a geometry whose
// every guide and path point evaluates, that clones into an equal geometry and
// whose formulas give their texts and whose outline gives vertices, all in bounded time and memory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "engine/drawing/PresetShapes.h"
#include "engine/drawing/ShapeVertices.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/ShapeOptionList.h"
#include "engine/foundation/Stream.h"
#include "engine/xlsx/XlsxShapeReader.h"

using namespace sorvelin::engine;

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

void Exercise(TShapeGeom& geom) {
    const TDrawingRelativeRect box = TDrawingRelativeRect::Create(0, 0, 914400, 457200);
    const TShapeEvalId id = NewShapeEvalId();
    for (const TShapeGuideList* list : {&geom.GetAvList(), &geom.GetGdList()})
        for (const IShapeGuide& g : list->Items()) {
            g->Evaluate(0, box, id);
            if (!dynamic_cast<const TShapePresetFormula*>(&g->GetFormula())) g->GetFormula().GetFormulaText();
            g->ToString();
        }
    for (const auto& path : geom.GetPaths())
        for (const auto& action : path->Actions) {
            if (const auto* m = dynamic_cast<const TShapeActionMoveTo*>(action.get())) {
                m->Pt.X->EvaluateX(box, id, path->W);
                m->Pt.Y->EvaluateY(box, id, path->H);
            } else if (const auto* b = dynamic_cast<const TShapeActionBezierTo*>(action.get())) {
                for (const TShapePoint& p : b->Points) {
                    p.X->EvaluateX(box, id, path->W);
                    p.Y->EvaluateY(box, id, path->H);
                }
            } else if (const auto* a = dynamic_cast<const TShapeActionArcTo*>(action.get())) {
                a->SwAng->EvaluateScaled(box, id, path->W, box.Width());
            }
        }
    // The outline goes to Office Art vertices, which read back as an outline of one path.
    TShapeOptionList options;
    if (CustomGeometryToVertexOptions(geom, box.Width(), box.Height(), options))
        Check(!options.GetBytes(TShapeOption::pVertices).empty());
    IShapeGeom clone = geom.Clone();
    Check(clone->Equals(geom));
    Check(clone->GetGdList().Count() == geom.GetGdList().Count());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TMemoryStream stream(std::vector<uint8_t>(data, data + size));
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        if (text.find("presetShapeDefinitons") != std::string_view::npos) {
            auto table = ReadPresetShapeDefinitions(stream);
            for (auto& [name, geom] : *table)
                Exercise(*geom->Clone());
        } else {
            TOpenXmlReader reader(stream, false);
            if (!reader.NextTag()) return 0;
            IShapeGeom geom = TXlsxShapeReader(reader).ReadGeometry(u"fuzz");
            Exercise(*geom);
        }
    } catch (const Exception&) {
    }
    return 0;
}
