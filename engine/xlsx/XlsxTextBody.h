#pragma once
// The text body of a DrawingML shape (xdr:txBody): body properties, the list
// style kept as XML, and paragraphs of runs with their properties; read into
// the drawing text model and written back from it, or from a shape's plain
// text and alignment.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "engine/foundation/DrawingRichString.h"
#include "engine/foundation/ObjectProperties.h"

namespace sorvelin::engine {

class TDrawingMlWriter;
class TEscherOPTRecord;
class TOpenXmlReader;

struct TXlsxTextBody {
    TDrawingRichString Text;
    std::optional<TBodyPr> BodyPr;
    std::u16string ListStyleXml;
    // The targets of the list style's hyperlinks, by the relationship ids the kept XML names them by.
    std::map<std::u16string, std::u16string> ListStyleLinks;
    // Alignments of the shape's text: 1 left, 2 center, 3 right, 5 justify, 7 distributed;
    // 0 top, 1 center, 2 bottom, 3 justify, 4 distributed.
    std::int32_t HAlign = 1;
    std::int32_t VAlign = 0;
};

// The target of the drawing part's relationship of an id; empty for a missing one.
using TXlsxTargetOf = std::function<std::u16string(const std::u16string& id)>;

// The reader stands on a txBody; afterwards it stands after it. A self-closing
// body leaves the text empty. Runs' hyperlinks are read only with their targets given.
void ReadXlsxTextBody(TOpenXmlReader& reader, TXlsxTextBody& body, const TXlsxTargetOf& targetOf = {});
// The reader stands on an rPr or endParaRPr element.
void ReadXlsxRunProperties(TOpenXmlReader& reader, TDrawingTextProperties& properties,
                           const TXlsxTargetOf& targetOf = {});

// The XML with the relationship id of each hyperlink element (hlinkClick, hlinkHover, hlinkMouseOver)
// replaced by what relink gives for it; an empty result drops the id.
std::u16string RelinkXlsxHyperlinks(const std::u16string& xml,
                                    const std::function<std::u16string(const std::u16string& id)>& relink);

// The plain text as paragraphs, one a line, each aligned so.
TDrawingRichString XlsxTextFromPlain(const std::u16string& text, std::int32_t hAlign);

// Writes xdr:txBody (the prefix in force) with the body properties (kept XML
// when the body has it, else from the options and the vertical alignment),
// the kept list style and the paragraphs; the text of a shape linked to a cell
// (or of a comment) as a text-link field.
void WriteXlsxTextBody(TDrawingMlWriter& writer, const TXlsxTextBody& body, const TEscherOPTRecord* options,
                       bool textLink = false);

} // namespace sorvelin::engine
