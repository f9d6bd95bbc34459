#pragma once
// Package parts the workbook model has no place for, kept whole with the
// parts they lead to and written back: custom XML items (with their item
// properties), the VBA project, the user customization (customUI) part, web
// extension task panes and package-level parts of other types; and per
// sheet, the legacy drawing content the model does not hold.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/model/SheetKeptDrawing.h"
#include "engine/xlsx/PackageReader.h"
#include "engine/xlsx/XlsxLegacyMember.h"

namespace sorvelin::engine {

class IXmlMap;
class TEscherRecord;
class TOpenXmlReader;
class TOpenXmlWriter;
class TSheet;
class TWorkbookGlobals;

inline constexpr std::u16string_view VbaProjectRel =
    u"http://schemas.microsoft.com/office/2006/relationships/vbaProject";
inline constexpr std::u16string_view UserCustomizationRel =
    u"http://schemas.microsoft.com/office/2006/relationships/ui/userCustomization";
inline constexpr std::u16string_view CustomDataPropsRel =
    u"http://schemas.microsoft.com/office/2007/relationships/customDataProps";
inline constexpr std::u16string_view WebExtensionTaskPanesRel =
    u"http://schemas.microsoft.com/office/2011/relationships/webextensiontaskpanes";

class TXlsxKeptPackageParts {
public:
    // From the workbook part, in document order: custom XML items, then custom data property
    // parts (each with the custom data parts it leads to).
    std::vector<std::unique_ptr<TPartsAndRelationships>> CustomXml;
    std::vector<std::unique_ptr<TPartsAndRelationships>> CustomData;
    // From the package root.
    std::unique_ptr<TPartsAndRelationships> CustomUI;
    std::vector<std::unique_ptr<TPartsAndRelationships>> TaskPanes;
    std::vector<std::unique_ptr<TPartsAndRelationships>> Other;
    // What the theme part relates (the pictures of picture fills), under the ids the theme's XML names.
    std::vector<std::unique_ptr<TPartsAndRelationships>> Theme;

    // The workbook's XML maps (null when it has none).
    std::shared_ptr<IXmlMap> XmlMap;

    bool Empty() const {
        return CustomXml.empty() && CustomData.empty() && !CustomUI && TaskPanes.empty() && Other.empty() &&
               Theme.empty() && !XmlMap;
    }
    // A copy that may be changed: the globals hand the kept parts out read-only.
    std::shared_ptr<TXlsxKeptPackageParts> Clone() const;
};

// A legacy drawing shape kept as XML, with the pictures its "imagedata" elements link
// (PictureIds[i] is the relationship id the shape's text names for Pictures[i]).
struct TXlsxKeptVmlShape {
    std::u16string Xml;
    std::vector<std::u16string> PictureIds;
    std::vector<std::shared_ptr<const TPartsAndRelationships>> Pictures;
};

// An OLE object (Kind 0) or an ActiveX control (Kind 1) of a sheet: the element's settings, the
// part it links (embedded data, the control's persistence part) and the preview picture its
// properties link, each with the parts they lead to, and its VML shape.
struct TXlsxKeptObject {
    std::int32_t Kind = 0;
    std::int64_t ShapeId = -1;
    std::u16string ProgId, Link, OleUpdate, Name;
    bool Icon = false, AutoLoad = false;
    // Null without a link; a link outside the package holds only its relationship.
    std::shared_ptr<const TPartsAndRelationships> Part;
    // "objectPr" or "controlPr" as read, without its relationship id; empty without one.
    std::u16string Properties;
    std::shared_ptr<const TPartsAndRelationships> Image;
    // The shape of the same id in the legacy drawing (no XML when there is none).
    TXlsxKeptVmlShape Shape;
    // The shape of the sheet's drawing the object was made from (an OLE object an xls file
    // embeds); the drawing part does not write it again. Null for an object read from a package.
    const TEscherRecord* FromXlsShape = nullptr;
};

// Kept legacy content of a sheet. Its objects follow inserted, deleted and moved rows and
// columns as the drawing's do: the anchors of the properties ("objectPr", "controlPr") and of the
// VML shapes are changed in the kept text, and an object whose cells are deleted goes.
struct TClientAnchor;

// Where a kept object lies on its sheet, from its legacy shape's anchor, else from its properties'
// anchor; false without either.
bool XlsxKeptObjectAnchor(const TSheet& sheet, const TXlsxKeptObject& object, TClientAnchor& anchor);

// A group of a legacy drawing that holds OLE objects, ActiveX controls or form controls (members of groups
// inside it count as its own). Its members by the legacy shape number (a form control's also by the shape
// the sheet made of it), in document order, each placed in EMU from the sheet's top left corner as the
// drawing lays it out.
struct TXlsxKeptVmlGroup {
    std::vector<TXlsxLegacyMember> Members;
};

class TXlsxKeptLegacyParts final : public TXlsxKeptSheetParts {
public:
    // Legacy drawing shapes other than comment boxes and controls, as XML; a save gives them
    // new shape ids after those of the notes, controls and objects.
    std::vector<TXlsxKeptVmlShape> VmlShapes;
    // OLE objects and ActiveX controls in document order; a save writes them with their parts.
    std::vector<TXlsxKeptObject> Objects;
    // The groups an xls save puts those objects and form controls in again (an xlsx save writes the
    // members on their own, each anchored where its group put it).
    std::vector<TXlsxKeptVmlGroup> VmlGroups;

