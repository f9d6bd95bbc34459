#include "gui/MainWindow.h"

#include <QBoxLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

#include "gui/GridModel.h"
#include "gui/GridView.h"
#include "gui/QtUserInterface.h"
#include "platform/UserInterface.h"

namespace sorvelin::gui {

namespace {
constexpr int kClientWidth = 784;
constexpr int kClientHeight = 561;
constexpr int kBarHeight = 33;
constexpr int kButtonGap = 16;

QHBoxLayout* BarLayout(QWidget* bar) {
    auto* l = new QHBoxLayout(bar);
    l->setContentsMargins(4, 4, 4, 4);
    l->setSpacing(0);
    return l;
}
} // namespace

TMainWindow::TMainWindow(app::TForm1& form, QWidget* parent) : QWidget(parent), FForm(form) {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    FPages = new QTabWidget(this);
    root->addWidget(FPages, 1);

    // Page "In": the buttons, the active tab's grid and the sheet tabs under it.
    auto* in = new QWidget;
    auto* inLayout = new QVBoxLayout(in);
    inLayout->setContentsMargins(0, 0, 0, 0);
    inLayout->setSpacing(0);
    QWidget* inBar = TopBar(in);
    auto* inBarLayout = static_cast<QHBoxLayout*>(inBar->layout());
    inBarLayout->addWidget(AddButton(FForm.bbtOpen, inBar));
    inBarLayout->addSpacing(kButtonGap);
    inBarLayout->addWidget(AddButton(FForm.bbtRemove, inBar));
    inBarLayout->addStretch(1);
    inBarLayout->addWidget(AddButton(FForm.bbtMerge, inBar));
    FInModel = new TGridModel(FForm.GridWorkbookGrid(), this);
    FInView = new TGridView(FInModel, in);
    FInView->setObjectName("GridWorkbookGrid");
    FSheetTabs = new QTabBar(in);
    FSheetTabs->setObjectName("GridWorkbook");
    FSheetTabs->setShape(QTabBar::RoundedSouth);
    FSheetTabs->setExpanding(false);
    FSheetTabs->setDrawBase(false);
    // A click on a tab takes the keys with it: typing after choosing a tab never edits the cell
    // the grid had selected.
    FSheetTabs->setFocusPolicy(Qt::StrongFocus);
    connect(FSheetTabs, &QTabBar::tabBarClicked, FSheetTabs, [this] { FSheetTabs->setFocus(Qt::MouseFocusReason); });
    connect(FSheetTabs, &QTabBar::tabBarDoubleClicked, FSheetTabs,
            [this] { FSheetTabs->setFocus(Qt::MouseFocusReason); });
    inLayout->addWidget(inBar);
    inLayout->addWidget(FInView, 1);
    inLayout->addWidget(FSheetTabs);
    FPages->addTab(in, ToQString(FForm.tshIn.Caption));

    // Page "Out": the buttons at the right, the merged grid.
    auto* out = new QWidget;
    auto* outLayout = new QVBoxLayout(out);
    outLayout->setContentsMargins(0, 0, 0, 0);
    outLayout->setSpacing(0);
    QWidget* outBar = TopBar(out);
    auto* outBarLayout = static_cast<QHBoxLayout*>(outBar->layout());
    outBarLayout->addStretch(1);
    outBarLayout->addWidget(AddButton(FForm.bbtSaveExcel, outBar));
    outBarLayout->addSpacing(kButtonGap);
    outBarLayout->addWidget(AddButton(FForm.bbtSave, outBar));
    FOutModel = new TGridModel(FForm.StringGrid, this);
    FOutView = new TGridView(FOutModel, out);
    FOutView->setObjectName("StringGrid");
    outLayout->addWidget(outBar);
    outLayout->addWidget(FOutView, 1);
    FPages->addTab(out, ToQString(FForm.tshOut.Caption));

    // Bottom bar: "About..." at the left, "&Fermer" at the right edge.
    auto* bottom = new QWidget(this);
    bottom->setFixedHeight(kBarHeight);
    auto* bottomLayout = BarLayout(bottom);
    bottomLayout->addWidget(AddButton(FForm.BitBtn1, bottom));
    // How far a long action is, between the two buttons while it runs.
    FProgress = new QLabel(bottom);
    FProgress->setObjectName("progress");
    FProgress->hide();
    bottomLayout->addSpacing(kButtonGap);
    bottomLayout->addWidget(FProgress);
    bottomLayout->addStretch(1);
    bottomLayout->addWidget(AddButton(FForm.bbtClose, bottom));
    root->addWidget(bottom);

    connect(FPages, &QTabWidget::currentChanged, this, [this](int index) {
        if (!FSyncing) FForm.PageControl.SetActivePageIndex(index);
    });
    connect(FSheetTabs, &QTabBar::currentChanged, this, [this](int index) {
        if (FSyncing || index < 0) return;
        RunFormAction([this, index] { FForm.GridWorkbook.SetActiveSheet(index); });
    });
    FForm.OnClose = [this] { close(); };
    // A long action goes on beside the window: each of its steps that changes what is shown ends here.
    FForm.OnStateChanged = [this] { Sync(); };

    resize(kClientWidth, kClientHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(kClientWidth / 2, kClientHeight / 2));
    Sync();
}

TMainWindow::~TMainWindow() {
    FForm.OnClose = nullptr;
    FForm.OnStateChanged = nullptr;
}

void TMainWindow::ShowProgress(const QString& text) {
    FProgress->setText(text);
    FProgress->setVisible(!text.isEmpty());
}

QWidget* TMainWindow::TopBar(QWidget* parent) {
    auto* bar = new QWidget(parent);
    bar->setFixedHeight(kBarHeight);
    BarLayout(bar);
    return bar;
}

QPushButton* TMainWindow::AddButton(app::TButton& button, QWidget* parent) {
    auto* w = new QPushButton(ToQString(button.Caption), parent);
    w->setAutoDefault(false);
    connect(w, &QPushButton::clicked, this, [this, &button] { RunFormAction([&button] { button.Click(); }); });
    FButtons.emplace_back(&button, w);
    return w;
}

void TMainWindow::RunFormAction(const std::function<void()>& action) {
    platform::RunAction(action);
    Sync();
}

void TMainWindow::Sync() {
    FSyncing = true;
    setWindowTitle(ToQString(FForm.Caption));
    // While an action runs beside the window, nothing that would change the tabs or the merged
    // grid takes input: the action's buttons, the sheet tabs, editing.
    const bool busy = FForm.ActionRunning();
    for (auto& [b, w] : FButtons) {
        w->setText(ToQString(b->Caption));
        w->setEnabled(b->Enabled && (!busy || b == &FForm.BitBtn1 || b == &FForm.bbtClose));
        w->setVisible(b->Visible);
    }
    FSheetTabs->setEnabled(!busy);
    for (TGridView* view : {FInView, FOutView})
        view->Body()->setEditTriggers(busy ? QAbstractItemView::NoEditTriggers
                                           : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                                 QAbstractItemView::AnyKeyPressed);
    if (FForm.PageControl.ActivePageIndex() >= 0) FPages->setCurrentIndex(FForm.PageControl.ActivePageIndex());

    auto& wb = FForm.GridWorkbook;
    bool same = FSheetTabs->count() == wb.SheetCount();
    for (int i = 0; same && i < wb.SheetCount(); ++i)
        same = FSheetTabs->tabText(i) == ToQString(wb.SheetName(i));
    if (!same) {
        while (FSheetTabs->count() > 0)
            FSheetTabs->removeTab(0);
        for (int i = 0; i < wb.SheetCount(); ++i)
            FSheetTabs->addTab(ToQString(wb.SheetName(i)));
        // A hidden tab bar does not tell its layout that its size changed.
        FSheetTabs->updateGeometry();
    }
    FSheetTabs->setCurrentIndex(wb.ActiveSheet());

    FInView->Refresh();
    FOutView->Refresh();

    // Move the focus only when the form asked for it, not on every refresh; the same control asking
    // again (Merge after a second Open) takes it back from the grid.
    if (FForm.FocusRequests() != FShownFocus) {
        FShownFocus = FForm.FocusRequests();
        for (auto& [b, w] : FButtons)
            if (b == FForm.ActiveControl() && w->isEnabled()) w->setFocus();
    }
    FSyncing = false;
}

void TMainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (FShown) return;
    FShown = true;
    // After the first paint, so the window is on screen while the form does its work.
    QTimer::singleShot(0, this, [this] { RunFormAction([this] { FForm.FormShow(); }); });
}

void TMainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FForm.FormResize();
}

} // namespace sorvelin::gui
