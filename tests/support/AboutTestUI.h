#pragma once
// A user interface for tests of the about box and the usage statistics: records the message boxes, shell opens
// and modal forms, and answers confirmations from a list (Yes when the list is empty).
#include "platform/UserInterface.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace sorvelin::testing {

class TRecordingUI : public platform::IUserInterface {
public:
    struct TMessage {
        std::u16string Text;
        platform::TMsgDlgType Type;
        uint32_t Buttons;
    };

    TRecordingUI() { platform::SetUserInterface(this); }
    ~TRecordingUI() override { platform::SetUserInterface(nullptr); }

    platform::TModalResult MessageDlg(std::u16string_view text, platform::TMsgDlgType type, uint32_t buttons) override {
        Messages.push_back({std::u16string(text), type, buttons});
        if (!(buttons & platform::mbYes)) return platform::TModalResult::mrOk;
        if (Answers.empty()) return platform::TModalResult::mrYes;
        const bool yes = Answers.front();
        Answers.pop_front();
        return yes ? platform::TModalResult::mrYes : platform::TModalResult::mrNo;
    }
    bool OpenFileDialog(const platform::TFileDialogOptions&, std::vector<std::u16string>&) override { return false; }
    bool SaveFileDialog(const platform::TFileDialogOptions&, std::u16string&) override { return false; }
    platform::TModalResult ShowModal(platform::TModalForm& form) override {
        Forms.push_back(form.FormClassName());
        if (OnShowModal) OnShowModal(form);
        return form.ModalResult;
    }
    void SetBusyCursor(bool) override {}
    void ProcessMessages() override {}
    bool ShellOpen(std::u16string_view target) override {
        Opened.emplace_back(target);
        return true;
    }

    std::vector<TMessage> Messages;
    std::vector<std::u16string> Opened;
    std::vector<std::string> Forms;
    std::deque<bool> Answers;
    std::function<void(platform::TModalForm&)> OnShowModal;
};

} // namespace sorvelin::testing
