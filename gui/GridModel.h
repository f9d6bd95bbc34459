#pragma once
// A table model over a string grid: cells are read on demand, so a grid of a
// million rows costs nothing up front. Fixed rows and columns show as bold,
// shaded cells. After an action changes the grid, Refresh() resets the views.
#include <QAbstractTableModel>
#include <QFont>
#include <QTableView>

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
    void Refresh();

private:
    bool IsFixed(int row, int col) const;
    grid::TStringGrid& FGrid;
    QFont FFixedFont;
};

// A table view set up to show a grid model: no header bars (the grid's own fixed
// rows are its header), fixed row heights.
QTableView* MakeGridView(TGridModel* model, QWidget* parent);
// Brings the view's sizes and merged cells in line with the grid after a refresh.
void ApplyGridLayout(QTableView* view, const grid::TStringGrid& grid);

} // namespace sorvelin::gui
