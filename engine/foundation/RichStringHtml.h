#pragma once
// Rich strings to and from simple HTML: the cell text the engine API sets from
// HTML and reads back as HTML, and the inner XML of xlsx rich texts (sizes in
// twips there). The cell's font is where parsing starts and what the written
// tags are relative to.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/foundation/DvrFont.h"
#include "engine/foundation/HtmlRichText.h"
#include "engine/foundation/RichString.h"

namespace sorvelin::engine {

class IValueWorkbook;

// Replaces `target` by the text and runs of the HTML. Understood: b, strong,
// i, em, u, s, strike, sub, sup, font (color, face, size, point-size), big,
// small, h1 to h6 and tt, in any case; other tags are ignored. With
// sizeAsTwips the size attribute is in twips, else an HTML size 1 to 7 or a
// relative "+n" / "-n". The workbook answers numeric palette colours and may be null.
void RichStringParseHtml(TRichString& target, std::u16string_view html, const TDvrFont& cellFont, bool sizeAsTwips,
                         IValueWorkbook* workbook);
TRichString RichStringCreateFromHtml(std::u16string_view html, const TDvrFont& cellFont, IValueWorkbook* workbook);

// The HTML of a rich string; text without runs is only encoded. decorationMode
// 1 writes the cell font's underline and strike-through around the text before
// the first run as a span. sizeScale scales every written size.
std::u16string RichStringToHtml(const TRichString& value, IValueWorkbook* workbook, const TDvrFont& cellFont,
                                THtmlVersion version, std::int32_t decorationMode,
                                std::int32_t textMode = THtmlTextMode::Html, double sizeScale = 1.0,
                                const THtmlFontTagOptions& options = {});

} // namespace sorvelin::engine
