#include "engine/xlsx/XlsxSheetReader.h"
#include "engine/foundation/DevuRerErrorInfo.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>

#include "engine/formats/LabelRecord.h"
#include "engine/formats/SST.h"
#include "engine/formulas/FormulaConvertTextToInternal.h"
#include "engine/formulas/FormulaWorkbook.h"
#include "engine/formulas/IgnoreInCalcToken.h"
#include "engine/formulas/TableToken.h"
#include "engine/foundation/CellAddress.h"
#include "engine/foundation/CellValue.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/DvrDateTime.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/NumberRecord.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/foundation/RKRecord.h"
#include "engine/model/Cell.h"
#include "engine/model/CellList.h"
#include "engine/model/ColInfoList.h"
#include "engine/model/FormulaRecord.h"
#include "engine/model/MergedCellList.h"
#include "engine/model/RowRecord.h"
#include "engine/model/SharedFormula.h"
#include "engine/model/Sheet.h"
#include "engine/model/SheetGlobals.h"
#include "engine/model/SheetRowsRead.h"
#include "engine/model/Window.h"
#include "engine/xlsx/KeptXml.h"
#include "engine/xlsx/OpenXmlAttributes.h"
#include "engine/xlsx/XlsxBackground.h"
#include "engine/xlsx/XlsxConditionalFormats.h"
#include "engine/xlsx/XlsxDataValidations.h"
#include "engine/xlsx/XlsxHyperlinks.h"
#include "engine/xlsx/XlsxPrintSettingsReader.h"
#include "engine/xlsx/XlsxRichText.h"

namespace sorvelin::engine {

std::int32_t XlsxErrorCodeOfText(std::u16string_view text) {
    if (text == u"#DIV/0!") return 0x07;
    if (text == u"#N/A") return 0x2A;
    if (text == u"#NAME?") return 0x1D;
    if (text == u"#NULL!") return 0x00;
    if (text == u"#NUM!") return 0x24;
    if (text == u"#REF!") return 0x17;
    if (text == u"#VALUE!") return 0x0F;
    if (text == u"#GETTING_DATA") return 0x2B;
    Raise(TEngineError::InvalidErrorCode, {std::u16string(text)});
}

std::int32_t XlsxColumnOfReference(std::u16string_view text) {
    std::int32_t col = 0;
    bool any = false;
    for (char16_t c : text) {
        if (c == u'$' && !any) continue;
        std::int32_t letter;
        if (c >= u'A' && c <= u'Z')
            letter = c - u'A' + 1;
        else if (c >= u'a' && c <= u'z')
            letter = c - u'a' + 1;
        else
            break;
        any = true;
        col = col * 26 + letter;
        if (col > MaxColIndex() + 1) Raise(TEngineError::InvalidCell, {std::u16string(text)});
    }
    if (!any) Raise(TEngineError::InvalidCell, {std::u16string(text)});
    return col - 1;
}

namespace {

// Bit 15 of a formula's option word, which xls leaves unused (its writer drops it), holds the
// "bx" flag of an xlsx formula: the formula gives a name its value.
constexpr std::uint16_t SheetReaderBxFlag = 0x8000;

constexpr std::u16string_view Excel2006MainNs = u"http://schemas.microsoft.com/office/excel/2006/main";

// The highest height a row may have, in twips.
constexpr std::int32_t MaxRowHeight = 8192;

// An attribute's text as written; empty when the attribute is absent.
using TAttr = std::optional<std::u16string_view>;

TAttr Present(const std::u16string* text) {
    return text ? TAttr(*text) : std::nullopt;
}

bool ParseSmallInt(std::u16string_view text, std::int64_t& value) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    if (i >= n) return false;
    std::int64_t v = 0;
    std::size_t digits = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i];
        if (c < u'0' || c > u'9') break;
        if (++digits > 15) return false;
        v = v * 10 + (c - u'0');
    }
    while (i < n && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    if (digits == 0 || i != n) return false;
    value = negative ? -v : v;
    return true;
}

// An integer attribute; text that is no integer raises the conversion error.
std::int64_t SheetReaderIntAttribute(TAttr text, std::int64_t defaultValue) {
    if (!text) return defaultValue;
    std::int64_t value = 0;
    if (ParseSmallInt(*text, value)) return value;
    return StrToInt64Inv(*text);
}

bool BoolAttribute(TAttr text, bool defaultValue) {
    return text ? TextToBool(*text) : defaultValue;
}

enum class TValueType : std::uint8_t { Number, Boolean, Date, Error, Shared, Inline, Str, Other };

TValueType TypeOfText(TAttr t) {
    if (!t) return TValueType::Number;
    const std::u16string_view s = *t;
    if (s.size() == 1) {
        switch (s[0]) {
        case u'b':
            return TValueType::Boolean;
        case u'd':
            return TValueType::Date;
        case u'e':
            return TValueType::Error;
        case u's':
            return TValueType::Shared;
        default:
            return TValueType::Number;
        }
    }
    if (s == u"inlineStr") return TValueType::Inline;
    if (s == u"str") return TValueType::Str;
    return TValueType::Number;
}

// The attributes a row or a cell element is read by, in the order of their names.
template <std::size_t N> struct TAttributes {
    std::array<TAttr, N> Values;

    // From the reader's current tag.
    static TAttributes OfReader(const TOpenXmlReader& reader, const std::array<std::u16string_view, N>& names) {
        TAttributes result;
        for (std::size_t i = 0; i < N; ++i)
            result.Values[i] = Present(reader.FindAttribute(names[i]));
        return result;
    }
    // Takes an attribute by its local name; the first of two with one name counts, as with the reader.
    void Take(const std::array<std::u16string_view, N>& names, std::u16string_view local, std::u16string_view value) {
        for (std::size_t i = 0; i < N; ++i)
            if (names[i].size() == local.size() && names[i][0] == local[0] && names[i] == local) {
                if (!Values[i]) Values[i] = value;
                return;
            }
    }
    TAttr operator[](std::size_t i) const { return Values[i]; }
};

enum TRowAttribute : std::size_t {
    RowR,
    RowS,
    RowCustomFormat,
    RowHt,
    RowCustomHeight,
    RowCollapsed,
    RowHidden,
    RowOutlineLevel,
    RowPh,
    RowThickTop,
    RowThickBot,
    RowAttributeCount
};
constexpr std::array<std::u16string_view, RowAttributeCount> RowAttributeNames = {
    u"r",  u"s",        u"customFormat", u"ht", u"customHeight", u"collapsed", u"hidden", u"outlineLevel",
    u"ph", u"thickTop", u"thickBot"};
using TRowAttributes = TAttributes<RowAttributeCount>;

enum TCellAttribute : std::size_t { CellR, CellS, CellT, CellAttributeCount };
constexpr std::array<std::u16string_view, CellAttributeCount> CellAttributeNames = {u"r", u"s", u"t"};
using TCellAttributes = TAttributes<CellAttributeCount>;

// ---- the plain-form scanner ----
//
// Most sheet data is rows of cells with a few plain attributes and a "v", and
// maybe an "f" without attributes whose formula has the shape of one read
// before. Those are scanned in place from the reader's characters; anything
// else (other formulas, inline strings, prefixes, namespace declarations,
// entities and escapes, comments, damage) is left to the tag-by-tag reader from
// the start of the element in question. The scanner never raises: what the reader would
// raise on, it leaves to the reader.

// Classes of the ASCII characters the scanner stops at.
enum : std::uint8_t {
    ScanSpace = 1,     // TAB, LF, CR, space
    ScanNameStop = 2,  // white space, "/", "=", ">": the end of a name, as the reader has it
    ScanValueStop = 4, // "&", "_" and the quotes: the end of a plain attribute value
    ScanTextStop = 8,  // "<", "&", "_", CR: the end of plain element text
};

struct TScanClasses {
    std::uint8_t Table[128] = {};
    constexpr TScanClasses() {
        for (char16_t c : {u'\t', u'\n', u'\r', u' '})
            Table[c] |= ScanSpace | ScanNameStop;
        for (char16_t c : {u'/', u'=', u'>'})
            Table[c] |= ScanNameStop;
        for (char16_t c : {u'&', u'_', u'"', u'\''})
            Table[c] |= ScanValueStop;
        for (char16_t c : {u'<', u'&', u'_', u'\r'})
            Table[c] |= ScanTextStop;
    }
};
constexpr TScanClasses ScanClasses;

inline bool IsScan(char16_t c, std::uint8_t cls) {
    return c < 128 && (ScanClasses.Table[c] & cls) != 0;
}

inline bool IsXmlSpace(char16_t c) {
    return IsScan(c, ScanSpace);
}

inline bool IsNameStop(char16_t c) {
    return IsScan(c, ScanNameStop);
}

// p stands at "<": true when the tag's name is `name` (no prefix) and is followed by white space, "/" or ">".
inline bool IsStartTag(const char16_t* p, const char16_t* end, std::u16string_view name) {
    const std::size_t n = name.size();
    if (static_cast<std::size_t>(end - p) < n + 2) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (p[1 + i] != name[i]) return false;
    const char16_t c = p[1 + n];
    return IsXmlSpace(c) || c == u'/' || c == u'>';
}

