/*
 * Takes the place of the program's user interface while the object lives, so that code calling
 * dialogs runs without a window. Tests queue answers beforehand and afterwards read the recorded
 * messages, errors and counters.
 */
#pragma once
// A user interface for tests: records what the program shows and answers the
// file dialogs from queued answers (none queued: the dialog is cancelled).
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/UserInterface.h"

namespace sorvelin::testing {

using namespace sorvelin::platform;

class TFakeUI : public IUserInterface {
public:
    struct TShown {
        std::u16string Text;
        TMsgDlgType Type;
    };
    std::vector<TShown> Messages;
    std::vector<std::u16string> Errors;
    std::deque<std::vector<std::u16string>> OpenAnswers;
    std::deque<std::u16string> SaveAnswers;
    int OpenDialogs = 0, SaveDialogs = 0;
    int BusyDepth = 0, MaxBusyDepth = 0;

    TFakeUI() { SetUserInterface(this); }
    // Clears the registration whoever holds it, so two fakes should not overlap: the end of one
    // would unregister the other.
    ~TFakeUI() override { SetUserInterface(nullptr); }

    TModalResult MessageDlg(std::u16string_view text, TMsgDlgType type, uint32_t buttons) override {
        Messages.push_back({std::u16string(text), type});
        // Yes wins whenever that button is offered; otherwise the answer is OK, whatever the
        // buttons were.
        return (buttons & mbYes) ? TModalResult::mrYes : TModalResult::mrOk;
    }
    bool OpenFileDialog(const TFileDialogOptions&, std::vector<std::u16string>& files) override {
        // Counted before the queue is looked at, so cancelled dialogs count too.
        ++OpenDialogs;
        if (OpenAnswers.empty()) return false;
        files = OpenAnswers.front();
        OpenAnswers.pop_front();
        return true;
    }
    bool SaveFileDialog(const TFileDialogOptions&, std::u16string& file) override {
        ++SaveDialogs;
        if (SaveAnswers.empty()) return false;
        file = SaveAnswers.front();
        SaveAnswers.pop_front();
        return true;
    }
    TModalResult ShowModal(TModalForm& form) override { return form.ModalResult = TModalResult::mrCancel; }
    void SetBusyCursor(bool busy) override {
        BusyDepth += busy ? 1 : -1;
        // Balanced calls bring the depth back to 0, so the maximum is what shows that the cursor
        // was ever busy: on, on, off, off leaves 0 and a maximum of 2.
        MaxBusyDepth = std::max(MaxBusyDepth, BusyDepth);
    }
    void ProcessMessages() override {}
    bool ShellOpen(std::u16string_view) override { return false; }
    void ShowException(std::u16string_view message) override { Errors.emplace_back(message); }

    std::vector<std::u16string> MessageTexts() const {
        std::vector<std::u16string> out;
        for (const auto& m : Messages)
            out.push_back(m.Text);
        return out;
    }
};

} // namespace sorvelin::testing
