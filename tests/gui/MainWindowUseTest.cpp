// The Qt program used as a user would: its real buttons, file dialogs, grids and export dialog
// on the offscreen platform, with the message boxes noted instead of shown.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/Form1.h"
#include "app/frmExport.h"
#include "engine/api/TextMeasure.h"
#include "grid/StringGrid.h"
#include "gui/ExportDialog.h"
#include "gui/GridView.h"
#include "gui/MainWindow.h"
#include "gui/QtGraphicsFactory.h"
#include "gui/QtUserInterface.h"
#include "gui/TextMeasure.h"
#include "tests/support/FormAnswers.h"
#include "tests/support/Oracles.h"
#include "tests/support/PlatformTestSupport.h"
#include "tests/support/Programs.h"

using namespace sorvelin;
namespace fs = std::filesystem;

namespace {

// The program's own user interface with its real dialogs, except that message boxes are noted
// (and may look at the window as it stands when one would show) and the open dialog may be
// answered.
class TUseUI final : public gui::TQtUserInterface {
public:
    std::vector<std::u16string> Messages, Errors;
    std::function<void(std::u16string_view)> OnMessage;
    std::vector<std::u16string> Files; // the open dialog's answer; empty: the real dialog
    std::function<platform::TModalResult(platform::TModalForm&)> Modal;

