/*
 * Reads a script line by line, looks up the first word of each line in a table of commands and
 * runs that command against the program's main form. Dialogs the program opens meanwhile come to
 * TScriptUI, which takes the answers a command left in the TDriver beforehand. Errors are printed
 * among the normal output and remembered, and the script goes on with the next line. The exit
 * status is 0 for a clean run, 1 after any error and 2 when the script cannot be read or the
 * arguments are wrong.
 */
#include "tools/drive/Driver.h"

#include <array>
#include <charconv>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "app/Application.h"
#include "platform/TextCodec.h"

namespace sorvelin::drive {

namespace {

// A local static is built on first use, so registrars in other source files can fill the map
// during startup, whatever order their static objects are built in.
std::map<std::string, TCommand>& Commands() {
    static std::map<std::string, TCommand> commands;
    return commands;
}

// Answers the program's dialogs from the script and prints what it shows.
class TScriptUI final : public platform::IUserInterface {
public:
    // Holds a reference to main's pointer, not a driver, because the interface is installed before
    // the driver exists.
    explicit TScriptUI(TDriver*& driver) : FDriver(driver) {}

    platform::TModalResult MessageDlg(std::u16string_view text, platform::TMsgDlgType, uint32_t buttons) override {
        TDriver& d = *FDriver;
        d.Print("message: " + Escape(text));
        // The prepared answer is used up only by a dialog with a Yes button; others return mrOk
        // and leave it waiting. A "no" becomes mrCancel when the dialog has no No button.
        if (buttons & platform::mbYes) {
            const bool yes = d.NextAnswerYes;
            d.NextAnswerYes = true;
            if (yes) return platform::TModalResult::mrYes;
            return (buttons & platform::mbNo) ? platform::TModalResult::mrNo : platform::TModalResult::mrCancel;
        }
        return platform::TModalResult::mrOk;
    }
    bool OpenFileDialog(const platform::TFileDialogOptions&, std::vector<std::u16string>& files) override {
        auto answer = std::move(FDriver->NextOpenFiles);
        // A moved-from optional still counts as set, so without the reset the next dialog would
        // get an answer too.
        FDriver->NextOpenFiles.reset();
        if (!answer) return false;
        files = std::move(*answer);
        return true;
    }
    bool SaveFileDialog(const platform::TFileDialogOptions&, std::u16string& file) override {
        auto answer = std::move(FDriver->NextSaveFile);
        FDriver->NextSaveFile.reset();
        if (!answer) return false;
        file = std::move(*answer);
        return true;
    }
    platform::TModalResult ShowModal(platform::TModalForm& form) override {
        // The answer leaves the queue before it runs, so it can itself queue one for another form
        // of the same class.
        auto answer = FDriver->TakeFormAnswer(form.FormClassName());
        form.ModalResult = answer ? answer(form) : platform::TModalResult::mrCancel;
        return form.ModalResult;
    }
    void SetBusyCursor(bool) override {}
    void ProcessMessages() override {}
    bool ShellOpen(std::u16string_view) override { return false; }
    // Goes through PrintError so that an exception shown to the user also makes the run end with
    // status 1.
    void ShowException(std::u16string_view message) override { FDriver->PrintError(message); }

private:
    TDriver*& FDriver;
};

// Splits a line into words: spaces separate, double quotes hold spaces, "#" outside
// quotes starts a comment.
std::vector<std::string> SplitLine(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (char c : line) {
        if (quoted) {
            if (c == '"')
                quoted = false;
            else
                word += c;
        } else if (c == '"') {
            // Setting inWord here makes "" count as an empty word. Quotes may also start inside a
            // word: ab"c d" gives the single word abc d.
            quoted = inWord = true;
        } else if (c == '#') {
            break;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            // The carriage return counts as a space, so scripts with CRLF line ends work. The
            // clear is needed because a moved-from string has no guaranteed content.
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted) throw std::invalid_argument("a quote is not closed");
    if (inWord) words.push_back(std::move(word));
    return words;
}

void RunScript(std::istream& in, TDriver& driver) {
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> words;
        try {
            words = SplitLine(line);
        } catch (const std::exception& e) {
            driver.PrintError(Utf16(e.what()));
            continue;
        }
        // Blank lines and lines holding only a comment end up here.
        if (words.empty()) continue;
        const auto it = Commands().find(words[0]);
        if (it == Commands().end()) {
            driver.PrintError(u"unknown command \"" + Utf16(words[0]) + u"\"");
            continue;
        }
        const TArgs args(words.begin() + 1, words.end());
        // A bad argument is reported like any error, and the script goes on.
        driver.Run([&] { it->second(driver, args); });
    }
}

} // namespace

void TDriver::Print(std::string_view line) {
    // No flush for each line; main flushes once at the end.
    std::cout << line << '\n';
}

void TDriver::PrintError(std::u16string_view text) {
    FAnyError = true;
    Print("error: " + Escape(text));
}

bool TDriver::Run(const std::function<void()>& action) {
    return platform::RunAction(action);
}

bool TDriver::ClickButton(app::TButton& button) {
    if (!button.Enabled || !button.Visible) {
        std::u16string caption;
        // Drops the accelerator marks, so "&Open" is reported as "Open". A hidden button gets the
        // same message as a disabled one.
        for (char16_t c : button.Caption)
            if (c != u'&') caption += c;
        PrintError(u"\"" + caption + u"\" is disabled");
        return false;
    }
    return Run([&] { button.Click(); });
}

void TDriver::AnswerNextForm(const std::string& className, TFormAnswer answer) {
    // There is one slot for each class: a second answer queued before the first is used replaces
    // it.
    FFormAnswers[className] = std::move(answer);
}

TDriver::TFormAnswer TDriver::TakeFormAnswer(const std::string& className) {
    const auto it = FFormAnswers.find(className);
    if (it == FFormAnswers.end()) return {};
    // Moved out first, since erase destroys the map's entry.
    TFormAnswer answer = std::move(it->second);
    FFormAnswers.erase(it);
    return answer;
}

void RegisterCommand(const std::string& name, TCommand command) {
    Commands()[name] = std::move(command);
}

std::u16string Utf16(std::string_view utf8) {
    return platform::Utf8ToUtf16(utf8);
}

int32_t ParseInt(const std::string& text) {
    int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "12x", "+5", " 5" and 2147483648 (out of range) are
    // refused, "-7" is accepted.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        throw std::invalid_argument("not a number: \"" + text + "\"");
    return value;
}

void AppendEscaped(std::string& out, std::u16string_view text) {
    // ASCII runs go straight across, copied as they are checked; anything else through the
    // escaping below.
    static constexpr auto escaped = [] {
        std::array<bool, 128> table{};
        table[u'\t'] = table[u'\r'] = table[u'\n'] = table[u'\\'] = true;
        return table;
    }();
    const size_t at = out.size();
    // Grows out for the longest possible ASCII run, writes into it directly, then cuts it back to
    // what was copied. For "ab", TAB, "c" the loop stops at i = 2, out keeps "ab", and Escape adds
    // the rest.
    out.resize(at + text.size());
    char* to = out.data() + at;
    size_t i = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i];
        // The range test must come first, as the table has only 128 entries.
        if (c >= 0x80 || escaped[c]) break;
        to[i] = static_cast<char>(c);
    }
    out.resize(at + i);
    if (i < text.size()) out += Escape(text.substr(i));
}

