/*
 * Walks a token stream of BIFF version 2 to 5 once, front to back, and writes each token in its
 * BIFF8 layout or drops it. TWalk carries the state that links the steps: the read position, the
 * sheet context opened by one token and closed by another, and the number of array tokens met.
 * That number tells the second step, ArrayData, how many blocks to convert behind the tokens, so
 * Tokens has to run first on the same object. Sheets that references point to are entered in the
 * caller's TExternSheetList, and the written tokens carry the resulting indexes.
 */
#include "engine/formulas/Biff5FormulaConverter.h"

#include <algorithm>

#include "engine/foundation/ByteStrings.h"
#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/Encoding.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ExcelString.h"
#include "engine/foundation/TextUtils.h"

namespace sorvelin::engine {

// Compares all three names without regard to case, so "Book1.xls" and "BOOK1.XLS" share one entry,
// which keeps the spelling that came first.
bool TExternSheetExternEntry::MatchesExternal(const std::u16string& book, const std::u16string& first,
                                              const std::u16string& last) const {
    return ToUpperInv(book) == ToUpperInv(Book) && ToUpperInv(first) == ToUpperInv(First) &&
           ToUpperInv(last) == ToUpperInv(Last);
}

std::int32_t TExternSheetList::GetOrAddLocal(std::int32_t first, std::int32_t last) {
    // A linear search for an equal range comes first, so repeated references to the same sheets
    // get the same index. New entries go to the end, which keeps indexes already written into
    // tokens valid.
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i]->MatchesLocal(first, last)) return static_cast<std::int32_t>(i);
    FItems.push_back(std::make_unique<TExternSheetLocalEntry>(first, last));
    return Count() - 1;
}

std::int32_t TExternSheetList::GetOrAddExternal(const std::u16string& book, const std::u16string& first,
                                                const std::u16string& last) {
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i]->MatchesExternal(book, first, last)) return static_cast<std::int32_t>(i);
    FItems.push_back(std::make_unique<TExternSheetExternEntry>(book, first, last));
    return Count() - 1;
}

const TExternSheetEntry& TExternSheetList::Items(std::int32_t index) const {
    if (index < 0 || index >= Count()) Raise(TEngineError::AdapterInternalError);
    return *FItems[static_cast<std::size_t>(index)];
}

// The one bounds check for this list: the methods below turn its null into false or an empty text,
// so callers may pass an index straight from a file.
const std::u16string* TExternSheetInFileList::Item(std::int32_t index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return &FItems[static_cast<std::size_t>(index)];
}

bool TExternSheetInFileList::IsAddInReference(std::int32_t index) const {
    const std::u16string* text = Item(index);
    // An add-in mark needs both characters, 0x01 and then a colon; 0x01 followed by anything else
    // is an ordinary reference.
    return text && text->size() > 1 && (*text)[0] == 0x01 && (*text)[1] == u':';
}

bool TExternSheetInFileList::IsOwnSheet(std::int32_t index) const {
    const std::u16string* text = Item(index);
    // Only a text of exactly one character counts, so a 0x02 with more text behind it is not the
    // own sheet.
    return text && text->size() == 1 && ((*text)[0] == 0x02 || (*text)[0] == 0x00);
}

std::u16string TExternSheetInFileList::ReferenceText(std::int32_t index) const {
    const std::u16string* text = Item(index);
    if (!text || text->empty()) return {};
    // A first character above 9 is already part of the name, and the text is returned whole. A
    // lower one is a lead code and is cut off: 0x03 followed by "Data" gives "Data".
    if ((*text)[0] > 9) return *text;
    return text->substr(1);
}

std::u16string TExternSheetInFileList::BookName(std::int32_t index) const {
    const std::u16string* text = Item(index);
    if (!text || text->size() <= 1) return {};
    const std::u16string reference = ReferenceText(index);
    // Keeps what follows the last path separator or colon: 0x01 followed by "C:\dir\B.XLS" gives
    // "B.XLS". Without a separator the whole reference is the name.
    const std::size_t slash = reference.find_last_of(u"\\/:");
    return slash == std::u16string::npos ? reference : reference.substr(slash + 1);
}