    platform::TModalResult MessageDlg(std::u16string_view text, platform::TMsgDlgType, uint32_t) override {
        if (OnMessage) OnMessage(text);
        Messages.emplace_back(text);
        return platform::TModalResult::mrOk;
    }
    void ShowException(std::u16string_view message) override { Errors.emplace_back(message); }
    bool OpenFileDialog(const platform::TFileDialogOptions& options, std::vector<std::u16string>& files) override {
        if (Files.empty()) return TQtUserInterface::OpenFileDialog(options, files);
        files = Files;
        return true;
    }
    platform::TModalResult ShowModal(platform::TModalForm& form) override {
        if (!Modal) return TQtUserInterface::ShowModal(form);
        return form.ModalResult = Modal(form);
    }
};

class MainWindowUse : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        setenv("SORVELIN_STATS_URL", "http://127.0.0.1:1", 1);
        // The dialogs the program itself draws, which the tests can fill in.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        if (!QApplication::instance()) {
            static int argc = 1;
            static char name[] = "test_gui";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
    }
    void SetUp() override {
        gui::InstallTextMeasure(QApplication::font());
        engine::SetCurrentGraphicsFactory(gui::CreateQtGraphicsFactory());
        platform::SetUserInterface(&FUI);
        FWindow = std::make_unique<gui::TMainWindow>(FForm);
        FUI.SetParent(FWindow.get());
        FUI.SetProgressSink([this](const QString& text) {
            FWindow->ShowProgress(text);
            FProgress.push_back(text);
        });
        FWindow->show();
        Settle();
    }
    void TearDown() override {
        FUI.SetProgressSink(nullptr);
        FUI.SetParent(nullptr);
        FWindow.reset();
        platform::SetUserInterface(nullptr);
        grid::TStringGrid::SetTextMeasure(nullptr);
        engine::SetCurrentGraphicsFactory(nullptr);
    }

    static void Settle() {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    QPushButton* Button(const QString& caption) const {
        for (QPushButton* b : FWindow->findChildren<QPushButton*>())
            if (b->text() == caption) return b;
        return nullptr;
    }
    // Presses a button of the window and lets the event loop run until its action has ended;
    // whileModal runs now and then while a dialog of the program is up.
    void Press(const QString& caption, const std::function<void(QWidget*)>& whileModal = {}) {
        QPushButton* button = Button(caption);
        ASSERT_TRUE(button && button->isEnabled()) << caption.toStdString();
        QTimer drive;
        QElapsedTimer driving;
        if (whileModal) {
            driving.start();
            QObject::connect(&drive, &QTimer::timeout, [&] {
                QWidget* modal = QApplication::activeModalWidget();
                if (!modal) return;
                // A dialog still up long after it was filled in (or one nobody expected, such as a
                // warning of the file dialog) is closed, so that the test fails rather than hangs.
                if (driving.elapsed() > 20000) {
                    ADD_FAILURE() << "a dialog stayed up: " << modal->metaObject()->className() << " "
                                  << modal->windowTitle().toStdString();
                    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
                    return;
                }
                whileModal(modal);
            });
            drive.start(20);
        }
        button->click();
        QEventLoop loop;
        QTimer tick;
        QElapsedTimer clock;
        clock.start();
        QObject::connect(&tick, &QTimer::timeout, [&] {
            if (!FForm.ActionRunning() || clock.elapsed() > 120000) loop.quit();
        });
        tick.start(10);
        loop.exec();
        EXPECT_FALSE(FForm.ActionRunning()) << caption.toStdString() << " did not end";
        Settle();
    }
    gui::TGridView* InView() const { return FWindow->findChild<gui::TGridView*>("GridWorkbookGrid"); }
    gui::TGridView* OutView() const { return FWindow->findChild<gui::TGridView*>("StringGrid"); }
    QTabBar* SheetTabs() const { return FWindow->findChild<QTabBar*>("GridWorkbook"); }
    std::vector<std::u16string> TabNames() const {
        std::vector<std::u16string> names;
        for (int32_t i = 0; i < FForm.GridWorkbook.SheetCount(); ++i)
            names.push_back(FForm.GridWorkbook.SheetName(i));
        return names;
    }
    std::string Write(const std::string& name, const std::string& content) const {
        const std::string path = FDir.Path() + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    static void Key(QWidget* to, int key, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(to, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(to, &release);
    }
    static void Type(QWidget* to, const QString& text) {
        for (const QChar ch : text)
            Key(to, ch.toUpper().unicode(), QString(ch));
    }
    // Whether every cell of a grid's row and column lies in sight in its view.
    static bool Shown(gui::TGridView* view, int row, int col) {
        QTableView* table = view->ViewOf(row, col);
        return !table->isRowHidden(row) && !table->isColumnHidden(col) && !view->CellRect(row, col).isEmpty();
    }

    sorvelin::testing::TScratchDir FDir;
    TUseUI FUI;
    app::TForm1 FForm;
    std::unique_ptr<gui::TMainWindow> FWindow;
    std::vector<QString> FProgress;
};

// Each view is laid out again for every grid it shows: what one grid's fixed rows and columns
// hid, or its rows of several lines sized, does not stay for the next. After a merge the Out page
// shows every column (its grid had a fixed column before); a tab of one row, shown after a tab
// with a fixed header row, shows its cells; rows of several lines show every line, and go back to
// the default height for a grid without them.
TEST_F(MainWindowUse, EveryRowAndColumnShowsWhateverTheGridShownBefore) {
    const std::string people =
        Write("people.csv", "Name,City\r\nAda,Oslo\r\nBob,\"Lima\r\nPeru\r\nSouth America\"\r\n");
    const std::string plain = Write("plain.csv", "a,b\r\n1,2\r\n3,4\r\n");
    const std::string header = Write("header.csv", "only,a header\r\n");
    FUI.Files = {fs::path(people).u16string(), fs::path(plain).u16string(), fs::path(header).u16string()};
    Press("Open");
    ASSERT_EQ(TabNames(), (std::vector<std::u16string>{u"people.csv", u"plain.csv", u"header.csv"}));
    gui::TGridView* in = InView();
    const int rowHeight = FForm.GridWorkbookGrid().DefaultRowHeight();
    // Last open, the header-only tab, shown after the others.
    ASSERT_EQ(FForm.GridWorkbook.ActiveSheet(), 2);
    EXPECT_TRUE(Shown(in, 0, 0) && Shown(in, 0, 1)) << "a one-row tab after a tab with a header row";
    for (int round = 0; round < 2; ++round) {
        SheetTabs()->setCurrentIndex(0);
        Settle();
        for (int row : {0, 1, 2})
            for (int col : {0, 1})
                EXPECT_TRUE(Shown(in, row, col)) << row << "," << col;
        EXPECT_GE(in->CellRect(2, 1).height(), 3 * QFontMetrics(in->font()).lineSpacing()) << "the row of three lines";
        EXPECT_EQ(in->Body()->rowHeight(1), rowHeight);
        SheetTabs()->setCurrentIndex(1);
        Settle();
        EXPECT_EQ(in->Body()->rowHeight(2), rowHeight) << "a row of one line after one of three";
        SheetTabs()->setCurrentIndex(2);
        Settle();
        EXPECT_TRUE(Shown(in, 0, 0) && Shown(in, 0, 1)) << "round " << round;
    }

    Press("Merge");
    gui::TGridView* out = OutView();
    ASSERT_EQ(FForm.StringGrid.ColCount(), 2);
    ASSERT_EQ(FForm.StringGrid.RowCount(), 5);
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 2; ++col)
            EXPECT_TRUE(Shown(out, row, col)) << "Out " << row << "," << col;
    EXPECT_EQ(out->CellRect(0, 0).left(), 0) << "the first column starts at the left edge";
}

// The open dialog opens every name typed that exists, in the order typed, whatever filter is
// selected: the filter only narrows what its list shows.
TEST_F(MainWindowUse, TypedNamesOpenInTheOrderTypedUnderEveryFilter) {
    Write("c.csv", "k,v\r\n1,2\r\n");
    fs::copy_file(fs::path(SORVELIN_FIXTURES) / "open" / "good.xlsx", fs::path(FDir.Path()) / "a.xlsx");
    Write("b.xml", "<?xml version=\"1.0\"?>\n<ListDescr><RecordDescr><x>1</x></RecordDescr></ListDescr>\n");
    Write("d.txt", "skipped\r\n");
    const std::vector<std::u16string> expected = {u"c.csv", u"a.xlsx", u"b.xml"};
    for (int32_t filter = 1; filter <= 4; ++filter) {
        FForm.OpenDialog.Options.FilterIndex = filter;
        FUI.Messages.clear();
        Press("Open", [&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (!dialog) return;
            if (dialog->directory().absolutePath() != QString::fromStdString(FDir.Path())) {
                dialog->setDirectory(QString::fromStdString(FDir.Path()));
                return;
            }
            // Once the list shows the folder, as a user sees it before typing.
            auto* list = dialog->findChild<QAbstractItemView*>("listView");
            if (!list || list->model()->rowCount(list->rootIndex()) == 0) return;
            auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_TRUE(edit);
            dialog->activateWindow();
            edit->setFocus();
            edit->clear();
            Type(edit, "\"c.csv\" \"a.xlsx\" \"b.xml\"");
            QMetaObject::invokeMethod(dialog, "accept");
        });
        EXPECT_EQ(TabNames(), expected) << "filter " << filter;
        EXPECT_EQ(FUI.Messages, std::vector<std::u16string>{u"Files are loaded"}) << "filter " << filter;
    }
    EXPECT_TRUE(FUI.Errors.empty());
}

// A tab's cells are edited in place, with F2 and by typing over a cell; the edit is the tab's
// text, which the merge and the export then hold.
TEST_F(MainWindowUse, AnEditOfATabReachesTheMergeAndTheExport) {
    FUI.Files = {fs::path(Write("people.csv", "Name,City\r\nAda,Oslo\r\nBob,Lima\r\n")).u16string()};
    Press("Open");
    QTableView* body = InView()->Body();
    const auto editor = [body] {
        auto* e = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        if (!e) {
            const auto all = body->viewport()->findChildren<QLineEdit*>();
            e = all.isEmpty() ? nullptr : all.back();
        }
        return e;
    };
    // F2 opens the cell's text for editing.
    body->setCurrentIndex(body->model()->index(1, 1));
    Key(body, Qt::Key_F2);
    QLineEdit* f2 = editor();
    ASSERT_TRUE(f2) << "F2 opened no editor";
    EXPECT_EQ(f2->text(), "Oslo");
    f2->selectAll();
    Type(f2, "Bergen");
    Key(f2, Qt::Key_Return);
    Settle();
    // A key typed over a cell replaces its text.
    body->setCurrentIndex(body->model()->index(2, 0));
    Key(body, Qt::Key_Z, "Z");
    QLineEdit* typed = editor();
    ASSERT_TRUE(typed) << "typing opened no editor";
    Type(typed, "oe");
    Key(typed, Qt::Key_Return);
    Settle();
    EXPECT_EQ(FForm.GridWorkbookGrid().Cells(1, 1), u"Bergen");
    EXPECT_EQ(FForm.GridWorkbookGrid().Cells(0, 2), u"Zoe");

    Press("Merge");
    const std::string csv = FDir.Path() + "/out.csv";
    FUI.Modal = [&csv](platform::TModalForm& form) {
        auto& d = dynamic_cast<app::TfrmExport&>(form);
        d.lbxFormat.Select(app::TfrmExport::efCSV);
        d.ledtFileName.SetText(fs::path(csv).u16string());
        return d.bbtSave.Click();
    };
    Press("Export to other format");
    std::ifstream in(csv, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Ada,Bergen"), std::string::npos) << text;
    EXPECT_NE(text.find("Zoe,Lima"), std::string::npos) << text;
}

// "Files are loaded" comes once the last tab is made, filled and shown: behind the message the
// window shows the last file's tab and cells.
TEST_F(MainWindowUse, TheLastTabIsShownBeforeFilesAreLoaded) {
    FUI.Files = {fs::path(Write("one.csv", "a,b\r\n1,2\r\n")).u16string(),
                 fs::path(Write("two.csv", "x,y,z\r\n1,2,3\r\n4,5,6\r\n7,8,9\r\n")).u16string()};
    int tabs = -1, current = -1, rowsShown = -1, colsShown = -1;
    bool lastCellShown = false;
    FUI.OnMessage = [&](std::u16string_view text) {
        if (text != u"Files are loaded") return;
        tabs = SheetTabs()->count();
        current = SheetTabs()->currentIndex();
        QTableView* body = InView()->Body();
        rowsShown = body->verticalHeader()->count();
        colsShown = body->horizontalHeader()->count();
        lastCellShown = Shown(InView(), 3, 2) && body->model()->index(3, 2).data().toString() == "9";
    };
    Press("Open");
    EXPECT_EQ(FUI.Messages, std::vector<std::u16string>{u"Files are loaded"});
    EXPECT_EQ(tabs, 2);
    EXPECT_EQ(current, 1);
    EXPECT_EQ(rowsShown, 4);
    EXPECT_EQ(colsShown, 3);
    EXPECT_TRUE(lastCellShown);
}

// The export dialog on screen: "Save" comes on as a file name is typed, once a format is
// selected, and goes off when the name is emptied again.
TEST_F(MainWindowUse, SaveComesOnAsAFileNameIsTyped) {
    app::TfrmExport form;
    grid::TStringGrid g;
    form.FGrid = &g;
    form.LoadOptionsFromGrid();
    form.FormShow();
    struct TSeen {
        bool BeforeFormat = true, AfterFormat = true, Typed = false, Emptied = true;
    } seen;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        QPushButton* save = nullptr;
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->text() == "Save") save = b;
        auto* formats = dialog->findChild<QListWidget*>();
        QLineEdit* name = nullptr;
        for (QLineEdit* e : dialog->findChildren<QLineEdit*>())
            if (e->geometry().width() > 300) name = e; // the file name's edit is the wide one
        ASSERT_TRUE(save && formats && name);
        const auto erase = [name] {
            name->selectAll();
            Key(name, Qt::Key_Backspace);
        };
        name->setFocus();
        Type(name, "out");
        seen.BeforeFormat = save->isEnabled();
        erase();
        formats->setCurrentRow(0);
        seen.AfterFormat = save->isEnabled();
        Type(name, "report.csv");
        seen.Typed = save->isEnabled();
        erase();
        seen.Emptied = save->isEnabled();
        dialog->reject();
    });
    gui::ShowExportDialogWindow(form, FWindow.get());
    EXPECT_FALSE(seen.BeforeFormat) << "a name without a format";
    EXPECT_FALSE(seen.AfterFormat) << "a format without a name";
    EXPECT_TRUE(seen.Typed) << "a format and a typed name";
    EXPECT_FALSE(seen.Emptied) << "the name emptied again";
}

