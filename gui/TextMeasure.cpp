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
    grid::TStringGrid::SetTextMeasure([font, bold, margin, install](std::u16string_view text, bool isBold) {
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
        thread_local TMetrics own;
        if (own.Install != install) {
            own.Regular.emplace(font);
            own.Strong.emplace(bold);
            own.Install = install;
            static constexpr std::u16string_view kNumberChars = u"0123456789.,-+E%$/: ";
            for (int b = 0; b < 2; ++b) {
                const QFontMetricsF& m = b ? *own.Strong : *own.Regular;
                own.Simple[b].fill(-1);
                for (char16_t c : kNumberChars)
                    own.Simple[b][c] = m.horizontalAdvance(QString(QChar(c)));
                bool additive = true;
                for (char16_t x : kNumberChars)
                    for (char16_t y : kNumberChars) {
                        const char16_t pair[] = {x, y};
                        additive = additive && m.horizontalAdvance(ToQString(std::u16string_view(pair, 2))) ==
                                                   own.Simple[b][x] + own.Simple[b][y];
                    }
                own.Additive[b] = additive;
            }
        }
        const QFontMetricsF& metrics = isBold ? *own.Strong : *own.Regular;
        const auto lineWidth = [&](std::u16string_view line) {
            if (own.Additive[isBold]) {
                qreal sum = 0;
                bool simple = true;
                for (char16_t c : line) {
                    if (c >= 128 || own.Simple[isBold][c] < 0) {
                        simple = false;
                        break;
                    }
                    sum += own.Simple[isBold][c];
                }
                if (simple) return sum;
            }
            return metrics.horizontalAdvance(ToQString(line));
        };
        qreal widest = 0;
        size_t start = 0;
        // A line ends at CR, LF or CR LF.
        for (size_t i = 0; i <= text.size(); ++i) {
            if (i < text.size() && text[i] != u'\r' && text[i] != u'\n') continue;
            if (i > start) widest = std::max(widest, lineWidth(text.substr(start, i - start)));
            start = i + 1;
        }
        return static_cast<int32_t>(std::ceil(widest)) + margin;
    });
}

} // namespace sorvelin::gui
