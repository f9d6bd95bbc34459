#include "gui/GridModel.h"

#include <QApplication>
#include <QFont>
#include <QHeaderView>
#include <QPalette>

#include "gui/QtUserInterface.h"

namespace sorvelin::gui {

TGridModel::TGridModel(grid::TStringGrid& grid, QObject* parent)
    : QAbstractTableModel(parent), FGrid(grid), FFixedFont(QApplication::font()) {
    FFixedFont.setBold(true);
}

int TGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : FGrid.RowCount();
}

int TGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : FGrid.ColCount();
}

bool TGridModel::IsFixed(int row, int col) const {
    return row < FGrid.FixedRows() || col < FGrid.FixedCols();
}

QVariant TGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const int row = index.row(), col = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return ToQString(FGrid.CellView(FGrid.RealColIndex(col), row));
    case Qt::FontRole:
        if (IsFixed(row, col) && FGrid.FixedFontBold) return FFixedFont;
        return {};
    case Qt::BackgroundRole:
        if (IsFixed(row, col)) return QApplication::palette().brush(QPalette::Button);
        return {};
    case Qt::TextAlignmentRole:
        return int(Qt::AlignLeft | Qt::AlignVCenter);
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
    if (!index.isValid() || role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
    FGrid.SetCells(FGrid.RealColIndex(index.column()), index.row(), FromQString(value.toString()));
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

void TGridModel::Refresh() {
    beginResetModel();
    endResetModel();
}

QTableView* MakeGridView(TGridModel* model, QWidget* parent) {
    auto* view = new QTableView(parent);
    view->setModel(model);
    view->horizontalHeader()->hide();
    view->verticalHeader()->hide();
    // Uniform fixed heights keep a view of a million rows from measuring each one.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    view->setWordWrap(false);
    view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed);
    return view;
}

void ApplyGridLayout(QTableView* view, const grid::TStringGrid& grid) {
    view->verticalHeader()->setDefaultSectionSize(grid.DefaultRowHeight());
    auto* header = view->horizontalHeader();
    for (int c = 0; c < grid.ColCount(); ++c)
        header->resizeSection(c, grid.ColWidths(grid.RealColIndex(c)));
    view->clearSpans();
    for (const auto& m : grid.MergedRanges()) {
        const int left = grid.DisplColIndex(m.Left);
        if (left < 0 || m.Top >= grid.RowCount() || left >= grid.ColCount()) continue;
        view->setSpan(m.Top, left, m.Bottom - m.Top + 1, m.Right - m.Left + 1);
    }
}

} // namespace sorvelin::gui
