/*
 * Lays a window of Qt widgets over a TfrmExport, whose controls hold the state. While building,
 * the constructor stores closures in FLoads that copy a control's state into its widget. User
 * input goes through Act or Press to the form, and Sync then replays the closures, so changes a
 * handler made elsewhere on the form show too. Edits in the key-value tables go straight into the
 * list's rows instead. The answer travels in form.ModalResult, which ShowExportDialogWindow
 * returns once the window has closed.
 */
#include "gui/ExportDialog.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <functional>
#include <limits>
#include <vector>

#include "app/frmExport.h"
#include "gui/ModalForms.h"
#include "gui/QtUserInterface.h"

namespace sorvelin::gui {

namespace {

// Closures and signal handlers keep references to the form's controls, so the form must outlive
// the dialog.
class TExportDialog final : public QDialog {
public:
    // Order matters: the tabs must exist before Page() can find them for the builders, and the
    // builders must have filled FLoads before the closing Sync() gives the widgets their first
    // state.
    TExportDialog(app::TfrmExport& form, QWidget* parent)
        : QDialog(parent,
                  Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
          FForm(form) {
        setWindowTitle(ToQString(form.Caption));
        setFixedSize(form.ClientWidth, form.ClientHeight);

        // Left: the formats under their heading.
        new TLabelAt(this, form.lblFormat.Caption, 8, 6, 120);
        FFormats = new QListWidget(this);
        FFormats->setGeometry(8, 24, 120, 188);
        for (const auto& item : form.lbxFormat.Items)
            FFormats->addItem(ToQString(item));
        // By selection, not by current row: the list's focus alone must choose no format.
        connect(FFormats, &QListWidget::itemSelectionChanged, this, [this] {
            const QList<QListWidgetItem*> items = FFormats->selectedItems();
            // Losing the selection raises this signal too; the form's choice then stays as it is.
            if (items.isEmpty()) return;
            const int row = FFormats->row(items.front());
            Act([this, row] { FForm.lbxFormat.Select(row); });
        });

        // With no format chosen yet, the list's focus marks the first one without choosing it: the
        // first Up or Down chooses that one, rather than the one after it.
        FFormats->installEventFilter(this);

        // Right: the pages of parameters under theirs.
        new TLabelAt(this, form.lblParameters.Caption, 136, 6, 200);
        FPages = new QTabWidget(this);
        FPages->setGeometry(136, 24, 393, 188);
        // Tab i, FPageWidgets[i] and Pages[i] belong together: Page() and the tab index passed to
        // the form rely on it.
        for (app::TTabSheet* sheet : form.PageControl.Pages) {
            auto* page = new QWidget;
            FPages->addTab(page, ToQString(sheet->Caption));
            FPageWidgets.push_back(page);
        }
        // Connected after the tabs are in: adding the first one makes it current and raises
        // currentChanged, which would overwrite the form's active page with 0.
        connect(FPages, &QTabWidget::currentChanged, this,
                [this](int index) { Act([this, index] { FForm.PageControl.SetActivePageIndex(index); }); });

        BuildGlobal(Page(form.tshGlobal));
        BuildCSV(Page(form.tshCSV));
        BuildXML(Page(form.tshXML));
        BuildFixed(Page(form.tshFixed));
        BuildHTML(Page(form.tshHTML));
        BuildRTF(Page(form.tshRTF));

        Button(form.bbtSave, this, 353, 224, 84, 28);
        Button(form.bbtCancel, this, 445, 224, 84, 28);
        Sync();
    }

private:
    // A caption at a place.
    struct TLabelAt : QLabel {
        TLabelAt(QWidget* parent, const std::u16string& text, int x, int y, int w) : QLabel(ToQString(text), parent) {
            setGeometry(x, y, w, 18);
        }
    };

    // Finds the sheet by address. One that is not in Pages gets the dialog itself, so a builder
    // has a parent for its widgets either way.
    QWidget* Page(const app::TTabSheet& sheet) {
        for (size_t i = 0; i < FForm.PageControl.Pages.size(); ++i)
            if (FForm.PageControl.Pages[i] == &sheet) return FPageWidgets[i];
        return this;
    }

    // Runs a handler through the program's catch-all, then shows the form's new state.
    void Act(const std::function<void()>& action) {
        // Widgets being loaded by Sync() raise change signals that arrive here; dropping them
        // keeps a loaded value from being written back and from starting another Sync().
        if (FSyncing) return;
        platform::RunAction(action);
        Sync();
    }

    // Registers the pair for the focus search in Sync() and adds the widget's first loader. Value
    // loaders are added after it and run in that order, so enabled and visible are set before the
    // value.
    void Bind(app::TControl& control, QWidget* widget) {
        FWidgets.push_back({&control, widget});
        FLoads.push_back([&control, widget] {
            widget->setEnabled(control.Enabled);
            widget->setVisible(control.Visible);
        });
    }

    QCheckBox* Check(app::TCheckBox& box, QWidget* parent, int x, int y, int w = 180) {
        auto* w_ = new QCheckBox(ToQString(box.Caption), parent);
        w_->setGeometry(x, y, w, 20);
        Bind(box, w_);
        FLoads.push_back([&box, w_] { w_->setChecked(box.Checked()); });
        // Qt has already flipped the box when clicked arrives. The form's Click() decides the real
        // state, and the Sync() after it sets the box to Checked().
        connect(w_, &QCheckBox::clicked, this, [this, &box] { Act([&box] { box.Click(); }); });
        return w_;
    }

    QLineEdit* Edit(app::TEdit& edit, QWidget* parent, int x, int y, int w) {
        auto* line = new QLineEdit(parent);
        line->setGeometry(x, y, w, 24);
        Bind(edit, line);
        // The pattern also admits empty text, so the user can clear the field before typing a new
        // number.
        if (edit.NumbersOnly)
            line->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), line));
        line->setReadOnly(edit.ReadOnly);
        FLoads.push_back([&edit, line] {
            // setText() moves the cursor to the end, so equal text is left alone. When the user
            // types x inside "ab" and the form holds "axb" as well, the cursor stays behind the x;
            // if a handler altered the text, the form's version replaces it.
            if (line->text() != ToQString(edit.Text())) line->setText(ToQString(edit.Text()));
        });
        connect(line, &QLineEdit::textEdited, this,
                [this, &edit](const QString& text) { Act([&] { edit.SetText(FromQString(text)); }); });
        return line;
    }

