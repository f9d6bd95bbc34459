#pragma once
// The program's side of the user-interface seam: Qt message boxes, file dialogs,
// the registered modal dialogs, the override cursor and the event loop.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/ThreadPool.h"
#include "platform/UserInterface.h"

namespace sorvelin::gui {

class TQtUserInterface : public platform::IUserInterface {
public:
    // Stops the downloads still running and waits for the work still running beside the window.
    ~TQtUserInterface() override;
    // Dialogs are centred on this window (none: on the screen).
    void SetParent(QWidget* parent) { FParent = parent; }

    platform::TModalResult MessageDlg(std::u16string_view text, platform::TMsgDlgType type, uint32_t buttons) override;
    bool OpenFileDialog(const platform::TFileDialogOptions& options, std::vector<std::u16string>& files) override;
    bool SaveFileDialog(const platform::TFileDialogOptions& options, std::u16string& file) override;
    platform::TModalResult ShowModal(platform::TModalForm& form) override;
    void SetBusyCursor(bool busy) override;
    void ProcessMessages() override;
    bool ShellOpen(std::u16string_view target) override;
    void ShowException(std::u16string_view message) override;
    // The work runs on the program's pool at once; done is queued to the event loop.
    void RunInBackground(std::function<void()> work, std::function<void()> done) override;
    // Queued to the event loop.
    void Post(std::function<void()> task) override;
    // Handed to the sink the window installs (none: not shown).
    void ShowProgress(std::u16string_view text) override;
    void SetProgressSink(std::function<void(const QString&)> sink) { FProgressSink = std::move(sink); }

private:
    QPointer<QWidget> FParent;
    std::function<void(const QString&)> FProgressSink;
    std::mutex FLock;
    std::vector<platform::TPoolTask> FWork;
};

QString ToQString(std::u16string_view s);
std::u16string FromQString(const QString& s);

} // namespace sorvelin::gui