namespace {

// The state of one conversion. It keeps a view of the source and a reference to the sheet list, so
// both must outlive it, and it serves one formula only, because the context and the array count
// are not reset.
class TWalk {
public:
    // A null encoding selects the default one, so FEncoding can be used without a test. A null
    // inFile is kept, and its users test for it.
    TWalk(std::span<const std::uint8_t> source, std::int32_t version, const TEncoding* encoding, bool eightBit,
          const TExternSheetInFileList* inFile, TExternSheetList& sheets, bool force3D, std::int32_t ownSheet,
          std::int32_t nameOffset)
        : FSrc(source), FVersion(version), FEncoding(encoding ? encoding : &TEncoding::Default()), FEightBit(eightBit),
          FInFile(inFile), FSheets(sheets), FForce3D(force3D), FOwnSheet(ownSheet), FNameOffset(nameOffset) {}

    void Tokens(std::size_t start, std::size_t end, TBytes& out) {
        // Bounds Need to the token part, so a token cut off at the end raises instead of reading
        // on into the array data.
        FEnd = end;
        FPos = start;
        while (FPos < end) {
            const std::uint8_t id = FSrc[FPos];
            std::int32_t base = id;
            // Operand tokens come in three classes 0x20 apart. Folding them onto the lowest lets
            // one case serve all three: 0x44 gives base 0x24 and cls 0x20, 0x64 gives base 0x24
            // and cls 0x40. Adding cls to another base then yields that token in the same class.
            if (id >= 0x40 && id <= 0x5D)
                base = id - 0x20;
            else if (id >= 0x60 && id <= 0x7D)
                base = id - 0x40;
            const std::uint8_t cls = static_cast<std::uint8_t>(id - base);
            Token(id, base, cls, out);
        }
    }

    // The array constants' data in the order of their tokens; returns where it ends.
    std::size_t ArrayData(std::size_t at, TBytes& out) {
        // The array data lies behind the tokens, so the limit moves to the end of the source. With
        // no array tokens the loop does not run and the start position comes back unchanged.
        FEnd = FSrc.size();
        for (std::int32_t a = 0; a < FArrays; ++a) {
            FPos = at;
            Need(3);
            std::int32_t cols = FSrc[FPos];
            // A count of 256 does not fit the byte and is stored as 0. The result holds the count
            // less one, so 256 columns become 255.
            if (cols == 0) cols = 256;
            const std::int32_t rows = BytesToUInt16(FSrc, FPos + 1);
            // Zero rows would be written as 0 - 1, which a 16-bit count cannot hold.
            if (rows == 0) RaiseFileInvalid();
            // Both sizes are written less one: the source bytes 03 02 00, for 3 columns and 2
            // rows, become 02 01 00.
            out.push_back(static_cast<std::uint8_t>(cols - 1));
            AppendUInt16(out, rows - 1);
            FPos += 3;
            const std::int64_t count = static_cast<std::int64_t>(rows) * cols;
            for (std::int64_t i = 0; i < count; ++i) {
                Need(1);
                const std::uint8_t type = FSrc[FPos];
                switch (type) {
                case 0:
                case 1:
                case 4:
                case 16:
                    // These element types have the same 9 bytes in source and result, the type
                    // byte included.
                    Need(9);
                    out.insert(out.end(), FSrc.begin() + FPos, FSrc.begin() + FPos + 9);
                    FPos += 9;
                    break;
                case 2:
                    if (FEightBit) {
                        // The length byte has to be inside the source before it may be read; the
                        // second check then covers the characters it announces.
                        Need(2);
                        const std::size_t length = FSrc[FPos + 1];
                        Need(2 + length);
                        const std::u16string text = FEncoding->GetString(FSrc.subspan(FPos + 2, length));
                        out.push_back(2);
                        // The count is taken from the decoded text, since an encoding may use more
                        // than one byte for a character. It also grows from 8 to 16 bits here.
                        AppendUInt16(out, static_cast<std::int32_t>(text.size()));
                        AppendBiff8Chars(out, text);
                        FPos += 2 + length;
                    } else {
                        Need(4);
                        const std::size_t chars = BytesToUInt16(FSrc, FPos + 1);
                        // The 4 bytes are the type, the 16-bit character count and the flags,
                        // whose lowest bit selects two bytes per character. Three wide characters
                        // take 4 + 3 * 2 = 10 bytes.
                        const std::size_t size = 4 + chars * ((FSrc[FPos + 3] & 1) ? 2 : 1);
                        Need(size);
                        out.insert(out.end(), FSrc.begin() + FPos, FSrc.begin() + FPos + size);
                        FPos += size;
                    }
                    break;
                default:
                    Raise(TEngineError::FormulaTokenUnsupported, {static_cast<std::int32_t>(type)});
                }
            }
            at = FPos;
        }
        return at;
    }

private:
    // Checks from the current position, so it must be called while FPos is still on the first byte
    // of the item, before that item's bytes are read.
    void Need(std::size_t count) const {
        if (FPos + count > FEnd) RaiseFileInvalid();
    }
    static void PutZeros(TBytes& out, std::size_t count) { out.insert(out.end(), count, 0); }
    void Copy(std::size_t count, TBytes& out) {
        Need(count);
        out.insert(out.end(), FSrc.begin() + FPos, FSrc.begin() + FPos + count);
        FPos += count;
    }
    void Skip(std::size_t count) {
        Need(count);
        FPos += count;
    }

