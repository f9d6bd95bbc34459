#pragma once
// Grid autosizing measures texts with the program's font.
class QFont;

namespace sorvelin::gui {

// Makes the string grid measure with this font: the width of a text's widest line, in pixels.
void InstallTextMeasure(const QFont& font);

} // namespace sorvelin::gui
