#include "gui/GridView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <algorithm>
#include <utility>
#include <vector>

#include "gui/GridModel.h"
#include "gui/TextMeasure.h"

namespace sorvelin::gui {

namespace {

// A fixed part's scroll bar follows the body's, also when its range comes late; it never leads,
// so a part not laid out yet cannot hold the body back.
void Follow(QScrollBar* lead, QScrollBar* part) {
    QObject::connect(lead, &QScrollBar::valueChanged, part, &QScrollBar::setValue);
    QObject::connect(part, &QScrollBar::rangeChanged, part, [lead, part] { part->setValue(lead->value()); });
}

// Keeps a scroll bar at its start: a fixed part never scrolls that way.
void Pin(QScrollBar* bar) {
    QObject::connect(bar, &QScrollBar::valueChanged, bar, [bar](int value) {
        if (value != bar->minimum()) bar->setValue(bar->minimum());
    });
}

} // namespace

TGridView::TGridView(TGridModel* model, QWidget* parent)
    : QWidget(parent), FModel(model), FFixedRowsModel(new TGridModel(model->Grid(), this)),
      FFixedColsModel(new TGridModel(model->Grid(), this)) {
    FFixedRowsModel->LimitRows(0);
    FFixedColsModel->LimitRows(0);
    FCorner.View = MakeTable(FFixedRowsModel);
    FTop.View = MakeTable(FFixedRowsModel);
    FLeft.View = MakeTable(FFixedColsModel);
    FBody.View = MakeTable(FModel);

    // The body is what the user works in; the fixed parts only show and follow it.
    FBody.View->setFocusPolicy(Qt::StrongFocus);
    FBody.View->setAutoScroll(true);
    FBody.View->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FBody.View->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                QAbstractItemView::AnyKeyPressed);
    FBody.View->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    FBody.View->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    FBody.View->viewport()->installEventFilter(this);
    for (QTableView* part : {FCorner.View, FTop.View, FLeft.View})
        part->viewport()->installEventFilter(this);
    Follow(FBody.View->horizontalScrollBar(), FTop.View->horizontalScrollBar());
    Follow(FBody.View->verticalScrollBar(), FLeft.View->verticalScrollBar());
    Pin(FTop.View->verticalScrollBar());
    Pin(FLeft.View->horizontalScrollBar());
    Pin(FCorner.View->horizontalScrollBar());
    Pin(FCorner.View->verticalScrollBar());
    // The body keeps the focus: the fixed parts are drawn over its edges, never entered.
    setFocusProxy(FBody.View);
}

QTableView* TGridView::MakeTable(TGridModel* model) {
    auto* view = new QTableView(this);
    view->setModel(model);
    view->setFrameShape(QFrame::NoFrame);
    view->horizontalHeader()->hide();
    view->verticalHeader()->hide();
    // Uniform fixed heights keep a view of a million rows from measuring each one.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Pixels, so that the body and the fixed part beside it scroll by the same amounts.
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setWordWrap(false);
    view->setFocusPolicy(Qt::NoFocus);
    view->setAutoScroll(false);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return view;
}

QTableView* TGridView::ViewOf(int row, int col) const {
    if (row < FFixedRows) return col < FFixedCols ? FCorner.View : FTop.View;
    return col < FFixedCols ? FLeft.View : FBody.View;
}

QRect TGridView::CellRect(int row, int col) const {
    QTableView* view = ViewOf(row, col);
    if (!view->isVisible()) return {};
    const QRect cell = view->visualRect(view->model()->index(row, col)) & view->viewport()->rect();
    if (cell.isEmpty()) return {};
    return QRect(view->viewport()->mapTo(this, cell.topLeft()), cell.size());
}

