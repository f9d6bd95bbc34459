#include "platform/UserInterface.h"

#include <chrono>
#include <exception>

#include "platform/TextCodec.h"

namespace sorvelin::platform {

namespace {
class THeadlessUI final : public IUserInterface {
public:
    TModalResult MessageDlg(std::u16string_view, TMsgDlgType, uint32_t buttons) override {
        if (buttons & mbYes) return TModalResult::mrYes;
        return TModalResult::mrOk;
    }
    bool OpenFileDialog(const TFileDialogOptions&, std::vector<std::u16string>&) override { return false; }
    bool SaveFileDialog(const TFileDialogOptions&, std::u16string&) override { return false; }
    TModalResult ShowModal(TModalForm& form) override {
        form.ModalResult = TModalResult::mrCancel;
        return form.ModalResult;
    }
    void SetBusyCursor(bool) override {}
    void ProcessMessages() override {}
    bool ShellOpen(std::u16string_view) override { return false; }
};

THeadlessUI gHeadless;
IUserInterface* gUI = &gHeadless;
} // namespace

void IUserInterface::ShowException(std::u16string_view message) {
    MessageDlg(message, TMsgDlgType::mtError, mbOK);
}

IUserInterface& UI() {
    return *gUI;
}

void SetUserInterface(IUserInterface* ui) {
    gUI = ui ? ui : &gHeadless;
}

void ProcessMessages() {
    // Per-cell callers pay one clock read; the window repaints at most every 15 ms.
    static auto last = std::chrono::steady_clock::time_point();
    const auto now = std::chrono::steady_clock::now();
    if (now - last < std::chrono::milliseconds(15)) return;
    last = now;
    UI().ProcessMessages();
}

bool RunAction(const std::function<void()>& action) {
    std::u16string message;
    try {
        action();
        return true;
    } catch (const std::exception& e) {
        // Every error of the program carries its text as UTF-8 in what().
        message = Utf8ToUtf16(e.what());
    } catch (...) {
        message = u"Unknown error";
    }
    // Shown outside the handler, so that a failure of the dialog itself is not swallowed.
    UI().ShowException(message);
    return false;
}

} // namespace sorvelin::platform
