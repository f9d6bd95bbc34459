#pragma once
// Formulas of the BIFF2 to BIFF5 formats rewritten into BIFF8 token bytes, so
// that the BIFF8 formula reader reads them: rows and columns widened, 8-bit
// string constants decoded, one-byte function indexes widened, and sheets of
// 3-D references collected into an extern-sheet list whose indexes the
// rewritten tokens carry.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/DevuRerObject.h"

namespace sorvelin::engine {

class TEncoding;

// A sheet range a converted 3-D reference points to: sheets of this workbook,
// or sheets of another workbook by name.
class TExternSheetEntry : public TDevuRerObject {
public:
    virtual bool MatchesLocal(std::int32_t first, std::int32_t last) const = 0;
    virtual bool MatchesExternal(const std::u16string& book, const std::u16string& first,
                                 const std::u16string& last) const = 0;
    virtual bool IsLocal() const = 0;
};

class TExternSheetLocalEntry : public TExternSheetEntry {
public:
    TExternSheetLocalEntry(std::int32_t first, std::int32_t last) : First(first), Last(last) {}
    bool MatchesLocal(std::int32_t first, std::int32_t last) const override { return first == First && last == Last; }
    bool MatchesExternal(const std::u16string&, const std::u16string&, const std::u16string&) const override {
        return false;
    }
    bool IsLocal() const override { return true; }
    std::int32_t First;
    std::int32_t Last;
};

class TExternSheetExternEntry : public TExternSheetEntry {
public:
    TExternSheetExternEntry(std::u16string book, std::u16string first, std::u16string last)
        : Book(std::move(book)), First(std::move(first)), Last(std::move(last)) {}
    bool MatchesLocal(std::int32_t, std::int32_t) const override { return false; }
    bool MatchesExternal(const std::u16string& book, const std::u16string& first,
                         const std::u16string& last) const override;
    bool IsLocal() const override { return false; }
    std::u16string Book;
    std::u16string First;
    std::u16string Last;
};

// The sheets the converted formulas of one file point to, in index order.
class TExternSheetList : public TDevuRerObject {
public:
    TExternSheetList() { FItems.reserve(4); }
    std::int32_t GetOrAddLocal(std::int32_t first, std::int32_t last);
    std::int32_t GetOrAddExternal(const std::u16string& book, const std::u16string& first, const std::u16string& last);
    std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }
    // An index outside the list raises AdapterInternalError.
    const TExternSheetEntry& Items(std::int32_t index) const;

private:
    std::vector<std::unique_ptr<TExternSheetEntry>> FItems;
};

// The EXTERNSHEET texts of a BIFF2-4 file in file order; its first character
// says what the rest is. An index outside the list answers false or empty.
class TExternSheetInFileList : public TDevuRerObject {
public:
    void Add(std::u16string text) { FItems.push_back(std::move(text)); }
    std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }
    bool IsAddInReference(std::int32_t index) const;
    bool IsOwnSheet(std::int32_t index) const;
    std::u16string ReferenceText(std::int32_t index) const;
    std::u16string BookName(std::int32_t index) const;

private:
    const std::u16string* Item(std::int32_t index) const;
    std::vector<std::u16string> FItems;
};

// What one conversion gives: the BIFF8 tokens, then the data of their array
// constants and the rest of the source after them.
class TBiff5FormulaConverter : public TDevuRerObject {
public:
    // The sheet that "this sheet" means in the source (0-based), and what the source's name indexes grow by:
    // a later sheet of an Excel 4 workbook numbers its own names from 1, after those of the sheets before it.
    std::int32_t OwnSheet = 0;
    std::int32_t NameOffset = 0;

    // Converts source[start, end) of BIFF version 2 to 5; the bytes from end on
    // are the data of the array constants (and whatever the record holds after
    // them). eightBitStrings: string constants are 8-bit strings in the
    // encoding; else they are BIFF8 strings already. A token without a BIFF8
    // form raises FormulaTokenUnsupported; tokens running past end FileInvalid.
    void ConvertToBiff8(std::span<const std::uint8_t> source, std::size_t start, bool force3D, std::int32_t biffVersion,
                        const TEncoding* encoding, bool eightBitStrings, const TExternSheetInFileList* inFileSheets,
                        TExternSheetList& externSheets, std::size_t end);

    const TBytes& Tokens() const { return FTokens; }
    // The converted array data followed by the unconverted rest of the source.
    const TBytes& TrailingData() const { return FTrailing; }
    // Source bytes the array data took (what follows them is the record's own).
    std::size_t SourceArrayDataSize() const { return FArrayDataSource; }
    std::size_t ResultSize() const { return FTokens.size() + FTrailing.size(); }
    std::size_t TrailingDataSize() const { return FTrailing.size(); }
    // Tokens then trailing data, from the offset; the destination must end there.
    void WriteResult(std::span<std::uint8_t> destination, std::size_t offset) const;

private:
    TBytes FTokens;
    TBytes FTrailing;
    std::size_t FArrayDataSource = 0;
};

} // namespace sorvelin::engine