    // A BIFF2-5 row word and 8-bit column as the BIFF8 row and column words.
    void PutCell(TBytes& out, std::int32_t rowWord, std::int32_t col, bool relative, bool lastRow) const {
        AppendUInt16(out, Row(rowWord, relative, lastRow));
        AppendUInt16(out, col | (rowWord & 0xC000));
    }
    static std::int32_t Row(std::int32_t rowWord, bool relative, bool lastRow) {
        std::int32_t row = rowWord & 0x3FFF;
        // A relative row offset is a 14-bit signed number: -1 stays -1.
        if (relative && (rowWord & 0x8000) && (row & 0x2000)) return row | 0xC000;
        // 0x3FFF is the last row of the old grid. As the end of an area it becomes the last row of
        // the BIFF8 grid, so a whole-column area stays one; a single cell in that row keeps its
        // number.
        if (lastRow && row == 0x3FFF) return 0xFFFF;
        return row;
    }

    bool Is3D() const { return FForce3D || FContext >= 0; }

    // Called only when a token is written in 3-D form. It may add an entry to the sheet list, and
    // it falls back to the own sheet when 3-D is forced without an open context. For another book
    // the book name serves as both first and last sheet.
    std::int32_t ContextSheet() {
        if (FInFile && FContext >= 0 && !FInFile->IsOwnSheet(FContext)) {
            const std::u16string book = FInFile->BookName(FContext);
            return FSheets.GetOrAddExternal(FInFile->ReferenceText(FContext), book, book);
        }
        return FSheets.GetOrAddLocal(FOwnSheet, FOwnSheet);
    }

    // An index that exists, for tokens that carry no real one.
    std::int32_t AnySheet() { return FSheets.Count() > 0 ? 0 : FSheets.GetOrAddLocal(0, 0); }

