#pragma once
// Cell text as simple HTML: splitting HTML into plain text and positioned tags,
// character entities both ways, HTML colour texts, the colour code of header
// and footer texts, and the tags written around a rich-text run whose font
// differs from the cell's font. Nothing here raises on malformed HTML: what is
// not a tag, an entity or a colour stays text or gives no colour.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/DevuRerObject.h"
#include "engine/foundation/DvrFont.h"
#include "engine/foundation/ExcelColor.h"
#include "engine/foundation/HtmlFontEventArgs.h"
#include "engine/foundation/UIColor.h"

namespace sorvelin::engine {

class IValueWorkbook;

// ---- splitting HTML ----

struct THtmlTag {
    std::u16string TagText;    // between "<" and ">", attributes included; a closing tag begins with "/"
    std::int32_t Position = 0; // index in the plain text where the tag stood

    friend bool operator==(const THtmlTag&, const THtmlTag&) = default;
};

// The tags in order of appearance, with what block tags left pending.
struct TPositionTags {
    std::vector<THtmlTag> Tags;
    bool PendingBreak = false;     // the next character starts a new line
    bool PendingParagraph = false; // the next character follows an empty line
};

class THtmlParsedString : public TDevuRerObject {
public:
    THtmlParsedString() = default;
    // Plain text with white space collapsed as a browser does (kept inside
    // PRE), entities decoded, BR and P turned into line breaks; every other
    // tag is recorded with its position.
    explicit THtmlParsedString(std::u16string_view html);
    static THtmlParsedString CreateFromHtml(std::u16string_view html) { return THtmlParsedString(html); }

    const std::u16string& Text() const { return FText; }
    const std::vector<THtmlTag>& Tags() const { return FTags; }

private:
    std::u16string FText;
    std::vector<THtmlTag> FTags;
};

// ---- entities and text ----

// A named entity of HTML 4.01 (case matters) or a numeric reference ("#65",
// "#x1F600"); the code point in `code`.
bool LookupHtmlEntity(std::u16string_view name, char32_t& code);

enum class THtmlVersion : std::int32_t { Html4 = 0, XHtml = 1 };

// How HtmlEncodeText writes line feeds and spaces that HTML would collapse.
namespace THtmlTextMode {
constexpr std::int32_t Html = 0;       // "<br>", "&nbsp;"
constexpr std::int32_t Attribute = 1;  // "&#x0A;", plain spaces
constexpr std::int32_t SingleLine = 2; // a space for a line feed, plain spaces
constexpr std::int32_t Office = 3;     // "<br />", spacerun spans, XML entity names only
} // namespace THtmlTextMode

// Text as HTML: markup characters and every character with an entity name as
// "&name;", CR dropped, line feeds and collapsible spaces as the mode says.
std::u16string HtmlEncodeText(std::u16string_view text, THtmlVersion version, std::int32_t mode = THtmlTextMode::Html);
// " />" for XHTML, ">" otherwise.
std::u16string HtmlTagEnd(THtmlVersion version);

// ---- colours ----

// "#rgb", "#rrggbb" or one of the sixteen HTML colour names (any case); the
// empty colour for anything else.
TUIColor HtmlColorToDrawingColor(std::u16string_view text);
// The colour's HTML name when it is exactly one of the sixteen, else "#rrggbb".
std::u16string DrawingColorToHtmlName(const TUIColor& color);
// Reads the colour code of a header or footer text: `pos` is at the letter
// that announces it and moves past the letter and the 6-character code
// ("FF0000" RGB, or "01+050" theme 1 with tint 0.5). A code that is cut short
// or unreadable gives the automatic colour; a cut-short one moves `pos` to the end.
void HtmlColorToExcelColor(std::u16string_view text, std::int32_t& pos, TExcelColor& color);
// "#RRGGBB" of the colour resolved against the workbook.
std::u16string ExcelColorToHtmlHex(IValueWorkbook* workbook, const TExcelColor& color);

std::u16string HtmlFontColorOpenTag(const TUIColor& color, bool useSpan);
std::u16string HtmlFontColorCloseTag(bool useSpan);

// ---- tags around a rich-text run ----

// May replace the font family text of a run about to be written (CSS mode).
using THtmlFontEvent = std::function<void(THtmlFontEventArgs&)>;

struct THtmlFontTagOptions {
    bool NoScriptTags = false; // tag mode: no <sub> / <sup>
    bool SizeAsTwips = false;  // size attributes in twips instead of the HTML sizes 1 to 7
    THtmlFontEvent FontEvents;
    std::int32_t CssMode = 0; // 0: <font>, <b>, <i> ... tags; otherwise one <span style>
};

// The text to put before a run: the previous run's closing text, then the tags
// that open the differences between the cell's font (baseFont) and the run's
// font, each scaled size compared as size x scale. `closing` holds the text
// that closes them afterwards and is replaced.
std::u16string HtmlFontChangeTags(IValueWorkbook* workbook, const TDvrFont& baseFont, const TDvrFont& runFont,
                                  double newScale, double baseScale, const THtmlFontTagOptions& options,
                                  std::u16string& closing);

// ---- start-up ----

// The entity tables; the engine start-up builds and frees them.
void BuildHtmlEntityTables();
void FreeHtmlEntityTables();

} // namespace sorvelin::engine
