#pragma once
// The view of a string grid: its fixed rows stay at the top and its fixed columns at
// the left while the rest scrolls, merged ranges paint as one cell, and rows and
// columns take the grid's sizes. Four tables over the grid make it: the fixed
// corner, the fixed rows, the fixed columns and the scrolling body, which alone
// holds a selection; the body's scroll bars move the fixed parts along. The fixed
// parts read the grid through models of their own that hold only the rows they
// show: a table keeps a record of every row it holds.
#include <QWidget>
#include <utility>
#include <vector>

class QModelIndex;
class QTableView;

namespace sorvelin::gui {

class TGridModel;

class TGridView final : public QWidget {
    Q_OBJECT
public:
    explicit TGridView(TGridModel* model, QWidget* parent = nullptr);

    // Resets the model and brings sizes, merged cells and fixed parts in line with the grid.
    void Refresh();

    // The scrolling part, which holds the selection, the focus and the editor.
    QTableView* Body() const { return FBody; }
    // The table that paints a cell: the corner, the fixed rows, the fixed columns or the body.
    QTableView* ViewOf(int row, int col) const;
    // Where a cell paints, in this widget's coordinates (empty when it is scrolled out of sight).
    QRect CellRect(int row, int col) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Rows whose height differs from the grid's default, with their heights.
    using TRowHeights = std::vector<std::pair<int, int>>;
    QTableView* MakeTable(TGridModel* model);
    void ApplyLayout(QTableView* view, const TRowHeights& heights, int fromRow, int toRow, int fromCol, int toCol);
    void PlaceFixedParts();

    TGridModel* FModel;
    TGridModel* FFixedRowsModel; // the corner's and the fixed rows' model
    TGridModel* FFixedColsModel; // the fixed columns' model
    QTableView* FBody;
    QTableView* FTop;    // the fixed rows
    QTableView* FLeft;   // the fixed columns
    QTableView* FCorner; // where both meet
    int FFixedRows = 0, FFixedCols = 0;
};

} // namespace sorvelin::gui
