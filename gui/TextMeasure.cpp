#include "gui/TextMeasure.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QStyle>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>

#include "grid/StringGrid.h"
#include "gui/QtUserInterface.h"

namespace sorvelin::gui {

void InstallTextMeasure(const QFont& font) {
    QFont bold(font);
    bold.setBold(true);
    // The item delegate paints a cell's text inside a margin of the focus frame's width plus
    // one pixel on each side, and the table keeps one pixel of each cell for its grid line:
    // a column must hold both besides the text, or the text is cut with an ellipsis.
    const int margin = 2 * (QApplication::style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1) + 1;
    static std::atomic<int> installs{0};
    const int install = ++installs;
    grid::TStringGrid::SetTextMeasure([font, bold, margin, install](std::u16string_view text, bool isBold) {
        // Columns are sized on the window's thread and on threads working beside it: font metrics
        // serve one thread each.
        struct TMetrics {
            int Install = 0;
            std::optional<QFontMetricsF> Regular, Strong;
        };
        thread_local TMetrics own;
        if (own.Install != install) {
            own.Regular.emplace(font);
            own.Strong.emplace(bold);
            own.Install = install;
        }
        const QFontMetricsF& metrics = isBold ? *own.Strong : *own.Regular;
        qreal widest = 0;
        size_t start = 0;
        // A line ends at CR, LF or CR LF.
        for (size_t i = 0; i <= text.size(); ++i) {
            if (i < text.size() && text[i] != u'\r' && text[i] != u'\n') continue;
            if (i > start)
                widest = std::max(widest, metrics.horizontalAdvance(ToQString(text.substr(start, i - start))));
            start = i + 1;
        }
        return static_cast<int32_t>(std::ceil(widest)) + margin;
    });
}

} // namespace sorvelin::gui