    // Converts the token at FPos and moves FPos behind it, or raises. Each case must consume the
    // whole source token, whose size depends on the version, or the walk would go on in the middle
    // of one.
    void Token(std::uint8_t id, std::int32_t base, std::uint8_t cls, TBytes& out) {
        const bool v2 = FVersion == 2;
        // The first byte after the token id; the offsets in the cases below count from here.
        const std::size_t at = FPos + 1;
        switch (base) {
        case 0x00:
            Raise(TEngineError::FormulaTokenUnsupported, {static_cast<std::int32_t>(id)});
        case 0x01:
        case 0x02:
            if (v2) {
                Need(4);
                out.insert(out.end(), FSrc.begin() + FPos, FSrc.begin() + FPos + 4);
                // Version 2 stores the column in one byte; the zero behind it is the high byte of
                // the 16-bit column.
                out.push_back(0);
                FPos += 4;
            } else {
                Copy(5, out);
            }
            return;
        case 0x17:
            if (FEightBit) {
                Need(2);
                const std::size_t length = FSrc[at];
                Need(2 + length);
                const std::u16string text = FEncoding->GetString(FSrc.subspan(at + 1, length));
                out.push_back(0x17);
                // Counts decoded characters and not source bytes, which can differ in a multi-byte
                // encoding.
                out.push_back(static_cast<std::uint8_t>(text.size()));
                AppendBiff8Chars(out, text);
                FPos += 2 + length;
            } else {
                Need(3);
                // The 3 bytes are the id, the count and the flags: five narrow characters copy 8
                // bytes, five wide ones 13.
                Copy(3 + FSrc[at] * ((FSrc[at + 1] & 1) ? 2 : 1), out);
            }
            return;
        case 0x18:
            Raise(TEngineError::FormulaTokenUnsupported, {static_cast<std::int32_t>(id)});
        case 0x19: {
            Need(v2 ? 3 : 4);
            const std::uint8_t options = FSrc[at];
            std::size_t size = v2 ? 3 : 4;
            // The jump table has one entry more than its count, of one byte each in version 2 and
            // two bytes later. A count of 3 in version 5 gives 4 + 4 * 2 = 12 bytes.
            if (options & 0x04) size += v2 ? (FSrc[at + 1] + 1) : (BytesToUInt16(FSrc, at + 1) + 1) * 2;
            // Options 0x02, 0x04 and 0x08 hold distances in bytes between tokens, which no longer
            // fit once tokens change size, so these tokens are left out together with their table.
            const bool dropped = (options & 0x0E) != 0 || (FVersion <= 3 && (options & 0x40) != 0);
            if (dropped) {
                Skip(size);
            } else if (v2) {
                Copy(size, out);
                out.push_back(0);
            } else {
                Copy(size, out);
            }
            return;
        }
        case 0x1A:
            Need(v2 ? 8 : 11);
            // The source counts sheets from 1, so 0 gives -1, which means no context. Nothing is
            // written: the context lives on in FContext and changes how the following references
            // and names are written, until token 0x1B clears it.
            FContext = static_cast<std::int32_t>(FSrc[at + (v2 ? 4 : 6)]) - 1;
            FPos += v2 ? 8 : 11;
            return;
        case 0x1B:
            Skip(v2 ? 4 : 5);
            FContext = -1;
            return;
        case 0x1C:
        case 0x1D:
            Copy(2, out);
            return;
        case 0x1E:
            Copy(3, out);
            return;
        case 0x1F:
            Copy(9, out);
            return;
        case 0x21:
            if (FVersion <= 3) {
                Copy(2, out);
                // The function index has one byte up to version 3; the added zero makes it a
                // 16-bit one.
                out.push_back(0);
            } else {
                Copy(3, out);
            }
            return;
        case 0x22:
            if (FVersion <= 3) {
                Copy(3, out);
                out.push_back(0);
            } else {
                Copy(4, out);
            }
            return;
        case 0x26:
        case 0x27:
        case 0x28:
            // Only this header is dropped. The tokens behind it are walked as usual.
            Skip(v2 ? 5 : 7);
            return;
        case 0x29:
        case 0x2E:
        case 0x2F:
            Skip(v2 ? 2 : 3);
            return;
        case 0x20:
            Skip(v2 ? 7 : 8);
            // The token itself carries no values, only 7 reserved bytes. The count lets ArrayData
            // find one block for each of these tokens, in the same order.
            out.push_back(id);
            PutZeros(out, 7);
            ++FArrays;
            return;
        case 0x23: {
            const std::size_t size = FVersion == 2 ? 8 : FVersion <= 4 ? 11 : 15;
            Need(size);
            // Moves a sheet's own numbering behind the names of earlier sheets: with an offset of
            // 5, name 1 becomes 6. A sum above 16 bits raises instead of wrapping to another name.
            const std::int32_t name = BytesToUInt16(FSrc, at) + FNameOffset;
            if (name > 0xFFFF) RaiseFileInvalid();
            FPos += size;
            if (FContext < 0) {
                out.push_back(id);
                AppendUInt16(out, name);
                PutZeros(out, 2);
            } else if (FInFile && !FInFile->IsAddInReference(FContext) && FInFile->IsOwnSheet(FContext)) {
                out.push_back(static_cast<std::uint8_t>(0x39 + cls));
                AppendUInt16(out, FSheets.GetOrAddLocal(FOwnSheet, FOwnSheet));
                AppendUInt16(out, name);
                PutZeros(out, 2);
            } else {
                out.push_back(static_cast<std::uint8_t>(0x2A + cls));
                PutZeros(out, 4);
            }
            return;
        }
        case 0x24:
        case 0x2C: {
            Need(4);
            const std::int32_t rowWord = BytesToUInt16(FSrc, at);
            const std::int32_t col = FSrc[at + 2];
            FPos += 4;
            if (Is3D()) {
                // Turns the plain form into the 3-D form in the same class: 0x44 has cls 0x20 and
                // becomes 0x5A. Relative cells (0x2C) go the same way, with their row offset
                // sign-extended by PutCell.
                out.push_back(static_cast<std::uint8_t>(0x3A + cls));
                AppendUInt16(out, ContextSheet());
            } else {
                out.push_back(id);
            }
            PutCell(out, rowWord, col, base == 0x2C, false);
            return;
        }
        case 0x25:
        case 0x2D: {
            Need(7);
            const std::int32_t first = BytesToUInt16(FSrc, at), last = BytesToUInt16(FSrc, at + 2);
            const std::int32_t col1 = FSrc[at + 4], col2 = FSrc[at + 5];
            FPos += 7;
            if (Is3D()) {
                out.push_back(static_cast<std::uint8_t>(0x3B + cls));
                AppendUInt16(out, ContextSheet());
            } else {
                out.push_back(id);
            }
            PutArea(out, first, last, col1, col2, base == 0x2D);
            return;
        }
        case 0x2A:
            Skip(4);
            if (Is3D()) {
                out.push_back(static_cast<std::uint8_t>(0x3C + cls));
                // The reference is already an error, so it gets 0xFFFF as its sheet and leaves the
                // list untouched. The old coordinates are replaced by zeros.
                AppendUInt16(out, 0xFFFF);
            } else {
                out.push_back(id);
            }
            PutZeros(out, 4);
            return;
        case 0x2B:
            Skip(7);
            if (Is3D()) {
                out.push_back(static_cast<std::uint8_t>(0x3D + cls));
                AppendUInt16(out, 0xFFFF);
            } else {
                out.push_back(id);
            }
            PutZeros(out, 8);
            return;
        case 0x39: {
            Need(25);
            const std::int32_t name = BytesToUInt16(FSrc, at + 10);
            FPos += 25;
            out.push_back(id);
            AppendUInt16(out, AnySheet());
            AppendUInt16(out, name);
            PutZeros(out, 2);
            return;
        }
        case 0x3A:
        case 0x3C:
        case 0x3B:
        case 0x3D: {
            const bool area = base == 0x3B || base == 0x3D;
            Need(area ? 21 : 18);
            // Read as signed: a negative value marks sheets of this workbook, given by the first
            // and last sheet numbers further on.
            const auto book = static_cast<std::int16_t>(BytesToUInt16(FSrc, at));
            const std::int32_t first = BytesToUInt16(FSrc, at + 10), last = BytesToUInt16(FSrc, at + 12);
            const std::size_t cell = at + 14;
            // A deleted sheet (0xFFFF) has no place in the list either.
            if (book < 0 && first != 0xFFFF && last != 0xFFFF && first <= last) {
                out.push_back(id);
                AppendUInt16(out, FSheets.GetOrAddLocal(first, last));
            } else {
                // What cannot be placed in the list becomes the error form, cell or area, in the
                // same class. Its coordinates are still written below, so the token keeps its full
                // length.
                out.push_back(static_cast<std::uint8_t>((area ? 0x3D : 0x3C) + cls));
                AppendUInt16(out, AnySheet());
            }
            if (area)
                PutArea(out, BytesToUInt16(FSrc, cell), BytesToUInt16(FSrc, cell + 2), FSrc[cell + 4], FSrc[cell + 5],
                        false);
            else
                PutCell(out, BytesToUInt16(FSrc, cell), FSrc[cell + 2], false, false);
            // Moves on only now, because the Need above was measured from the start of the token.
            FPos += area ? 21 : 18;
            return;
        }
        default:
            // Operators without operands are a single byte and are the same in both formats.
            if (base >= 0x03 && base <= 0x16) {
                Copy(1, out);
                return;
            }
            Raise(TEngineError::FormulaTokenUnsupported, {static_cast<std::int32_t>(id)});
        }
    }

