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
    QTableView* Body() const { return FBody.View; }
    // The table that paints a cell: the corner, the fixed rows, the fixed columns or the body.
    QTableView* ViewOf(int row, int col) const;
    // Where a cell paints, in this widget's coordinates (empty when it is scrolled out of sight).
    QRect CellRect(int row, int col) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Rows shown at another height than the grid's default, with their heights.
    using TRowHeights = std::vector<std::pair<int, int>>;
    // One of the four tables, with what its last layout changed of its rows and columns: a view
    // is laid out again for every grid it shows, and what one grid hid or sized must not stay
    // for the next.
    struct TPart {
        QTableView* View = nullptr;
        int HiddenRows = 0, HiddenCols = 0; // the first rows and columns, hidden
        std::vector<int> SizedRows;         // rows at another height than the default
    };
    QTableView* MakeTable(TGridModel* model);
    void ApplyLayout(TPart& part, const TRowHeights& heights, int fromRow, int toRow, int fromCol, int toCol);
    // The rows to show at another height than the grid's default: those the grid sizes, and
    // those whose cells hold more lines than the default height shows.
    TRowHeights RowHeightsShown() const;
    void PlaceFixedParts();

    TGridModel* FModel;
    TGridModel* FFixedRowsModel; // the corner's and the fixed rows' model
    TGridModel* FFixedColsModel; // the fixed columns' model
    TPart FBody;
    TPart FTop;    // the fixed rows
    TPart FLeft;   // the fixed columns
    TPart FCorner; // where both meet
    int FFixedRows = 0, FFixedCols = 0;
    int FFixedHeight = 0; // of the fixed rows, as shown
};

} // namespace sorvelin::gui
