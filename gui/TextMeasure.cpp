#include "gui/TextMeasure.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QStyle>
#include <algorithm>
#include <array>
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
    // Columns are sized on the window's thread and on threads working beside it: font metrics
    // serve one thread each.
    struct TMetrics {
        int Install = 0;
        std::optional<QFontMetricsF> Regular, Strong;
        // The advances of the characters numbers are written with, in a font where any two of
        // them side by side take exactly their two advances (no kerning, no ligature): a line
        // of those characters alone then takes the sum of its advances, as shaping it gives.
        std::array<qreal, 128> Simple[2];
        bool Additive[2] = {false, false};
    };
    const auto own = [font, bold, install]() -> TMetrics& {
        thread_local TMetrics metrics;
        if (metrics.Install != install) {
            metrics.Regular.emplace(font);
            metrics.Strong.emplace(bold);
            metrics.Install = install;
            static constexpr std::u16string_view kNumberChars = u"0123456789.,-+E%$/: ";
            for (int b = 0; b < 2; ++b) {
                const QFontMetricsF& m = b ? *metrics.Strong : *metrics.Regular;
                metrics.Simple[b].fill(-1);
                for (char16_t c : kNumberChars)
                    metrics.Simple[b][c] = m.horizontalAdvance(QString(QChar(c)));
                bool additive = true;
                for (char16_t x : kNumberChars)
                    for (char16_t y : kNumberChars) {
                        const char16_t pair[] = {x, y};
                        additive = additive && m.horizontalAdvance(ToQString(std::u16string_view(pair, 2))) ==
                                                   metrics.Simple[b][x] + metrics.Simple[b][y];
                    }
                metrics.Additive[b] = additive;
            }
        }
        return metrics;
    };
    // The widest line's width; with shaping false, -1 when a line needs shaping.
    const auto measure = [own, margin](std::u16string_view text, bool isBold, bool shaping) -> int32_t {
        TMetrics& m = own();
        const auto lineWidth = [&](std::u16string_view line) -> qreal {
            if (m.Additive[isBold]) {
                qreal sum = 0;
                bool simple = true;
                for (char16_t c : line) {
                    if (c >= 128 || m.Simple[isBold][c] < 0) {
                        simple = false;
                        break;
                    }
                    sum += m.Simple[isBold][c];
                }
                if (simple) return sum;
            }
            if (!shaping) return -1;
            return (isBold ? *m.Strong : *m.Regular).horizontalAdvance(ToQString(line));
        };
        qreal widest = 0;
        size_t start = 0;
        // A line ends at CR, LF or CR LF.
        for (size_t i = 0; i <= text.size(); ++i) {
            if (i < text.size() && text[i] != u'\r' && text[i] != u'\n') continue;
            if (i > start) {
                const qreal w = lineWidth(text.substr(start, i - start));
                if (w < 0) return -1;
                widest = std::max(widest, w);
            }
            start = i + 1;
        }
        return static_cast<int32_t>(std::ceil(widest)) + margin;
    };
    grid::TStringGrid::SetTextMeasure(
        [measure](std::u16string_view text, bool isBold) { return measure(text, isBold, true); },
        [measure](std::u16string_view text, bool isBold) { return measure(text, isBold, false); });
}

} // namespace sorvelin::gui
