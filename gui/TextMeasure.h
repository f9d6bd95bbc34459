#pragma once
// Grid autosizing measures texts with the program's font.
#include <string_view>

class QFont;

namespace sorvelin::gui {

// Makes the string grid measure with this font: the width of a text's widest line, in pixels.
void InstallTextMeasure(const QFont& font);

// What of a cell's text the window lays out, paints and so measures: no cell shows more than its
// first thousands of characters, and laying out a megabyte of text for each cell painted would
// hold the window.
inline std::u16string_view ShownTextPart(std::u16string_view text) {
    constexpr size_t kMostShownUnits = 8192;
    if (text.size() <= kMostShownUnits) return text;
    const bool splitsPair = text[kMostShownUnits - 1] >= 0xD800 && text[kMostShownUnits - 1] < 0xDC00;
    return text.substr(0, kMostShownUnits - (splitsPair ? 1 : 0));
}

} // namespace sorvelin::gui
