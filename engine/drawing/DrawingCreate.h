#pragma once
// Drawing objects the engine creates on a sheet: the shape records every
// object shares, pictures of the sheet and of its headers and footers, form
// controls and the drop-down arrows of an AutoFilter.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sorvelin::engine {

enum class TXlsImgType : std::int32_t;

class TBaseClientData;
struct TClientAnchor;
class TDrawing;
class TEscherClientDataRecord;
class TEscherContainerRecord;
class TEscherDwgCache;
class TEscherDwgGroupCache;
class TEscherOPTRecord;
class IDrawingWorkbook;
class THeaderOrFooterImageProperties;
class TObjectProperties;
class TParsedTokenList;
class TRichString;
class TShapeProperties;
class TShapeGeom;
using IShapeGeom = std::shared_ptr<TShapeGeom>;
class TEscherSolverContainerRecord;
class TEscherSpContainerRecord;
class TSheet;
class TSheetList;
class TWorkbookGlobals;
struct THeaderOrFooterAnchor;

struct TNewShape {
    TEscherContainerRecord* Container = nullptr;
    // Null for an object without client data (a header or footer picture).
    TEscherClientDataRecord* ClientData = nullptr;
};

// A shape's rectangle inside its group, in the group's coordinates.
struct TChildRect {
    std::int64_t Left = 0;
    std::int64_t Top = 0;
    std::int64_t Width = 0;
    std::int64_t Height = 0;
    double Rotation = 0;
};

using TShapeOptionsFactory = std::function<std::unique_ptr<TEscherOPTRecord>(
    TEscherContainerRecord* shape, TEscherDwgGroupCache* groupCache, TEscherDwgCache* cache)>;

// The drawing's top-level container; EscherLoadError when the drawing has no tree to add shapes to (no
// patriarch, or no Dg record to number them).
TEscherContainerRecord& PatriarchForNewShapes(TDrawing& drawing);

// A shape container with a new shape id, its shape record (flags from the arguments; a child's when the
// parent is a group), the option record the factory makes, one anchor (the header size when given, else
// the cell anchor when not empty, else the rectangle inside the group) and the client data when given,
// appended to addTo, else to the parent (null: the top level). EscherLoadError for a drawing without tree.
TNewShape AddShapeRecords(TDrawing& drawing, const TSheet* sheet, TEscherContainerRecord* parent,
                          std::int32_t shapeType, bool connector, bool group, const TShapeOptionsFactory& options,
                          const TClientAnchor* anchor, const THeaderOrFooterAnchor* headerAnchor,
                          std::unique_ptr<TBaseClientData> clientData, const TChildRect* childRect = nullptr,
                          TEscherContainerRecord* addTo = nullptr);

// What a picture without data shows: a bitmap of one white pixel.
std::vector<std::uint8_t> PlaceholderBitmap();

// The rotation (degrees) and flips a camera's orientation (0 none, 1..7 as TJpegOrientation) asks of
// the picture frame.
void OrientationToFrame(std::int32_t orientation, std::int32_t& rotation, bool& flipH, bool& flipV);

// The name of the header or footer picture of a section (0..5: left, centre, right header, then the
// footers) and page kind (0 all pages, 1 first page, 2 even pages); empty for another section.
std::u16string HeaderImageName(std::int32_t section, std::int32_t pageKind);
// The header drawing's index of the sheet's picture for the section and page kind: the last object with its
// name (ignoring case), as a later picture of a section stands in for an earlier one; -1 when none.
std::int32_t HeaderImageIndex(const TSheet& sheet, std::int32_t section, std::int32_t pageKind);

// Adds a picture to the header drawing of the sheet (made when missing), named, sized by the
// properties; image types as for sheet pictures.
void AddHeaderImageShape(TSheet& sheet, TWorkbookGlobals& globals, std::vector<std::uint8_t> data,
                         std::int32_t imageType, const THeaderOrFooterImageProperties& properties,
                         const std::u16string& name);

// Adds a form control of the OBJ type (7 button, 11 check box, 12 option button, 14 label, 16 spinner,
// 17 scroll bar, 18 list box, 19 group box, 20 drop-down) at the 0-based anchor, with the text (controls
// that show one) and the name; returns the new object's 0-based index. InternalError for another type.
std::int32_t AddControlShape(TSheet& sheet, TWorkbookGlobals& globals, std::int32_t objectType,
                             const TClientAnchor& anchor, const TRichString* text, const std::u16string& name);
// The same at the 0-based anchor or, inside the group container parent, at the rectangle in the group's box.
TNewShape AddControlRecords(TSheet& sheet, TWorkbookGlobals& globals, std::int32_t objectType,
                            const TClientAnchor& anchor, const TRichString* text, const std::u16string& name,
                            TEscherContainerRecord* parent, const TChildRect* childRect);
// Whether the OBJ type is one of the form controls AddControlShape makes.
bool IsFormControlType(std::int32_t objectType);

// The image type of picture data: the one its bytes tell, else the one of the content type
// ("image/png"...), else Unknown.
TXlsImgType ImageTypeOf(const std::vector<std::uint8_t>& data, const std::u16string& contentType);

