#include "platform/UserInterface.h"

#include <chrono>
#include <ctime>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <thread>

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

void IUserInterface::Post(std::function<void()> task) {
    if (task) task();
}

void IUserInterface::ShowProgress(std::u16string_view) {}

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

namespace {
// The thread that started the program runs the window.
const std::thread::id kMainThread = std::this_thread::get_id();
} // namespace

void ProcessMessages() {
    // Work beside the window leaves the window's events to the window's own thread.
    if (std::this_thread::get_id() != kMainThread) return;
    // Per-cell callers pay one clock read; the window repaints at most every 15 ms.
    static int64_t last = std::numeric_limits<int64_t>::min() / 2;
    const int64_t now = NowMs();
    if (now - last < 15) return;
    last = now;
    UI().ProcessMessages();
}

void ReportProgress(std::u16string text, bool now) {
    // One task at a time waits for the window; it shows the latest text when it runs.
    static std::mutex lock;
    static std::u16string latest;
    static bool waiting = false;
    static int64_t last = std::numeric_limits<int64_t>::min() / 2;
    {
        std::lock_guard guard(lock);
        const int64_t t = NowMs();
        if (!now && t - last < 50) return;
        last = t;
        latest = std::move(text);
        if (waiting) return;
        waiting = true;
    }
    UI().Post([] {
        std::u16string shown;
        {
            std::lock_guard guard(lock);
            shown = latest;
            waiting = false;
        }
        UI().ShowProgress(shown);
    });
}

bool RunAction(const std::function<void()>& action) {
    std::u16string message;
    try {
        action();
        return true;
    } catch (const std::bad_alloc&) {
        // The library's name for it says nothing to the user.
        message = u"There is not enough memory to finish this action.";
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
