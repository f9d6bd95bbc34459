#pragma once
// The character reader and writer the workbook object's text import and export
// work on, with in-memory forms. Decoding and encoding of files belong to
// whoever opens the stream.
#include <cstdint>
#include <string>
#include <string_view>

namespace sorvelin::engine {

class TTextReader {
public:
    virtual ~TTextReader() = default;
    // The next character, -1 at the end of the input.
    std::int32_t Read() {
        if (FPending == NoPending) return ReadChar();
        const std::int32_t c = FPending;
        FPending = NoPending;
        return c;
    }
    // A line without its end (CR, LF or CR LF); false at the end of the input.
    bool ReadLine(std::u16string& line);

protected:
    virtual std::int32_t ReadChar() = 0;

private:
    static constexpr std::int32_t NoPending = -2;
    // The character ReadLine read after a CR that was no LF.
    std::int32_t FPending = NoPending;
};

class TStringReader : public TTextReader {
public:
    explicit TStringReader(std::u16string text) : FText(std::move(text)) {}

protected:
    std::int32_t ReadChar() override { return FPos < FText.size() ? FText[FPos++] : -1; }

private:
    std::u16string FText;
    std::size_t FPos = 0;
};

class TTextWriter {
public:
    virtual ~TTextWriter() = default;
    virtual void Write(char16_t c) = 0;
    virtual void Write(std::u16string_view text) {
        for (char16_t c : text)
            Write(c);
    }
};

class TStringWriter : public TTextWriter {
public:
    void Write(char16_t c) override { FText.push_back(c); }
    void Write(std::u16string_view text) override { FText.append(text); }
    const std::u16string& Text() const { return FText; }

private:
    std::u16string FText;
};

inline bool TTextReader::ReadLine(std::u16string& line) {
    line.clear();
    std::int32_t c = Read();
    if (c < 0) return false;
    while (c >= 0 && c != u'\r' && c != u'\n') {
        line.push_back(static_cast<char16_t>(c));
        c = Read();
    }
    if (c == u'\r') {
        const std::int32_t after = Read();
        if (after != u'\n') FPending = after;
    }
    return true;
}

} // namespace sorvelin::engine
