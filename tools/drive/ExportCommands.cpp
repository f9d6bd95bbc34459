// The export command: fills the export dialog as the user would and clicks "Save".
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/frmExport.h"
#include "platform/TextCodec.h"
#include "tools/drive/Driver.h"

namespace sorvelin::drive {

namespace {

// Turns one command line into a full run through the export dialog. Export splits the arguments
// before any dialog is involved, leaves a handler for the next TfrmExport, and then clicks the
// main window's button. The handler picks the format, supplies the file name, passes each setting
// to SetControl in argument order, and ends by clicking a button. FindItem does the matching for
// both the format list and combo boxes. Unusable input is reported by throwing
// std::invalid_argument, while a disabled "Save" is printed and the dialog cancelled.
constexpr const char* kUsage = "usage: export CSV|XML|ASCII|Fixed|HTML|RTF PATH [CONTROL=VALUE ...]";

// Folds ASCII letters only; other characters must match exactly in SameText.
char16_t Lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
}

bool SameText(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// Starts with one part, so empty text gives one empty value, not none. Empty parts are kept:
// "a,,b" gives "a", "" and "b". There is no escape, so a value cannot itself contain a comma.
std::vector<std::u16string> SplitCommas(const std::u16string& text) {
    std::vector<std::u16string> parts(1);
    for (char16_t c : text) {
        if (c == u',')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

std::invalid_argument Bad(const std::string& name, const std::string& what) {
    return std::invalid_argument("export: " + name + ": " + what);
}

// An item matches by its whole text or its first word ("Semicolon" for "Semicolon \";\"");
// "<Other>" also answers to "Other".
int32_t FindItem(const std::vector<std::u16string>& items, const std::u16string& value) {
    // The first match in list order wins, so an earlier item matching by its first word beats a
    // later one matching in full.
    for (size_t i = 0; i < items.size(); ++i) {
        const std::u16string& item = items[i];
        // Without a space, find returns npos and the word is the whole item.
        const std::u16string word = item.substr(0, item.find(u' '));
        const bool bracketed = item.size() > 2 && item.front() == u'<' && item.back() == u'>';
        if (SameText(item, value) || SameText(word, value) ||
            (bracketed && SameText(item.substr(1, item.size() - 2), value)))
            return static_cast<int32_t>(i);
    }
    return -1;
}

// Changes one control of the dialog the way the user would.
void SetControl(app::TfrmExport& form, const std::string& name, const std::string& value) {
    app::TControl* control = form.FindControl(Utf16(name));
    if (!control) throw Bad(name, "the dialog has no such control");
    // Checked when this setting's turn comes, so a control that another setting enables must be
    // named after it.
    if (!control->Enabled || !control->Visible) throw Bad(name, "the control is disabled");
    const std::u16string text = Utf16(value);

    if (auto* box = dynamic_cast<app::TCheckBox*>(control)) {
        if (value != "0" && value != "1") throw Bad(name, "a check box takes 0 or 1");
        // A click toggles, so it is made only when the state differs: "1" on a checked box does
        // nothing.
        if (box->Checked() != (value == "1")) box->Click();
    } else if (auto* combo = dynamic_cast<app::TComboBox*>(control)) {
        const int32_t i = FindItem(combo->Items, text);
        if (i < 0) throw Bad(name, "no item \"" + value + "\"");
        combo->Select(i);
    } else if (auto* toggle = dynamic_cast<app::TToggleSwitch*>(control)) {
        if (SameText(text, toggle->OnCaption))
            toggle->State = app::TToggleSwitch::TState::tssOn;
        else if (SameText(text, toggle->OffCaption))
            toggle->State = app::TToggleSwitch::TState::tssOff;
        else
            throw Bad(name, "the switch is \"" + platform::Utf16ToUtf8(toggle->OffCaption) + "\" or \"" +
                                platform::Utf16ToUtf8(toggle->OnCaption) + "\"");
    } else if (auto* list = dynamic_cast<app::TValueListEditor*>(control)) {
        // The values of the first rows, in row order.
        const std::vector<std::u16string> values = SplitCommas(text);
        // Checked before the first row is written, so a list that is too long changes nothing. A
        // shorter one leaves the remaining rows as they were.
        if (values.size() > list->Rows.size())
            throw Bad(name,
                      std::to_string(values.size()) + " values for " + std::to_string(list->Rows.size()) + " rows");
        for (size_t i = 0; i < values.size(); ++i)
            list->Rows[i].second = values[i];
    } else if (auto* edit = dynamic_cast<app::TEdit*>(control)) {
        if (edit->ReadOnly) throw Bad(name, "the edit is read-only");
        // An empty value passes, since it has no character outside the digits.
        if (edit->NumbersOnly && value.find_first_not_of("0123456789") != std::string::npos)
            throw Bad(name, "the edit takes digits only");
        edit->SetText(text);
    } else {
        throw Bad(name, "the control takes no value");
    }
}

void Export(TDriver& d, const TArgs& args) {
    if (args.size() < 2) throw std::invalid_argument(kUsage);
    const std::u16string path = Utf16(args[1]);
    std::vector<std::pair<std::string, std::string>> settings;
    for (size_t i = 2; i < args.size(); ++i) {
        // Splits at the first "=", so "A=b=c" sets A to "b=c". "A=" gives an empty value, but "=b"
        // is refused.
        const size_t eq = args[i].find('=');
        if (eq == std::string::npos || eq == 0) throw std::invalid_argument(kUsage);
        settings.emplace_back(args[i].substr(0, eq), args[i].substr(eq + 1));
    }
    const std::u16string format = Utf16(args[0]);

    // The texts are captured by copy and only the driver by reference.
    d.AnswerNextForm("TfrmExport", [&d, format, path, settings](platform::TModalForm& f) {
        auto& form = dynamic_cast<app::TfrmExport&>(f);
        const int32_t index = FindItem(form.lbxFormat.Items, format);
        // The format can be checked only here, because the valid names are the items of the
        // dialog's own list.
        if (index < 0) throw std::invalid_argument(kUsage);
        form.lbxFormat.Select(index);
        // The path is set just for this click and cleared after it, so a later file prompt does
        // not pick it up.
        d.NextSaveFile = path;
        form.bbtSaveFileName.Click();
        d.NextSaveFile.reset();
        for (const auto& [name, value] : settings)
            SetControl(form, name, value);
        // Read after all settings are in, as they may affect whether saving is possible.
        if (!form.bbtSave.Enabled) {
            d.PrintError(u"\"Save\" is disabled");
            return form.bbtCancel.Click();
        }
        return form.bbtSave.Click();
    });
    // The handler must already be in place when this click opens the dialog.
    d.ClickButton(d.Form().bbtSave);
    // An answer the program did not ask for is not kept for a later dialog.
    d.TakeFormAnswer("TfrmExport");
}

// Export is local to this file, so the command table is the way other code reaches it.
const TRegistrar kExport([] { RegisterCommand("export", Export); });

} // namespace

} // namespace sorvelin::drive