// ---- shapes, groups and connectors from their description (DrawingFromProperties.cpp) ----
// The flips of the shape properties go to the shape record, their options to the option record.
void ApplyShapeOptions(const TShapeProperties* shape, TEscherOPTRecord& options, TEscherSpContainerRecord& container);
// Name, alternative text, fit to text, aspect lock, fill, line (withLine) and visibility.
void ApplyObjectProperties(TWorkbookGlobals& globals, const TObjectProperties& properties, bool withLine,
                           TEscherOPTRecord& options);
// Adds the object the properties describe: a group (its children added into it, placed by their offset
// and extent in the group's box) when they have children, or when their shape properties are the
// description of a group as ReadObjectProperties gives it (members placed by their child anchors in the
// description's group box); an ActiveX control or embedded object when a picture OBJ's shape properties say
// so and a picture fill gives its image; a form control when the shape properties give
// a control's OBJ type (with its state, list and scroll settings, and the linked cell, input range, macro
// and text link the parser turns into formulas); a picture when the properties carry a picture fill;
// else a shape of the shape properties' type (a rectangle without them) with the text. A connector gets
// the rule that ties it to the shapes of its start and end connections. Top-level objects take the
// 0-based anchor of the properties (ParameterNull without one). Returns the new group or shape container.
// Turns the formula text of a control's linked cell, input range, macro or text link into tokens.
using TControlFormulaParser = std::function<std::unique_ptr<TParsedTokenList>(const std::u16string& text)>;

TEscherContainerRecord* AddObjectFromProperties(TSheet& sheet, TWorkbookGlobals& globals,
                                                const TObjectProperties& properties, TEscherContainerRecord* parent,
                                                const TRichString* text,
                                                const TControlFormulaParser* formulas = nullptr);
// Adds a group without members at the top of the sheet's drawing: its own shape takes the properties' anchor
// (ParameterNull without one), name and coordinate box (group offset and extent), in which shapes moved into the group
// are placed. Returns the group container.
TEscherContainerRecord* AddGroupShape(TSheet& sheet, TWorkbookGlobals& globals, const TObjectProperties& properties);
// The text of the shape (of a group: of its own shape) in its text box, made when missing; an empty text
// removes the text box and the text options.
void SetObjectText(TEscherContainerRecord& object, const TRichString& text);
TRichString GetObjectText(const TEscherContainerRecord& object);
// The text object of the shape's text box, an empty one made when it has none (a text linked to a cell needs one
// whatever the cell holds); null for an object without a shape.
class TTXO;
TTXO* ObjectTextObject(TEscherContainerRecord& object);

// The description of the shape or group (recursively; a member's path is the group's, a backslash and its
// place in the group): ids, kind, flips, connector ends, name, visibility, cell anchor, options, OBJ facts,
// the text of its text box with the box's flags and rotation (fonts measured by the workbook when given),
// and with geometry the preset of its shape type with the adjust values its options hold.
std::shared_ptr<TShapeProperties> ReadObjectProperties(const TEscherContainerRecord& object,
                                                       const TEscherSolverContainerRecord* solver,
                                                       const std::u16string& path, IDrawingWorkbook* workbook = nullptr,
                                                       bool withGeometry = false);
// The preset geometry of the shape type (a rectangle for a type without preset) with the adjust values
// the shape's options hold where they differ from the preset's.
IShapeGeom ShapeGeometryOf(const TEscherSpContainerRecord& shape, std::int32_t shapeType);

// The solver container of the drawing (the rules tying connectors to their shapes), made beside the
// patriarch when missing. EscherLoadError for a drawing without tree.
TEscherSolverContainerRecord& SolverOf(TDrawing& drawing);

// One drop-down arrow per pair (first column, last column) over the row (0-based).
void AddAutoFilterObjects(TSheet& sheet, TWorkbookGlobals& globals, std::int32_t row,
                          const std::vector<std::pair<std::int32_t, std::int32_t>>& columns);

// Removes the drop-down arrows of the sheet's AutoFilter, if any.
void RemoveAutoFilterObjects(TSheet& sheet);
bool HasAutoFilterObjects(const TSheet& sheet);

// For an xls save: the arrows of the filters that have none (those read from an xlsx file, where the
// filter alone shows them), taken away again when the save is done, or when adding them fails part way.
class TAutoFilterArrowsForXls {
public:
    TAutoFilterArrowsForXls(TSheetList& sheets, TWorkbookGlobals& globals);
    // When the save stopped before Restore, on an error of its own: that error is the one the caller gets.
    ~TAutoFilterArrowsForXls();
    TAutoFilterArrowsForXls(const TAutoFilterArrowsForXls&) = delete;
    TAutoFilterArrowsForXls& operator=(const TAutoFilterArrowsForXls&) = delete;

    // Takes the arrows away from every sheet; raises the first error of a drawing that cannot give
    // them up, after trying the others.
    void Restore();

private:
    void AddSheets(TSheetList& sheets, TWorkbookGlobals& globals);
    std::vector<TSheet*> FAdded;
};

} // namespace sorvelin::engine