// "Save Excel" with a name typed without an extension saves the workbook with the extension of
// the kind chosen in the dialog's filter, as that kind of file.
TEST_F(MainWindowUse, SaveExcelAddsTheChosenKindsExtension) {
    FUI.Files = {fs::path(Write("people.csv", "Name,City\r\nAda,Oslo\r\n")).u16string()};
    Press("Open");
    Press("Merge");
    const struct {
        int Filter;
        const char* Typed;
        const char* Saved;
        std::string Magic;
    } cases[] = {
        {0, "noext", "noext.xlsx", std::string("PK\x03\x04", 4)},
        {1, "old", "old.xls", std::string("\xD0\xCF\x11\xE0", 4)},
        {1, "kept.xlsx", "kept.xlsx", std::string("PK\x03\x04", 4)},
    };
    for (const auto& c : cases) {
        Press("Save Excel", [&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (!dialog) return;
            dialog->setDirectory(QString::fromStdString(FDir.Path()));
            auto* kinds = dialog->findChild<QComboBox*>("fileTypeCombo");
            auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_TRUE(kinds && edit);
            // As a user's pick in the list signals it.
            kinds->setCurrentIndex(c.Filter);
            emit kinds->activated(c.Filter);
            emit kinds->textActivated(kinds->currentText());
            dialog->activateWindow();
            edit->setFocus();
            edit->clear();
            Type(edit, c.Typed);
            QMetaObject::invokeMethod(dialog, "accept");
        });
        const fs::path saved = fs::path(FDir.Path()) / c.Saved;
        std::string seen;
        for (const std::string& entry : FDir.Entries())
            seen += " " + entry;
        ASSERT_TRUE(fs::exists(saved)) << c.Saved << "; the folder holds" << seen;
        std::ifstream in(saved, std::ios::binary);
        std::string magic(4, '\0');
        in.read(magic.data(), 4);
        EXPECT_EQ(magic, c.Magic) << c.Saved;
        EXPECT_FALSE(fs::exists(fs::path(FDir.Path()) / c.Typed) && std::string(c.Typed) != c.Saved) << c.Typed;
    }
    EXPECT_TRUE(FUI.Errors.empty());
}