    // A labelled edit: the label above the edit.
    QLineEdit* LabeledEdit(app::TLabeledEdit& edit, QWidget* parent, int x, int y, int w) {
        auto* label = new TLabelAt(parent, edit.LabelCaption, x, y, w);
        QLineEdit* line = Edit(edit, parent, x, y + 18, w);
        label->setBuddy(line);
        return line;
    }

    QPushButton* Button(app::TButton& b, QWidget* parent, int x, int y, int w, int h) {
        auto* button = new QPushButton(ToQString(b.Caption), parent);
        button->setGeometry(x, y, w, h);
        button->setDefault(b.Default);
        // Push buttons in a dialog are auto-default unless told otherwise, and a focused one would
        // then take Enter from the form's default button.
        button->setAutoDefault(b.Default);
        Bind(b, button);
        connect(button, &QPushButton::clicked, this, [this, &b] { Press(b); });
        return button;
    }

    // Unlike Act(), this may end the dialog. If the handler fails inside RunAction, result is
    // still mrNone and the window stays open.
    void Press(app::TButton& b) {
        platform::TModalResult result = platform::TModalResult::mrNone;
        platform::RunAction([&] { result = b.Click(); });
        if (result != platform::TModalResult::mrNone) {
            // done() does not pass through reject(), so the button's own result reaches the caller
            // rather than mrCancel.
            FForm.ModalResult = result;
            done(static_cast<int>(result));
            return;
        }
        Sync();
    }

    // A key-value list: keys fixed, values edited in place.
    QTableWidget* ValueList(app::TValueListEditor& list, QWidget* parent, int x, int y, int w, int h) {
        auto* table = new QTableWidget(parent);
        table->setGeometry(x, y, w, h);
        table->setColumnCount(2);
        table->setHorizontalHeaderLabels({ToQString(list.KeyTitle), ToQString(list.ValueTitle)});
        table->horizontalHeader()->setStretchLastSection(true);
        table->verticalHeader()->hide();
        table->setSelectionMode(QAbstractItemView::SingleSelection);
        Bind(list, table);
        // setRowCount() removes surplus rows; items that remain are reused and touched just where
        // their text differs. RowCount() must not exceed Rows.size().
        FLoads.push_back([&list, table] {
            table->setRowCount(list.RowCount());
            for (int r = 0; r < list.RowCount(); ++r) {
                const auto& [key, value] = list.Rows[static_cast<size_t>(r)];
                auto* k = table->item(r, 0);
                if (!k) {
                    k = new QTableWidgetItem;
                    k->setFlags(Qt::ItemIsEnabled);
                    table->setItem(r, 0, k);
                }
                if (k->text() != ToQString(key)) k->setText(ToQString(key));
                auto* v = table->item(r, 1);
                if (!v) table->setItem(r, 1, v = new QTableWidgetItem);
                if (v->text() != ToQString(value)) v->setText(ToQString(value));
            }
        });
        connect(table, &QTableWidget::itemChanged, this, [this, &list](QTableWidgetItem* item) {
            // Loading creates and changes items, which raises itemChanged as well; FSyncing keeps
            // those from being taken for edits.
            if (FSyncing || item->column() != 1) return;
            const auto row = static_cast<size_t>(item->row());
            if (row < list.Rows.size()) list.Rows[row].second = FromQString(item->text());
        });
        return table;
    }

