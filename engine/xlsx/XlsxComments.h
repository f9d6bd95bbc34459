#pragma once
// A sheet's comments in an xlsx package: their text and author in a comments
// part, their boxes in the sheet's legacy VML drawing part. Reading joins
// each comment with the box at its cell and files it as a note of the sheet;
// writing makes both parts from the sheet's notes. The VML part also carries
// the form-control shapes and the header/footer picture parts kept from a
// loaded file.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/xlsx/XlsxPackageParts.h"

namespace sorvelin::engine {

class IFormulaWorkbook;
class IValueWorkbook;
struct TClientAnchor;
struct TXlsxVmlShape;
class TOpenXmlReader;
class TOpenXmlWriter;
class TSheet;
class TSheetList;
class TWorkbookGlobals;
class TXlsxDrawingWriter;

// A VML anchor (columns and rows 0-based, offsets in pixels) as the model's
// anchor of the kind (0 move and size, 2 move only, 3 neither), and back.
TClientAnchor XlsxVmlAnchorToModel(const TSheet& sheet, const std::array<std::int32_t, 8>& anchor, std::int32_t kind);
std::array<std::int32_t, 8> XlsxModelAnchorToVml(const TSheet& sheet, const TClientAnchor& anchor);
std::int32_t XlsxVmlAnchorKind(std::int32_t anchorType);

// Reads the legacy drawing parts the sheet part links (vmlIds,
// headerFooterIds), then its comments parts. The reader stands on the sheet
// part and is left there. In the transitional form a comment without a box
// at its cell is not loaded; in the Strict form (no VML) every comment gets
// a box beside its cell. A VML part that is no well-formed XML raises the
// reader's error, or is passed over when recovering.
void ReadXlsxSheetComments(TOpenXmlReader& reader, TSheet& sheet, TWorkbookGlobals& globals,
                           const std::vector<std::u16string>& vmlIds,
                           const std::vector<std::u16string>& headerFooterIds, IValueWorkbook* fontContext,
                           bool recovering, std::vector<TXlsxVmlShape>* controls = nullptr,
                           std::vector<TXlsxKeptObject> objects = {});
// The shape ids a save gives the sheet's kept legacy shapes: its OLE objects and ActiveX controls in their
// order, each its own unless a note, a form control or an object before it has that id, or (in a save of the
// workbook) another sheet's legacy drawing may hold it; then its other kept shapes.
struct TXlsxKeptShapeIds {
    std::vector<std::int64_t> Objects;
    std::vector<std::int64_t> Shapes;
};

// The ids one save of the sheets gives the kept legacy shapes of each sheet: ids that no other sheet's
// legacy drawing holds, so that every sheet's shape ids lie in clusters of 1,024 of its own. Sheets
// copied within or between workbooks share their kept shapes, and with them the ids those were read with.
class TXlsxKeptShapeIdMap {
public:
    explicit TXlsxKeptShapeIdMap(const TSheetList& sheets);
    // A sheet of none of the save's sheets is on its own.
    TXlsxKeptShapeIds Of(const TSheet& sheet) const;

private:
    void AssignAll(const TSheetList& sheets);
    std::map<const TSheet*, TXlsxKeptShapeIds> FIds;
};
// The ids of the sheet's kept objects in the save of the map; on its own without one.
std::vector<std::int64_t> XlsxKeptObjectShapeIds(const TSheet& sheet, const TXlsxKeptShapeIdMap* ids);

// Whether the sheet gets a VML part of notes and controls, and a header/footer VML part.
bool XlsxSheetHasLegacyDrawing(const TSheet& sheet, bool strict);
bool XlsxSheetHasLegacyDrawingHF(const TSheet& sheet, bool strict);
bool XlsxSheetHasComments(const TSheet& sheet);

// The VML part of the sheet's notes, form controls and kept shapes, related
// from the sheet part with the number.
void WriteXlsxLegacyDrawingPart(TOpenXmlWriter& writer, const TSheet& sheet, std::u16string_view sheetPart,
                                std::int32_t number, IFormulaWorkbook* formulas, const TXlsxKeptShapeIdMap& ids);
// The kept header/footer picture part, related with the number; its pictures' media through the
// save's drawing writer.
void WriteXlsxLegacyDrawingHFPart(TOpenXmlWriter& writer, const TSheet& sheet, std::u16string_view sheetPart,
                                  std::int32_t number, TXlsxDrawingWriter& media);
// "/xl/comments" + position + ".xml", related from the sheet part with the
// number: the authors of the notes, then one comment per note, rows
// ascending. "shapeId" only in the Strict form.
void WriteXlsxCommentsPart(TOpenXmlWriter& writer, const TSheet& sheet, std::int32_t position,
                           std::u16string_view sheetPart, std::int32_t number, bool strict);

} // namespace sorvelin::engine
