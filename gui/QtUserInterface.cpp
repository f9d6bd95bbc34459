#include "gui/QtUserInterface.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <atomic>
#include <memory>

#include "app/Application.h"
#include "gui/ModalForms.h"
#include "platform/Download.h"

namespace sorvelin::gui {

using platform::TModalResult;
using platform::TMsgDlgType;

QString ToQString(std::u16string_view s) {
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

std::u16string FromQString(const QString& s) {
    return s.toStdU16String();
}

namespace {

struct TButtonMap {
    uint32_t Flag;
    QMessageBox::StandardButton Button;
    TModalResult Result;
};
constexpr TButtonMap kButtons[] = {
    {platform::mbYes, QMessageBox::Yes, TModalResult::mrYes},
    {platform::mbNo, QMessageBox::No, TModalResult::mrNo},
    {platform::mbOK, QMessageBox::Ok, TModalResult::mrOk},
    {platform::mbCancel, QMessageBox::Cancel, TModalResult::mrCancel},
    {platform::mbAbort, QMessageBox::Abort, TModalResult::mrAbort},
    {platform::mbRetry, QMessageBox::Retry, TModalResult::mrRetry},
    {platform::mbIgnore, QMessageBox::Ignore, TModalResult::mrIgnore},
    {platform::mbNoToAll, QMessageBox::NoToAll, TModalResult::mrNoToAll},
    {platform::mbYesToAll, QMessageBox::YesToAll, TModalResult::mrYesToAll},
};

// "Text (pattern)" as Qt's name filters want it; the display text usually holds the pattern already.
QStringList NameFilters(const platform::TFileDialogOptions& options) {
    QStringList filters;
    for (const auto& f : options.Filter) {
        const QString text = ToQString(f.Text);
        const QString pattern = ToQString(f.Pattern).replace(';', ' ');
        filters << (text.endsWith('(' + pattern + ')') ? text : text + " (" + pattern + ')');
    }
    return filters;
}

void SetUpFileDialog(QFileDialog& dlg, const platform::TFileDialogOptions& options) {
    if (!options.Title.empty()) dlg.setWindowTitle(ToQString(options.Title));
    const QStringList filters = NameFilters(options);
    if (!filters.isEmpty()) {
        dlg.setNameFilters(filters);
        const int index = options.FilterIndex - 1;
        dlg.selectNameFilter(filters.value(index >= 0 && index < filters.size() ? index : 0));
    }
    if (!options.InitialDir.empty()) dlg.setDirectory(ToQString(options.InitialDir));
    if (!options.FileName.empty()) dlg.selectFile(ToQString(options.FileName));
}

} // namespace

TModalResult TQtUserInterface::MessageDlg(std::u16string_view text, TMsgDlgType type, uint32_t buttons) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title = ToQString(app::Application().Title);
    switch (type) {
    case TMsgDlgType::mtWarning:
        icon = QMessageBox::Warning, title = "Warning";
        break;
    case TMsgDlgType::mtError:
        icon = QMessageBox::Critical, title = "Error";
        break;
    case TMsgDlgType::mtInformation:
        icon = QMessageBox::Information, title = "Information";
        break;
    case TMsgDlgType::mtConfirmation:
        icon = QMessageBox::Question, title = "Confirmation";
        break;
    case TMsgDlgType::mtCustom:
        break;
    }
    QMessageBox box(icon, title, ToQString(text), QMessageBox::NoButton, FParent);
    for (const auto& b : kButtons)
        if (buttons & b.Flag) box.addButton(b.Button);
    QPushButton* all = (buttons & platform::mbAll) ? box.addButton("&All", QMessageBox::AcceptRole) : nullptr;
    if (box.buttons().isEmpty()) box.addButton(QMessageBox::Ok);
    box.exec();
    if (all && box.clickedButton() == all) return TModalResult::mrAll;
    const auto clicked = box.standardButton(box.clickedButton());
    for (const auto& b : kButtons)
        if (b.Button == clicked) return b.Result;
    // Closed without a button: the box's cancel answer.
    return (buttons & platform::mbCancel) ? TModalResult::mrCancel
           : (buttons & platform::mbNo)   ? TModalResult::mrNo
                                          : TModalResult::mrOk;
}

bool TQtUserInterface::OpenFileDialog(const platform::TFileDialogOptions& options, std::vector<std::u16string>& files) {
    QFileDialog dlg(FParent, "Open");
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(options.MultiSelect     ? QFileDialog::ExistingFiles
                    : options.FileMustExist ? QFileDialog::ExistingFile
                                            : QFileDialog::AnyFile);
    SetUpFileDialog(dlg, options);
    if (dlg.exec() != QDialog::Accepted) return false;
    files.clear();
    for (const QString& f : dlg.selectedFiles())
        files.push_back(FromQString(f));
    return !files.empty();
}

bool TQtUserInterface::SaveFileDialog(const platform::TFileDialogOptions& options, std::u16string& file) {
    QFileDialog dlg(FParent, "Save As");
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setOption(QFileDialog::DontConfirmOverwrite, !options.OverwritePrompt);
    if (!options.DefaultExt.empty()) {
        QString ext = ToQString(options.DefaultExt);
        if (ext.startsWith('.')) ext.remove(0, 1);
        dlg.setDefaultSuffix(ext);
    }
    SetUpFileDialog(dlg, options);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return false;
    file = FromQString(dlg.selectedFiles().front());
    return true;
}

TModalResult TQtUserInterface::ShowModal(platform::TModalForm& form) {
    const TModalFormRunner* runner = FindModalForm(form.FormClassName());
    form.ModalResult = runner ? (*runner)(form, FParent) : TModalResult::mrCancel;
    return form.ModalResult;
}

void TQtUserInterface::SetBusyCursor(bool busy) {
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

void TQtUserInterface::ProcessMessages() {
    // Repaints, but no clicks or keys: the user cannot start another action midway.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

bool TQtUserInterface::ShellOpen(std::u16string_view target) {
    const QString t = ToQString(target);
    const QUrl url = t.contains("://") || t.startsWith("mailto:") ? QUrl(t) : QUrl::fromLocalFile(t);
    return QDesktopServices::openUrl(url);
}

void TQtUserInterface::ShowException(std::u16string_view message) {
    QMessageBox::critical(FParent, "Error", ToQString(message));
}

TQtUserInterface::~TQtUserInterface() {
    platform::CancelDownloads();
    std::vector<TWorker> threads;
    {
        std::lock_guard<std::mutex> lock(FLock);
        threads.swap(FThreads);
    }
    for (auto& w : threads)
        if (w.Thread.joinable()) w.Thread.join();
}

void TQtUserInterface::Post(std::function<void()> task) {
    if (QCoreApplication* app = QCoreApplication::instance(); app && task)
        QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
}

void TQtUserInterface::ShowProgress(std::u16string_view text) {
    if (FProgressSink) FProgressSink(ToQString(text));
}

void TQtUserInterface::RunInBackground(std::function<void()> work, std::function<void()> done) {
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread t([work = std::move(work), done = std::move(done), finished]() mutable {
        try {
            if (work) work();
        } catch (...) {
            // Background work reports through done; nothing may escape a thread.
        }
        // Queued to the application object, so done runs on the user-interface thread; once the
        // event loop has ended it is dropped unrun.
        if (QCoreApplication* app = QCoreApplication::instance(); app && done)
            QMetaObject::invokeMethod(app, std::move(done), Qt::QueuedConnection);
        finished->store(true);
    });
    // Threads that have ended are joined as new ones start (a long action starts one a step);
    // the rest at the end.
    std::lock_guard<std::mutex> lock(FLock);
    std::erase_if(FThreads, [](TWorker& w) {
        if (!w.Finished->load()) return false;
        w.Thread.join();
        return true;
    });
    FThreads.push_back({std::move(t), std::move(finished)});
}

} // namespace sorvelin::gui