    // "Start row" and "Start col": the edit and its up-down as one spin box.
    void StartEdit(app::TLabeledEdit& edit, app::TUpDown& upDown, QWidget* parent, int x, int y) {
        auto* label = new TLabelAt(parent, edit.LabelCaption, x, y + 3, 60);
        auto* spin = new QSpinBox(parent);
        spin->setGeometry(x + 64, y, 100, 24);
        // Setting the range can move the value: a spin box starts at 0, so a Min of 1 would lift
        // it to 1. The handler is connected further down, so this does not reach the form.
        spin->setRange(upDown.Min, upDown.Max);
        label->setBuddy(spin);
        Bind(edit, spin);
        // Reads the up-down but writes through the edit's text. The form has to carry that text
        // into Position, or the Sync() after a change would put the old number back.
        FLoads.push_back([&upDown, spin] {
            if (spin->value() != upDown.Position) spin->setValue(upDown.Position);
        });
        connect(spin, &QSpinBox::valueChanged, this,
                [this, &edit](int value) { Act([&] { edit.SetText(FromQString(QString::number(value))); }); });
    }

    void BuildGlobal(QWidget* page) {
        Check(FForm.chkSaveFixedCells, page, 8, 8);
        Check(FForm.chkSaveFixedCols, page, 8, 30);
        Check(FForm.chkSaveFixedRows, page, 8, 52);
        Check(FForm.chkSaveHiddenCells, page, 8, 74);

        // The switch shows the caption of its state.
        app::TToggleSwitch& t = FForm.tsReplaceAppend;
        auto* toggle = new QCheckBox(page);
        toggle->setGeometry(210, 8, 160, 20);
        Bind(t, toggle);
        FLoads.push_back([&t, toggle] {
            const bool on = t.State == app::TToggleSwitch::TState::tssOn;
            toggle->setChecked(on);
            toggle->setText(ToQString(on ? t.OnCaption : t.OffCaption));
        });
        connect(toggle, &QCheckBox::clicked, this, [this, &t](bool on) {
            Act([&t, on] { t.State = on ? app::TToggleSwitch::TState::tssOn : app::TToggleSwitch::TState::tssOff; });
        });

        LabeledEdit(FForm.ledtFileName, page, 8, 100, 336);
        auto* browse = new QToolButton(page);
        browse->setGeometry(348, 118, 28, 24);
        browse->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
        Bind(FForm.bbtSaveFileName, browse);
        connect(browse, &QToolButton::clicked, this, [this] { Press(FForm.bbtSaveFileName); });
    }

    void BuildCSV(QWidget* page) {
        app::TComboBox& c = FForm.cbxDelimiter;
        new TLabelAt(page, c.Label, 8, 6, 160);
        auto* combo = new QComboBox(page);
        combo->setGeometry(8, 24, 160, 24);
        for (const auto& item : c.Items)
            combo->addItem(ToQString(item));
        Bind(c, combo);
        FLoads.push_back([&c, combo] { combo->setCurrentIndex(c.ItemIndex); });
        // activated comes from the user's choice and not from setCurrentIndex(), so loading does
        // not call Select().
        connect(combo, &QComboBox::activated, this, [this, &c](int index) { Act([&c, index] { c.Select(index); }); });
        Edit(FForm.edtDelimiter, page, 176, 24, 40);

        Check(FForm.chkQuoteEmptyCells, page, 8, 60);
        Check(FForm.chkAlwaysQuotes, page, 8, 82);
        Check(FForm.chkCSVTrimspaces, page, 8, 104);
    }

    void BuildXML(QWidget* page) {
        LabeledEdit(FForm.ledtListDescr, page, 8, 4, 150);
        LabeledEdit(FForm.ledtRecordDescr, page, 8, 50, 150);
        LabeledEdit(FForm.ledtXMLEncoding, page, 8, 96, 150);
        ValueList(FForm.vleFieldDescr, page, 168, 8, 212, 146);
    }

