#include "gui/TextMeasure.h"

#include <QFontMetrics>
#include <algorithm>

#include "grid/StringGrid.h"
#include "gui/QtUserInterface.h"

namespace sorvelin::gui {

void InstallTextMeasure(const QFont& font) {
    grid::TStringGrid::SetTextMeasure([metrics = QFontMetrics(font)](std::u16string_view text) {
        int32_t widest = 0;
        size_t start = 0;
        // A line ends at CR, LF or CR LF.
        for (size_t i = 0; i <= text.size(); ++i) {
            if (i < text.size() && text[i] != u'\r' && text[i] != u'\n') continue;
            if (i > start)
                widest = std::max(widest, int32_t(metrics.horizontalAdvance(ToQString(text.substr(start, i - start)))));
            start = i + 1;
        }
        return widest;
    });
}

} // namespace sorvelin::gui