// p stands at "<": past "</name>" (white space allowed before ">"), or null when that is not there.
inline const char16_t* PastEndTag(const char16_t* p, const char16_t* end, std::u16string_view name) {
    const std::size_t n = name.size();
    if (static_cast<std::size_t>(end - p) < n + 3 || p[1] != u'/') return nullptr;
    for (std::size_t i = 0; i < n; ++i)
        if (p[2 + i] != name[i]) return nullptr;
    p += 2 + n;
    while (p < end && IsXmlSpace(*p))
        ++p;
    return p < end && *p == u'>' ? p + 1 : nullptr;
}

// The attributes of a start tag from p (after its name) to past its ">" or "/>",
// each handed to take(local name, value). Null when they are not in the plain
// form: the tag does not end before `end`, a value holds a reference or an
// escape, a namespace is declared, or there are more than the reader keeps in
// its slots.
template <class F> const char16_t* ScanAttributes(const char16_t* p, const char16_t* end, bool& empty, F&& take) {
    std::size_t count = 0;
    for (;;) {
        while (p < end && IsXmlSpace(*p))
            ++p;
        if (p >= end) return nullptr;
        if (*p == u'>') {
            empty = false;
            return p + 1;
        }
        if (*p == u'/') {
            if (p + 1 >= end || p[1] != u'>') return nullptr;
            empty = true;
            return p + 2;
        }
        const char16_t* name = p;
        const char16_t* colon = nullptr;
        while (p < end && !IsNameStop(*p)) {
            if (*p == u':') colon = p;
            ++p;
        }
        if (p >= end || p == name) return nullptr;
        const std::u16string_view local = colon
                                              ? std::u16string_view(colon + 1, static_cast<std::size_t>(p - colon - 1))
                                              : std::u16string_view(name, static_cast<std::size_t>(p - name));
        if (colon ? std::u16string_view(name, static_cast<std::size_t>(colon - name)) == u"xmlns" : local == u"xmlns")
            return nullptr;
        while (p < end && IsXmlSpace(*p))
            ++p;
        if (p >= end || *p != u'=') return nullptr;
        ++p;
        while (p < end && IsXmlSpace(*p))
            ++p;
        if (p >= end || (*p != u'"' && *p != u'\'')) return nullptr;
        const char16_t quote = *p++;
        const char16_t* value = p;
        while (p < end && !IsScan(*p, ScanValueStop))
            ++p;
        // A reference or an escape is the reader's to decode; the other quote is plain text.
        while (p < end && *p != quote) {
            if (*p == u'&' || *p == u'_') return nullptr;
            ++p;
        }
        if (p >= end || ++count > TXmlReader::InlineAttributeCount) return nullptr;
        take(local, std::u16string_view(value, static_cast<std::size_t>(p - value)));
        ++p;
    }
}

// Characters a scanned element may span; a longer one goes to the reader.
constexpr std::size_t ScanWindow = TXmlStreamReader::MaxEnsured;
// Below this many characters at hand the window is filled up before a cell.
constexpr std::size_t ScanLowWater = 1024;

class TSheetDataReader {
public:
    TSheetDataReader(TOpenXmlReader& reader, TCellList& cells, const TXlsxSheetOptions& options,
                     std::int32_t defaultRowHeight, bool scan)
        : FReader(reader), FCells(cells), FOptions(options), FDefaultRowHeight(defaultRowHeight), FScan(scan) {}

    void Read() {
        if (FReader.IsEmptyElement()) {
            FReader.NextTag();
            EndPublishing();
            return;
        }
        const std::u16string name = FReader.GetTagName();
        std::int32_t row = -1;
        FMerge = false;
        FShared.clear();
        FShapes.clear();
        FShapesAllowed = FOptions.Formulas && FOptions.Formulas->GetFormulaReferenceStyle() != TCellAddress::R1C1Mode;
        FPendingRanges.clear();
        // Unprefixed rows are scanned when the element's own namespace is the default one.
        const bool onTag = FScan && FReader.GetPrefix().empty() && FReader.InDefaultNamespace() &&
                           !FReader.InAlternateContent() && ScanRows(row);
        if (!onTag) FReader.NextTag();
        while (!FReader.EndOfTag(name)) {
            if (FReader.GetLocalName() == u"row" && FReader.InDefaultNamespace()) {
                if (ReadRow(row)) FReader.NextTag();
            } else {
                FReader.SkipTag();
            }
        }
        EndPublishing();
    }

private:
    // Every row read is handed on.
    void EndPublishing() {
        if (TSheetRowsRead* watch = FOptions.RowsRead) {
            FCells.EndLoadedRow();
            watch->Publish(FCells, FCells.GetCount(), true);
            watch->End();
        }
    }

    // ---- scanning ----

    enum class TScanned : std::uint8_t { Done, RowToReader, CellsToReader };

    // Rows in the plain form, from just after the sheetData start tag. Returns
    // with the reader either on the next tag to handle (true) or before it.
    bool ScanRows(std::int32_t& row) {
        TXmlStreamReader& chars = FReader.Xml()->Chars();
        FRowTag = u"row";
        for (;;) {
            // Text between rows is passed over, as the reader does.
            if (!SkipToTag(chars)) return false;
            const char16_t* p = chars.Ptr();
            if (!IsStartTag(p, p + chars.Available(), u"row")) return false;
            switch (ScanRow(chars, row)) {
            case TScanned::Done:
                continue;
            case TScanned::RowToReader:
                FReader.NextTag();
                if (!ReadRow(row)) return true;
                break;
            case TScanned::CellsToReader: {
                // The row's start tag was scanned: its end tag, which the reader reads, closes it.
                FReader.Xml()->EnterScannedStartTag();
                FReader.NextTag();
                ReadCells(row, FScanCol);
            } break;
            }
            // The reader stands on the row's last tag.
            if (FReader.InAlternateContent()) return false;
        }
    }

    // To the next "<" with the window filled; false at the end of input.
    static bool SkipToTag(TXmlStreamReader& chars) {
        for (;;) {
            if (chars.Available() < ScanLowWater && !chars.Ensure(ScanWindow) && chars.Available() == 0) return false;
            const char16_t* p = chars.Ptr();
            const std::size_t n = chars.Available();
            if (*p == u'<') return true;
            const char16_t* q = std::char_traits<char16_t>::find(p, n, u'<');
            chars.Advance(q ? static_cast<std::size_t>(q - p) : n);
            if (q && chars.Available() >= ScanLowWater) return true;
        }
    }

    // A row from its "<row": what is in the plain form is taken, the rest is
    // left to the reader from the row's start or the child where it begins.
    TScanned ScanRow(TXmlStreamReader& chars, std::int32_t& row) {
        const char16_t* p = chars.Ptr();
        const char16_t* end = p + chars.Available();
        TRowAttributes attributes;
        bool empty = false;
        const char16_t* q =
            ScanAttributes(p + 4, end, empty, [&](std::u16string_view local, std::u16string_view value) {
                attributes.Take(RowAttributeNames, local, value);
            });
        if (!q) return TScanned::RowToReader;
        try {
            const std::int32_t r = BeginRow(attributes, row);
            // A row passed over is the reader's to skip.
            if (r < 0) return TScanned::RowToReader;
            row = r;
        } catch (const Exception&) {
            // The reader reads the row again and raises or recovers as it does for any row.
            return TScanned::RowToReader;
        }
        chars.Advance(static_cast<std::size_t>(q - p));
        if (empty) return TScanned::Done;
        FScanCol = -1;
        for (;;) {
            if (!SkipToTag(chars)) return TScanned::CellsToReader;
            p = chars.Ptr();
            end = p + chars.Available();
            if (const char16_t* past = PastEndTag(p, end, u"row")) {
                chars.Advance(static_cast<std::size_t>(past - p));
                return TScanned::Done;
            }
            if (!IsStartTag(p, end, u"c")) return TScanned::CellsToReader;
            q = ScanCell(p, end, row);
            if (!q) return TScanned::CellsToReader;
            chars.Advance(static_cast<std::size_t>(q - p));
        }
    }