// The progress of one big workbook moves from the start: while its shared texts are read, before
// the sheet's first row, it shows the part of the file read, rising; then the rows read.
TEST_F(MainWindowUse, ProgressMovesFromTheStartOfOneBigWorkbook) {
    SORVELIN_NEED_ORACLE("python3-xlsxwriter");
    const std::string book = FDir.Path() + "/texts.xlsx";
    const sorvelin::testing::TProgramRun made = sorvelin::testing::RunProgramToEnd(
        {sorvelin::testing::kPython3, SORVELIN_FIXTURES "/make_texts_workbook.py", book, "60000"});
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
    FUI.Files = {fs::path(book).u16string()};
    Press("Open");
    ASSERT_EQ(FUI.Messages, std::vector<std::u16string>{u"Files are loaded"});
    ASSERT_EQ(FForm.GridWorkbookGrid().RowCount(), 60001);
    const QRegularExpression read("^File 1 of 1: texts\\.xlsx, (\\d+)(% of the file| rows) read$");
    std::vector<int> percents;
    bool rows = false;
    std::string seen;
    for (const QString& text : FProgress) {
        seen += "\n  " + text.toStdString();
        const QRegularExpressionMatch m = read.match(text);
        if (!m.hasMatch() || rows) continue;
        if (m.captured(2) == " rows" && m.captured(1).toInt() > 0)
            rows = true;
        else if (m.captured(2) != " rows")
            percents.push_back(m.captured(1).toInt());
    }
    EXPECT_TRUE(rows) << seen;
    EXPECT_GE(percents.size(), 2u) << "before the first row; the progress seen:" << seen;
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << seen;
    EXPECT_TRUE(!percents.empty() && percents.back() > percents.front()) << seen;
}

} // namespace

