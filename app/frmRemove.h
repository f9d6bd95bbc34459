#pragma once
// The remove dialog: how many rows and columns to delete, from where, and over
// which range of sheet tabs.
#include <cstdint>
#include <string>

#include "app/Controls.h"
#include "grid/RangeSlider.h"
#include "platform/UserInterface.h"

namespace sorvelin::app {

class TfrmRemove : public platform::TModalForm, public TControlOwner {
public:
    // Creates the components with their design settings.
    TfrmRemove();
    const char* FormClassName() const override { return "TfrmRemove"; }

    std::u16string Caption = u"Remove Rows & Cols";
    int32_t ClientWidth = 292;
    int32_t ClientHeight = 226;

    TLabeledEdit ledtRemoveRowsNb{this, u"ledtRemoveRowsNb"};
    TLabeledEdit ledtRemoveRowsFrom{this, u"ledtRemoveRowsFrom"};
    TLabeledEdit ledtRemoveColsNb{this, u"ledtRemoveColsNb"};
    TLabeledEdit ledtRemoveColsFrom{this, u"ledtRemoveColsFrom"};
    TCheckBox chkAllTabs{this, u"chkAllTabs"};
    TLabel Label1{this, u"Label1"};
    // Positions are 1-based tab numbers.
    grid::TRangeSlider RangeSlider;
    TButton bbtOk{this, u"bbtOk"};
    TButton bbtCancel{this, u"bbtCancel"};

    // "OK" is enabled exactly when the row count plus the column count is above 0.
    void ledtCountChange();
    // The slider is enabled exactly when the box is not ticked; ticking it spans the whole track again.
    void chkAllTabsClick();
};

// The integer an edit holds; 0 when its text is not a number.
int32_t EditValue(const TEdit& edit);

// Shows the dialog with the slider from Left to Right. On OK returns true with the four counts
// and positions and Left and Right set to the slider's positions; otherwise false and nothing changed.
bool ShowRemoveDialog(int32_t& RowsNb, int32_t& RowsFrom, int32_t& ColsNb, int32_t& ColsFrom, int32_t& Left,
                      int32_t& Right);

} // namespace sorvelin::app
