#pragma once
// The one seam between the program's logic and the desktop: message boxes, file
// dialogs, modal forms, the busy cursor, the message-loop pump and the shell's
// "open". The Qt window layer answers it in the program; tests and the scripted
// driver answer it from a script. Nothing below gui/ includes a Qt header.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sorvelin::platform {

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Buttons of a message box, combined as a bit set.
enum TMsgDlgBtn : uint32_t {
    mbYes = 1u << 0,
    mbNo = 1u << 1,
    mbOK = 1u << 2,
    mbCancel = 1u << 3,
    mbAbort = 1u << 4,
    mbRetry = 1u << 5,
    mbIgnore = 1u << 6,
    mbAll = 1u << 7,
    mbNoToAll = 1u << 8,
    mbYesToAll = 1u << 9,
};

enum class TModalResult {
    mrNone,
    mrOk,
    mrCancel,
    mrAbort,
    mrRetry,
    mrIgnore,
    mrYes,
    mrNo,
    mrAll,
    mrNoToAll,
    mrYesToAll,
    mrClose
};

struct TFileFilter {
    std::u16string Text;    // "CSV file (*.csv)"
    std::u16string Pattern; // "*.csv"
};

struct TFileDialogOptions {
    std::u16string Title;
    std::vector<TFileFilter> Filter;
    int32_t FilterIndex = 1; // 1-based, as the selected entry
    std::u16string DefaultExt;
    std::u16string FileName;
    std::u16string InitialDir;
    bool MultiSelect = false;
    bool FileMustExist = false;
    bool OverwritePrompt = false;
};

// Base of every modal form of the program; the window layer and the driver
// recognise the concrete form and show or fill it.
class TModalForm {
public:
    virtual ~TModalForm() = default;
    // The form's class name ("TfrmRemove", ...).
    virtual const char* FormClassName() const = 0;
    TModalResult ModalResult = TModalResult::mrNone;
};

class IUserInterface {
public:
    virtual ~IUserInterface() = default;
    virtual TModalResult MessageDlg(std::u16string_view text, TMsgDlgType type, uint32_t buttons) = 0;
    // False when cancelled; files in the dialog's order.
    virtual bool OpenFileDialog(const TFileDialogOptions& options, std::vector<std::u16string>& files) = 0;
    virtual bool SaveFileDialog(const TFileDialogOptions& options, std::u16string& file) = 0;
    // Shows a form modally until it sets its ModalResult (or is closed).
    virtual TModalResult ShowModal(TModalForm& form) = 0;
    virtual void SetBusyCursor(bool busy) = 0;
    // Runs pending window events once.
    virtual void ProcessMessages() = 0;
    // The shell's "open" verb on a file, folder or URL; false when nothing could open it.
    virtual bool ShellOpen(std::u16string_view target) = 0;
    // Shows the message of an exception that ended a user action; by default an error box.
    virtual void ShowException(std::u16string_view message);
    // Runs work away from the user-interface thread, then done on it, so that the window never
    // waits for it (network requests, long actions). work must not touch what the window shows.
    // This base runs both at once, in order: scripts and tests get a settled result.
    virtual void RunInBackground(std::function<void()> work, std::function<void()> done);
    // Runs task on the user-interface thread once it is free; this base runs it at once.
    virtual void Post(std::function<void()> task);
    // Shows how far a long action is ("File 2 of 5, 120000 rows read"); empty hides it. On the
    // user-interface thread; this base shows nothing.
    virtual void ShowProgress(std::u16string_view text);
};

// The installed interface; a headless default answers OK or Yes, cancels dialogs and opens nothing.
IUserInterface& UI();
// nullptr restores the headless default. The caller keeps ownership.
void SetUserInterface(IUserInterface* ui);

// Lets the message loop run, at most about every 15 ms, so that per-cell callers pay nothing.
// Off the user-interface thread (work running beside the window) it does nothing.
void ProcessMessages();

// The progress of a long action from any thread: the latest text reaches ShowProgress on the
// user-interface thread, at most about every 50 ms unless now is set (a new step, the end).
void ReportProgress(std::u16string text, bool now = false);

// Runs one action the user started. An exception ends the action where it was raised
// and its message is shown through ShowException; what the action completed stays and
// the program goes on. Returns false when the action failed.
bool RunAction(const std::function<void()>& action);

// The hourglass for the lifetime of the object.
class TBusyCursor {
public:
    TBusyCursor() { UI().SetBusyCursor(true); }
    ~TBusyCursor() { UI().SetBusyCursor(false); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

} // namespace sorvelin::platform