    bool Empty() const { return VmlShapes.empty() && Objects.empty() && VmlGroups.empty(); }

    // Both give kept legacy content (or null).
    std::shared_ptr<const ISheetKeptDrawing> Arranged(const TXlsCellRange& range, std::int32_t rowCount,
                                                      std::int32_t colCount) const override;
    std::shared_ptr<const ISheetKeptDrawing> Moved(const TXlsCellRange& range, std::int32_t newRow,
                                                   std::int32_t newCol) const override;
    // Nothing in it refers to its sheet: a copy is the same content, with no charts.
    std::shared_ptr<const ISheetKeptDrawing> CloneFor(const TSheet& source, const TSheet& dest,
                                                      const TSheetInfo* sheetInfo,
                                                      std::vector<std::shared_ptr<ISheetChart>>& charts) const override;
    std::shared_ptr<const TXlsxKeptSheetParts>
    WithCopies(const TXlsxKeptSheetParts* into, const TXlsCellRange& range,
               const std::vector<std::pair<std::int32_t, std::int32_t>>& offsets, bool copyFixed) const override;
    std::shared_ptr<const TXlsxKeptSheetParts> Cleared(const TXlsCellRange& range) const override;
};

// The sheet's kept legacy content; null when it has none.
const TXlsxKeptLegacyParts* XlsxKeptSheetPartsOf(const TSheet& sheet);

// The anchor of kept "objectPr"/"controlPr" text or of a kept VML shape's text, changed as
// TXlsxKeptLegacyParts::Arranged changes it; empty when the object goes with the deleted cells,
// the text unchanged when it does not move.
std::u16string ArrangeKeptObjectAnchor(const std::u16string& xml, bool vml, const TXlsCellRange& range,
                                       std::int32_t rowCount, std::int32_t colCount);
// The same for a moved range: objects inside it move with it, objects where it lands go.
std::u16string MoveKeptObjectAnchor(const std::u16string& xml, bool vml, const TXlsCellRange& range,
                                    std::int32_t newRow, std::int32_t newCol);

// Reads the kept package parts into the globals (null when there are none)
// and gives the bytes of the VBA project (empty without one). The reader
// stands on no part.
std::vector<std::uint8_t> ReadXlsxKeptPackageParts(TOpenXmlReader& reader, TWorkbookGlobals& globals);
// The parts a theme part relates (the pictures of its picture fills), each with the parts it leads to.
std::vector<std::unique_ptr<TPartsAndRelationships>> ReadXlsxThemeRelatedParts(TOpenXmlReader& reader,
                                                                               std::u16string_view themePart);

// The custom XML items, related from the workbook part with firstNumber,
// firstNumber + 1 ...
void WriteXlsxCustomXmlParts(TOpenXmlWriter& writer, const TXlsxKeptPackageParts& kept, std::int32_t firstNumber);
// The custom data property parts with the parts they lead to, related from the workbook part with
// firstNumber, firstNumber + 1 ...
void WriteXlsxCustomDataParts(TOpenXmlWriter& writer, const TXlsxKeptPackageParts& kept, std::int32_t firstNumber);
// The VBA project as "/xl/vbaProject.bin", related from the workbook part with the number.
void WriteXlsxVbaProject(TOpenXmlWriter& writer, const std::vector<std::uint8_t>& bytes, std::int32_t number);
// customUI (package relationship 5), the task panes (5000 + i) and the other
// package parts (10000 + task panes + i).
// The parts the kept theme related, from the theme part written under the name.
void WriteXlsxKeptThemeParts(TOpenXmlWriter& writer, const TXlsxKeptPackageParts& kept, std::u16string_view themePart);
void WriteXlsxKeptPackageParts(TOpenXmlWriter& writer, const TXlsxKeptPackageParts& kept);

} // namespace sorvelin::engine