void TGridView::Refresh() {
    const grid::TStringGrid& g = FModel->Grid();
    // The row height goes in before the rows do: set afterwards, it walks every row of each header.
    for (QTableView* view : {FCorner.View, FTop.View, FLeft.View, FBody.View})
        if (view->verticalHeader()->defaultSectionSize() != g.DefaultRowHeight())
            view->verticalHeader()->setDefaultSectionSize(g.DefaultRowHeight());
    FFixedRows = std::clamp(g.FixedRows(), 0, g.RowCount());
    FFixedCols = std::clamp(g.FixedCols(), 0, g.ColCount());
    // The fixed columns run beside every row, where there are any.
    FFixedRowsModel->LimitRows(FFixedRows);
    FFixedColsModel->LimitRows(FFixedCols > 0 ? -1 : 0);
    for (TGridModel* model : {FModel, FFixedRowsModel, FFixedColsModel})
        model->Refresh();
    const TRowHeights heights = RowHeightsShown();
    FFixedHeight = 0;
    auto sized = heights.begin();
    for (int r = 0; r < FFixedRows; ++r) {
        while (sized != heights.end() && sized->first < r)
            ++sized;
        FFixedHeight += sized != heights.end() && sized->first == r ? sized->second : g.DefaultRowHeight();
    }
    // The body shows what lies past the fixed rows and columns, each fixed part its own cells.
    ApplyLayout(FCorner, heights, 0, FFixedRows, 0, FFixedCols);
    ApplyLayout(FTop, heights, 0, FFixedRows, FFixedCols, g.ColCount());
    ApplyLayout(FLeft, heights, FFixedRows, g.RowCount(), 0, FFixedCols);
    ApplyLayout(FBody, heights, FFixedRows, g.RowCount(), FFixedCols, g.ColCount());
    PlaceFixedParts();
}

TGridView::TRowHeights TGridView::RowHeightsShown() const {
    const grid::TStringGrid& g = FModel->Grid();
    // A row of several lines is as high as its most lines need (in the fixed cells' bold font too).
    QFont bold = font();
    bold.setBold(true);
    const int lineHeight = std::max(QFontMetrics(font()).lineSpacing(), QFontMetrics(bold).lineSpacing());
    constexpr int kCellMargins = 6; // above and below the text of a cell
    TRowHeights heights;
    const int stored = std::min(g.RowCount(), g.StoredRows());
    for (int r = 0; r < g.RowCount(); ++r) {
        int h = g.RowHeights(r);
        int lines = 1;
        for (int c = 0, width = r < stored ? g.StoredWidth(r) : 0; c < width; ++c) {
            // Only the part of a text the window shows counts: a megabyte in many cells is not scanned each time.
            const std::u16string_view text = ShownTextPart(g.CellView(c, r));
            if (text.find_first_of(u"\r\n") == std::u16string_view::npos) continue;
            int n = 1;
            for (size_t i = 0; i < text.size(); ++i)
                if (text[i] == u'\n' || (text[i] == u'\r' && (i + 1 == text.size() || text[i + 1] != u'\n'))) ++n;
            lines = std::max(lines, n);
        }
        if (lines > 1) h = std::max(h, lines * lineHeight + kCellMargins);
        if (h != g.DefaultRowHeight()) heights.emplace_back(r, h);
    }
    return heights;
}

