// The drawing objects placed on a chart, through the chart view: the same operations as those of a
// worksheet's objects, on the chart's own drawing.
#include <vector>

#include "engine/api/XlsSheetObjects.h"
#include "engine/api/inside/XlsChart.h"
#include "engine/api/inside/XlsFileInside.h"
#include "engine/drawing/BlipStoreEntry.h"
#include "engine/drawing/Drawing.h"
#include "engine/drawing/DrawingGroup.h"
#include "engine/drawing/EscherBStoreRecord.h"
#include "engine/drawing/EscherOPTRecord.h"
#include "engine/features/DvrChart.h"
#include "engine/foundation/DrawingRichString.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ImageUtils.h"
#include "engine/foundation/ShapeFont.h"
#include "engine/foundation/Stream.h"

namespace sorvelin::engine {

namespace {

// Gives null when the chart has no drawing or when its drawing is not a TDrawing, so callers have
// to test the result before using it.
TDrawing* ChartDrawingOf(TDvrChart& chart) {
    return dynamic_cast<TDrawing*>(chart.Drawing());
}

} // namespace

std::shared_ptr<TShapeProperties> TXlsBaseChart::GetObjectProperties(std::int32_t objectIndex, bool withShapeOptions) {
    TDvrChart& chart = NeedChart();
    // The upper bound is this chart's own object count, so on a chart without objects the range is
    // 1 to 0 and no index passes.
    TExcelFile::CheckRange(objectIndex, 1, GetObjectCount(), TArgumentId::ObjectIndex);
    return SheetObjectProperties(*Workbook, chart, objectIndex, u"", withShapeOptions);
}

void TXlsBaseChart::SetObjectText(std::int32_t objectIndex, const std::u16string& objectPath,
                                  const std::u16string& text) {
    // Plain text takes the same route as rich text, so the index check and the write stay in one
    // place.
    SetObjectRichText(objectIndex, objectPath, TRichString(text));
}

void TXlsBaseChart::SetObjectRichText(std::int32_t objectIndex, const std::u16string& objectPath,
                                      const TRichString& text) {
    TDvrChart& chart = NeedChart();
    TExcelFile::CheckRangeUnlessPath(objectPath, objectIndex, 1, GetObjectCount(), TArgumentId::ObjectIndex);
    SetSheetObjectText(chart, objectIndex, objectPath, text);
}

void TXlsBaseChart::SetObjectDrawingText(std::int32_t objectIndex, const std::u16string& objectPath,
                                         const TDrawingRichString& text) {
    // The conversion needs the workbook, and it runs before SetObjectRichText checks the index, as
    // an argument of that call.
    SetObjectRichText(objectIndex, objectPath,
                      text.ToRichString(&TXlsFileInside::DrawingWorkbook(*Workbook), IShapeFont()));
}

void TXlsBaseChart::DeleteObject(std::int32_t objectIndex) {
    TDvrChart& chart = NeedChart();
    // There is no path parameter here, so the index is checked on every call, before anything is
    // removed.
    TExcelFile::CheckRange(objectIndex, 1, GetObjectCount(), TArgumentId::ObjectIndex);
    DeleteSheetObject(chart, objectIndex, u"");
}

// Writes one picture's bytes to the stream and returns its type. With byObject the index counts
// the drawing's objects and the path can take part; without it the index counts the drawing's
// shape options and the path is ignored.
TXlsImgType TXlsBaseChart::GetImage(std::int32_t imageIndex, const std::u16string& objectPath, bool byObject,
                                    TStream& stream) {
    TDvrChart& chart = NeedChart();
    if (byObject) {
        TExcelFile::CheckRangeUnlessPath(objectPath, imageIndex, 1, GetObjectCount(), TArgumentId::ObjectIndex);
        return SheetObjectImage(chart, imageIndex, objectPath, stream);
    }
    TDrawing* drawing = ChartDrawingOf(chart);
    // A missing drawing gives an upper bound of 0, so no index gets past this check to the
    // dereference of drawing below.
    TExcelFile::CheckRange(imageIndex, 1, drawing ? drawing->ShapeOptionCount() : 0, TArgumentId::ImageIndex);
    const TEscherOPTRecord* options = drawing->GetShapeOptionsAt(imageIndex - 1);
    const TDrawingGroup* group = drawing->DrawingGroup();
    TEscherBStoreRecord* store = group ? group->GetBStore() : nullptr;
    const std::int32_t position = options && options->HasBlips() ? options->GetBlipIndex() : 0;
    // Blip indexes count from 1 and 0 stands for no picture. With two entries in the store, index
    // 2 reads entry 1, while index 3 returns Unknown with the stream untouched.
    if (position < 1 || !store || position > store->Count()) return TXlsImgType::Unknown;
    std::vector<std::uint8_t> data;
    const auto type = static_cast<TXlsImgType>(SaveBlipToStream(*store->GetEntry(position - 1), data));
    // An entry without bytes leaves the stream as it was, yet its type is still returned.
    if (!data.empty()) stream.WriteBuffer(data.data(), data.size());
    return type;
}

std::int32_t TXlsBaseChart::AddShape(const TObjectProperties& shape) {
    return AddSheetObject(*Workbook, NeedChart(), shape);
}

} // namespace sorvelin::engine
