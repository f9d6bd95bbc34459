/*
 * Answers a Qt view's questions straight from a string grid, keeping no copy of the cells. Views
 * count columns as shown, while the grid stores them in its own order, so data() and setData()
 * translate through RealColIndex() first. For colours, a cell's own properties come before the
 * row's, and the view's defaults come last. Edits enter through setData(); other changes to the
 * grid need Refresh().
 */
#include "gui/GridModel.h"

#include <algorithm>

#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QPalette>

#include "gui/QtUserInterface.h"
#include "gui/TextMeasure.h"

namespace sorvelin::gui {

namespace {

bool IsMultiLine(std::u16string_view text) {
    return text.find_first_of(u"\r\n") != std::u16string_view::npos;
}

// The lines of a cell as the painter breaks them: CR LF, CR and LF each end a line.
QString LinesText(std::u16string_view text) {
    QString s = ToQString(text);
    // The pair goes first: replacing the lone CR before it would turn "a\r\nb" into "a\n\nb", with
    // an empty line between.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

// A grid colour as the painter takes it; none for "no colour" and the default.
QVariant Brush(platform::TColor c) {
    // An empty variant leaves the choice to the view's palette.
    if (c == platform::clNone || c == platform::clDefault) return {};
    const uint32_t rgb = platform::ColorToRGB(c);
    // Red sits in the lowest byte: 0xFF8000 gives red 0x00, green 0x80 and blue 0xFF.
    return QBrush(QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF));
}

Qt::Alignment ToQt(grid::TAlignment a) {
    switch (a) {
    case grid::TAlignment::taRightJustify:
        return Qt::AlignRight;
    case grid::TAlignment::taCenter:
        return Qt::AlignHCenter;
    default:
        return Qt::AlignLeft;
    }
}

Qt::Alignment ToQt(grid::TVAlignment a) {
    switch (a) {
    case grid::TVAlignment::vtaCenter:
        return Qt::AlignVCenter;
    case grid::TVAlignment::vtaBottom:
        return Qt::AlignBottom;
    default:
        return Qt::AlignTop;
    }
}

} // namespace

TGridModel::TGridModel(grid::TStringGrid& grid, QObject* parent)
    : QAbstractTableModel(parent), FGrid(grid), FFont(QApplication::font()) {}

int TGridModel::rowCount(const QModelIndex& parent) const {
    // Cells of a table have no children, so a valid parent has no rows.
    if (parent.isValid()) return 0;
    return FRowLimit < 0 ? FGrid.RowCount() : std::min(FRowLimit, FGrid.RowCount());
}

int TGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : FGrid.ColCount();
}

// Takes the column as shown, not as stored: the fixed ones are the first on screen.
bool TGridModel::IsFixed(int row, int col) const {
    return row < FGrid.FixedRows() || col < FGrid.FixedCols();
}

QVariant TGridModel::CellFont(int row, int col, int storedCol) const {
    const bool fixedBold = IsFixed(row, col) && FGrid.FixedFontBold;
    if (!fixedBold && !FGrid.HasCellProperties(storedCol, row)) return {};
    QFont font = FFont;
    if (fixedBold) font.setBold(true);
    if (FGrid.HasCellProperties(storedCol, row)) {
        const grid::TCellProperties& p = FGrid.CellProperties(storedCol, row);
        if (!p.FontName.empty()) font.setFamily(ToQString(p.FontName));
        if (p.FontSize > 0) font.setPointSize(p.FontSize);
        // Properties can add bold but not remove it: a fixed cell under FixedFontBold stays bold
        // when FontBold is false.
        if (p.FontBold) font.setBold(true);
        if (p.FontItalic) font.setItalic(true);
        if (p.FontUnderline) font.setUnderline(true);
        if (p.FontStrikeOut) font.setStrikeOut(true);
    }
    return font;
}

QVariant TGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const int row = index.row(), col = index.column();
    const int stored = FGrid.RealColIndex(col);
    const grid::TCellProperties* props =
        FGrid.HasCellProperties(stored, row) ? &FGrid.CellProperties(stored, row) : nullptr;
    switch (role) {
    case Qt::DisplayRole:
        return LinesText(ShownTextPart(FGrid.CellView(stored, row)));
    case Qt::EditRole:
        // The editor gets the whole text with its own line breaks, not the shortened display text,
        // which would be written back as the cell's content.
        return ToQString(FGrid.CellView(stored, row));
    case Qt::ToolTipRole: {
        // A row is one line high: the whole text of a cell of several lines shows on hovering.
        const std::u16string_view text = FGrid.CellView(stored, row);
        if (IsMultiLine(text)) return LinesText(ShownTextPart(text));
        return {};
    }
    case Qt::FontRole:
        return CellFont(row, col, stored);
    case Qt::ForegroundRole:
        // Only clNone passes on to the row's colour. clDefault ends the search here: Brush()
        // returns nothing for it, and the view's own colour shows.
        if (props && props->FontColor != platform::clNone) return Brush(props->FontColor);
        return Brush(FGrid.RowFontColor(row));
    case Qt::BackgroundRole: {
        if (props && props->BrushColor != platform::clNone) return Brush(props->BrushColor);
        if (QVariant b = Brush(FGrid.RowColor(row)); b.isValid()) return b;
        if (IsFixed(row, col)) return QApplication::palette().brush(QPalette::Button);
        return {};
    }
    case Qt::TextAlignmentRole: {
        const grid::TAlignment h = props && props->HasAlignment ? props->Alignment : FGrid.ColumnAlignment(stored);
        // Horizontal alignment needs HasAlignment, whereas the vertical one comes from the
        // properties whenever the cell has them.
        const grid::TVAlignment v = props ? props->VAlignment : FGrid.VAlignment;
        return int(ToQt(h) | ToQt(v));
    }
    default:
        return {};
    }
}

Qt::ItemFlags TGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (FGrid.EditingAllowed && !IsFixed(index.row(), index.column())) f |= Qt::ItemIsEditable;
    return f;
}

bool TGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Checks the flags again, so a direct call cannot write to a fixed cell or to a grid that bars
    // editing.
    if (!index.isValid() || role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
    FGrid.SetCells(FGrid.RealColIndex(index.column()), index.row(), FromQString(value.toString()));
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

void TGridModel::Refresh() {
    // With no cached cells there is nothing to do between the two calls. The reset makes views ask
    // for the row count again, which puts a new LimitRows() into effect, and drops their
    // selection.
    beginResetModel();
    endResetModel();
}

} // namespace sorvelin::gui