void TGridView::ApplyLayout(TPart& part, const TRowHeights& heights, int fromRow, int toRow, int fromCol, int toCol) {
    const grid::TStringGrid& g = FModel->Grid();
    QTableView* view = part.View;
    view->clearSpans();
    QHeaderView* rows = view->verticalHeader();
    QHeaderView* cols = view->horizontalHeader();
    // What the grid shown before hid or sized goes back first.
    for (int r = fromRow; r < part.HiddenRows && r < rows->count(); ++r)
        view->setRowHidden(r, false);
    for (int c = fromCol; c < part.HiddenCols && c < cols->count(); ++c)
        view->setColumnHidden(c, false);
    for (const int r : part.SizedRows)
        if (r < rows->count()) rows->resizeSection(r, rows->defaultSectionSize());
    part.SizedRows.clear();
    part.HiddenRows = std::min(part.HiddenRows, fromRow);
    part.HiddenCols = std::min(part.HiddenCols, fromCol);
    // A part without cells of its own is not shown.
    if (fromRow >= toRow || fromCol >= toCol) return;
    // Rows before the part are hidden (the fixed rows above the body); rows after it lie past
    // the part's edge.
    for (int r = 0; r < fromRow; ++r)
        view->setRowHidden(r, true);
    part.HiddenRows = fromRow;
    for (const auto& [r, h] : heights)
        if (r < toRow) {
            rows->resizeSection(r, h);
            part.SizedRows.push_back(r);
        }
    for (int c = 0; c < fromCol; ++c)
        view->setColumnHidden(c, true);
    part.HiddenCols = fromCol;
    for (int c = fromCol; c < g.ColCount(); ++c)
        cols->resizeSection(c, g.ColWidths(g.RealColIndex(c)));
    // A merged range paints as one cell in each part it reaches, cut to that part: a span anchored
    // in a row or column the part hides would paint the hidden cell's text (a header merged down
    // into the first data row would show again in the body).
    for (const grid::TGridRect& m : g.MergedRanges()) {
        const int left = g.DisplColIndex(m.Left);
        if (left < 0 || m.Top >= g.RowCount() || left >= g.ColCount()) continue;
        const int right = left + (m.Right - m.Left);
        if (m.Bottom < fromRow || m.Top >= toRow || right < fromCol || left >= toCol) continue;
        const int top = std::max(m.Top, fromRow), bottom = std::min(m.Bottom, toRow - 1);
        const int first = std::max(left, fromCol), last = std::min(right, toCol - 1);
        if (bottom == top && last == first) continue;
        view->setSpan(top, first, bottom - top + 1, last - first + 1);
    }
}

void TGridView::PlaceFixedParts() {
    const grid::TStringGrid& g = FModel->Grid();
    int fixedHeight = FFixedHeight, fixedWidth = 0;
    for (int c = 0; c < FFixedCols; ++c)
        fixedWidth += g.ColWidths(g.RealColIndex(c));
    fixedHeight = std::min(fixedHeight, height());
    fixedWidth = std::min(fixedWidth, width());
    FBody.View->setGeometry(fixedWidth, fixedHeight, width() - fixedWidth, height() - fixedHeight);
    // The fixed parts end where the body's cells end, short of its scroll bars.
    const QRect cells = FBody.View->viewport()->geometry().translated(FBody.View->pos());
    FCorner.View->setGeometry(0, 0, fixedWidth, fixedHeight);
    FTop.View->setGeometry(cells.left(), 0, cells.width(), fixedHeight);
    FLeft.View->setGeometry(0, cells.top(), fixedWidth, cells.height());
    FCorner.View->setVisible(fixedWidth > 0 && fixedHeight > 0);
    FTop.View->setVisible(fixedHeight > 0);
    FLeft.View->setVisible(fixedWidth > 0);
    // Sized alike, the parts scroll alike: take the body's place again.
    FTop.View->horizontalScrollBar()->setValue(FBody.View->horizontalScrollBar()->value());
    FLeft.View->verticalScrollBar()->setValue(FBody.View->verticalScrollBar()->value());
}

bool TGridView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FBody.View->viewport()) {
        // A scroll bar of the body came or went: the fixed parts follow its cells' edges.
        if (event->type() == QEvent::Resize) PlaceFixedParts();
        return false;
    }
    switch (event->type()) {
    case QEvent::Wheel:
        // The wheel over a fixed part scrolls the body (and with it the part, where it may).
        QCoreApplication::sendEvent(FBody.View->viewport(), event);
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        // Fixed cells are neither selected nor edited; hovering still shows a cell's whole text.
        return true;
    default:
        return false;
    }
}

void TGridView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    PlaceFixedParts();
}

} // namespace sorvelin::gui
