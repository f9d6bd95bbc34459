/*
 * Puts both workbook interfaces on one object: GetValueWorkbook returns the object itself. Formula
 * text goes in through ParseFormulaText and comes out through GetFormulaText, but the two are not
 * inverses, since the first stores the length of the text and the second writes the number of
 * tokens. Formats and fonts are plain vectors whose positions are the indexes handed out, so
 * entries must not be removed or reordered while a test holds an index.
 */
#pragma once
// A workbook object for the cell store tests: formula text becomes one integer
// token holding the text's length, tokens write back as "=<n>", and the style
// tables are a list of formats told apart by their number format.
#include <memory>
#include <string>
#include <vector>

#include "engine/formulas/DataToken.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/DvrFormat.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/foundation/ValueWorkbook.h"
#include "engine/model/CellList.h"
#include "engine/model/CellWorkbook.h"
#include "engine/model/WorkbookGlobals.h"

namespace sorvelin::engine::test {

class TCellWorkbookStub : public ICellWorkbook, public IValueWorkbook {
public:
    bool KeepEmptyStrings = false;
    std::vector<std::u16string> Parsed;
    std::vector<TDvrFormat> Formats{TDvrFormat::InitDefault()};
    std::vector<TDvrFont> Fonts{TDvrFont::InitDefault()};
    TWorkbookGlobals Globals;
    // The formula services, when a test gives them.
    IFormulaWorkbook* FormulaBook = nullptr;

    // The body runs after all members are built, so the tables already hold their default entries
    // when Globals receives the pointer.
    TCellWorkbookStub() { Globals.SetWorkbookObject(this); }

    IValueWorkbook* GetValueWorkbook() override { return this; }
    IFormulaWorkbook* GetFormulaWorkbook() override { return FormulaBook; }
    bool GetKeepEmptyStrings() override { return KeepEmptyStrings; }
    bool RecoveryMode = false;
    std::uint8_t ErrorActions = 0;
    bool GetRecoveryMode() override { return RecoveryMode; }
    std::uint8_t GetErrorActions() override { return ErrorActions; }
    std::int32_t GetFormulaReferenceStyle() override { return 0; }
    std::unique_ptr<TParsedTokenList> ParseFormulaText(const std::u16string& text, std::int32_t,
                                                       std::int32_t) override {
        // BAD anywhere in the text fails the parse before it is recorded, so Parsed lists just the
        // accepted texts.
        if (text.find(u"BAD") != std::u16string::npos) Raise(TEngineError::FormulaUnexpectedIdentifier, {text, text});
        Parsed.push_back(text);
        std::vector<TTokenPtr> tokens;
        tokens.push_back(TTokenPtr(std::make_unique<TIntDataToken>(static_cast<int>(text.size())).release()));
        return std::make_unique<TParsedTokenList>(std::move(tokens));
    }
    std::u16string GetFormulaText(const TParsedTokenList& tokens, std::int32_t, std::int32_t, ICellList*,
                                  std::int32_t) override {
        // The count is added to '0' to make one character: the list parsed from "=A1+B1" holds one
        // token and writes back as "=<1>".
        return u"=<" + std::u16string(1, static_cast<char16_t>(u'0' + tokens.Count())) + u">";
    }
    TDvrFormat GetCellFormat(std::int32_t xf) override { return Formats.at(static_cast<std::size_t>(xf)); }
    bool TryGetStyleFormat(const std::u16string&, TDvrFormat&) override { return false; }
    void SetStyleFormat(const std::u16string&, const TDvrFormat&) override {}
    std::int32_t FindOrAddCellFormat(const TDvrFormat& format) override {
        // The number format string is the whole key. A format that differs elsewhere but has the
        // same string gets the index of the first match and is not stored.
        for (std::size_t i = 0; i < Formats.size(); ++i)
            if (Formats[i].Format == format.Format) return static_cast<std::int32_t>(i);
        Formats.push_back(format);
        return static_cast<std::int32_t>(Formats.size() - 1);
    }
    // Appends even when the string is already present; with just the default entry in Formats, the
    // first call returns 1.
    std::int32_t AddFormat(std::u16string numberFormat) {
        TDvrFormat f = TDvrFormat::InitDefault();
        f.Format = std::move(numberFormat);
        Formats.push_back(f);
        return static_cast<std::int32_t>(Formats.size() - 1);
    }

    std::int32_t AddFont(const TDvrFont& font) override {
        for (std::size_t i = 0; i < Fonts.size(); ++i)
            if (Fonts[i].Name == font.Name) return static_cast<std::int32_t>(i);
        Fonts.push_back(font);
        return static_cast<std::int32_t>(Fonts.size() - 1);
    }
    TDvrFont GetFont(std::int32_t index) override { return Fonts.at(static_cast<std::size_t>(index)); }
    std::u16string GetSheetName(std::int32_t) override { return u"Sheet1"; }
};

} // namespace sorvelin::engine::test
