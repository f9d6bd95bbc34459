/*
 * Runs the modal form that asks how many rows and columns to remove, from where, and on which
 * tabs. The constructor puts the controls in their starting state and then attaches the handlers,
 * which keep the OK button in step with the two counts and the slider in step with the check box.
 * ShowRemoveDialog loads the caller's tab range into the slider, shows the form, and copies the
 * answers out after OK.
 */
#include "app/frmRemove.h"

#include <memory>

namespace sorvelin::app {

TfrmRemove::TfrmRemove() {
    ledtRemoveRowsNb.LabelCaption = u"Row(s) to remove";
    ledtRemoveRowsFrom.LabelCaption = u"From row";
    ledtRemoveColsNb.LabelCaption = u"Column(s) to remove";
    ledtRemoveColsFrom.LabelCaption = u"From column";
    for (TLabeledEdit* e : {&ledtRemoveRowsNb, &ledtRemoveRowsFrom, &ledtRemoveColsNb, &ledtRemoveColsFrom})
        e->NumbersOnly = true;
    ledtRemoveRowsNb.SetText(u"0");
    ledtRemoveRowsFrom.SetText(u"1");
    ledtRemoveColsNb.SetText(u"0");
    ledtRemoveColsFrom.SetText(u"0");
    chkAllTabs.Caption = u"For all tabls";
    chkAllTabs.SetChecked(true);
    Label1.Caption = u"Select tabs range";
    RangeSlider.TrackLabel = u"PosLeft: %d  PosRight: %d";
    RangeSlider.ShowTrackHint = false;
    // Matches the box ticked above: the click handler is not attached yet, so ticking it does not
    // set this.
    RangeSlider.Enabled = false;
    bbtOk.Caption = u"OK";
    bbtOk.Default = true;
    // Both counts start at 0, the state in which ledtCountChange would also disable the button.
    bbtOk.Enabled = false;
    bbtOk.ModalResult = platform::TModalResult::mrOk;
    bbtCancel.Caption = u"Annuler";
    bbtCancel.Cancel = true;
    bbtCancel.ModalResult = platform::TModalResult::mrCancel;

    // The controls' initial states are set; from here on changes run the handlers.
    ledtRemoveRowsNb.OnChange = [this] { ledtCountChange(); };
    ledtRemoveColsNb.OnChange = [this] { ledtCountChange(); };
    chkAllTabs.OnClick = [this] { chkAllTabsClick(); };
}

int32_t EditValue(const TEdit& edit) {
    return StrToInt32(edit.Text()).value_or(0);
}

void TfrmRemove::ledtCountChange() {
    // The sum is taken in 64 bits: 2147483647 rows plus 1 column gives 2147483648, still above 0,
    // where 32 bits would overflow.
    bbtOk.Enabled = int64_t(EditValue(ledtRemoveRowsNb)) + EditValue(ledtRemoveColsNb) > 0;
}

void TfrmRemove::chkAllTabsClick() {
    RangeSlider.Enabled = !chkAllTabs.Checked();
    if (chkAllTabs.Checked()) {
        RangeSlider.SetPosLeft(RangeSlider.Min());
        RangeSlider.SetPosRight(RangeSlider.Max());
    }
}

bool ShowRemoveDialog(int32_t& RowsNb, int32_t& RowsFrom, int32_t& ColsNb, int32_t& ColsFrom, int32_t& Left,
                      int32_t& Right) {
    auto form = std::make_unique<TfrmRemove>();
    form->RangeSlider.SetMin(Left);
    form->RangeSlider.SetPosLeft(Left);
    form->RangeSlider.SetMax(Right);
    form->RangeSlider.SetPosRight(Right);
    // Leaves before the first assignment, so the caller's variables keep their values.
    if (platform::UI().ShowModal(*form) != platform::TModalResult::mrOk) return false;
    RowsNb = EditValue(form->ledtRemoveRowsNb);
    RowsFrom = EditValue(form->ledtRemoveRowsFrom);
    ColsNb = EditValue(form->ledtRemoveColsNb);
    ColsFrom = EditValue(form->ledtRemoveColsFrom);
    Left = form->RangeSlider.PosLeft();
    Right = form->RangeSlider.PosRight();
    return true;
}

} // namespace sorvelin::app
