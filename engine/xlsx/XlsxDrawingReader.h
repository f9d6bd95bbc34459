#pragma once
// Reads a worksheet's DrawingML drawing part: pictures become picture shapes of
// the sheet's drawing (their images enter the workbook's blip store), shapes,
// connectors and groups become Office Art shapes; every other anchored object
// (graphic frames, pictures whose image cannot be read, shapes with what the
// model cannot hold) is kept as its anchor's XML with the parts it links, to be
// written back unchanged.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/foundation/ClientAnchor.h"
#include "engine/foundation/DrawingHyperlink.h"
#include "engine/model/SheetKeptDrawing.h"
#include "engine/xlsx/CellStarts.h"
#include "engine/xlsx/XlsxKeptPlace.h"
#include "engine/xlsx/XlsxLegacyMember.h"

namespace sorvelin::engine {

class IDrawingWorkbook;
class IFormulaWorkbook;
class TDvrChart;
class TOpenXmlReader;
class TPartsAndRelationships;
class TSheet;
class TWorkbookGlobals;
struct TXlsxShapeKept;
struct TXlsxVmlShape;

// One relationship a kept anchor names: the part tree it leads to, or an external target.
struct TXlsxKeptLink {
    std::u16string Id;
    std::u16string RelationshipType;
    std::u16string ExternalTarget;
    bool IsExternal = false;
    std::shared_ptr<const TPartsAndRelationships> Tree;
    // For a chart part: the chart read from it (its definition also in the sheet's chart list),
    // written in place of the part's bytes; the parts the chart part links stay in the tree.
    std::shared_ptr<TDvrChart> Chart;
    // For the chart part of a chart sheet's frame: the chart is the sheet's own.
    bool SheetChart = false;
};

struct TXlsxKeptAnchor {
    std::u16string Xml;
    // Where a one- or two-cell anchor sits, parsed from the XML; edits of rows and columns change it
    // and write the XML's cells again from it. None for anchors that stay where they are.
    std::optional<TKeptAnchorPlace> Place;
    // How many of the drawing's model objects stood before it when it was read.
    std::int32_t Position = 0;
    // A chart's frame that is an object of the drawing: that object's shape id, and the frame's XML, written where
    // the object is while it is there; -1 for anchors written back as read.
    std::int64_t FrameShapeId = -1;
    std::u16string FrameXml;
    std::vector<TXlsxKeptLink> Links;
};

// Where a picture or shape read from xlsx sat in EMU, so that an anchor left alone is
// written back exactly (the model keeps offsets in 1/1024 and 1/255 of a cell).
struct TXlsxPictureAnchor {
    std::int64_t ShapeId = 0;
    std::int64_t FileId = -1; // the id the file gave the object
    TClientAnchor Anchor;     // as the model got it, 0-based
    std::int32_t Kind = 2;    // 0 absolute, 1 one-cell, 2 two-cell
    std::u16string EditAs;    // of a two-cell anchor, as read
    std::int64_t FromColOff = 0;
    std::int64_t FromRowOff = 0;
    std::int64_t ToColOff = 0;
    std::int64_t ToRowOff = 0;
    std::int64_t X = 0;
    std::int64_t Y = 0;
    std::int64_t Cx = 0;
    std::int64_t Cy = 0;
    std::u16string ShapePropertiesXml; // the picture's xdr:spPr as read
    double Rotation = 0;               // the picture's turn and flips as read, as Office Art keeps them
    bool FlipH = false, FlipV = false;
    // A picture's hyperlinks as read; the click link is the picture's own while its target is the same.
    TDrawingHyperlink HyperlinkClick, HyperlinkHover;
    std::u16string Title, NvPrExtensionXml; // of a picture's cNvPr, as read
    // A shape's or picture's transform as read.
    bool HasTransform = false;
    std::int64_t OffX = 0, OffY = 0, ExtCx = 0, ExtCy = 0;
    // The model anchor's rectangle in EMU as read: a moved or resized anchor takes the transform along.
    std::int64_t AnchorX = 0, AnchorY = 0, AnchorCx = 0, AnchorCy = 0;
    // The children of a picture's blip in the order read: those the model does not hold (transparency, other
    // effects, the extension naming an SVG form of the image) as their XML, with the parts they link; those it
    // holds (a colour made transparent, grey shades, black and white, brightness and contrast) by their local name.
    std::vector<std::u16string> BlipParts;
    std::vector<TXlsxKeptLink> BlipLinks;
    std::u16string BlipCompression; // the blip's compression state (cstate) as read, one of the five it may be
    // A picture's macro as read, and as the model's OBJ record gave it back then: an edit since shows as a
    // difference, while a name the formula reader cannot take is still written as read.
    std::u16string Macro, MacroAsLoaded;
};

struct TXlsxKeptDrawing : ISheetKeptDrawing {
    std::vector<TXlsxKeptAnchor> Anchors;
    // The chart of an anchor that is one chart frame; null otherwise.
    static TDvrChart* ChartOf(const TXlsxKeptAnchor& anchor);
    std::vector<TXlsxPictureAnchor> Pictures;
    // What the shapes read keep beside their Office Art records.
    std::vector<std::shared_ptr<TXlsxShapeKept>> Shapes;
    // The anchored hidden shapes that stand for OLE objects and controls of the legacy drawing, in
    // order; a save writes each where its object lies, naming the object's shape as the save does.
    std::vector<TXlsxLegacyMember> LegacyShapes;
    bool Empty() const { return Anchors.empty() && Pictures.empty() && LegacyShapes.empty(); }
    // What is kept of a picture, a shape or a control of the drawing goes by the object's shape id; in
    // the copy of a sheet it goes to the copy's object with the copy's id (that of source's object that
    // stands where it stands in the copied drawing) and, when there is none, it goes.
    // The kept anchors' cells follow the rows and columns as the drawing's own
    // anchors do (pictures follow through the model's anchors); an anchor whose
    // cells are all deleted goes with them.
    std::shared_ptr<const ISheetKeptDrawing> Arranged(const TXlsCellRange& range, std::int32_t rowCount,
                                                      std::int32_t colCount) const override;
    std::shared_ptr<const ISheetKeptDrawing> Moved(const TXlsCellRange& range, std::int32_t newRow,
                                                   std::int32_t newCol) const override;
    std::shared_ptr<const ISheetKeptDrawing> CloneFor(const TSheet& source, const TSheet& dest,
                                                      const TSheetInfo* sheetInfo,
                                                      std::vector<std::shared_ptr<ISheetChart>>& charts) const override;
};

// The sheet's kept drawing content, null when it has none.
const TXlsxKeptDrawing* XlsxKeptDrawingOf(const TSheet& sheet);

// The reader stands in the sheet part; relationshipId names its drawing part. A
// missing part is reported by the reader and adds nothing. A cNvPr without an id
// (or a negative one) is FileInvalid. Charts of graphic frames are read for the sheet
// (1-based) with the workbook's formulas (none: their formulas are kept as text); a chart formula that does not parse
// ends the load unless recovering. A hyperlink of an object or text run that names no relationship is adapter error
// 79 when asked for.
// In a package without legacy drawings (the Strict form) the controls and OLE objects have their shapes here,
// under the ids the sheet part's entries name: the ids given, those of the sheet's controls and those of its
// kept objects (OLE objects, ActiveX controls). Such a shape goes with its object: inside a group it keeps its
// place there (with a control's caption); an object's anchored one, where it stands among the others.
// The comments' boxes are shapes of the part too, under the ids the comments name: each is taken out into
// NoteBoxes (by id) with where it lies, not read as a shape.
struct TXlsxStandInIds {
    std::set<std::int64_t> Controls, Objects, Notes;
    std::map<std::int64_t, TXlsxVmlShape>* NoteBoxes = nullptr;
};
void ReadXlsxSheetDrawing(TOpenXmlReader& reader, TSheet& sheet, TWorkbookGlobals& globals,
                          const std::u16string& relationshipId, IFormulaWorkbook* formulas = nullptr,
                          std::int32_t sheetIndex = 1, bool recovering = false, bool raiseOnInvalidHyperlink = false,
                          const TXlsxStandInIds* standIns = nullptr, IDrawingWorkbook* drawingWorkbook = nullptr);

// Sheet geometry in EMU as the drawing parts measure it: a column's width from
// its width in 1/256 characters at a 7-pixel digit, a row's height from twips. Hidden ones measure
// nothing, unless asked for their size as shown.
std::int64_t XlsxColumnWidthEmu(const TSheet& sheet, std::int32_t col, bool hiddenIsZero = true);
std::int64_t XlsxRowHeightEmu(const TSheet& sheet, std::int32_t row, bool hiddenIsZero = true);
// The columns' and rows' starts in EMU as above, for one read or write of a sheet's drawing.
struct TXlsxSheetStarts {
    explicit TXlsxSheetStarts(const TSheet& sheet);
    TCellStarts Columns;
    TCellStarts Rows;
    // An anchor's offset inside a hidden column or row is a share of its size as shown, so that the
    // object comes back whole when it is shown again.
    std::int64_t ShownColumnWidth(std::int32_t col) const { return XlsxColumnWidthEmu(FSheet, col, false); }
    std::int64_t ShownRowHeight(std::int32_t row) const { return XlsxRowHeightEmu(FSheet, row, false); }

private:
    const TSheet& FSheet;
};

} // namespace sorvelin::engine
