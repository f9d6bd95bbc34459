#pragma once
// The tertiary option table of a shape (0xF122): options in the layout of the
// OPT record (6-byte entries, then the data of the complex ones in entry
// order), of which two matter here: the tooltip of the shape's hyperlink (909)
// and the shape's DrawingML as an OOXML package (937).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/drawing/DrawingWorkbook.h"
#include "engine/drawing/EscherRecord.h"
#include "engine/foundation/DrawingRichString.h"
#include "engine/foundation/ShapeGeom.h"

namespace sorvelin::engine {

struct TXlsxShapeKept;

// The shape a stored DrawingML package describes: what the drawing's own questions take from it,
// and all the xlsx writer keeps of it.
struct TShapeDefinition {
    std::u16string Name;
    std::int32_t ShapeType = 0; // of its preset geometry; 0 for a custom one
    IShapeGeom Geometry;
    TDrawingRichString Text;
    bool HasText = false;
    std::shared_ptr<const TXlsxShapeKept> Kept;
};

class TEscherXlsxShapeRecord : public TEscherDataRecord {
public:
    static constexpr std::uint16_t RecType = 0xF122;
    static constexpr std::int32_t HyperlinkHintId = 909;
    static constexpr std::int32_t ShapeDefinitionId = 937;

    using TEscherDataRecord::TEscherDataRecord;
    // A table holding only the hint.
    static std::unique_ptr<TEscherXlsxShapeRecord> CreateWithHyperlinkHint(const std::u16string& text,
                                                                           TEscherDwgCache* dwgCache,
                                                                           TEscherDwgGroupCache* dwgGroupCache,
                                                                           TEscherContainerRecord* parent);
    // A table holding only a stored DrawingML package (an OOXML package whose shapeXml part holds the shape).
    static std::unique_ptr<TEscherXlsxShapeRecord> CreateWithShapeDefinition(const std::vector<std::uint8_t>& package,
                                                                             TEscherDwgCache* dwgCache,
                                                                             TEscherDwgGroupCache* dwgGroupCache,
                                                                             TEscherContainerRecord* parent);
    std::unique_ptr<TEscherRecord> DoCopy() const override;

    // Stores bytes followed by extraLength zero bytes as a complex option (in id order), or removes
    // the option without bytes. EscherLoadError when the table is shorter than its entries.
    void SetOption(std::int32_t id, const std::vector<std::uint8_t>* bytes, std::int32_t extraLength);
    // An empty text removes the hint.
    void SetHyperlinkHint(const std::u16string& text);
    std::u16string GetHyperlinkHint();
    // Stores the DrawingML package, or removes it without one.
    void SetShapeDefinition(const std::vector<std::uint8_t>* package);
    // Whether the table stores a DrawingML package, read or not.
    bool HasShapeDefinition();
    // Whether a DrawingML shape definition is stored that the reader reads; false without a reader.
    bool HasShape(TShapeDefinitionReader reader = nullptr);
    // The shape of the stored definition, read once until the table changes; null as HasShape is false.
    std::shared_ptr<const TShapeDefinition> GetShape(TShapeDefinitionReader reader);
    // The name and DrawingML text of the stored shape; empty without one.
    std::u16string GetShapeName(TShapeDefinitionReader reader);
    TDrawingRichString GetRichText(TShapeDefinitionReader reader);
    std::int32_t OptionCount() const { return Instance(); }

private:
    struct TEntry {
        std::int32_t Id;
        bool Complex;
        std::uint32_t Value;
        std::size_t DataOffset; // within the body, for complex options
    };
    // EscherLoadError when the body is shorter than its entries and their data.
    std::vector<TEntry> ReadEntries() const;
    void ParseShapeDefinition(TShapeDefinitionReader reader);

    bool FParsed = false;
    std::u16string FHyperlinkHint;
    bool FShapeRead = false; // the stored definition went through a reader
    std::size_t FShapeOffset = 0, FShapeSize = 0;
    bool FHasDefinition = false;
    std::shared_ptr<const TShapeDefinition> FShape;
};

} // namespace sorvelin::engine
