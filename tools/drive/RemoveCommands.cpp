// The remove command: fills the remove dialog as the user would and clicks "OK".
#include <stdexcept>

#include "app/frmRemove.h"
#include "tools/drive/Driver.h"

namespace sorvelin::drive {

namespace {

constexpr const char* kUsage = "usage: remove ROWS FROMROW COLS FROMCOL [LEFT RIGHT]";

// The edits take digits only.
std::u16string Digits(const std::string& arg) {
    if (arg.empty() || arg.find_first_not_of("0123456789") != std::string::npos) throw std::invalid_argument(kUsage);
    return Utf16(arg);
}

void Remove(TDriver& d, const TArgs& args) {
    if (args.size() != 4 && args.size() != 6) throw std::invalid_argument(kUsage);
    const std::u16string rows = Digits(args[0]), fromRow = Digits(args[1]);
    const std::u16string cols = Digits(args[2]), fromCol = Digits(args[3]);
    const bool range = args.size() == 6;
    const int32_t left = range ? ParseInt(args[4]) : 0, right = range ? ParseInt(args[5]) : 0;
    if (range && left > right) throw std::invalid_argument("remove: LEFT is past RIGHT");

    d.AnswerNextForm("TfrmRemove", [&d, rows, fromRow, cols, fromCol, range, left, right](platform::TModalForm& f) {
        auto& form = dynamic_cast<app::TfrmRemove&>(f);
        form.ledtRemoveRowsNb.SetText(rows);
        form.ledtRemoveRowsFrom.SetText(fromRow);
        form.ledtRemoveColsNb.SetText(cols);
        form.ledtRemoveColsFrom.SetText(fromCol);
        if (range) {
            if (form.chkAllTabs.Checked()) form.chkAllTabs.Click();
            // Dragged as far as the track lets each handle go.
            form.RangeSlider.SetPosLeft(left);
            form.RangeSlider.SetPosRight(right);
        }
        if (!form.bbtOk.Enabled) {
            d.PrintError(u"\"OK\" is disabled");
            return form.bbtCancel.Click();
        }
        return form.bbtOk.Click();
    });
    d.ClickButton(d.Form().bbtRemove);
    // An answer the program did not ask for is not kept for a later dialog.
    d.TakeFormAnswer("TfrmRemove");
}

const TRegistrar kRemove([] { RegisterCommand("remove", Remove); });

} // namespace

} // namespace sorvelin::drive
