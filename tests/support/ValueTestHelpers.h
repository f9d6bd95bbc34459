#pragma once
// Helpers of the value-type tests: a workbook that only knows fonts and sheet
// names, fonts told apart by name, a culture made current for one scope, and
// the message of what a call raises.
#include <string>
#include <vector>

#include "engine/api/ExcelFile.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/FormatSettings.h"

namespace sorvelin::engine::test {

class TFontTableStub : public TExcelFile {
public:
    std::vector<TDvrFont> Fonts;
    std::vector<std::u16string> SheetNames;

    // BIFF numbering: index 4 is never used.
    int32_t AddFont(const TDvrFont& font) override {
        for (size_t i = 0; i < Fonts.size(); ++i)
            if (Fonts[i] == font) return ToIndex(static_cast<int32_t>(i));
        Fonts.push_back(font);
        return ToIndex(static_cast<int32_t>(Fonts.size()) - 1);
    }
    TDvrFont GetFont(int32_t index) override {
        if (Fonts.empty()) return TDvrFont::InitDefault();
        const int32_t pos = index > 4 ? index - 1 : index;
        if (index == 4 || pos < 0 || pos >= static_cast<int32_t>(Fonts.size())) return Fonts[0];
        return Fonts[static_cast<size_t>(pos)];
    }
    std::u16string GetSheetName(int32_t sheetIndex) override {
        return sheetIndex >= 1 && sheetIndex <= static_cast<int32_t>(SheetNames.size())
                   ? SheetNames[static_cast<size_t>(sheetIndex - 1)]
                   : std::u16string();
    }

private:
    static int32_t ToIndex(int32_t pos) { return pos >= 4 ? pos + 1 : pos; }
};

inline TDvrFont NamedFont(const char16_t* name, int32_t size20 = 200) {
    TDvrFont f = TDvrFont::InitDefault();
    f.Name = name;
    f.Size20 = size20;
    return f;
}

class TCultureScope {
public:
    explicit TCultureScope(const char16_t* name) { FOk = SetCurrentCulture(name); }
    ~TCultureScope() { SetCurrentCulture(u"en-US", TFormatSettings::DefaultCurrent()); }
    bool Ok() const { return FOk; }

private:
    bool FOk;
};

template <class F> std::u16string MessageOf(F f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return u"(nothing raised)";
}

} // namespace sorvelin::engine::test
