/*
 * Shows a TfrmRemove in a window of fixed size and keeps the two in step. Typing and ticking go to
 * the form's controls, whose handlers run inside platform::RunAction; Sync then copies the form's
 * state back into the widgets. A button whose click gives a result stores it in the form's
 * ModalResult and ends the dialog. The registrar makes the window available to ShowModal under the
 * form's class name.
 */
#include "gui/RemoveDialog.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "app/frmRemove.h"
#include "gui/ModalForms.h"
#include "gui/QtUserInterface.h"
#include "gui/RangeSliderWidget.h"

namespace sorvelin::gui {

namespace {

// The form is held by reference and must outlive the dialog. The widgets are children of the
// dialog, which deletes them.
class TRemoveDialog final : public QDialog {
public:
    TRemoveDialog(app::TfrmRemove& form, QWidget* parent)
        : QDialog(parent,
                  Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
          FForm(form) {
        setWindowTitle(ToQString(form.Caption));
        setFixedSize(form.ClientWidth, form.ClientHeight);

        // Labelled edits: the label above the edit, two to a line.
        Edit(form.ledtRemoveRowsNb, 16, 8);
        Edit(form.ledtRemoveRowsFrom, 156, 8);
        Edit(form.ledtRemoveColsNb, 16, 56);
        Edit(form.ledtRemoveColsFrom, 156, 56);

        FAllTabs = new QCheckBox(ToQString(form.chkAllTabs.Caption), this);
        FAllTabs->setGeometry(16, 104, 260, 20);
        // Connected to clicked, which setChecked does not emit, so Sync can set the box without
        // running the form's handler again.
        connect(FAllTabs, &QCheckBox::clicked, this, [this] {
            platform::RunAction([this] { FForm.chkAllTabs.Click(); });
            Sync();
        });

        auto* label = new QLabel(ToQString(form.Label1.Caption), this);
        label->setGeometry(16, 128, 260, 18);

        FSlider = new TRangeSliderWidget(form.RangeSlider, this);
        FSlider->setGeometry(16, 146, 260, 38);
        FSlider->setToolTip(QString()); // no track hint

        FOk = Button(form.bbtOk, 104, 190);
        FCancel = Button(form.bbtCancel, 192, 190);
        // Must come last, as Sync uses the check box, the slider and both buttons.
        Sync();
    }

private:
    // With y 8 the label takes 8 to 26 and the edit 26 to 50, which leaves the next line free to
    // start at 56.
    void Edit(app::TLabeledEdit& e, int x, int y) {
        auto* label = new QLabel(ToQString(e.LabelCaption), this);
        label->setGeometry(x, y, 138, 18);
        auto* edit = new QLineEdit(ToQString(e.Text()), this);
        edit->setGeometry(x, y + 18, 120, 24);
        label->setBuddy(edit);
        // The pattern also accepts an empty text, so a number can be cleared and the form's
        // control then gets an empty string.
        if (e.NumbersOnly)
            edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
        // Emitted for the user's edits only, not for text set by code. Sync does not write the
        // text back.
        connect(edit, &QLineEdit::textEdited, this, [this, &e](const QString& text) {
            platform::RunAction([&] { e.SetText(FromQString(text)); });
            Sync();
        });
    }

    QPushButton* Button(app::TButton& b, int x, int y) {
        auto* button = new QPushButton(ToQString(b.Caption), this);
        button->setGeometry(x, y, 84, 28);
        button->setDefault(b.Default);
        // Qt makes buttons in a dialog auto-default unless told otherwise, and Enter would then
        // press whichever has the focus.
        button->setAutoDefault(b.Default);
        connect(button, &QPushButton::clicked, this, [this, &b] {
            platform::TModalResult result = platform::TModalResult::mrNone;
            platform::RunAction([&] { result = b.Click(); });
            // With mrNone the dialog stays open, so a handler can keep the user in it.
            if (result != platform::TModalResult::mrNone) {
                FForm.ModalResult = result;
                // Ends the dialog through done, because reject would replace the result with
                // mrCancel.
                done(static_cast<int>(result));
            }
        });
        return button;
    }

    // The form's state after a handler ran.
    void Sync() {
        FAllTabs->setChecked(FForm.chkAllTabs.Checked());
        FSlider->setEnabled(FForm.RangeSlider.Enabled);
        // The widget reads the positions and label from the form's slider as it paints, so changes
        // made by a handler show only after a repaint.
        FSlider->update();
        FOk->setEnabled(FForm.bbtOk.Enabled);
        FCancel->setEnabled(FForm.bbtCancel.Enabled);
    }

    void reject() override {
        // Escape and the title bar's close answer as "Annuler".
        FForm.ModalResult = platform::TModalResult::mrCancel;
        QDialog::reject();
    }

    app::TfrmRemove& FForm;
    QCheckBox* FAllTabs = nullptr;
    TRangeSliderWidget* FSlider = nullptr;
    QPushButton* FOk = nullptr;
    QPushButton* FCancel = nullptr;
};

// Registered when the program's static objects are built. The cast to a reference throws
// std::bad_cast for a form of another class.
const TModalFormRegistrar kRemove("TfrmRemove", [](platform::TModalForm& form, QWidget* parent) {
    return ShowRemoveDialogWindow(dynamic_cast<app::TfrmRemove&>(form), parent);
});

} // namespace

platform::TModalResult ShowRemoveDialogWindow(app::TfrmRemove& form, QWidget* parent) {
    TRemoveDialog dialog(form, parent);
    dialog.exec();
    // The answer comes from the form, not from exec; a form still at mrNone counts as cancelled,
    // so the caller never gets mrNone.
    if (form.ModalResult == platform::TModalResult::mrNone) form.ModalResult = platform::TModalResult::mrCancel;
    return form.ModalResult;
}

} // namespace sorvelin::gui
