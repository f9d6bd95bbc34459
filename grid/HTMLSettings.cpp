/*
 * Copies the HTML settings from one object to another member by member, so a new field is carried
 * over only once it gets a line here.
 */
#include "grid/HTMLSettings.h"

namespace sorvelin::grid {

// Not interchangeable with plain assignment, which would also overwrite the target's ExportImages
// and ColWidths.
void THTMLSettings::Assign(const THTMLSettings& source) {
    if (&source == this) return;
    AutoPreview = source.AutoPreview;
    BorderSize = source.BorderSize;
    CellSpacing = source.CellSpacing;
    CellPadding = source.CellPadding;
    ConvertSpecialChars = source.ConvertSpecialChars;
    FooterFile = source.FooterFile;
    FooterText = source.FooterText;
    HeaderFile = source.HeaderFile;
    HeaderText = source.HeaderText;
    ImageFolder = source.ImageFolder;
    ImageBaseName = source.ImageBaseName;
    NonBreakingText = source.NonBreakingText;
    PrefixTag = source.PrefixTag;
    SaveColor = source.SaveColor;
    SaveFonts = source.SaveFonts;
    SuffixTag = source.SuffixTag;
    Summary = source.Summary;
    TableStyle = source.TableStyle;
    Width = source.Width;
    XHTML = source.XHTML;
}

} // namespace sorvelin::grid
