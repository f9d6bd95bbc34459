/*
 * Carries out the state changes behind the form controls and fires the handlers the forms attach.
 * A control joins its owner's list when built and leaves it when destroyed, so name lookup and
 * focus work on raw pointers the owner doesn't own. New values are stored before a handler runs,
 * so it reads the new state. The file dialogs keep the user's choice only when the platform
 * reports acceptance.
 */
#include "app/Controls.h"

#include <algorithm>
#include <limits>

namespace sorvelin::app {

std::optional<int32_t> StrToInt32(std::u16string_view t) {
    bool negative = false;
    if (!t.empty() && (t.front() == u'-' || t.front() == u'+')) {
        negative = t.front() == u'-';
        t.remove_prefix(1);
    }
    if (t.empty()) return std::nullopt;
    int64_t v = 0;
    for (char16_t c : t) {
        if (c < u'0' || c > u'9') return std::nullopt;
        v = v * 10 + (c - u'0');
        // One past the maximum is let through so that "-2147483648" parses; the check after the
        // sign rejects a plain "2147483648". Testing at each digit also keeps v from overflowing
        // on long input.
        if (v > int64_t(std::numeric_limits<int32_t>::max()) + 1) return std::nullopt;
    }
    if (negative) v = -v;
    if (v > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return static_cast<int32_t>(v);
}

TControl* TControlOwner::FindControl(std::u16string_view name) const {
    for (TControl* c : FControls)
        if (c->Name() == name) return c;
    return nullptr;
}

TControl::TControl(TControlOwner* owner, std::u16string name) : FOwner(owner), FName(std::move(name)) {
    if (FOwner) FOwner->FControls.push_back(this);
}

TControl::~TControl() {
    // The owner must outlive its controls, since it is written to here.
    if (!FOwner) return;
    std::erase(FOwner->FControls, this);
    if (FOwner->FActiveControl == this) FOwner->FActiveControl = nullptr;
}

void TControl::SetFocus() {
    if (FOwner) FOwner->SetActiveControl(this);
}

platform::TModalResult TButton::Click() {
    if (!Enabled || !Visible) return platform::TModalResult::mrNone;
    if (OnClick) OnClick();
    // Read after OnClick, so a handler can still change the result.
    return ModalResult;
}

void TCheckBox::SetChecked(bool value) {
    // An equal value ends here, so a handler setting the same state again doesn't recurse.
    if (FChecked == value) return;
    FChecked = value;
    if (OnClick) OnClick();
}

void TCheckBox::Click() {
    if (Enabled && Visible) SetChecked(!FChecked);
}

void TEdit::SetText(std::u16string value) {
    if (FText == value) return;
    FText = std::move(value);
    if (OnChange) OnChange();
}

void TListBox::Select(int32_t index) {
    // -1 passes and clears the selection; choosing the current item again still fires OnClick.
    if (index < -1 || index >= static_cast<int32_t>(Items.size())) return;
    ItemIndex = index;
    if (OnClick) OnClick();
}

void TComboBox::Select(int32_t index) {
    if (index < -1 || index >= static_cast<int32_t>(Items.size())) return;
    ItemIndex = index;
    if (OnChange) OnChange();
}

std::u16string TComboBox::Text() const {
    // ItemIndex is a public field and may no longer fit Items.
    if (ItemIndex < 0 || ItemIndex >= static_cast<int32_t>(Items.size())) return {};
    return Items[static_cast<size_t>(ItemIndex)];
}

int32_t TPageControl::ActivePageIndex() const {
    const auto it = std::find(Pages.begin(), Pages.end(), FActivePage);
    return it == Pages.end() ? -1 : static_cast<int32_t>(it - Pages.begin());
}

void TPageControl::SetActivePageIndex(int32_t index) {
    // An index out of range leaves no page active.
    FActivePage =
        index >= 0 && index < static_cast<int32_t>(Pages.size()) ? Pages[static_cast<size_t>(index)] : nullptr;
}

void TMenuItem::Click() {
    if (Enabled && Visible && OnClick) OnClick();
}

bool TOpenDialog::Execute() {
    std::vector<std::u16string> files;
    if (!platform::UI().OpenFileDialog(Options, files)) return false;
    Files = std::move(files);
    if (!Files.empty()) Options.FileName = Files.front();
    return true;
}

bool TSaveDialog::Execute() {
    Options.FileName = FileName;
    std::u16string file;
    if (!platform::UI().SaveFileDialog(Options, file)) return false;
    FileName = std::move(file);
    return true;
}

} // namespace sorvelin::app