    // Writes both rows before both columns, and each column takes the flags of its own row word.
    // Row words 0xC000 and 0xFFFF give rows 0 and 0xFFFF, with 0xC000 set in both columns.
    void PutArea(TBytes& out, std::int32_t first, std::int32_t last, std::int32_t col1, std::int32_t col2,
                 bool relative) const {
        AppendUInt16(out, Row(first, relative, false));
        AppendUInt16(out, Row(last, relative, true));
        AppendUInt16(out, col1 | (first & 0xC000));
        AppendUInt16(out, col2 | (last & 0xC000));
    }

    std::span<const std::uint8_t> FSrc;
    std::int32_t FVersion;
    const TEncoding* FEncoding;
    bool FEightBit;
    const TExternSheetInFileList* FInFile;
    TExternSheetList& FSheets;
    bool FForce3D;
    std::int32_t FOwnSheet;
    std::int32_t FNameOffset;
    std::size_t FPos = 0;
    std::size_t FEnd = 0;
    std::int32_t FContext = -1;
    std::int32_t FArrays = 0;
};

} // namespace

// OwnSheet and NameOffset must be set before the call. The object can be used again, since earlier
// results are cleared, while externSheets keeps its entries, so several formulas can share one
// list.
void TBiff5FormulaConverter::ConvertToBiff8(std::span<const std::uint8_t> source, std::size_t start, bool force3D,
                                            std::int32_t biffVersion, const TEncoding* encoding, bool eightBitStrings,
                                            const TExternSheetInFileList* inFileSheets, TExternSheetList& externSheets,
                                            std::size_t end) {
    if (biffVersion < 2 || biffVersion > 5) Raise(TEngineError::AdapterInternalError);
    if (start > end || end > source.size()) RaiseFileInvalid();
    FTokens.clear();
    FTrailing.clear();
    TWalk walk(source, biffVersion, encoding, eightBitStrings, inFileSheets, externSheets, force3D, OwnSheet,
               NameOffset);
    walk.Tokens(start, end, FTokens);
    const std::size_t dataEnd = walk.ArrayData(end, FTrailing);
    // Counts source bytes, not converted ones: strings and sizes may change length, and a caller
    // looking for the record's remaining data needs the source position.
    FArrayDataSource = dataEnd - end;
    FTrailing.insert(FTrailing.end(), source.begin() + static_cast<std::ptrdiff_t>(dataEnd), source.end());
}

void TBiff5FormulaConverter::WriteResult(std::span<std::uint8_t> destination, std::size_t offset) const {
    // An exact fit is demanded, not just enough room: with offset 22, 10 token bytes and 4
    // trailing bytes, the destination must have 36.
    if (offset + ResultSize() != destination.size()) Raise(TEngineError::AdapterInternalError);
    std::copy(FTokens.begin(), FTokens.end(), destination.begin() + static_cast<std::ptrdiff_t>(offset));
    std::copy(FTrailing.begin(), FTrailing.end(),
              destination.begin() + static_cast<std::ptrdiff_t>(offset + FTokens.size()));
}

} // namespace sorvelin::engine