    // A cell from its "<c" to past its end, added to the row; null, with
    // nothing added, when the cell is not in the plain form or is damaged.
    const char16_t* ScanCell(const char16_t* p, const char16_t* end, std::int32_t row) {
        TCellAttributes attributes;
        bool empty = false;
        const char16_t* q =
            ScanAttributes(p + 2, end, empty, [&](std::u16string_view local, std::u16string_view value) {
                attributes.Take(CellAttributeNames, local, value);
            });
        if (!q) return nullptr;
        std::u16string_view value, formula;
        bool hasValue = false, hasFormula = false;
        if (!empty) {
            for (;;) {
                // Text between children is passed over.
                while (q < end && *q != u'<')
                    ++q;
                if (const char16_t* past = PastEndTag(q, end, u"c")) {
                    q = past;
                    break;
                }
                if (end - q >= 3 && q[1] == u'f' && q[2] == u'>' && !hasFormula) {
                    // A formula without attributes and with plain text.
                    const char16_t* text = q + 3;
                    q = text;
                    while (q < end && !IsScan(*q, ScanTextStop))
                        ++q;
                    if (q >= end || *q != u'<') return nullptr;
                    formula = std::u16string_view(text, static_cast<std::size_t>(q - text));
                    q = PastEndTag(q, end, u"f");
                    if (!q) return nullptr;
                    hasFormula = true;
                    continue;
                }
                if (end - q < 4 || q[1] != u'v') return nullptr;
                if (q[2] == u'/' && q[3] == u'>') {
                    value = {};
                    q += 4;
                } else if (q[2] == u'>') {
                    const char16_t* text = q + 3;
                    q = text;
                    while (q < end && !IsScan(*q, ScanTextStop))
                        ++q;
                    // References, escapes and line ends are decoded by the reader.
                    if (q >= end || *q != u'<') return nullptr;
                    value = std::u16string_view(text, static_cast<std::size_t>(q - text));
                    q = PastEndTag(q, end, u"v");
                    if (!q) return nullptr;
                } else {
                    return nullptr;
                }
                hasValue = true;
            }
        }
        try {
            const TCellHead head = CellHead(attributes, FScanCol);
            if (!FPendingRanges.empty()) PlaceRangeMember(row, head.Col);
            if (empty) {
                FCells.AddRecordEx(TCell::CreateBlank(head.Col, head.XF), row, FMerge);
            } else if (hasFormula) {
                if (!AddScannedFormula(row, head, formula, value, hasValue)) return nullptr;
            } else {
                // An inline string's text is the reader's to take.
                if (head.Type == TValueType::Inline) return nullptr;
                AddValue(row, head.Col, head.XF, head.Type, value, hasValue && !value.empty(), false);
            }
            FScanCol = head.Col;
        } catch (const Exception&) {
            // The reader reads the cell again and raises or recovers as it does for any cell.
            return nullptr;
        }
        return q;
    }

    // ---- rows ----

    // The 0-based row a row element stands for, with its properties added; -1
    // when recovery passes the row over. Nothing is added when it raises.
    std::int32_t BeginRow(const TRowAttributes& attributes, std::int32_t previous) {
        const std::int64_t r = SheetReaderIntAttribute(attributes[RowR], static_cast<std::int64_t>(previous) + 2) - 1;
        if (r < 0 || r > MaxRowIndex()) {
            // Damage: the row cannot be placed in the sheet.
            if (!FOptions.Recovering)
                Raise(TEngineError::InvalidRow,
                      {static_cast<std::int32_t>(std::clamp<std::int64_t>(r, INT32_MIN, INT32_MAX))});
            return -1;
        }
        if (TSheetRowsRead* watch = FOptions.RowsRead) {
            // The rows above are read to the end, unless rows come back.
            if (r <= FLastRow) watch->Spoil();
            FLastRow = static_cast<std::int32_t>(r);
            // The row that took cells last is among them: it is trimmed before the other side may
            // read it, not when this row's first cell comes.
            FCells.EndLoadedRow();
            watch->Publish(FCells, FLastRow);
        }
        AddRowProperties(static_cast<std::int32_t>(r), attributes);
        return static_cast<std::int32_t>(r);
    }

    // On a row's start tag: the row and its cells, the reader left on the
    // row's last tag (its end tag, or the start tag of an empty row). False
    // when the row is passed over; the reader is then past it.
    bool ReadRow(std::int32_t& row) {
        const std::int32_t r = BeginRow(TRowAttributes::OfReader(FReader, RowAttributeNames), row);
        if (r < 0) {
            FReader.SkipTag();
            return false;
        }
        row = r;
        if (FReader.IsEmptyElement()) return true;
        FRowTag = FReader.GetTagName();
        FReader.NextTag();
        std::int32_t col = -1;
        ReadCells(row, col);
        return true;
    }

    // The row's children up to its end tag, on which the reader stays.
    void ReadCells(std::int32_t row, std::int32_t& col) {
        TXmlReader& xml = *FReader.Xml();
        while (!FReader.AtEndOf(FRowTag)) {
            if (xml.GetOneCharLocalName() == u'c') {
                ReadCell(row, col);
                if (FFormulaRange.Valid) FillFormulaRange(row, col);
            } else if (TRowRecord* record = FCells.GetRowRecord(row)) {
                // Other row content (an extension list) goes back after the cells.
                record->AddFutureStorage(CreateFutureStorageRecord(FReader.ReadOuterXml()));
            } else {
                FReader.SkipTag();
            }
        }
    }

    void AddRowProperties(std::int32_t row, const TRowAttributes& a) {
        const std::int64_t s = SheetReaderIntAttribute(a[RowS], 0);
        const bool customFormat = BoolAttribute(a[RowCustomFormat], false);
        std::int32_t height = FDefaultRowHeight;
        if (const TAttr ht = a[RowHt]) {
            const double twips = ParseXmlDouble(*ht) * 20;
            height = twips < 0              ? 0
                     : twips > MaxRowHeight ? MaxRowHeight
                                            : static_cast<std::int32_t>(std::nearbyint(twips));
        }
        const bool customHeight = BoolAttribute(a[RowCustomHeight], false);
        const bool collapsed = BoolAttribute(a[RowCollapsed], false);
        const bool hidden = BoolAttribute(a[RowHidden], false);
        const std::int64_t level = SheetReaderIntAttribute(a[RowOutlineLevel], 0);
        const bool phonetic = BoolAttribute(a[RowPh], false);
        const bool thickTop = BoolAttribute(a[RowThickTop], false);
        const bool thickBottom = BoolAttribute(a[RowThickBot], false);
        const bool hasFormat = customFormat && s >= 0 && s <= 0xFFF;
        FCells.AddRowRecord(row, TRowRecord::CreateWithValues(hasFormat ? static_cast<std::int32_t>(s) : 0, thickBottom,
                                                              thickTop, phonetic, static_cast<std::int32_t>(level & 7),
                                                              hidden, collapsed, customHeight, height, customFormat));
    }

    // ---- cells ----

    std::int32_t CellXF(TAttr text) {
        const std::int64_t s = SheetReaderIntAttribute(text, 0);
        const bool bad = s < 0 || s > 0xFFFF || (FOptions.CellXFCount > 0 && s >= FOptions.CellXFCount);
        if (bad) {
            if (!FOptions.Recovering) RaiseFileInvalid();
            return 0;
        }
        return static_cast<std::int32_t>(s);
    }

    struct TCellHead {
        std::int32_t Col;
        std::int32_t XF;
        TValueType Type;
    };

    // The column of a reference of upper-case letters and then digits ("AB12") inside the
    // grid; -1 for any other, which the full reading takes.
    static std::int32_t PlainReferenceColumn(std::u16string_view ref) {
        std::int32_t col = 0;
        std::size_t i = 0;
        for (; i < ref.size() && i < 3 && ref[i] >= u'A' && ref[i] <= u'Z'; ++i)
            col = col * 26 + (ref[i] - u'A' + 1);
        if (i == 0 || i == ref.size() || col - 1 > MaxColIndex()) return -1;
        for (; i < ref.size(); ++i)
            if (ref[i] < u'0' || ref[i] > u'9') return -1;
        return col - 1;
    }

    // A cell's column (after `col` without a reference), format and value type.
    TCellHead CellHead(const TCellAttributes& attributes, std::int32_t col) {
        const TAttr ref = attributes[CellR];
        if (const std::int32_t plain = ref ? PlainReferenceColumn(*ref) : -1; plain >= 0)
            return {plain, CellXF(attributes[CellS]), TypeOfText(attributes[CellT])};
        bool refBlank = true;
        if (ref)
            for (char16_t c : *ref)
                if (!IsXmlSpace(c)) refBlank = false;
        TCellHead head;
        head.Col = refBlank ? col + 1 : XlsxColumnOfReference(*ref);
        if (head.Col > MaxColIndex()) Raise(TEngineError::InvalidCell, {ref ? std::u16string(*ref) : std::u16string()});
        head.XF = CellXF(attributes[CellS]);
        head.Type = TypeOfText(attributes[CellT]);
        return head;
    }

    void ReadCell(std::int32_t row, std::int32_t& col) {
        TXmlReader& xml = *FReader.Xml();
        const TCellHead head = CellHead(TCellAttributes::OfReader(FReader, CellAttributeNames), col);
        col = head.Col;
        FFormulaRange = TXls3DRange();
        if (!FPendingRanges.empty()) PlaceRangeMember(row, col);
        const std::int32_t xf = head.XF;
        const TValueType type = head.Type;
        if (xml.IsEmptyElement()) {
            FReader.NextTag();
            FCells.AddRecordEx(TCell::CreateBlank(col, xf), row, FMerge);
            return;
        }
        FCellTag = xml.Name();
        FReader.NextTag();
        bool hasValue = false;
        bool hasFormula = false;
        bool hasInline = false;
        FEmptyFormula = false;
        std::unique_ptr<TFormulaRecord> formula;
        while (!FReader.EndOfTag(FCellTag)) {
            switch (xml.GetOneCharLocalName()) {
            case u'v':
                FReader.ReadElementTextTo(FValue);
                hasValue = true;
                break;
            case u'f':
                // Without a formula workbook a formula keeps only its cached result.
                hasFormula = true;
                if (FOptions.Formulas) {
                    // "bx": the formula gives a name its value.
                    const bool bx = BoolAttribute(Present(FReader.FindAttribute(u"bx")), false);
                    formula = ReadFormula(row, col);
                    if (formula && bx) formula->SetOptionFlags(formula->GetOptionFlags() | SheetReaderBxFlag);
                } else
                    FReader.SkipTag();
                break;
            default:
                if (xml.LocalName() == u"is") {
                    ReadStringItem(FReader, FInline);
                    hasInline = true;
                } else {
                    FReader.SkipTag();
                }
                break;
            }
        }
        if (hasFormula && (type == TValueType::Shared || type == TValueType::Inline) && hasValue) RaiseFileInvalid();
        if (hasFormula && !FEmptyFormula && hasValue && FValue.empty() &&
            (type == TValueType::Number || type == TValueType::Other)) {
            // An empty cached number of a formula is 0; an empty "f" with an empty value is a blank cell.
            FValue = u"0";
        }
        if (formula) {
            formula->SetResult(CachedResult(type, hasValue, FValue));
            FCells.AddRecordEx(TCell::Create(col, xf, std::move(formula)), row, FMerge);
            return;
        }
        if (!hasInline) FInline.Clear();
        AddValue(row, col, xf, type, FValue, hasValue && (!FValue.empty() || type == TValueType::Inline), hasInline);
    }