// A name typed of a file of a type the program does not read is named in the message that ends
// the open, with its reason; the other names become tabs. (A name of no file the dialog itself
// refuses; one that is gone by the time it is read is not found: Form1Test.)
TEST_F(MainWindowUse, TypedNamesThatBecomeNoTabAreNamed) {
    Write("people-b.csv", "k,v\r\n1,2\r\n");
    fs::copy_file(fs::path(SORVELIN_FIXTURES) / "open" / "good.xlsx", fs::path(FDir.Path()) / "report.xlsx");
    Write("data.txt", "skipped\r\n");
    Press("Open", [&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog) return;
        if (dialog->directory().absolutePath() != QString::fromStdString(FDir.Path())) {
            dialog->setDirectory(QString::fromStdString(FDir.Path()));
            return;
        }
        auto* list = dialog->findChild<QAbstractItemView*>("listView");
        if (!list || list->model()->rowCount(list->rootIndex()) == 0) return;
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_TRUE(edit);
        dialog->activateWindow();
        edit->setFocus();
        edit->clear();
        Type(edit, "\"report.xlsx\" \"people-b.csv\" \"data.txt\"");
        QMetaObject::invokeMethod(dialog, "accept");
    });
    EXPECT_EQ(TabNames(), (std::vector<std::u16string>{u"report.xlsx", u"people-b.csv"}));
    EXPECT_EQ(FUI.Messages, std::vector<std::u16string>{u"Files are loaded\n\ndata.txt: not a type the program reads"});
    EXPECT_TRUE(FUI.Errors.empty());
}

