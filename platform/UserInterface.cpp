#include "platform/UserInterface.h"

#include <chrono>
#include <ctime>
#include <exception>
#include <limits>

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

void IUserInterface::RunInBackground(std::function<void()> work, std::function<void()> done) {
    if (work) work();
    if (done) done();
}

IUserInterface& UI() {
    return *gUI;
}

void SetUserInterface(IUserInterface* ui) {
    gUI = ui ? ui : &gHeadless;
}

namespace {
// Milliseconds of a monotonic clock. The coarse clock (a few ms resolution) costs a few
// nanoseconds where the precise one costs tens, which matters at one call per cell.
int64_t NowMs() {
#ifdef CLOCK_MONOTONIC_COARSE
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
#else
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
#endif
}
} // namespace

void ProcessMessages() {
    // Per-cell callers pay one clock read; the window repaints at most every 15 ms.
    static int64_t last = std::numeric_limits<int64_t>::min() / 2;
    const int64_t now = NowMs();
    if (now - last < 15) return;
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