    // A scanned formula cell whose formula has the shape of one read before (a column of =A2*2,
    // =A3*2, ...): it shares that one's tokens, as the reader would give it, with no tag-by-tag
    // reading. False, with nothing added, for any other: the reader takes the cell.
    bool AddScannedFormula(std::int32_t row, const TCellHead& head, std::u16string_view text, std::u16string_view value,
                           bool hasValue) {
        if (!FOptions.Formulas || !FShapesAllowed || FMerge || !FPendingRanges.empty()) return false;
        if (head.Type == TValueType::Shared || head.Type == TValueType::Inline) return false;
        if (!text.empty() && text.front() == u'=') text.remove_prefix(1);
        if (text.empty() || !XlsxFormulaShapeKey(text, row, head.Col, FShapeKey)) return false;
        const auto it = FShapes.find(FShapeKey);
        if (it == FShapes.end()) return false;
        const TSingleFormulaValue result = CachedResult(head.Type, hasValue, value);
        auto formula = SharingFormula(*it->second, 0, row, head.Col);
        formula->SetResult(result);
        FCells.AddRecordEx(TCell::Create(head.Col, head.XF, std::move(formula)), row, FMerge);
        return true;
    }

    // ---- formulas ----

    // The cached result of a formula cell from its "v" and type.
    TSingleFormulaValue CachedResult(TValueType type, bool hasValue, std::u16string_view value) {
        if (!hasValue) {
            if (FOptions.FormulasWithoutResults)
                FOptions.FormulasWithoutResults->store(true, std::memory_order_relaxed);
            return TSingleFormulaValue();
        }
        switch (type) {
        case TValueType::Boolean:
            return TSingleFormulaValue::CreateBoolean(TextToBool(value));
        case TValueType::Date:
            return TSingleFormulaValue::CreateNumber(DvrDateTime::FromText(value, FOptions.Dates1904));
        case TValueType::Error:
            return TSingleFormulaValue::CreateError(XlsxErrorCodeOfText(value));
        case TValueType::Shared:
        case TValueType::Inline:
            RaiseFileInvalid();
        case TValueType::Str:
            return TSingleFormulaValue::CreateString(std::u16string(value));
        case TValueType::Number:
        case TValueType::Other:
            break;
        }
        return TSingleFormulaValue::CreateNumber(value.empty() ? 0 : ParseXmlDouble(value));
    }

    std::unique_ptr<TParsedTokenList> Parse(const std::u16string& text, std::int32_t row, std::int32_t col,
                                            bool relative) {
        auto parser = TFormulaConvertTextToInternal::CreateRelative(FOptions.Formulas, u"=" + text, true,
                                                                    FOptions.SheetIndex, relative);
        parser->SetStartCell(row, col);
        parser->SetLoading(nullptr);
        if (FOptions.MacroSheet) parser->SetOption2();
        parser->Parse();
        return parser->ExtractTokens();
    }

    // The range of an array formula or a data table: 0-based, on no other sheet.
    TXls3DRange FormulaRangeOf(const std::u16string* ref) {
        const std::u16string text = ref ? *ref : std::u16string();
        if (text.find(u'!') != std::u16string::npos) RaiseFileInvalid();
        TXls3DRange range = TCellAddress::ParseRange(text, 0, 0, 0, 0);
        range.Top -= 1;
        range.Left -= 1;
        range.Bottom -= 1;
        range.Right -= 1;
        return range;
    }

    IFormulaWorkbook* FormulaOwner() const { return FOptions.FormulaOwner ? FOptions.FormulaOwner : FOptions.Formulas; }

    std::unique_ptr<TFormulaRecord> NewFormula(std::unique_ptr<TParsedTokenList> tokens, std::uint16_t options,
                                               std::int32_t row, std::int32_t col) {
        auto formula = TFormulaRecord::CreateWithTokens(std::move(tokens), TSingleFormulaValue());
        formula->Workbook = FormulaOwner();
        formula->SetOptionFlags(options);
        formula->Row = row;
        formula->Col = col;
        return formula;
    }

    std::unique_ptr<TFormulaRecord> SharingFormula(const TSharedFormula& shared, std::uint16_t options,
                                                   std::int32_t row, std::int32_t col) {
        auto formula = NewFormula(nullptr, options, row, col);
        formula->SetSharedTokens(shared, row, col, XlsxGrid);
        return formula;
    }

    // The current "f" element of the cell at (row, col); null when it holds no formula.
    std::unique_ptr<TFormulaRecord> ReadFormula(std::int32_t row, std::int32_t col) {
        const std::u16string kind = FReader.GetAttribute(u"t");
        const std::int64_t si = SheetReaderIntAttribute(Present(FReader.FindAttribute(u"si")), -1);
        const std::uint16_t options =
            BoolAttribute(Present(FReader.FindAttribute(u"ca")), false) ? TFormulaOptions::AlwaysCalc : 0;
        const bool aca = BoolAttribute(Present(FReader.FindAttribute(u"aca")), false);
        bool array = false, anchor = false;
        if (kind == u"array") {
            FFormulaRange = FormulaRangeOf(FReader.FindAttribute(u"ref"));
            array = true;
        } else if (kind == u"dataTable") {
            return ReadDataTable(row, col, options);
        } else if (kind == u"shared" && si >= 0) {
            if (const auto it = FShared.find(si); it != FShared.end()) {
                FReader.SkipTag();
                return SharingFormula(*it->second, options, row, col);
            }
            anchor = true;
        }
        std::u16string text = FReader.ReadElementText();
        if (text.empty()) {
            FEmptyFormula = true;
            return nullptr;
        }
        if (text.front() == u'=') text.erase(0, 1);
        // A formula whose text differs from one read before only where its relative references
        // point from its cell (a column of =A2*2, =A3*2, ...) shares that one's tokens, as a
        // shared formula's cells do: it is neither parsed nor given tokens of its own.
        const bool shaped = !array && !anchor && FShapesAllowed && XlsxFormulaShapeKey(text, row, col, FShapeKey);
        if (shaped)
            if (const auto it = FShapes.find(FShapeKey); it != FShapes.end())
                return SharingFormula(*it->second, options, row, col);
        std::unique_ptr<TParsedTokenList> tokens;
        try {
            tokens = Parse(text, row, col, anchor || shaped);
        } catch (const Exception& e) {
            // Recovery keeps the cached result of a formula that does not parse.
            if (!FOptions.Recovering) throw;
            TraceDropped(u"formula", FReader.CurrentPartName(), e);
            FFormulaRange = TXls3DRange();
            return nullptr;
        }
        if (anchor || shaped) {
            const TSharedFormulaRef shared(std::make_unique<TSharedFormula>(std::move(tokens), col, row).release());
            if (anchor)
                FShared.emplace(si, shared);
            else if (FShapes.size() < MaxFormulaShapes)
                FShapes.emplace(FShapeKey, shared);
            return SharingFormula(*shared, options, row, col);
        }
        if (!array) return NewFormula(std::move(tokens), options, row, col);
        const TXlsCellRange range =
            TXlsCellRange::Create(FFormulaRange.Top, FFormulaRange.Left, FFormulaRange.Bottom, FFormulaRange.Right);
        auto formula =
            NewFormula(PointerTokens(TTokenPtr(std::make_unique<TExp_Token>(row, col).release())), options, row, col);
        auto definition = TArrayRecord::CreateWithTokens(ArrayRecordId, std::move(tokens), range);
        definition->Workbook = FormulaOwner();
        definition->Options = aca ? 1 : 0;
        formula->SetArrayRecord(std::move(definition));
        return formula;
    }