// A click or double-click on a sheet tab takes the keys: typing then edits no cell.
TEST_F(MainWindowUse, TypingAfterChoosingATabEditsNoCell) {
    FUI.Files = {fs::path(Write("a.csv", "h\r\nkept\r\n")).u16string(),
                 fs::path(Write("b.csv", "h\r\nalso kept\r\n")).u16string()};
    Press("Open");
    QTabBar* tabs = SheetTabs();
    QTableView* body = InView()->Body();
    for (const QEvent::Type click : {QEvent::MouseButtonPress, QEvent::MouseButtonDblClick}) {
        FWindow->activateWindow();
        body->setFocus();
        body->setCurrentIndex(body->model()->index(1, 0));
        Settle();
        const QPoint at = tabs->tabRect(0).center();
        QMouseEvent press(click, at, tabs->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tabs, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, tabs->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(tabs, &release);
        Settle();
        ASSERT_EQ(FForm.GridWorkbook.ActiveSheet(), 0);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        Type(focus, "x");
        Key(focus, Qt::Key_Return);
        Settle();
        EXPECT_EQ(FForm.GridWorkbookGrid().Cells(0, 1), u"kept");
        EXPECT_EQ(body->indexWidget(body->currentIndex()), nullptr);
        EXPECT_EQ(QApplication::focusWidget(), tabs) << "the tab bar holds the keys";
    }
}

// A header merged down over the first data row is drawn once, in the fixed row: the body draws
// no span anchored in the hidden header row, and the data row under the header shows empty.
TEST_F(MainWindowUse, AHeaderMergedDownIsDrawnOnce) {
    FUI.Files = {fs::path(SORVELIN_CORPUS "/files/cal__merged_range.xls").u16string()};
    Press("Open");
    ASSERT_EQ(FForm.GridWorkbook.SheetCount(), 1);
    const grid::TStringGrid& g = FForm.GridWorkbookGrid();
    ASSERT_EQ(g.FixedRows(), 1);
    ASSERT_EQ(g.Cells(0, 0), u"A1");
    ASSERT_TRUE(g.IsMergedCell(0, 1)) << "the header cells are merged over rows 1 and 2";
    QTableView* body = InView()->Body();
    for (int col = 0; col < g.ColCount(); ++col) {
        EXPECT_EQ(body->rowSpan(0, col), 1) << col;
        EXPECT_EQ(body->model()->index(1, col).data().toString(), "") << col;
    }
    EXPECT_TRUE(Shown(InView(), 0, 0));
    EXPECT_EQ(InView()->ViewOf(0, 0)->model()->index(0, 0).data().toString(), "A1");
}

// "Merge is done." stands over the window as the merge left it: the last tab marked and shown.
TEST_F(MainWindowUse, MergeIsDoneOverTheWindowAsTheMergeLeftIt) {
    FUI.Files = {fs::path(Write("a.csv", "h1,h2,h3\r\n1,2,3\r\n")).u16string(),
                 fs::path(Write("b.csv", "k\r\nlast\r\nrow\r\n")).u16string()};
    Press("Open");
    SheetTabs()->setCurrentIndex(0);
    Settle();
    int current = -1;
    int cols = -1;
    QString cell;
    FUI.OnMessage = [&](std::u16string_view text) {
        if (text != u"Merge is done.") return;
        current = SheetTabs()->currentIndex();
        cols = InView()->Body()->horizontalHeader()->count();
        cell = InView()->Body()->model()->index(2, 0).data().toString();
    };
    Press("Merge");
    EXPECT_EQ(current, 1);
    EXPECT_EQ(cols, 1);
    EXPECT_EQ(cell, "row");
}

// After a second Open without a Merge between, Merge has the keys again: the Enter, Space, Enter
// that merged the first time merge again and edit no cell, wherever the focus was in between.
TEST_F(MainWindowUse, ASecondOpenGivesMergeTheKeysAgain) {
    FUI.Files = {fs::path(Write("people.csv", "Name,City\r\nZo\xc3\xab,Oslo\r\n")).u16string()};
    Press("Open");
    FWindow->activateWindow();
    QTableView* body = InView()->Body();
    body->setFocus();
    body->setCurrentIndex(body->model()->index(1, 0));
    Settle();
    Press("Open");
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Space), int(Qt::Key_Return)}) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        Key(focus, key, key == Qt::Key_Space ? QString(" ") : QString("\r"));
        Settle();
    }
    QElapsedTimer clock;
    clock.start();
    while (FForm.ActionRunning() && clock.elapsed() < 60000)
        Settle();
    Settle();
    EXPECT_EQ(FForm.GridWorkbookGrid().Cells(0, 1), u"Zo\u00eb");
    EXPECT_EQ(FForm.StringGrid.Cells(0, 1), u"Zo\u00eb");
    EXPECT_EQ(FUI.Messages.back(), u"Merge is done.") << "Space pressed Merge";
}
