#include "platform/UserInterface.h"

#include <chrono>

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

IUserInterface& UI() { return *gUI; }

void SetUserInterface(IUserInterface* ui) { gUI = ui ? ui : &gHeadless; }

void ProcessMessages() {
    // Reading the clock on every call would cost more than the work between calls in
    // per-cell loops; look at it every 256 calls only.
    static uint32_t calls = 0;
    static auto last = std::chrono::steady_clock::now();
    if ((++calls & 0xFF) != 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last < std::chrono::milliseconds(15)) return;
    last = now;
    UI().ProcessMessages();
}

} // namespace sorvelin::platform