    // A what-if data table: its range and input cells, no formula text.
    std::unique_ptr<TFormulaRecord> ReadDataTable(std::int32_t row, std::int32_t col, std::uint16_t options) {
        FFormulaRange = FormulaRangeOf(FReader.FindAttribute(u"ref"));
        const bool rowInput = BoolAttribute(Present(FReader.FindAttribute(u"dtr")), false);
        const bool twoInputs = BoolAttribute(Present(FReader.FindAttribute(u"dt2D")), false);
        const bool deleted1 = BoolAttribute(Present(FReader.FindAttribute(u"del1")), false);
        const bool deleted2 = BoolAttribute(Present(FReader.FindAttribute(u"del2")), false);
        auto input = [&](const char16_t* attribute, bool deleted, std::int32_t& inputRow, std::int32_t& inputCol) {
            inputRow = inputCol = -1;
            const std::u16string* text = FReader.FindAttribute(attribute);
            if (deleted || !text) return;
            const TXls3DRange cell = TCellAddress::ParseRange(*text, 0, 0, 0, 0);
            inputRow = cell.Top - 1;
            inputCol = cell.Left - 1;
        };
        std::int32_t row1 = 0, col1 = 0, row2 = 0, col2 = 0;
        input(u"r1", deleted1, row1, col1);
        input(u"r2", deleted2, row2, col2);
        const std::int32_t flags = (options & TFormulaOptions::AlwaysCalc ? 0x01 : 0) | (rowInput ? 0x04 : 0) |
                                   (twoInputs ? 0x08 : 0) | (deleted1 ? 0x10 : 0) | (deleted2 ? 0x20 : 0);
        FReader.SkipTag();
        auto formula = NewFormula(
            PointerTokens(TTokenPtr(std::make_unique<TTableToken>(FFormulaRange.Top, FFormulaRange.Left).release())),
            options, row, col);
        formula->SetTableRecord(TTableRecord::CreateWithData(TableRecordId, row1, col1, row2, col2, FFormulaRange.Right,
                                                             FFormulaRange.Bottom, FFormulaRange.Left,
                                                             FFormulaRange.Top, flags));
        return formula;
    }

    static std::unique_ptr<TParsedTokenList> PointerTokens(TTokenPtr token) {
        std::vector<TTokenPtr> tokens;
        tokens.push_back(std::move(token));
        return std::make_unique<TParsedTokenList>(std::move(tokens));
    }

    // The array formula or data table just read at (row, col) covers a range. Writers often store
    // only its first cell, so a range of a usual size gets every member now, while the sheet's
    // budget lasts. A bigger one gets a member only where the file stores a cell of it
    // (PlaceRangeMember): what is held stays bounded by the cells the file stores, never by the
    // range it declares.
    void FillFormulaRange(std::int32_t row, std::int32_t col) {
        const TXls3DRange range = FFormulaRange;
        FFormulaRange = TXls3DRange();
        if (range.Bottom > range.Top || range.Right > range.Left) FMerge = true;
        const TFormulaRecord* anchor = FCells.GetCell(row, col).AsFormulaRecord();
        if (!anchor || range.Top < 0 || range.Left < 0 || range.Bottom > MaxRowIndex() || range.Right > MaxColIndex())
            return;
        if (range.Bottom == range.Top && range.Right == range.Left) return;
        const std::int64_t cells =
            std::int64_t(range.Bottom - range.Top + 1) * std::int64_t(range.Right - range.Left + 1);
        constexpr std::int64_t MaxEagerRange = 4096;
        if (cells > MaxEagerRange || cells > FEagerMemberBudget) {
            FPendingRanges.push_back({range, row, col});
            return;
        }
        FEagerMemberBudget -= cells;
        const std::int32_t xf = FCells.GetCell(row, col).GetXF();
        for (std::int32_t r = range.Top; r <= range.Bottom; ++r)
            for (std::int32_t c = range.Left; c <= range.Right; ++c) {
                if (r == row && c == col) continue;
                auto member = NewFormula(anchor->GetTokens()->Clone(false, nullptr), anchor->GetOptionFlags(), r, c);
                FCells.AddRecord(TCell::Create(c, xf, std::move(member)), r);
            }
    }

