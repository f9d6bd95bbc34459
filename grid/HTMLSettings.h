#pragma once
// The HTML export settings every string grid owns; the HTML writer reads them and
// the HTML settings dialog edits them.
#include <cstdint>
#include <string>
#include <vector>

namespace sorvelin::grid {

class THTMLSettings {
public:
    bool AutoPreview = false;
    int32_t BorderSize = 1;
    int32_t CellSpacing = 0;
    int32_t CellPadding = 0;
    bool ConvertSpecialChars = false;
    bool ExportImages = true;
    std::u16string FooterFile;
    std::u16string FooterText;
    std::u16string HeaderFile;
    std::u16string HeaderText;
    std::u16string ImageFolder = u"images";
    std::u16string ImageBaseName = u"img";
    bool NonBreakingText = false;
    std::u16string PrefixTag;
    bool SaveColor = true;
    // Kept and edited with the rest; the writer always writes the font of a style.
    bool SaveFonts = true;
    std::u16string SuffixTag;
    std::u16string Summary;
    std::u16string TableStyle;
    int32_t Width = 100;
    bool XHTML = false;
    std::vector<int32_t> ColWidths;

    // Copies every setting except ExportImages and ColWidths.
    void Assign(const THTMLSettings& source);
};

} // namespace sorvelin::grid
