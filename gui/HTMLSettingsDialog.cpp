/*
 * Shows a TGridHTMLSettingsForm as a modal Qt dialog and works on the form itself, with no copy in
 * between. TBinder ties each widget to one form control: edits go straight into the control, and
 * Load pushes the controls' state back into the widgets. All widgets are bound before the first
 * Load, and Load runs again after a file button or Preview has run its handler. The registrar at
 * the end makes the dialog reachable through FindModalForm.
 */
#include "gui/HTMLSettingsDialog.h"
#include "gui/ModalForms.h"

#include <QCheckBox>
#include <QDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <exception>
#include <functional>
#include <vector>

#include "grid/StringGrid.h"

namespace sorvelin::gui {

namespace {

using Form = grid::TGridHTMLSettingsForm;

QString HTMLSettingsDialogQ(const std::u16string& s) {
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

std::u16string U(const QString& s) {
    return s.toStdU16String();
}

// Keeps widgets and form state in step: Load fills the widgets from the form (after a
// handler changed it), every widget edit writes straight back.
class TBinder {
public:
    void Check(QCheckBox* box, Form::TCheckBox& c) {
        FLoads.push_back([box, &c] {
            box->setText(HTMLSettingsDialogQ(c.Caption));
            box->setChecked(c.Checked);
            box->setEnabled(c.Enabled);
        });
        // setChecked in Load fires this too, but only on a change, and then it stores the value
        // just read: with the box off and Checked true, toggled(true) writes true again.
        QObject::connect(box, &QCheckBox::toggled, [&c](bool on) { c.Checked = on; });
    }
    void Spin(QSpinBox* spin, QLabel* label, Form::TSpinEdit& c) {
        label->setBuddy(spin);
        FLoads.push_back([spin, label, &c] {
            label->setText(HTMLSettingsDialogQ(c.Caption));
            spin->setRange(c.MinValue, c.MaxValue);
            spin->setValue(c.Value);
            spin->setEnabled(c.Enabled);
            label->setEnabled(c.Enabled);
        });
        QObject::connect(spin, &QSpinBox::valueChanged, [&c](int v) { c.SetValue(v); });
    }
    void Edit(QLineEdit* edit, QLabel* label, Form::TEdit& c) {
        label->setBuddy(edit);
        FLoads.push_back([edit, label, &c] {
            label->setText(HTMLSettingsDialogQ(c.Caption));
            // Skipping an equal text keeps the cursor and the undo history, which setText would
            // reset when Load runs after a button click.
            if (edit->text() != HTMLSettingsDialogQ(c.Text)) edit->setText(HTMLSettingsDialogQ(c.Text));
            edit->setEnabled(c.Enabled);
            label->setEnabled(c.Enabled);
        });
        // textEdited fires for the user's typing and not for setText, so Load does not write back
        // through here.
        QObject::connect(edit, &QLineEdit::textEdited, [&c](const QString& t) { c.Text = U(t); });
    }
    void Button(QPushButton* button, Form::TButton& c) {
        FLoads.push_back([button, &c] {
            button->setText(HTMLSettingsDialogQ(c.Caption));
            button->setEnabled(c.Enabled);
            button->setDefault(c.Default);
            // Push buttons inside a QDialog are auto-default from the start, so Enter could press
            // whichever has the focus; tying this to Default turns that off for the others.
            button->setAutoDefault(c.Default);
        });
    }
    void Group(QGroupBox* box, Form::TGroupBox& c) {
        FLoads.push_back([box, &c] {
            box->setTitle(HTMLSettingsDialogQ(c.Caption));
            box->setEnabled(c.Enabled);
        });
    }
    void Load() const {
        for (const auto& f : FLoads)
            f();
    }

private:
    // Run in binding order. Each closure holds raw widget pointers and a reference into the form,
    // so neither may go away before the last Load.
    std::vector<std::function<void()>> FLoads;
};

} // namespace

platform::TModalResult ShowHTMLSettingsForm(Form& form, QWidget* parent) {
    QDialog dlg(parent);
    dlg.setWindowTitle(HTMLSettingsDialogQ(form.Caption));
    TBinder bind;

    auto spinRow = [&](QFormLayout* layout, Form::TSpinEdit& c) {
        auto* label = new QLabel;
        auto* spin = new QSpinBox;
        bind.Spin(spin, label, c);
        layout->addRow(label, spin);
    };
    auto editRow = [&](QFormLayout* layout, Form::TEdit& c) {
        auto* label = new QLabel;
        auto* edit = new QLineEdit;
        bind.Edit(edit, label, c);
        layout->addRow(label, edit);
        return edit;
    };
    auto check = [&](QLayout* layout, Form::TCheckBox& c) {
        auto* box = new QCheckBox;
        bind.Check(box, c);
        layout->addWidget(box);
    };

    auto* general = new QGroupBox;
    bind.Group(general, form.GeneralGroupBox);
    {
        auto* v = new QVBoxLayout(general);
        auto* f = new QFormLayout;
        spinRow(f, form.TableWidthSpinEdit);
        v->addLayout(f);
        for (Form::TCheckBox* c : {&form.TableColorsCheckBox, &form.TableFontsCheckBox, &form.ConvertChar,
                                   &form.ExportNonBreaking, &form.AutoShow})
            check(v, *c);
    }

    auto* cells = new QGroupBox;
    bind.Group(cells, form.CellsGroupBox);
    {
        auto* f = new QFormLayout(cells);
        spinRow(f, form.BorderSizeSpinEdit);
        spinRow(f, form.CellSpacingSpinEdit);
        spinRow(f, form.CellPaddingSpinEdit);
    }

    auto* images = new QGroupBox;
    bind.Group(images, form.GroupBox1);
    {
        auto* v = new QVBoxLayout(images);
        check(v, form.ExportImg);
        auto* f = new QFormLayout;
        editRow(f, form.ImgFolder);
        editRow(f, form.ImgBaseName);
        v->addLayout(f);
    }

    auto* tags = new QGroupBox;
    bind.Group(tags, form.TagsGroupBox);
    {
        auto* f = new QFormLayout(tags);
        editRow(f, form.PrefixEdit);
        editRow(f, form.SuffixEdit);
        editRow(f, form.TableStyleEdit);
    }

    auto* files = new QGroupBox;
    bind.Group(files, form.FilesGroupBox);
    // Both rows share HeaderButtonClick, which is handed the clicked button to tell them apart.
    auto fileRow = [&](QGridLayout* g, int row, Form::TEdit& edit, Form::TButton& button) {
        auto* label = new QLabel;
        auto* line = new QLineEdit;
        bind.Edit(line, label, edit);
        auto* b = new QPushButton;
        bind.Button(b, button);
        g->addWidget(label, row, 0);
        g->addWidget(line, row, 1);
        g->addWidget(b, row, 2);
        QObject::connect(b, &QPushButton::clicked, &dlg, [&form, &button, &bind, &dlg] {
            // An exception must not pass through Qt's event loop, so it ends in a message box
            // here; Load still follows, as the handler may have changed the form before it threw.
            try {
                form.HeaderButtonClick(button);
            } catch (const std::exception& e) {
                QMessageBox::critical(&dlg, dlg.windowTitle(), QString::fromUtf8(e.what()));
            }
            bind.Load();
        });
    };
    {
        auto* g = new QGridLayout(files);
        fileRow(g, 0, form.HeaderEdit, form.HeaderButton);
        fileRow(g, 1, form.FooterEdit, form.FooterButton);
    }

    auto* preview = new QPushButton;
    bind.Button(preview, form.Preview);
    auto* ok = new QPushButton;
    bind.Button(ok, form.OKButton);
    auto* cancel = new QPushButton;
    bind.Button(cancel, form.CancelButton);
    QObject::connect(preview, &QPushButton::clicked, &dlg, [&form, &bind, &dlg] {
        try {
            form.PreviewClick();
        } catch (const grid::EGridError& e) {
            // EGridError carries its text as UTF-16, so it is shown from Message() and not from
            // what().
            QMessageBox::critical(&dlg, dlg.windowTitle(), HTMLSettingsDialogQ(e.Message()));
        } catch (const std::exception& e) {
            QMessageBox::critical(&dlg, dlg.windowTitle(), QString::fromUtf8(e.what()));
        }
        bind.Load();
    });
    QObject::connect(ok, &QPushButton::clicked, &dlg, [&form, &dlg] {
        form.OKButtonClick();
        dlg.accept();
    });
    QObject::connect(cancel, &QPushButton::clicked, &dlg, [&form, &dlg] {
        // Rejecting undoes nothing by itself: the edits are already in the form by the time Cancel
        // is pressed.
        form.CancelButtonClick();
        dlg.reject();
    });

    auto* grid = new QGridLayout;
    grid->addWidget(general, 0, 0);
    grid->addWidget(cells, 0, 1);
    grid->addWidget(images, 1, 0);
    grid->addWidget(tags, 1, 1);
    grid->addWidget(files, 2, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(preview);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    // The group boxes and buttons were made without a parent; this layout hands them to dlg, which
    // deletes them when it goes out of scope.
    auto* top = new QVBoxLayout(&dlg);
    top->addLayout(grid);
    top->addLayout(buttons);

    // The captions come from the form, so Load must run before sizeHint measures the dialog.
    bind.Load();
    // The larger value wins in each dimension: a hint of 420 x 380 against a client size of 450 x
    // 300 gives 450 x 380.
    dlg.setFixedSize(dlg.sizeHint().expandedTo(QSize(form.ClientWidth, form.ClientHeight)));
    const bool accepted = dlg.exec() == QDialog::Accepted;
    // Escape and the window's close button also reject the dialog, so both come out as mrCancel.
    form.ModalResult = accepted ? platform::TModalResult::mrOk : platform::TModalResult::mrCancel;
    return form.ModalResult;
}

} // namespace sorvelin::gui

namespace {
// The constructor registers the dialog during static initialisation. The cast is unchecked, so
// this name must stay tied to that form class alone.
const sorvelin::gui::TModalFormRegistrar
    kHTMLSettingsForm("TGridHTMLSettingsForm", [](sorvelin::platform::TModalForm& form, QWidget* parent) {
        return sorvelin::gui::ShowHTMLSettingsForm(static_cast<sorvelin::grid::TGridHTMLSettingsForm&>(form), parent);
    });
} // namespace
