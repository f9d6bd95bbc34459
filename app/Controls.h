#pragma once
// The components of the program's forms as plain state: captions, enabled and
// visible flags, focus, checked states, texts and lists, with the events the
// forms handle. The window layer shows them and forwards the user's input
// through the same members (Click, SetChecked, SetText, Select, ...), so the
// handlers run the same way in the program, the scripted driver and the tests.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/UserInterface.h"

namespace sorvelin::app {

class TControl;

// An optional sign and decimal digits, as the number edits hold them; nothing when the text is
// anything else or does not fit 32 bits.
std::optional<int32_t> StrToInt32(std::u16string_view text);

// What owns a form's controls: finds them by name and knows which one has the focus.
class TControlOwner {
public:
    TControlOwner() = default;
    virtual ~TControlOwner() = default;
    TControlOwner(const TControlOwner&) = delete;
    TControlOwner& operator=(const TControlOwner&) = delete;

    // The focused control, nullptr when none.
    TControl* ActiveControl() const { return FActiveControl; }
    void SetActiveControl(TControl* control) {
        FActiveControl = control;
        ++FFocusRequests;
    }
    // Counts the focus requests, so a window moves its focus again when the same control asks a
    // second time (the user may have clicked elsewhere in between).
    uint64_t FocusRequests() const { return FFocusRequests; }

    // The control of that name, nullptr when none.
    TControl* FindControl(std::u16string_view name) const;
    const std::vector<TControl*>& Controls() const { return FControls; }

private:
    friend class TControl;
    std::vector<TControl*> FControls;
    TControl* FActiveControl = nullptr;
    uint64_t FFocusRequests = 0;
};

class TControl {
public:
    // Registers with the owner (when given) under the component name.
    explicit TControl(TControlOwner* owner = nullptr, std::u16string name = {});
    virtual ~TControl();
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;

    const std::u16string& Name() const { return FName; }
    TControlOwner* Owner() const { return FOwner; }

    bool Enabled = true;
    bool Visible = true;
    int32_t Tag = 0;
    std::u16string Hint;

    void SetFocus();
    bool Focused() const { return FOwner && FOwner->ActiveControl() == this; }

private:
    TControlOwner* FOwner;
    std::u16string FName;
};

class TButton : public TControl {
public:
    using TControl::TControl;
    std::u16string Caption;
    bool Default = false; // answers Enter
    bool Cancel = false;  // answers Escape
    // A modal form closes with this result when the button is clicked (mrNone: it stays open).
    platform::TModalResult ModalResult = platform::TModalResult::mrNone;
    std::function<void()> OnClick;

    // The user's click: runs OnClick when the button is enabled and visible. Returns the
    // result a modal form closes with, mrNone when it stays open or nothing happened.
    platform::TModalResult Click();
};

class TLabel : public TControl {
public:
    using TControl::TControl;
    std::u16string Caption;
    std::function<void()> OnClick;
};

// A picture that may be clicked; the picture itself belongs to the window layer.
class TImage : public TControl {
public:
    using TControl::TControl;
    std::function<void()> OnClick;
};

class TCheckBox : public TControl {
public:
    using TControl::TControl;
    std::u16string Caption;
    bool Checked() const { return FChecked; }
    // Setting a different state fires OnClick, also when the program sets it.
    void SetChecked(bool value);
    // The user's click: toggles the box when it is enabled.
    void Click();
    std::function<void()> OnClick;

private:
    bool FChecked = false;
};

class TEdit : public TControl {
public:
    using TControl::TControl;
    const std::u16string& Text() const { return FText; }
    // Setting a different text fires OnChange, also when the program sets it.
    void SetText(std::u16string value);
    bool NumbersOnly = false; // the user can type digits only
    bool ReadOnly = false;
    std::function<void()> OnChange;

private:
    std::u16string FText;
};

// An edit with its own caption label.
class TLabeledEdit : public TEdit {
public:
    using TEdit::TEdit;
    std::u16string LabelCaption;
};

class TMemo : public TControl {
public:
    using TControl::TControl;
    std::u16string Text; // lines separated by line feeds
    bool ReadOnly = false;
};

// A list the user picks one item of; -1 selects nothing.
class TListBox : public TControl {
public:
    using TControl::TControl;
    std::vector<std::u16string> Items;
    int32_t ItemIndex = -1; // setting it fires nothing
    // The user's choice: selects the item (when it exists) and fires OnClick.
    void Select(int32_t index);
    std::function<void()> OnClick;
};

class TComboBox : public TControl {
public:
    using TControl::TControl;
    std::vector<std::u16string> Items;
    int32_t ItemIndex = -1; // setting it fires nothing
    std::u16string Label;   // the caption shown beside it
    // The user's choice: selects the item (when it exists) and fires OnChange.
    void Select(int32_t index);
    std::u16string Text() const;
    std::function<void()> OnChange;
};

// An up-down button pair that steps an integer.
class TUpDown : public TControl {
public:
    using TControl::TControl;
    int32_t Min = 0;
    int32_t Max = 100;
    int32_t Position = 0;
};

class TToggleSwitch : public TControl {
public:
    using TControl::TControl;
    enum class TState { tssOff, tssOn };
    TState State = TState::tssOff;
    std::u16string OffCaption = u"Off";
    std::u16string OnCaption = u"On";
};

class TTabSheet : public TControl {
public:
    using TControl::TControl;
    std::u16string Caption;
    int32_t ImageIndex = -1;
    bool TabVisible = true;
};

class TPageControl : public TControl {
public:
    using TControl::TControl;
    // The pages in tab order; the form owns them.
    std::vector<TTabSheet*> Pages;
    TTabSheet* ActivePage() const { return FActivePage; }
    void SetActivePage(TTabSheet* page) { FActivePage = page; }
    // -1 when no page is active.
    int32_t ActivePageIndex() const;
    void SetActivePageIndex(int32_t index);
    std::function<void()> OnChange; // the user chose another page

private:
    TTabSheet* FActivePage = nullptr;
};

// A two-column list of keys and values, each row a key with its value.
class TValueListEditor : public TControl {
public:
    using TControl::TControl;
    std::u16string KeyTitle = u"Key";
    std::u16string ValueTitle = u"Value";
    std::vector<std::pair<std::u16string, std::u16string>> Rows;

    int32_t RowCount() const { return static_cast<int32_t>(Rows.size()); }
    void InsertRow(std::u16string key, std::u16string value) { Rows.emplace_back(std::move(key), std::move(value)); }
    void Clear() { Rows.clear(); }
};

class TMenuItem : public TControl {
public:
    using TControl::TControl;
    std::u16string Caption;
    std::function<void()> OnClick;
    // The user's choice: runs OnClick when the item is enabled.
    void Click();
};

// The file-open dialog component: options kept between runs, the chosen files after one.
class TOpenDialog {
public:
    platform::TFileDialogOptions Options;
    std::vector<std::u16string> Files;
    // Shows the dialog; false when cancelled (Files then stays as it was).
    bool Execute();
};

class TSaveDialog {
public:
    platform::TFileDialogOptions Options;
    std::u16string FileName;
    // Shows the dialog starting at FileName; false when cancelled.
    bool Execute();
};

} // namespace sorvelin::app