    void BuildFixed(QWidget* page) { ValueList(FForm.vleFixed, page, 8, 8, 372, 146); }

    void BuildHTML(QWidget* page) { Button(FForm.BitBtn1, page, 8, 8, 120, 28); }

    void BuildRTF(QWidget* page) {
        app::TfrmExport& f = FForm;
        app::TCheckBox* left[] = {&f.chkRtfConvertHTML, &f.chkRtfExportBackground, &f.chkRtfExportBorders,
                                  &f.chkRtfExportCellProperties, &f.chkRtfExportHiddenColumns};
        app::TCheckBox* right[] = {&f.chkRtfExportImages, &f.chkRtfExportMSWordFeatures, &f.chkRtfExportRTFCell,
                                   &f.chkRtfExportSelectedCells, &f.chkRtfExportShowInWord};
        // Five is the length of both arrays. The last pair starts at 4 + 22 * 4 = 92 and, being 20
        // high, ends at 112, above the start fields at 120.
        for (int i = 0; i < 5; ++i) {
            Check(*left[i], page, 8, 4 + 22 * i);
            Check(*right[i], page, 196, 4 + 22 * i);
        }
        StartEdit(f.ledtRtfGridStartRow, f.udRtfGridStartRow, page, 8, 120);
        StartEdit(f.ledtRtfGridStartCol, f.udRtfGridStartCol, page, 196, 120);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == FFormats && event->type() == QEvent::KeyPress && FFormats->selectedItems().isEmpty()) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Down || key == Qt::Key_Up) {
                const int row = FFormats->currentRow();
                // With no current item currentRow() is -1, and the first row is taken. Selecting
                // raises itemSelectionChanged, which tells the form; returning true keeps the list
                // from handling the key again and moving on.
                FFormats->setCurrentRow(row >= 0 ? row : 0, QItemSelectionModel::ClearAndSelect);
                return true;
            }
        }
        return QDialog::eventFilter(watched, event);
    }

    // The form's state after a handler ran.
    void Sync() {
        FSyncing = true;
        {
            QSignalBlocker formats(FFormats), pages(FPages);
            // A negative ItemIndex means no format is chosen. clearSelection() leaves the current
            // row in place, and eventFilter() starts from that row.
            if (FForm.lbxFormat.ItemIndex >= 0)
                FFormats->setCurrentRow(FForm.lbxFormat.ItemIndex);
            else
                FFormats->clearSelection();
            FPages->setCurrentIndex(FForm.PageControl.ActivePageIndex());
            for (const auto& load : FLoads)
                load();
        }
        // A handler that gave a control the focus.
        app::TControl* focus = FForm.ActiveControl();
        // Focus moves just when ActiveControl() differs from the last time. Otherwise the Sync()
        // after a keystroke could pull the user back to a control that a handler chose earlier.
        if (focus != FLastFocus) {
            FLastFocus = focus;
            for (const auto& [control, widget] : FWidgets)
                if (control == focus && widget->isEnabled()) widget->setFocus();
        }
        FSyncing = false;
    }

    void reject() override {
        // Escape and the title bar's close answer as "Annuler".
        FForm.ModalResult = platform::TModalResult::mrCancel;
        QDialog::reject();
    }

    app::TfrmExport& FForm;
    QListWidget* FFormats = nullptr;
    QTabWidget* FPages = nullptr;
    std::vector<QWidget*> FPageWidgets;
    std::vector<std::pair<app::TControl*, QWidget*>> FWidgets;
    std::vector<std::function<void()>> FLoads;
    // Null at first, so a control that is already active when the dialog opens gets the focus in
    // the first Sync().
    app::TControl* FLastFocus = nullptr;
    bool FSyncing = false;
};

// The static object's constructor does the registering at start-up. The cast is to a reference, so
// a form of another class throws std::bad_cast.
const TModalFormRegistrar kExport("TfrmExport", [](platform::TModalForm& form, QWidget* parent) {
    return ShowExportDialogWindow(dynamic_cast<app::TfrmExport&>(form), parent);
});

} // namespace

platform::TModalResult ShowExportDialogWindow(app::TfrmExport& form, QWidget* parent) {
    TExportDialog dialog(form, parent);
    dialog.exec();
    // Covers a close that set no result, so the caller never receives mrNone.
    if (form.ModalResult == platform::TModalResult::mrNone) form.ModalResult = platform::TModalResult::mrCancel;
    return form.ModalResult;
}

} // namespace sorvelin::gui