std::string Escape(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        switch (c) {
        case u'\t':
            out += u"\\t";
            break;
        case u'\r':
            out += u"\\r";
            break;
        case u'\n':
            out += u"\\n";
            break;
        // Doubling the backslash keeps a real TAB, printed as \t, apart from a backslash followed
        // by a t, printed as \\t.
        case u'\\':
            out += u"\\\\";
            break;
        default:
            out += c;
        }
    }
    return platform::Utf16ToUtf8(out);
}

} // namespace sorvelin::drive

int main(int argc, char** argv) {
    using namespace sorvelin;
    // Dumps print millions of cells: the output goes through the stream's own buffer.
    std::ios::sync_with_stdio(false);
    if (argc > 2) {
        std::cerr << "usage: sorvelin-drive [SCRIPT]\n";
        return 2;
    }
    std::ifstream file;
    if (argc == 2) {
        file.open(argv[1], std::ios::binary);
        if (!file) {
            std::cerr << "sorvelin-drive: cannot read the script " << argv[1] << '\n';
            return 2;
        }
    }
    std::istream& in = argc == 2 ? static_cast<std::istream&>(file) : std::cin;

    app::InitializeApplication();
    // Stays null until the driver exists, and the interface follows it without a check, so
    // building the form must not open a dialog.
    drive::TDriver* current = nullptr;
    drive::TScriptUI ui(current);
    platform::SetUserInterface(&ui);
    int status = 0;
    {
        // The block destroys the driver and then the form while the interface is still installed
        // and the application not yet finalized. The status has to be read inside it.
        app::TForm1 form;
        drive::TDriver driver(form);
        current = &driver;
        drive::RunScript(in, driver);
        status = driver.AnyError() ? 1 : 0;
        current = nullptr;
    }
    platform::SetUserInterface(nullptr);
    app::FinalizeApplication();
    std::cout.flush();
    return status;
}
