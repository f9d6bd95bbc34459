#pragma once
// A table model over a string grid: cells are read on demand, so a grid of a
// million rows costs nothing up front. Each cell shows the look the grid holds
// for it: its font, colours and alignment; fixed rows and columns show in the
// fixed font on shaded cells. After an action changes the grid, Refresh() resets
// the views.
#include <QAbstractTableModel>
#include <QFont>

#include "grid/StringGrid.h"

namespace sorvelin::gui {

class TGridModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TGridModel(grid::TStringGrid& grid, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    grid::TStringGrid& Grid() { return FGrid; }
    const grid::TStringGrid& Grid() const { return FGrid; }
    void Refresh();
    // At most this many rows are shown (all when negative), from the next Refresh(): a fixed
    // part of a view needs only its own rows, and every row a view holds costs it memory.
    void LimitRows(int rows) { FRowLimit = rows; }

private:
    bool IsFixed(int row, int col) const;
    QVariant CellFont(int row, int col, int storedCol) const;
    grid::TStringGrid& FGrid;
    QFont FFont;
    int FRowLimit = -1;
};

} // namespace sorvelin::gui