    // Before the cell at (row, col) is added: inside the range of an array formula or data table
    // read before, it becomes a member of it. Ranges above the row are done (rows come in order).
    void PlaceRangeMember(std::int32_t row, std::int32_t col) {
        for (std::size_t i = 0; i < FPendingRanges.size();) {
            const TPendingRange& p = FPendingRanges[i];
            if (p.Range.Bottom < row) {
                FPendingRanges.erase(FPendingRanges.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            if (row < p.Range.Top || col < p.Range.Left || col > p.Range.Right ||
                (row == p.AnchorRow && col == p.AnchorCol)) {
                ++i;
                continue;
            }
            const TFormulaRecord* anchor = FCells.GetCell(p.AnchorRow, p.AnchorCol).AsFormulaRecord();
            if (!anchor || FCells.GetCell(row, col).AsFormulaRecord()) return;
            const std::int32_t xf = FCells.GetCell(p.AnchorRow, p.AnchorCol).GetXF();
            auto member = NewFormula(anchor->GetTokens()->Clone(false, nullptr), anchor->GetOptionFlags(), row, col);
            FCells.AddRecord(TCell::Create(col, xf, std::move(member)), row);
            return;
        }
    }

    void AddNumber(std::int32_t row, std::int32_t col, std::int32_t xf, double number) {
        std::uint32_t rk = 0;
        if (TryEncodeRK(number, rk)) {
            FCells.AddRecordEx(TCell::CreateInline(col, xf, rk), row, FMerge);
            return;
        }
        // In the slot itself: no record made and freed for each number.
        FCells.AddRecordEx(TCell::CreateNumber(col, xf, number), row, FMerge);
    }

    // Adds the cell; when it raises nothing is added.
    void AddValue(std::int32_t row, std::int32_t col, std::int32_t xf, TValueType type, std::u16string_view value,
                  bool hasValue, bool hasInline) {
        if (!hasValue && type != TValueType::Inline) {
            FCells.AddRecordEx(TCell::CreateBlank(col, xf), row, FMerge);
            return;
        }
        switch (type) {
        case TValueType::Number:
        case TValueType::Other:
            AddNumber(row, col, xf, ParseXmlDouble(value));
            return;
        case TValueType::Date:
            AddNumber(row, col, xf, DvrDateTime::FromText(value, FOptions.Dates1904));
            return;
        case TValueType::Boolean:
            FCells.AddRecordEx(
                TCell::Create(col, xf, TRecordPtr(TBoolErrRecord::CreateBoolean(TextToBool(value)).release())), row,
                FMerge);
            return;
        case TValueType::Error:
            FCells.AddRecordEx(
                TCell::Create(col, xf, TRecordPtr(TBoolErrRecord::CreateError(XlsxErrorCodeOfText(value)).release())),
                row, FMerge);
            return;
        case TValueType::Shared: {
            if (!FOptions.SST) RaiseFileInvalid();
            std::int64_t index = 0;
            if (!ParseSmallInt(value, index) || index < 0 || index > INT32_MAX) RaiseFileInvalid();
            FCells.AddRecordEx(TCell::CreateSharedString(
                                   col, xf, FOptions.SST->GetEntryCountedLater(static_cast<std::int32_t>(index))),
                               row, FMerge, true);
            return;
        }
        case TValueType::Inline: {
            if (!FOptions.SST) RaiseFileInvalid();
            FCells.AddRecordEx(TCell::CreateSharedString(col, xf,
                                                         FOptions.SST->AddStringWithRuns(FOptions.FontContext,
                                                                                         hasInline ? FInline.Text : u"",
                                                                                         FInline.Runs)),
                               row, FMerge);
            return;
        }
        case TValueType::Str: {
            // The cached text of a member of an array formula or data table is its result: the cell
            // list's merge only reads values of cell records, which a text record is not.
            if (FMerge)
                if (TFormulaRecord* member = FCells.GetCell(row, col).AsFormulaRecord()) {
                    member->SetResult(TSingleFormulaValue::CreateString(std::u16string(value)));
                    return;
                }
            // Text stored as a formula's result without the formula: a shared
            // string, so that it saves in either format.
            if (!FOptions.SST) {
                FCells.AddRecordEx(TCell::Create(col, xf, TRecordPtr(new TxLabelRecord(std::u16string(value)))), row,
                                   FMerge);
                return;
            }
            FCells.AddRecordEx(
                TCell::CreateSharedString(
                    col, xf, FOptions.SST->AddStringWithRuns(FOptions.FontContext, std::u16string(value), {})),
                row, FMerge);
            return;
        }
        }
    }

    TOpenXmlReader& FReader;
    TCellList& FCells;
    const TXlsxSheetOptions& FOptions;
    // The current cell's "f" holds no text: the cell is no formula, and an empty value leaves it blank.
    bool FEmptyFormula = false;
    std::int32_t FDefaultRowHeight;
    // Rows in the plain form are scanned from the characters.
    bool FScan;
    // The column of the cell last scanned.
    std::int32_t FScanCol = -1;
    // The last row begun, for the rows published.
    std::int32_t FLastRow = -1;
    std::u16string FRowTag;
    std::u16string FCellTag;
    std::u16string FValue;
    TXlsxStringItem FInline;
    // Per sheetData: shared formulas by their index, and whether array or
    // table members wait for their cells' cached results.
    std::unordered_map<std::int64_t, TSharedFormulaRef> FShared;
    // Per sheetData: the tokens of formulas by their shape (XlsxFormulaShapeKey), up to a bound.
    std::unordered_map<std::u16string, TSharedFormulaRef> FShapes;
    std::u16string FShapeKey;
    // Shapes are read in A1 style only.
    bool FShapesAllowed = false;
    static constexpr std::size_t MaxFormulaShapes = 1 << 16;
    bool FMerge = false;
    struct TPendingRange {
        TXls3DRange Range;
        std::int32_t AnchorRow;
        std::int32_t AnchorCol;
    };
    std::vector<TPendingRange> FPendingRanges;
    // Members of array formulas and data tables a sheet may get beyond the cells its file stores.
    std::int64_t FEagerMemberBudget = 1 << 18;
    // The array or data-table range of the cell just read; not Valid without one.
    TXls3DRange FFormulaRange;
    // Relative references of xlsx formulas wrap at the edges of the xlsx grid.
    static constexpr std::int32_t XlsxGrid = 2;
};

// ---- structure ----

std::int32_t PaneIndex(const std::u16string* name) {
    if (!name) return 3;
    if (*name == u"bottomRight") return 0;
    if (*name == u"topRight") return 1;
    if (*name == u"bottomLeft") return 2;
    return 3;
}

void ReadSheetPr(TOpenXmlReader& reader, TXlsxSheetSettings& s) {
    const TCellAddress sync = reader.GetAttributeCellRef(u"syncRef");
    s.SyncRow = sync.Row;
    s.SyncCol = sync.Col;
    s.SyncHorizontal = reader.GetAttributeBool(u"syncHorizontal", false);
    s.SyncVertical = reader.GetAttributeBool(u"syncVertical", false);
    s.TransitionEntry = reader.GetAttributeBool(u"transitionEntry", false);
    s.TransitionEvaluation = reader.GetAttributeBool(u"transitionEvaluation", false);
    s.Published = reader.GetAttributeBool(u"published", true);
    s.FormatConditionsCalculation = reader.GetAttributeBool(u"enableFormatConditionsCalculation", true);
    s.CodeName = reader.GetAttribute(u"codeName");
    s.FilterMode = reader.GetAttributeBool(u"filterMode", false);
    ForEachKnownChild(reader, [&] {
        const std::u16string& local = reader.GetLocalName();
        if (local == u"tabColor") {
            s.HasTabColor = true;
            s.TabColor = ReadXlsxColor(reader, TAutomaticColor::None);
        } else if (local == u"outlinePr") {
            s.ApplyStyles = reader.GetAttributeBool(u"applyStyles", false);
            s.SummaryBelow = reader.GetAttributeBool(u"summaryBelow", true);
            s.SummaryRight = reader.GetAttributeBool(u"summaryRight", true);
            s.ShowOutlineSymbols = reader.GetAttributeBool(u"showOutlineSymbols", true);
        } else if (local == u"pageSetUpPr") {
            s.AutoPageBreaks = reader.GetAttributeBool(u"autoPageBreaks", true);
            s.FitToPage = reader.GetAttributeBool(u"fitToPage", false);
        } else {
            return false;
        }
        reader.NextTagInside();
        return true;
    });
}

void ReadSheetView(TOpenXmlReader& reader, TWindow* window, TXlsxSheetSettings& s) {
    std::uint16_t options = 0;
    auto bit = [&](std::u16string_view name, bool defaultValue, std::uint16_t mask) {
        if (reader.GetAttributeBool(name, defaultValue)) options |= mask;
    };
    bit(u"showFormulas", false, 0x0001);
    bit(u"showGridLines", true, 0x0002);
    bit(u"showRowColHeaders", true, 0x0004);
    bit(u"showZeros", true, 0x0010);
    bit(u"defaultGridColor", true, 0x0020);
    bit(u"rightToLeft", false, 0x0040);
    bit(u"showOutlineSymbols", true, 0x0080);
    bit(u"tabSelected", false, 0x0200);
    if (reader.GetAttributeBool(u"windowProtection", false)) s.WindowProtection = true;
    const std::u16string view = reader.GetAttribute(u"view");
    if (view == u"pageBreakPreview") options |= 0x0800;
    const TCellAddress topLeft = reader.GetAttributeCellRef(u"topLeftCell");
    const std::int32_t zoomNormal = AttributeIntOr(reader, u"zoomScaleNormal", 0);
    const std::int32_t zoomSheetLayout = AttributeIntOr(reader, u"zoomScaleSheetLayoutView", 0);
    const bool hasZoom = reader.HasAttribute(u"zoomScale");
    const std::int32_t zoom = AttributeIntOr(reader, u"zoomScale", 100);
    const std::int32_t pageLayoutZoom = AttributeIntOr(reader, u"zoomScalePageLayoutView", 0);
    const bool whiteSpace = reader.GetAttributeBool(u"showWhiteSpace", true);
    const bool ruler = reader.GetAttributeBool(u"showRuler", true);
    if (window) {
        auto window2 = TWindow2Record::CreateDefault(false);
        window2->SetOptions(options);
        if (topLeft.IsSet) {
            window2->SetFirstRow(std::clamp(topLeft.Row - 1, 0, 0xFFFF));
            window2->SetFirstCol(std::clamp(topLeft.Col - 1, 0, 0xFFFF));
        }
        window2->SetNormalMagnification(std::clamp(zoomNormal, 0, 0xFFFF));
        window2->SetPageBreakPreviewMagnification(std::clamp(zoomSheetLayout, 0, 0xFFFF));
        window->SetWindow2(std::move(window2));
        window->SetPlv(
            TPlvRecord::Create(std::clamp(pageLayoutZoom, 0, 0xFFFF), view == u"pageLayout", ruler, whiteSpace));
        window->SetScl(hasZoom ? TSCLRecord::CreateWithZoom(std::clamp(zoom, 10, 400)) : nullptr);
        window->SetPane(nullptr);
    }
    ForEachKnownChild(reader, [&] {
        const std::u16string& local = reader.GetLocalName();
        if (local == u"pane" && reader.InDefaultNamespace()) {
            if (window) {
                auto pane = TPaneRecord::CreateEmpty();
                const double x = reader.GetAttributeDouble(u"xSplit", 0), y = reader.GetAttributeDouble(u"ySplit", 0);
                pane->SetX(std::isfinite(x) ? static_cast<std::int32_t>(std::clamp(x, 0.0, 65535.0)) : 0);
                pane->SetY(std::isfinite(y) ? static_cast<std::int32_t>(std::clamp(y, 0.0, 65535.0)) : 0);
                const TCellAddress cell = reader.GetAttributeCellRef(u"topLeftCell");
                if (cell.IsSet) {
                    pane->SetFirstVisibleRow(std::clamp(cell.Row - 1, 0, 0xFFFF));
                    pane->SetFirstVisibleCol(std::clamp(cell.Col - 1, 0, 0xFFFF));
                }
                pane->SetActivePane(PaneIndex(reader.FindAttribute(u"activePane")));
                const std::u16string state = reader.GetAttribute(u"state");
                if (TWindow2Record* w2 = window->Window2()) {
                    if (state == u"frozen") {
                        w2->SetOption(0x0008, true);
                        w2->SetOption(0x0100, true);
                    } else if (state == u"frozenSplit") {
                        w2->SetOption(0x0008, true);
                    }
                }
                window->SetPane(std::move(pane));
            }
            reader.NextTagInside();
        } else if (local == u"selection" && reader.InDefaultNamespace()) {
            if (window) {
                const TCellAddress active = reader.GetAttributeCellRef(u"activeCell");
                const std::int32_t activeId = AttributeIntOr(reader, u"activeCellId", 0);
                const std::vector<TXlsCellRange> ranges = reader.GetAttributeRangeList(u"sqref", false);
                window->Selection().SetPaneSelection(PaneIndex(reader.FindAttribute(u"pane")), ranges,
                                                     active.IsSet ? active.Row - 1 : -1,
                                                     active.IsSet ? active.Col - 1 : -1, activeId);
            }
            reader.NextTagInside();
        } else if (local == u"pivotSelection") {
            reader.SkipTag();
        } else {
            AddToFutureStorage(s.SheetViewKept, CreateFutureStorageRecord(reader.ReadOuterXml()));
        }
        return true;
    });
}

void ReadSheetFormatPr(TOpenXmlReader& reader, TXlsxSheetTarget& target, const TXlsxSheetOptions& options) {
    TXlsxSheetSettings& s = *target.Settings;
    double base = reader.GetAttributeDouble(u"baseColWidth", 8);
    if (!(base > 0)) base = 8;
    double width =
        reader.GetAttributeDouble(u"defaultColWidth", DefaultColumnWidthFromBase(base, options.MaxDigitWidth));
    if (!std::isfinite(width) || width < 0 || width > 255) width = DefaultColumnWidthFromBase(8, options.MaxDigitWidth);
    s.DefaultColWidth = width;
    if (target.Columns) target.Columns->SetDefaultColWidth(static_cast<std::int32_t>(width * 256));
    if (const std::u16string* ht = reader.FindAttribute(u"defaultRowHeight")) {
        const double twips = ParseXmlDouble(*ht) * 20;
        s.DefaultRowHeight = twips < 0 ? 0 : twips > MaxRowHeight ? MaxRowHeight : static_cast<std::int32_t>(twips);
    }
    std::int32_t flags = 0;
    if (reader.GetAttributeBool(u"customHeight", false)) flags |= 1;
    if (reader.GetAttributeBool(u"zeroHeight", false)) flags |= 2;
    if (reader.GetAttributeBool(u"thickTop", false)) flags |= 4;
    if (reader.GetAttributeBool(u"thickBottom", false)) flags |= 8;
    s.DefaultRowHeightOptions = flags;
    if (target.SheetGlobals) {
        auto record = TDefaultRowHeightRecord::CreateDefault();
        record->SetHeight(s.DefaultRowHeight);
        record->SetOptions(flags);
        target.SheetGlobals->SetDefaultRowHeightRecord(std::move(record));
    }
    reader.NextTagInside();
}

void ReadCols(TOpenXmlReader& reader, TColInfoList* columns) {
    ForEachKnownChild(reader, [&] {
        if (reader.GetLocalName() != u"col") return false;
        const std::int32_t min = AttributeIntOr(reader, u"min", -1);
        std::int32_t max = AttributeIntOr(reader, u"max", -1);
        if (min > 0 && max > 0 && columns) {
            max = std::min(max, MaxColIndex() + 1);
            const double w = reader.GetAttributeDouble(u"width", 8.43) * 256;
            if (!(std::fabs(w) < 2147483647.0)) RaiseFileInvalid();
            std::int32_t options = 0;
            if (reader.GetAttributeBool(u"hidden", false)) options |= 0x0001;
            if (reader.HasAttribute(u"width") && reader.GetAttributeBool(u"customWidth", false)) options |= 0x0002;
            if (reader.GetAttributeBool(u"bestFit", false)) options |= 0x0004;
            if (reader.GetAttributeBool(u"phonetic", false)) options |= 0x0008;
            options |= (AttributeIntOr(reader, u"outlineLevel", 0) & 7) << 8;
            if (reader.GetAttributeBool(u"collapsed", false)) options |= 0x1000;
            const std::int32_t style = std::clamp(AttributeIntOr(reader, u"style", 0), 0, 0xFFFF);
            if (min <= max)
                columns->AddRun(std::make_unique<TColInfo>(
                    min - 1, max - 1, static_cast<std::int32_t>(std::nearbyint(w)), style, options, true));
        }
        reader.NextTagInside();
        return true;
    });
}

void ReadSheetProtection(TOpenXmlReader& reader, TXlsxSheetSettings& s) {
    s.LegacyPassword = static_cast<std::int32_t>(reader.GetAttributeHex(u"password", 0) & 0xFFFF);
    if (s.LegacyPassword == 0) {
        s.HashValue = reader.GetAttribute(u"hashValue");
        if (!s.HashValue.empty()) {
            s.AlgorithmName = reader.GetAttribute(u"algorithmName");
            s.SaltValue = reader.GetAttribute(u"saltValue");
            s.SpinCount = AttributeIntOr(reader, u"spinCount", 0);
        }
    }
    for (std::size_t i = 0; i < XlsxSheetProtectionNames.size(); ++i) {
        const bool value = reader.GetAttributeBool(XlsxSheetProtectionNames[i], XlsxSheetProtectionDefault(i));
        // Past the first three, the stored flag says what is allowed.
        s.Protection[i] = i < 3 ? value : !value;
    }
    // A chart sheet's protection names the chart ("content") and its objects only.
    if (s.Kind == 1) {
        s.Protection[0] = reader.GetAttributeBool(u"content", false);
        s.Protection[1] = reader.GetAttributeBool(u"objects", false);
    }
    reader.NextTagInside();
}

void ReadAutoFilter(TOpenXmlReader& reader, TXlsxSheetSettings& s) {
    const TXlsCellRange range = reader.GetAttributeRange(u"ref", false);
    if (range.Valid) s.AutoFilterRange = range;
    ForEachKnownChild(reader, [&] {
        if (reader.GetLocalName() == u"filterColumn")
            s.AutoFilterColumns.push_back(reader.ReadOuterXml());
        else
            AddToFutureStorage(s.AutoFilterKept, CreateFutureStorageRecord(reader.ReadOuterXml()));
        return true;
    });
}

void ReadProtectedRanges(TOpenXmlReader& reader, TXlsxSheetSettings& s) {
    ForEachKnownChild(reader, [&] {
        if (reader.GetLocalName() != u"protectedRange" || !reader.InDefaultNamespace()) return false;
        TProtectedRange range;
        range.Ranges = reader.GetAttributeRangeList(u"sqref", false);
        range.Name = reader.GetAttribute(u"name");
        range.PasswordHash = reader.GetAttribute(u"password");
        range.AlgorithmName = reader.GetAttribute(u"algorithmName");
        range.HashValue = reader.GetAttribute(u"hashValue");
        range.SaltValue = reader.GetAttribute(u"saltValue");
        range.SpinCount = reader.GetAttributeInt(u"spinCount", 0);
        range.SecurityDescriptor = reader.GetAttribute(u"securityDescriptor");
        s.ProtectedRanges.push_back(std::move(range));
        return false;
    });
}

void ReadMergeCells(TOpenXmlReader& reader, TMergedCellList* merged) {
    ForEachKnownChild(reader, [&] {
        if (reader.GetLocalName() != u"mergeCell") return false;
        if (merged) {
            TXlsCellRange range;
            bool ok = true;
            try {
                range = reader.GetAttributeRange(u"ref", false);
            } catch (const Exception& e) {
                TraceDropped(u"merged range", reader.CurrentPartName(), e);
                ok = false;
            }
            // Inverted, single-cell and out-of-sheet ranges are no merge.
            if (ok && range.Valid && range.Top >= 0 && range.Left >= 0 && range.Top <= range.Bottom &&
                range.Left <= range.Right && range.Bottom <= MaxRowIndex() && range.Right <= MaxColIndex() &&
                (range.Top != range.Bottom || range.Left != range.Right))
                merged->MergeCells(range.Top, range.Left, range.Bottom, range.Right, false);
        }
        reader.NextTagInside();
        return true;
    });
}

bool IsSkippedElement(const std::u16string& local) {
    static constexpr std::u16string_view skipped[] = {
        u"dimension",  u"sheetCalcPr", u"scenarios",        u"sortState",     u"dataConsolidate", u"customSheetViews",
        u"phoneticPr", u"cellWatches", u"customProperties", u"ignoredErrors", u"smartTags"};
    for (std::u16string_view name : skipped)
        if (local == name) return true;
    return false;
}

void ReadSheetElements(TOpenXmlReader& reader, TXlsxSheetTarget& target, const TXlsxSheetOptions& options) {
    TXlsxSheetSettings& s = *target.Settings;
    reader.PushFileFormat(TExcelFileFormat::v2010);
    reader.ForEachChild([&] {
        if (!reader.InDefaultNamespace()) {
            AddToFutureStorage(s.Kept, CreateFutureStorageRecord(reader.ReadOuterXml()));
            return;
        }
        const std::u16string& local = reader.GetLocalName();
        if (local == u"sheetData") {
            if (target.Cells) {
                TXlsxSheetOptions dataOptions = options;
                dataOptions.MacroSheet = s.Kind == 3;
                if (options.RowsRead) {
                    const TWindow2Record* window2 = target.Window ? target.Window->Window2() : nullptr;
                    options.RowsRead->Start(window2 && !window2->GetOption(0x10)); // zero values not shown
                }
                TSheetDataReader(reader, *target.Cells, dataOptions, s.DefaultRowHeight, true).Read();
            } else {
                reader.SkipTag();
            }
        } else if (local == u"sheetPr") {
            ReadSheetPr(reader, s);
        } else if (local == u"sheetViews") {
            ForEachKnownChild(reader, [&] {
                if (reader.GetLocalName() == u"sheetView" && reader.InDefaultNamespace()) {
                    ReadSheetView(reader, target.Window, s);
                } else {
                    AddToFutureStorage(s.SheetViewKept, CreateFutureStorageRecord(reader.ReadOuterXml()));
                }
                return true;
            });
        } else if (local == u"sheetFormatPr") {
            ReadSheetFormatPr(reader, target, options);
        } else if (local == u"cols") {
            ReadCols(reader, target.Columns);
        } else if (local == u"sheetProtection") {
            ReadSheetProtection(reader, s);
        } else if (local == u"protectedRanges") {
            ReadProtectedRanges(reader, s);
        } else if (local == u"autoFilter") {
            ReadAutoFilter(reader, s);
        } else if (local == u"mergeCells") {
            ReadMergeCells(reader, target.MergedCells);
        } else if (local == u"conditionalFormatting" && target.Sheet && options.Formulas) {
            ReadXlsxConditionalFormatting(reader, *target.Sheet, options.Formulas, options.SheetIndex,
                                          options.Recovering);
        } else if (local == u"dataValidations" && target.Sheet && options.Formulas) {
            ReadXlsxDataValidations(reader, *target.Sheet, options.Formulas, options.SheetIndex, false,
                                    options.Recovering);
        } else if (local == u"extLst" && target.Sheet && options.Formulas) {
            ReadXlsxSheetExtLst(reader, *target.Sheet, options.Formulas, options.SheetIndex, s.Kept);
        } else if ((local == u"legacyDrawing" || local == u"legacyDrawingHF") && target.Sheet) {
            const std::u16string id = reader.GetRelAttribute(u"id");
            if (!id.empty()) (local == u"legacyDrawing" ? s.LegacyDrawingIds : s.LegacyDrawingHFIds).push_back(id);
            reader.SkipTag();
        } else if (local == u"hyperlinks" && target.Sheet) {
            ReadXlsxHyperlinks(reader, target.Sheet->HLinks(), options.RaiseOnInvalidHyperlink);
        } else if (local == u"tableParts") {
            ForEachKnownChild(reader, [&] {
                if (!reader.IsTag(u"tablePart")) return false;
                s.TableParts.push_back(reader.GetRelAttribute(u"id"));
                return false;
            });
        } else if (local == u"picture" && target.Sheet) {
            ReadXlsxBackgroundPicture(reader, *target.Sheet);
        } else if (local == u"controls") {
            ReadXlsxControls(reader, s.Controls, &s.Objects);
        } else if (local == u"oleObjects") {
            ReadXlsxOleObjects(reader, s.Objects);
        } else if (local == u"drawing") {
            s.DrawingPart = reader.GetRelAttribute(u"id");
            reader.SkipTag();
        } else if (IsSkippedElement(local)) {
            reader.SkipTag();
        } else if (ReadXlsxPrintSetting(reader, target.PageSetup, target.SheetGlobals)) {
        } else {
            // Print settings, conditional formats, validations, hyperlinks,
            // drawings, tables and extensions are kept for writing back until
            // their readers exist.
            AddToFutureStorage(s.Kept, CreateFutureStorageRecord(reader.ReadOuterXml()));
        }
    });
    if (target.Sheet) ReleaseXlsxConditionalFormatIds(*target.Sheet);
    reader.PopFileFormat();
}

} // namespace

namespace {

bool IsShapeRunChar(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'.' ||
           c == u'$' || c == u'\\' || c == u'?' || c >= 0x80;
}

// A run of name characters that is a cell reference inside the grid: "$"?letters"$"?digits.
bool ShapeRunAsReference(std::u16string_view run, bool& colAbs, std::int32_t& col, bool& rowAbs, std::int32_t& row) {
    std::size_t i = 0;
    colAbs = i < run.size() && run[i] == u'$';
    if (colAbs) ++i;
    std::int32_t c = 0, letters = 0;
    for (; i < run.size() && letters < 4; ++i, ++letters) {
        const char16_t ch = static_cast<char16_t>(run[i] & ~0x20);
        if (run[i] >= 0x80 || ch < u'A' || ch > u'Z') break;
        c = c * 26 + (ch - u'A' + 1);
    }
    if (letters == 0 || letters > 3 || c - 1 > MaxColIndex()) return false;
    rowAbs = i < run.size() && run[i] == u'$';
    if (rowAbs) ++i;
    std::int64_t r = 0;
    std::size_t digits = 0;
    for (; i < run.size() && run[i] >= u'0' && run[i] <= u'9' && digits < 8; ++i, ++digits)
        r = r * 10 + (run[i] - u'0');
    if (digits == 0 || i != run.size() || r < 1 || r - 1 > MaxRowIndex()) return false;
    col = c - 1;
    row = static_cast<std::int32_t>(r - 1);
    return true;
}

// R, C, Rn, Cn, RnCn and the like read as R1C1 references in some places: never shared.
bool ShapeRunLooksR1C1(std::u16string_view run) {
    std::size_t i = 0;
    auto part = [&](char16_t letter) {
        if (i >= run.size() || (run[i] & ~0x20) != letter) return false;
        ++i;
        while (i < run.size() && run[i] >= u'0' && run[i] <= u'9')
            ++i;
        return true;
    };
    const bool r = part(u'R');
    const bool c = part(u'C');
    return (r || c) && i == run.size();
}

void AppendShapeNumber(std::u16string& key, char16_t tag, std::int64_t value) {
    key += tag;
    if (value < 0) {
        key += u'-';
        value = -value;
    }
    char16_t digits[24];
    std::size_t n = 0;
    do {
        digits[n++] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (n > 0)
        key += digits[--n];
}

} // namespace

bool XlsxFormulaShapeKey(std::u16string_view text, std::int32_t row, std::int32_t col, std::u16string& key) {
    key.clear();
    const std::size_t n = text.size();
    // After a reference, whether a ":" follows it; after a ":", a reference must come.
    bool lastWasReference = false, needReference = false;
    for (std::size_t i = 0; i < n;) {
        const char16_t c = text[i];
        if (c == u'"') {
            const std::size_t start = i++;
            for (;;) {
                if (i >= n) return false;
                if (text[i++] != u'"') continue;
                if (i < n && text[i] == u'"') {
                    ++i;
                    continue;
                }
                break;
            }
            if (needReference) return false;
            key.append(text.substr(start, i - start));
            lastWasReference = false;
            continue;
        }
        if (IsShapeRunChar(c)) {
            std::size_t end = i;
            while (end < n && IsShapeRunChar(text[end]))
                ++end;
            // Numbers with an exponent sign go on past it.
            if ((c >= u'0' && c <= u'9') || c == u'.') {
                if (end < n && (text[end] == u'+' || text[end] == u'-') && (text[end - 1] & ~0x20) == u'E') {
                    ++end;
                    while (end < n && text[end] >= u'0' && text[end] <= u'9')
                        ++end;
                }
            }
            const std::u16string_view run = text.substr(i, end - i);
            const char16_t next = end < n ? text[end] : u'\0';
            bool colAbs = false, rowAbs = false;
            std::int32_t refCol = 0, refRow = 0;
            if (next != u'(' && ShapeRunAsReference(run, colAbs, refCol, rowAbs, refRow)) {
                key += u'\x01';
                AppendShapeNumber(key, colAbs ? u'C' : u'c', colAbs ? refCol : std::int64_t(refCol) - col);
                AppendShapeNumber(key, rowAbs ? u'R' : u'r', rowAbs ? refRow : std::int64_t(refRow) - row);
                lastWasReference = true;
                needReference = false;
            } else {
                // A column, a row or anything else beside a ":" is a range this cannot vouch for.
                if (needReference || next == u':' || ShapeRunLooksR1C1(run)) return false;
                key.append(run);
                lastWasReference = false;
            }
            i = end;
            continue;
        }
        switch (c) {
        case u'\'':
        case u'[':
        case u']':
        case u'!':
        case u'@':
            return false;
        case u':':
            if (!lastWasReference) return false;
            needReference = true;
            break;
        default:
            if (needReference) return false;
            break;
        }
        key += c;
        lastWasReference = false;
        ++i;
    }
    return !needReference;
}

double DefaultColumnWidthFromBase(double baseWidth, double maxDigitWidth) {
    const double w = maxDigitWidth;
    const std::int32_t a = (static_cast<std::int32_t>(std::trunc((w + 3) / 16)) + 1) * 8;
    const std::int32_t W = static_cast<std::int32_t>(std::nearbyint(w));
    const std::int32_t b = 4 - ((W + 4) % 8);
    const std::int32_t R = static_cast<std::int32_t>(std::nearbyint(baseWidth));
    std::int32_t p = a + (R % 8) * b;
    const std::int32_t m = static_cast<std::int32_t>(std::trunc((w - 1) / 4)) * 2 + 10;
    while (p < m - 7)
        p += 8;
    while (p > m)
        p -= 8;
    return std::trunc((baseWidth * w + p) / w * 256) / 256;
}

void ReadXlsxSheetData(TOpenXmlReader& reader, TCellList& cells, const TXlsxSheetOptions& options, bool scan) {
    TSheetDataReader(reader, cells, options, 255, scan).Read();
}

void ReadXlsxSheetPart(TOpenXmlReader& reader, TXlsxSheetTarget& target, const TXlsxSheetOptions& options) {
    TXlsxSheetSettings fallback;
    if (!target.Settings) target.Settings = &fallback;
    TXlsxSheetSettings& s = *target.Settings;
    s.DefaultRowHeight = options.DefaultRowHeight;
    const std::u16string& mainNs = reader.DefaultNamespace();
    reader.ForEachRootElement([&] {
        const std::u16string& local = reader.GetLocalName();
        const std::u16string ns = [&] {
            const std::u16string* uri = reader.Xml()->Namespaces().Find(reader.GetPrefix());
            return uri ? *uri : std::u16string();
        }();
        if (ns == mainNs && (local == u"worksheet" || local == u"dialogsheet" || local == u"chartsheet")) {
            s.Kind = local == u"worksheet" ? 0 : local == u"chartsheet" ? 1 : 2;
            ReadSheetElements(reader, target, options);
        } else if (local == u"macrosheet" || ns == Excel2006MainNs) {
            s.Kind = 3;
            ReadSheetElements(reader, target, options);
        } else {
            s.Kind = 4;
            s.KeptSheetXml = reader.ReadOuterXml();
        }
    });
    // Rows without a height of their own took the default font's: the sheet's default says so too,
    // or a save would give each of them that height as its own.
    if (target.SheetGlobals && !target.SheetGlobals->DefaultRowHeight() && s.DefaultRowHeight != 255) {
        auto record = TDefaultRowHeightRecord::CreateDefault();
        record->SetHeight(s.DefaultRowHeight);
        target.SheetGlobals->SetDefaultRowHeightRecord(std::move(record));
    }
}

} // namespace sorvelin::engine
