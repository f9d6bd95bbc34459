// The DrawingML effects of drawing objects as a binary file keeps them: an
// outer shadow becomes the shape's Office Art shadow.
#include <array>
#include <iterator>
#include <optional>
#include <string>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/api/inside/XlsFileSheetAccess.h"
#include "engine/drawing/Drawing.h"
#include "engine/drawing/EscherOPTRecord.h"
#include "engine/drawing/EscherShadow.h"
#include "engine/foundation/DevuRerErrorInfo.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/FirstError.h"
#include "engine/xlsx/OpenXmlReader.h"
#include "engine/xlsx/XlsxDrawingMlReader.h"
#include "engine/xlsx/XlsxShapeProperties.h"

namespace sorvelin::engine {

namespace {

// The first outer shadow of the effect list among the effect elements (effectLst, scene3d, sp3d...); false
// when there is none.
bool ReadOuterShadow(const std::u16string& effects, TOuterShadow& shadow) {
    bool found = false;
    ReadXlsxEffectElements(effects, [&](TOpenXmlReader& reader) {
        if (found || reader.GetLocalName() != u"effectLst") {
            reader.SkipTag();
            return;
        }
        reader.ForEachChild([&] {
            if (found || reader.GetLocalName() != u"outerShdw") {
                reader.SkipTag();
                return;
            }
            shadow.Distance = reader.GetAttributeInt64(u"dist", 0);
            shadow.Direction = static_cast<double>(reader.GetAttributeInt64(u"dir", 0)) / 60000.0;
            bool exact = true;
            // DrawingML's shadow is black when it names no colour.
            if (!ReadDrawingMlColorIn(reader, shadow.Color, exact)) shadow.Color = TDrawingColor::FromRgb(0, 0, 0);
            found = true;
        });
    });
    return found;
}

// The shadow options as they are, to be put back (or taken away again) when the save is done.
void NoteShadowOptions(TEscherOPTRecord& options, TUndoSteps& undo) {
    std::array<std::optional<std::uint32_t>, std::size(OuterShadowOptionIds)> old;
    for (std::size_t i = 0; i < old.size(); ++i)
        if (const TEscherSubRecordValue* value = options.Find(OuterShadowOptionIds[i]); value && value->IsNumber())
            old[i] = value->GetNumber();
    undo.Add([&options, old] {
        for (std::size_t i = 0; i < old.size(); ++i)
            if (old[i])
                options.SetUInt(OuterShadowOptionIds[i], *old[i]);
            else
                options.Remove(OuterShadowOptionIds[i]);
    });
}

} // namespace

void ShadowsFromEffects(TXlsFile& file, TUndoSteps& undo) {
    IValueWorkbook* workbook = TXlsFileInside::DrawingWorkbook(file).GetDrawingValueWorkbook();
    for (std::int32_t s = 0; s < TXlsFileInside::Workbook(file).Sheets().Count(); ++s) {
        auto* drawing = dynamic_cast<TDrawing*>(TXlsFileInside::Workbook(file).Sheets().GetItem(s).Drawing());
        if (!drawing || !drawing->Cache()) continue;
        for (std::int32_t i = 0; i < drawing->ShapeOptionCount(); ++i) {
            TEscherOPTRecord* options = drawing->GetShapeOptionsAt(i);
            if (!options || options->GetEffectXml().empty()) continue;
            TOuterShadow shadow;
            try {
                if (!ReadOuterShadow(options->GetEffectXml(), shadow)) continue;
            } catch (const Exception& e) {
                // Effects that are no XML the reader takes stay in the options, unread: the xls file
                // gets no shadow.
                TraceDropped(u"shape shadow", u"shape effects", e);
                continue;
            }
            NoteShadowOptions(*options, undo);
            SetOuterShadowOptions(*options, shadow, workbook);
        }
    }
}

} // namespace sorvelin::engine
