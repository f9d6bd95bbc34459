/*
 * Turns the conditional format records of an xls sheet into rules and writes rules back as such
 * records. On reading, the loader takes the records in file order: a CONDFMT opens a format with a
 * rule list of its own, CF and CF12 records append rules, and a CFEX amends a rule by its index or
 * directs the next CF12 to another list. Cell formats gather in a local list where equal ones are
 * shared, until Finish moves the rules into the target and maps their indices to the workbook's
 * list. Saving goes through one path for measuring (null stream) and writing, with the CFEX
 * records after all groups. Readers and writers mirror each other field by field, so a layout
 * change on one side needs the same change on the other.
 */
#include "engine/features/CondFmtRecords.h"

#include <algorithm>
#include <bit>

#include "engine/features/ConditionalFormatList.h"
#include "engine/formats/DXFRecord.h"
#include "engine/formats/FormatRecord.h"
#include "engine/formats/XFExtRecord.h"
#include "engine/formulas/BaseFunctionToken.h"
#include "engine/formulas/CellFunctionData.h"
#include "engine/formulas/DataToken.h"
#include "engine/formulas/FormulaConvertBiff8ToInternal.h"
#include "engine/formulas/FormulaConvertTextToInternal.h"
#include "engine/formulas/StructRefToken.h"
#include "engine/formulas/TokenManipulator.h"
#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/CellAddress.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/DevuRerErrorInfo.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/model/FormulaSheetInfo.h"
#include "engine/model/WorkbookGlobals.h"

namespace sorvelin::engine {

namespace {

namespace K = TConditionalFormatKind;
// The largest body a single BIFF8 record can have. TGroupWriter::Record splits nothing into
// CONTINUE records, so a longer body raises an error there.
constexpr std::size_t MaxRecordBody = 8224;

// ---- reading ----

// A short record is a damaged file, not a range error.
TByteReader CfReader(std::span<const std::uint8_t> data, std::size_t at = 0) {
    // The third argument is what the reader calls when it runs out of bytes, so the functions
    // below read field after field without checking lengths themselves.
    return TByteReader(data, at, RaiseFileInvalid);
}

// Gives null for a size of 0, which is how a rule without a first or second formula looks to the
// rest of the code. The conversion state is built anew for each formula, so nothing carries over
// between two of them.
std::unique_ptr<TParsedTokenList> ParseCfFormula(std::span<const std::uint8_t> bytes, std::int32_t size,
                                                 IFormulaWorkbook* workbook, TFunctionCache* cache,
                                                 const IExternSheetReferences* references) {
    if (size == 0) return nullptr;
    TBiff8FormulaState state;
    TFormulaConvertBiff8ToInternal::Init(state);
    state.Relative = true;
    state.Cache = cache;
    TFormulaConvertBiff8ToInternal::SetReferences(state, references);
    bool aggregate = false, subtotal = false;
    return TFormulaConvertBiff8ToInternal::Parse(state, workbook, 0, cache, false, aggregate, subtotal, true, size, 0,
                                                 bytes, 0);
}

// Reads the 118 byte font block by fixed offsets. A member enters the apply mask only when the
// block gives it, by a value other than 0xFFFFFFFF or by a cleared "not modified" flag, so a rule
// that sets only the colour leaves the cell's size and style alone.
void ReadFontBlock(std::span<const std::uint8_t> b, TDXFRecord& dxf) {
    auto card = [&](std::size_t at) { return BytesToUInt32(b, at); };
    dxf.FFont = TDvrFont::InitDefault();
    dxf.FApplyFont = TDvrApplyFont::InitPartial();
    const std::uint32_t height = card(64);
    // The height is in twentieths of a point: 220 stands for 11 points, and all bits set means
    // that the block gives no size.
    if (height != 0xFFFFFFFFu) {
        dxf.FApplyFont.Size = true;
        dxf.FFont.Size20 = static_cast<std::int32_t>(height);
    }
    const std::uint32_t options = card(68);
    const std::uint32_t weight = BytesToUInt16(b, 72);
    const std::uint32_t script = BytesToUInt16(b, 74);
    const std::uint8_t underline = b[76];
    const std::uint32_t color = card(80);
    const std::uint32_t modified = card(88);
    std::uint16_t style = 0;
    // The style flag has long stood for italic and weight together; a weight of its own (its "not
    // modified" flag clear) sets bold alone.
    const bool weightSet = card(100) == 0 && weight >= 100 && weight <= 1000;
    if ((modified & 2) == 0) {
        dxf.FApplyFont.StyleMask |= TDvrFontStyle::Italic;
        if (options & 2) style |= TDvrFontStyle::Italic;
    }
    // Example: weight 700 with bit 1 of the modified word set and a zero at 100 puts only Bold
    // into the mask, and the cell keeps its own italic. Weight 400 in the same place also sets the
    // mask but not the style, which turns bold off.
    if ((modified & 2) == 0 || weightSet) {
        dxf.FApplyFont.StyleMask |= TDvrFontStyle::Bold;
        if (weight > 600) style |= TDvrFontStyle::Bold;
    }
    if ((modified & 0x80) == 0) {
        dxf.FApplyFont.StyleMask |= TDvrFontStyle::StrikeOut;
        if (options & 0x80) style |= TDvrFontStyle::StrikeOut;
    }
    // Both bits enter the mask together, so a script value of 0 states "neither" and takes a
    // superscript or subscript away from the cell.
    if (card(92) == 0) {
        dxf.FApplyFont.StyleMask |= TDvrFontStyle::Superscript | TDvrFontStyle::Subscript;
        if (script == 1) style |= TDvrFontStyle::Superscript;
        if (script == 2) style |= TDvrFontStyle::Subscript;
    }
    dxf.FFont.Style = style;
    // Underline code 0 ends in the default branch with the apply flag set: the rule then removes
    // an underline, which differs from saying nothing about it.
    if (card(96) == 0) {
        dxf.FApplyFont.Underline = true;
        switch (underline) {
        case 1:
            dxf.FFont.Underline = TDvrUnderline::Single;
            break;
        case 2:
            dxf.FFont.Underline = TDvrUnderline::Double;
            break;
        case 0x21:
            dxf.FFont.Underline = TDvrUnderline::SingleAccounting;
            break;
        case 0x22:
            dxf.FFont.Underline = TDvrUnderline::DoubleAccounting;
            break;
        default:
            dxf.FFont.Underline = TDvrUnderline::None;
        }
    }
    if (color != 0xFFFFFFFFu) {
        dxf.FApplyFont.Color = true;
        dxf.FFont.Color = TExcelColor::FromBiff8Index(static_cast<std::uint16_t>(color & 0x7FFF));
    }
}

// The alignment block of a DXFN: each member whose absent bit is clear.
void ReadAlignmentBlock(std::span<const std::uint8_t> block, std::uint32_t flags, std::uint16_t flags2,
                        TDXFRecord& dxf) {
    // Byte 0 packs four members: horizontal in bits 0-2, wrap in bit 3, vertical in bits 4-6,
    // justify last in bit 7. For example 0x1A gives horizontal 2, wrap on and vertical 1. Each is
    // taken on its own absent bit, since the block holds all of them even when the format gives
    // just one.
    TDvrCellAlignment& a = dxf.FAlignment;
    TDvrApplyCellAlignment& p = dxf.FApplyAlignment;
    auto given = [flags](std::uint32_t absentBit) { return (flags & (1u << absentBit)) == 0; };
    if (given(0)) {
        a.HAlignment = block[0] & 7;
        p.HAlignment = true;
    }
    if (given(1)) {
        a.VAlignment = (block[0] >> 4) & 7;
        p.VAlignment = true;
    }
    if (given(2)) {
        a.WrapText = (block[0] & 8) != 0;
        p.WrapText = true;
    }
    if (given(3)) {
        a.Rotation = block[1];
        p.Rotation = true;
    }
    if (given(4)) {
        a.JustifyLast = (block[0] & 0x80) != 0;
        p.JustifyLast = true;
    }
    if (given(5)) {
        // 255 leaves the indent to the four bits of byte 2; 0 to 250 is the indent itself.
        const std::uint32_t indent = BytesToUInt32(block, 4);
        // With 255 in the card and 0x13 in byte 2 the indent is 3; a card of 300 is cut to 250,
        // which also keeps the value within the byte it is stored in.
        a.Indent = static_cast<std::uint8_t>(indent == 255 ? block[2] & 0xF : std::min<std::uint32_t>(indent, 250));
        p.Indent = true;
    }
    if (given(6)) {
        a.ShrinkToFit = (block[2] & 0x10) != 0;
        p.ShrinkToFit = true;
    }
    // Reading order needs two signs: its absent bit 31 clear and bit 15 of the second flag word
    // set. WriteDxfn sets the latter in every DXFN, so there bit 31 alone decides.
    if (given(31) && (flags2 & 0x8000) != 0) {
        a.ReadingOrder = static_cast<std::uint8_t>((block[2] >> 6) & 3);
        p.ReadingOrder = true;
    }
}

// A DXFN at the cursor into the record; the cursor ends behind it.
void ReadDxfn(TByteReader& c, TDXFRecord& dxf, TFormatRecordList* formats) {
    // Bits 25 to 30 tell which blocks follow, in the order number format, font, alignment,
    // borders, fill, protection; the lower bits tell which single members are absent. A block that
    // is announced has to be consumed even if all its members are absent, or each later block
    // would be read from the wrong place.
    const std::uint32_t flags = c.UInt32();
    const std::uint16_t flags2 = c.UInt16();
    if (flags & (1u << 25)) {
        if (flags2 & 1) {
            // The byte count includes its own two bytes, hence the subtraction. The text is read
            // through a reader of its own, so whatever stands in the block behind the text is
            // skipped with it.
            const std::uint16_t byteCount = c.UInt16();
            TByteReader s = CfReader(c.Take(byteCount >= 2 ? byteCount - 2u : 0u));
            // A set bit 19 means that the number format is not given although its block is there;
            // the bytes have already been taken from the cursor by then.
            if (s.Remaining() >= 3 && (flags & (1u << 19)) == 0) {
                const std::uint16_t cch = s.UInt16();
                const bool wide = (s.UInt8() & 1) != 0;
                std::u16string text;
                const std::size_t bytes = static_cast<std::size_t>(cch) * (wide ? 2 : 1);
                const auto chars = s.Take(bytes);
                for (std::size_t i = 0; i < cch; ++i)
                    text.push_back(wide ? static_cast<char16_t>(BytesToUInt16(chars, 2 * i))
                                        : static_cast<char16_t>(chars[i]));
                // An empty text or one of 256 characters or more gives no number format, and the
                // rest of the DXFN is still read.
                if (!text.empty() && text.size() < 256) {
                    // Without a format list to register in, the format gets 164, the first id
                    // outside the built-in formats.
                    const std::int32_t index = formats ? formats->AddFormat(text) : 164;
                    dxf.SetFormat(std::make_unique<TFormatRecord>(text, u"", true, index));
                }
            }
        } else {
            c.Skip(1);
            const std::uint8_t index = c.UInt8();
            if ((flags & (1u << 19)) == 0)
                dxf.SetFormat(std::make_unique<TFormatRecord>(TFormatRecordList::GetDxfBuiltInFormatString(index), u"",
                                                              true, index));
        }
    }
    if (flags & (1u << 26)) ReadFontBlock(c.Take(118), dxf);
    if (flags & (1u << 27)) ReadAlignmentBlock(c.Take(8), flags, flags2, dxf);
    if (flags & (1u << 28)) {
        TByteReader b = CfReader(c.Take(8));
        const std::uint8_t lr = b.UInt8(), tb = b.UInt8();
        const std::uint16_t lrc = b.UInt16(), tbc = b.UInt16();
        auto side = [&](std::uint32_t absentBit, std::int32_t style, std::uint16_t color, TDvrOneBorder& border,
                        bool& apply) {
            // A side with its absent bit set leaves border and apply flag untouched, and the
            // borders are only created once a side needs them. This keeps FBorders.IsSet() false
            // for a block that gives no side.
            if (flags & (1u << absentBit)) return;
            dxf.EnsureBorders();
            apply = true;
            border = TDvrOneBorder::Create(style, TExcelColor::FromBiff8Index(color & 0x7F));
        };
        // The styles take four bits and the colours seven: lr 0x21 means left style 1 and right
        // style 2, and the right colour starts at bit 7 of its word.
        side(10, lr & 0xF, lrc & 0x7F, dxf.FBorders.Left, dxf.FApplyBorders.Left);
        side(11, lr >> 4, (lrc >> 7) & 0x7F, dxf.FBorders.Right, dxf.FApplyBorders.Right);
        side(12, tb & 0xF, tbc & 0x7F, dxf.FBorders.Top, dxf.FApplyBorders.Top);
        side(13, tb >> 4, (tbc >> 7) & 0x7F, dxf.FBorders.Bottom, dxf.FApplyBorders.Bottom);
    }
    if (flags & (1u << 29)) {
        TByteReader p = CfReader(c.Take(4));
        const std::uint16_t style = p.UInt16();
        const std::uint16_t colors = p.UInt16();
        TDvrFillPattern fill;
        // The engine's pattern numbers lie one above those of the file, and WriteDxfn subtracts
        // the one again. A style word of 0x0400 holds 1 in its upper six bits and becomes pattern
        // 2.
        fill.Pattern = static_cast<TDvrPatternStyle>(((style >> 10) & 0x3F) + 1);
        fill.FgColor = TExcelColor::FromBiff8Index(colors & 0x7F);
        fill.BgColor = TExcelColor::FromBiff8Index((colors >> 7) & 0x7F);
        // Pattern, foreground and background each have an absent bit (16, 17, 18); the three flags
        // passed on say which of them the format really gives.
        dxf.SetFill(fill, (flags & (1u << 16)) == 0, (flags & (1u << 17)) == 0, (flags & (1u << 18)) == 0);
    }
    if (flags & (1u << 30)) {
        const std::uint8_t protection = CfReader(c.Take(2)).UInt8();
        // Locked and Hidden are independent: a format may give only one, and the value bit of the
        // other is then ignored.
        if ((flags & (1u << 8)) == 0) {
            dxf.FProtection.Locked = (protection & 1) != 0;
            dxf.FApplyProtection.Locked = true;
        }
        if ((flags & (1u << 9)) == 0) {
            dxf.FProtection.Hidden = (protection & 2) != 0;
            dxf.FApplyProtection.Hidden = true;
        }
    }
}

// The full colours (theme colours and tints among them) that follow a DXFN
// inside a DXFN12; they replace the palette colours of the DXFN.
void ReadDxfnExtProps(TByteReader& c, TDXFRecord& dxf) {
    // Six bytes stand before the count; WriteDxfnExtProps fills them with zeros.
    c.Skip(6);
    const std::uint16_t count = c.UInt16();
    for (std::uint16_t i = 0; i < count && c.Remaining() >= 4; ++i) {
        const std::uint16_t type = c.UInt16();
        const std::uint16_t size = c.UInt16();
        // A property's size includes its four header bytes. Anything below 4 would make the
        // subtraction that follows wrap around.
        if (size < 4) RaiseFileInvalid();
        // The data is taken before the type is looked at, so a property of an unknown type is
        // passed over and the next one starts in the right place.
        const std::span<const std::uint8_t> data = c.Take(size - 4u);
        auto color = [&] { return TExcelColor::ReadFullColor(data); };
        const bool isColor =
            type != TXFExtPropType::Gradient && type != TXFExtPropType::FontScheme && type != TXFExtPropType::Indent;
        if (isColor && data.size() < 8) continue;
        // A border colour only replaces one that a border block gave. Without borders there is no
        // style for the colour to belong to, and the property is ignored.
        const bool borders = dxf.FBorders.IsSet();
        switch (type) {
        case TXFExtPropType::FillForeground:
            dxf.FFill.FgColor = color();
            break;
        case TXFExtPropType::FillBackground:
            dxf.FFill.BgColor = color();
            break;
        case TXFExtPropType::TopBorder:
            if (borders) dxf.FBorders.Top.Color = color();
            break;
        case TXFExtPropType::BottomBorder:
            if (borders) dxf.FBorders.Bottom.Color = color();
            break;
        case TXFExtPropType::LeftBorder:
            if (borders) dxf.FBorders.Left.Color = color();
            break;
        case TXFExtPropType::RightBorder:
            if (borders) dxf.FBorders.Right.Color = color();
            break;
        case TXFExtPropType::DiagonalBorder:
            if (borders) dxf.FBorders.Diagonal.Color = color();
            break;
        case TXFExtPropType::TextColor:
            if (dxf.FFont.HasName()) dxf.FFont.Color = color();
            break;
        case TXFExtPropType::FontScheme:
            if (dxf.FFont.HasName() && !data.empty())
                dxf.FFont.Scheme = data[0] == 1   ? TFontScheme::Major
                                   : data[0] == 2 ? TFontScheme::Minor
                                                  : TFontScheme::None;
            break;
        case TXFExtPropType::Indent:
            // The value is checked as a word and then taken from its low byte, which is enough
            // because nothing above 250 passes.
            if (data.size() >= 2 && BytesToUInt16(data, 0) <= 250)
                dxf.FAlignment.Indent = static_cast<std::uint8_t>(data[0]);
            break;
        default:
            break;
        }
    }
}

// A DXFN12: the DXFN inside its size, then its full colours when there are any.
void ReadDxfn12(TByteReader& c, TDXFRecord* dxf, TFormatRecordList* formats) {
    const std::uint32_t size = c.UInt32();
    // A size of 0 stands for "no format" and is followed by two more bytes, which belong to the
    // structure and have to be skipped too.
    if (size == 0) {
        c.Skip(2);
        return;
    }
    TByteReader inner = CfReader(c.Take(size));
    // Null comes from rules that draw a scale, bar or icons and have no cell format. Their bytes
    // have been taken already, so the caller's cursor stands right either way.
    if (!dxf) return;
    ReadDxfn(inner, *dxf, formats);
    // Eight bytes are the six leading ones and the count; with fewer left there is no property
    // list, only the plain DXFN.
    if (inner.Remaining() >= 8) ReadDxfnExtProps(inner, *dxf);
}

// Any byte not listed, 1 among them, is read as a plain number.
std::int32_t CfvoTypeFromByte(std::uint8_t b) {
    switch (b) {
    case 2:
        return TCfvoType::Min;
    case 3:
        return TCfvoType::Max;
    case 4:
        return TCfvoType::Percent;
    case 5:
        return TCfvoType::Percentile;
    case 7:
        return TCfvoType::Formula;
    default:
        return TCfvoType::Number;
    }
}

// Wraps a constant in a one-token formula so that numbers and formulas share the field
// ValueFormula. WriteCfvo recognises the single number token and writes a double again.
std::unique_ptr<TParsedTokenList> NumberFormula(double value) {
    std::vector<TTokenPtr> tokens;
    tokens.emplace_back(std::make_unique<TNumDataToken>(value).release());
    return std::make_unique<TParsedTokenList>(std::move(tokens));
}

std::unique_ptr<TConditionalFormatValueObjectDXF>
ReadCfvo(TByteReader& c, IFormulaWorkbook* workbook, TFunctionCache* cache, const IExternSheetReferences* references) {
    auto value = std::make_unique<TConditionalFormatValueObjectDXF>();
    value->ValueType = CfvoTypeFromByte(c.UInt8());
    const std::uint16_t size = c.UInt16();
    if (size > 0) {
        // The formula size decides what follows: with a size come that many formula bytes, without
        // one comes a double, except for minimum and maximum, which have no operand at all.
        value->ValueFormula = ParseCfFormula(c.Take(size), size, workbook, cache, references);
        value->Has3DRefs = value->ValueFormula && TTokenManipulator::Has3DRefs(*value->ValueFormula, false);
    } else if (value->ValueType != TCfvoType::Min && value->ValueType != TCfvoType::Max) {
        value->ValueFormula = NumberFormula(c.Double());
    }
    return value;
}

TExcelColor ReadCf12Color(TByteReader& c) {
    // All 16 bytes are read before the type is examined, so an unknown type still leaves the
    // cursor behind the colour.
    const std::uint32_t type = c.UInt32();
    const std::uint32_t value = c.UInt32();
    const double tint = c.Double();
    switch (type) {
    case 1:
        // File indices 8 to 63 are the palette, which the engine counts from 1: index 10 becomes
        // 3. Other indices fall back to 1.
        return TExcelColor::FromIndexWithTint(
            static_cast<std::int32_t>(value) >= 8 && value <= 63 ? static_cast<std::int32_t>(value) - 7 : 1, tint);
    case 2:
        // The red byte is the lowest of the value, as WriteCf12Color puts red first.
        return TExcelColor::FromRgb(static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                    static_cast<std::uint8_t>(value >> 16), tint);
    case 3:
        return value <= 11 ? TExcelColor::FromThemeWithTint(static_cast<TThemeColor>(value), tint)
                           : TExcelColor::Automatic();
    default:
        return TExcelColor::Automatic();
    }
}

// The tokens of a text template: the string constant taken out of the built formula.
bool MatchTextTemplate(TConditionalFormatRuleDXF& rule, std::int32_t which) {
    // Recognises the formula shapes that KindFormula builds for text rules, in postfix order. For
    // NOT(ISERROR(SEARCH("x",A1))) the tokens are "x", A1, SEARCH, ISERROR, NOT, five in all;
    // LEFT(A1,LEN("x"))="x" gives A1, "x", LEN, LEFT, "x", =, six in all. On any other shape it
    // returns false and changes nothing, and the rule stays the formula rule it was read as.
    if (!rule.Formula1) return false;
    const TParsedTokenList& f = *rule.Formula1;
    auto base = [&](std::int32_t i) { return GetBaseTokenId(f.GetToken(i)->GetId()); };
    auto isFunc = [&](std::int32_t i, std::u16string_view name) {
        const std::int32_t id = base(i);
        if (id != 0x21 && id != 0x22) return false;
        const auto* func = dynamic_cast<const TBaseFunctionToken*>(f.GetToken(i));
        return func && func->GetFuncData().Name == name;
    };
    auto isRef = [&](std::int32_t i) { return base(i) == 0x24 || base(i) == 0x2C; };
    auto isStr = [&](std::int32_t i) { return f.GetToken(i)->GetId() == 0x17; };
    // The position of the text constant: first in the SEARCH shapes, second in the LEFT and RIGHT
    // shapes. It stays -1 when no shape matches.
    std::int32_t strAt = -1;
    if (which == 0 && f.Count() == 5 && isStr(0) && isRef(1) && isFunc(2, u"SEARCH") && isFunc(3, u"ISERROR") &&
        isFunc(4, u"NOT"))
        strAt = 0;
    else if (which == 1 && f.Count() == 4 && isStr(0) && isRef(1) && isFunc(2, u"SEARCH") && isFunc(3, u"ISERROR"))
        strAt = 0;
    else if ((which == 2 || which == 3) && f.Count() == 6 && isRef(0) && isStr(1) && isFunc(2, u"LEN") &&
             isFunc(3, which == 2 ? u"LEFT" : u"RIGHT") && isStr(4) && f.GetToken(5)->GetId() == 0x0B)
        strAt = 1;
    if (strAt < 0) return false;
    // The cast relies on isStr having checked the token at this position. The text is copied
    // because the assignment to Formula1 below destroys the tokens it came from.
    const std::u16string text = static_cast<const TStrDataToken*>(f.GetToken(strAt))->GetText();
    std::vector<TTokenPtr> tokens;
    tokens.emplace_back(std::make_unique<TStrDataToken>(text, false, u"").release());
    rule.Formula1 = std::make_unique<TParsedTokenList>(std::move(tokens));
    return true;
}

void ApplyTemplate(TConditionalFormatRuleDXF& rule, std::int32_t number, std::span<const std::uint8_t> p) {
    // Expects 16 parameter bytes; both callers check that before the call. The template number
    // says what the user chose, while the record type may only say "formula", so the kind set here
    // replaces the one derived from the type. An unknown number leaves the rule as it is.
    bool dropFormulas = false;
    switch (number) {
    case 2:
        rule.Kind = K::ColorScale;
        break;
    case 3:
        rule.Kind = K::DataBar;
        break;
    case 4:
        rule.Kind = K::IconSet;
        break;
    case 5:
        rule.Kind = K::TopN;
        // Bit 0 means top and bit 1 percent, with the rank as a word at byte 1. The bytes 02 0A 00
        // are "bottom 10 percent".
        rule.Bottom = (p[0] & 1) == 0;
        rule.Percent = (p[0] & 2) != 0;
        rule.Rank = BytesToUInt16(p, 1);
        break;
    case 7:
        rule.Kind = K::UniqueValues;
        dropFormulas = true;
        break;
    case 27:
        rule.Kind = K::DuplicateValues;
        break;
    case 8:
        // The text must be found in the formula, because the parameters hold only the variant (0
        // contains, 1 does not contain, 2 begins, 3 ends). If it is not found, the rule keeps its
        // kind and its whole formula.
        if (p[0] <= 3 && MatchTextTemplate(rule, p[0])) {
            static constexpr std::int32_t kinds[] = {K::ContainsText, K::NotContainsText, K::BeginsWith, K::EndsWith};
            rule.Kind = kinds[p[0]];
        }
        break;
    case 9:
    case 10:
    case 11:
    case 12:
        // Relies on the four kinds for blanks and errors being consecutive constants in the order
        // of templates 9 to 12; TemplateNumber does the reverse sum.
        rule.Kind = K::ContainsBlanks + (number - 9);
        dropFormulas = true;
        break;
    case 25:
    case 26:
    case 29:
    case 30:
        rule.Kind = K::AboveAverage;
        // The four numbers spell two flags: 25 above, 26 below, 29 above or equal, 30 below or
        // equal. The signed parameter word is the number of standard deviations, 0 for a
        // comparison with the average itself.
        rule.BelowAverage = number == 26 || number == 30;
        rule.EqualAverage = number == 29 || number == 30;
        rule.StdDev = BytesToInt16(p, 0);
        break;
    default:
        if (number >= 15 && number <= 24) {
            static constexpr std::int32_t periods[] = {
                TTimePeriod::Today,     TTimePeriod::Tomorrow,  TTimePeriod::Yesterday, TTimePeriod::Last7Days,
                TTimePeriod::LastMonth, TTimePeriod::NextMonth, TTimePeriod::ThisWeek,  TTimePeriod::NextWeek,
                TTimePeriod::LastWeek,  TTimePeriod::ThisMonth};
            rule.Kind = K::TimePeriod;
            // The period comes from the template number alone: 17 is index 2, Yesterday. The code
            // that TemplateParams stores in the first parameter byte is not consulted.
            rule.TimePeriod = periods[number - 15];
            dropFormulas = true;
        }
        break;
    }
    if (dropFormulas) {
        // The formulas of these kinds are derived from the kind, and KindFormula builds them again
        // on saving, so keeping the stored ones would leave a second and possibly different
        // definition in the rule.
        rule.Formula1.reset();
        rule.Formula2.reset();
    }
}

// ---- writing ----

class TOut {
public:
    TBytes Bytes;
    void Byte(std::uint32_t v) { Bytes.push_back(static_cast<std::uint8_t>(v)); }
    // Byte and Word keep only the low bits of what they are given. Callers that need a limit
    // instead of a cut, such as Ref8, clamp first.
    void Word(std::uint32_t v) { AppendUInt16(Bytes, static_cast<std::uint16_t>(v)); }
    void Card(std::uint32_t v) { AppendUInt32(Bytes, v); }
    void Double(double v) { AppendUInt64(Bytes, std::bit_cast<std::uint64_t>(v)); }
    void Append(std::span<const std::uint8_t> b) { Bytes.insert(Bytes.end(), b.begin(), b.end()); }
    void Zeros(std::size_t n) { Bytes.insert(Bytes.end(), n, 0); }
    // Eight bytes: first and last row, then first and last column. A range reaching past the xls
    // grid is cut at its edge, so a last row of 1048575 is written as 65535.
    void Ref8(const TExcelRange& r) {
        Word(static_cast<std::uint32_t>(std::clamp(r.FirstRow, 0, 0xFFFF)));
        Word(static_cast<std::uint32_t>(std::clamp(r.LastRow, 0, 0xFFFF)));
        Word(static_cast<std::uint32_t>(std::clamp(r.FirstCol, 0, 0xFF)));
        Word(static_cast<std::uint32_t>(std::clamp(r.LastCol, 0, 0xFF)));
    }
};

// What the writing functions need besides the rule itself. The pointers are borrowed for the
// duration of one save.
struct TWriteContext {
    IFormulaWorkbook* Workbook = nullptr;
    IValueWorkbook* ValueWorkbook = nullptr;
    const TDXFRecordList* Dxfs = nullptr;
    // The tables of the sheet the formats stand on; null when not known.
    const TTableOnSheet* OwnSheet = nullptr;
};

// Null for a missing list or an index outside it. WriteDxfn takes null as a format that gives
// nothing, so such a rule is still written, without a look of its own.
const TDXFRecord* DxfOf(const TConditionalFormatRuleDXF& rule, const TWriteContext& w) {
    if (!w.Dxfs || rule.DxfIndex < 0 || rule.DxfIndex >= w.Dxfs->Count()) return nullptr;
    return w.Dxfs->GetItem(rule.DxfIndex);
}

std::uint32_t ColorIndex(const TExcelColor& color, const TWriteContext& w, TAutomaticColor kind) {
    return static_cast<std::uint32_t>(TExcelColor::ToBiff8Index(color, w.ValueWorkbook, kind));
}

// Counts just the members that WriteDxfn puts into the font block. A format that sets nothing else
// about the font gets no block, as an empty one would cost 118 bytes and say nothing.
bool FontApplies(const TDXFRecord& d) {
    return d.FApplyFont.PartialMode &&
           (d.FApplyFont.Size || d.FApplyFont.Color || d.FApplyFont.StyleMask != 0 || d.FApplyFont.Underline);
}

// The DXFN has room for the four sides only, so a format with no other border than a diagonal one
// writes no border block.
bool BordersApply(const TDXFRecord& d) {
    return d.FBorders.IsSet() &&
           (d.FApplyBorders.Left || d.FApplyBorders.Right || d.FApplyBorders.Top || d.FApplyBorders.Bottom);
}

void WriteDxfn(TOut& o, const TDXFRecord* d, bool withNumberFormat, const TWriteContext& w) {
    // The flags stand in front of the blocks they announce, so everything that decides about a
    // block is worked out first. A null format still writes six bytes: flags that call every
    // member absent, and the second flag word.
    const bool font = d && FontApplies(*d);
    const bool borders = d && BordersApply(*d);
    const bool fill = d && d->HasFill();
    // CF records pass false here, as a rule with a number format goes into a CF12 instead (see
    // NeedsCF12).
    const bool number = withNumberFormat && d && d->FNumberFormat;
    // Alignment and protection go out only when the format gives some of them, so a format without
    // them is written as before.
    const TDvrApplyCellAlignment noAlignment;
    const bool alignment = d && !(d->FApplyAlignment == noAlignment);
    const bool protection = d && (d->FApplyProtection.Locked || d->FApplyProtection.Hidden);
    // The two values differ in the number format only: with one, bit 25 (block present) is set and
    // bit 19 (not given) clear, without one it is the other way round.
    std::uint32_t flags = number ? 0x82300000u : 0x80380000u;
    // Starts with the absent bits of alignment (0-6) and protection (8, 9) set; the branches below
    // clear those of the members that the format gives. With only a horizontal alignment given,
    // the low byte goes from 0xFF to 0xFE.
    flags |= 0x0000C3FFu;
    if (alignment) {
        const TDvrApplyCellAlignment& a = d->FApplyAlignment;
        const bool given[] = {a.HAlignment,  a.VAlignment, a.WrapText,   a.Rotation,
                              a.JustifyLast, a.Indent,     a.ShrinkToFit};
        for (std::uint32_t bit = 0; bit < 7; ++bit)
            if (given[bit]) flags &= ~(1u << bit);
        if (a.ReadingOrder) flags &= ~(1u << 31);
        flags |= 1u << 27;
    }
    if (protection) {
        if (d->FApplyProtection.Locked) flags &= ~(1u << 8);
        if (d->FApplyProtection.Hidden) flags &= ~(1u << 9);
        flags |= 1u << 30;
    }
    // The condition tests borders first because a format without them must report every side
    // absent, whatever its apply flags hold.
    if (!borders || !d->FApplyBorders.Left) flags |= 1u << 10;
    if (!borders || !d->FApplyBorders.Right) flags |= 1u << 11;
    if (!borders || !d->FApplyBorders.Top) flags |= 1u << 12;
    if (!borders || !d->FApplyBorders.Bottom) flags |= 1u << 13;
    // A fill that gives only colours is solid; the pattern goes out with them, as it always has.
    if (!fill) flags |= 1u << 16;
    if (!fill || !d->FApplyFgColor) flags |= 1u << 17;
    if (!fill || !d->FApplyBgColor) flags |= 1u << 18;
    if (font) flags |= 1u << 26;
    if (borders) flags |= 1u << 28;
    if (fill) flags |= 1u << 29;
    std::u16string numberText;
    bool userFormat = false;
    if (number) {
        numberText = d->FNumberFormat->FormatText();
        // An id alone is enough only if the built-in text of that id is the text of this format.
        // Otherwise the text itself is written, so a format whose id means something else does not
        // change its look on reading.
        userFormat = BuiltInFormatString(d->FNumberFormat->FormatId()) != numberText;
    }
    o.Card(flags);
    o.Word(0x8000u | (userFormat ? 1u : 0u));
    if (number) {
        if (userFormat) {
            // Two bytes per character, three for the character count and the width flag, and two
            // for this word itself: "0.0" gives 6 + 3 + 2 = 11, and ReadDxfn takes the 9 bytes
            // behind it.
            o.Word(static_cast<std::uint32_t>(numberText.size() * 2 + 3 + 2));
            o.Word(static_cast<std::uint32_t>(numberText.size()));
            o.Byte(1);
            for (char16_t ch : numberText)
                o.Word(ch);
        } else {
            o.Byte(0);
            o.Byte(static_cast<std::uint32_t>(d->FNumberFormat->FormatId()));
        }
    }
    if (font) {
        const TDvrApplyFont& a = d->FApplyFont;
        const TDvrFont& f = d->FFont;
        // The block is laid down as zeros and then filled in by offset, so members that are not
        // given need no code of their own except where zero has a meaning. The start is kept as an
        // index, not a pointer, as the buffer moves when it grows.
        const std::size_t at = o.Bytes.size();
        o.Zeros(118);
        auto put = [&](std::size_t offset, std::uint32_t v, int n) {
            if (n == 4)
                PutUInt32(o.Bytes, at + offset, v);
            else if (n == 2)
                PutUInt16(o.Bytes, at + offset, static_cast<std::uint16_t>(v));
            else
                o.Bytes.at(at + offset) = static_cast<std::uint8_t>(v);
        };
        // Italic and weight each have their own "not modified" flag, but readers take the style flag
        // for both (LibreOffice reads no weight without it): it goes with either, and the weight's own
        // flag says whether bold is set.
        const bool italic = (a.StyleMask & TDvrFontStyle::Italic) != 0;
        const bool bold = (a.StyleMask & TDvrFontStyle::Bold) != 0;
        const bool strike = a.StrikeoutApplies();
        const bool script = a.ScriptApplies();
        // All bits set means "not given" here and for the colour; a zero would be read as a height
        // of 0.
        put(64, a.Size ? static_cast<std::uint32_t>(f.Size20) : 0xFFFFFFFFu, 4);
        put(68,
            ((italic && (f.Style & TDvrFontStyle::Italic)) ? 2u : 0u) |
                ((strike && (f.Style & TDvrFontStyle::StrikeOut)) ? 0x80u : 0u),
            4);
        // 700 and 400 lie on either side of the limit of 600 that ReadFontBlock uses to tell bold
        // from normal.
        if (bold) put(72, (f.Style & TDvrFontStyle::Bold) ? 700 : 400, 2);
        if (script)
            put(74, (f.Style & TDvrFontStyle::Superscript) ? 1 : (f.Style & TDvrFontStyle::Subscript) ? 2 : 0, 2);
        if (a.Underline) {
            static constexpr std::uint8_t codes[] = {0, 1, 2, 0x21, 0x22};
            // The table is indexed by the engine's underline value and gives the file's code; the
            // accounting styles are 0x21 and 0x22 there.
            const auto u = static_cast<std::size_t>(f.Underline);
            put(76, u < 5 ? codes[u] : 0, 1);
        }
        put(80, a.Color ? ColorIndex(f.Color, w, TAutomaticColor::FontAutomatic) : 0xFFFFFFFFu, 4);
        // A set bit means "not modified": bold with strikeout gives 0x18, bold alone 0x98, and a
        // font that changes neither style nor strikeout 0x9A.
        put(88, 0x18u | ((italic || bold) ? 0u : 2u) | (strike ? 0u : 0x80u), 4);
        // These three words are inverted flags: 0 says that the member is given and 1 that it is
        // not.
        put(92, script ? 0 : 1, 4);
        put(96, a.Underline ? 0 : 1, 4);
        put(100, bold ? 0 : 1, 4);
        put(116, 1, 1);
    }
    if (alignment) {
        const TDvrCellAlignment& a = d->FAlignment;
        o.Byte((static_cast<std::uint32_t>(a.HAlignment) & 7) | (a.WrapText ? 8u : 0u) |
               ((static_cast<std::uint32_t>(a.VAlignment) & 7) << 4) | (a.JustifyLast ? 0x80u : 0u));
        o.Byte(a.Rotation);
        // The indent goes out twice: in four bits, at most 15, and in full in the card below. An
        // indent of 20 is written as 15 and 20, and ReadAlignmentBlock takes the 20, since it uses
        // the four bits only when the card holds 255.
        o.Byte((std::min<std::uint32_t>(a.Indent, 15)) | (a.ShrinkToFit ? 0x10u : 0u) |
               ((static_cast<std::uint32_t>(a.ReadingOrder) & 3) << 6));
        o.Byte(0);
        o.Card(std::min<std::uint32_t>(a.Indent, 250));
    }
    if (borders) {
        const TDvrBorders& b = d->FBorders;
        const TDvrApplyBorders& a = d->FApplyBorders;
        // Sides that do not apply are written as style 0 and colour 0; their absent bits in the
        // flags tell the reader to ignore both.
        auto st = [](bool apply, const TDvrOneBorder& x) {
            return apply ? static_cast<std::uint32_t>(x.Style) & 0xF : 0u;
        };
        auto ci = [&](bool apply, const TDvrOneBorder& x) {
            return apply ? ColorIndex(x.Color, w, TAutomaticColor::DefaultForeground) & 0x7F : 0u;
        };
        o.Byte(st(a.Left, b.Left) | (st(a.Right, b.Right) << 4));
        o.Byte(st(a.Top, b.Top) | (st(a.Bottom, b.Bottom) << 4));
        o.Word(ci(a.Left, b.Left) | (ci(a.Right, b.Right) << 7));
        o.Word(ci(a.Top, b.Top) | (ci(a.Bottom, b.Bottom) << 7));
        o.Word(0);
    }
    if (fill) {
        TDvrFillPattern f = d->FFill;
        std::int32_t pattern = static_cast<std::int32_t>(f.Pattern);
        TExcelColor fg = f.FgColor, bg = f.BgColor;
        // A DXFN has no place for a gradient. It becomes a solid fill in the colour of the first
        // stop, or automatic when there are no stops.
        if (f.Pattern == TDvrPatternStyle::Gradient) {
            pattern = static_cast<std::int32_t>(TDvrPatternStyle::Solid);
            const auto* gradient = f.Gradient.get();
            fg = gradient && !gradient->GetStops().empty() ? gradient->GetStops().front().Color
                                                           : TExcelColor::Automatic();
            bg = TExcelColor::Automatic();
        }
        // Pattern 0 has no number in the file and is written like pattern 1; without this the
        // subtraction below would give -1, which the mask turns into 63.
        if (pattern < 1) pattern = 1;
        o.Word(static_cast<std::uint32_t>((pattern - 1) & 0x3F) << 10);
        o.Word((ColorIndex(fg, w, TAutomaticColor::DefaultForeground) & 0x7F) |
               ((ColorIndex(bg, w, TAutomaticColor::DefaultBackground) & 0x7F) << 7));
    }
    if (protection) o.Word((d->FProtection.Locked ? 1u : 0u) | (d->FProtection.Hidden ? 2u : 0u));
}

// Indexed and automatic colours are left out because the palette index in the DXFN already
// expresses them.
bool IsFullColor(const TExcelColor& color) {
    return color.ColorType == TColorType::RGB || color.ColorType == TColorType::Theme;
}

// The colours a palette index cannot hold (theme colours, tints, RGB) after the DXFN.
void WriteDxfnExtProps(TOut& o, const TDXFRecord& d) {
    // Holds pointers into the format, which stays unchanged while the list is in use. The list is
    // gathered first because the number of colours is written ahead of them.
    std::vector<std::pair<std::uint16_t, const TExcelColor*>> colors;
    if (d.HasFill()) {
        if (d.FApplyFgColor && IsFullColor(d.FFill.FgColor))
            colors.emplace_back(TXFExtPropType::FillForeground, &d.FFill.FgColor);
        if (d.FApplyBgColor && IsFullColor(d.FFill.BgColor))
            colors.emplace_back(TXFExtPropType::FillBackground, &d.FFill.BgColor);
    }
    if (BordersApply(d)) {
        const std::pair<bool, std::pair<std::uint16_t, const TExcelColor*>> sides[] = {
            {d.FApplyBorders.Top, {TXFExtPropType::TopBorder, &d.FBorders.Top.Color}},
            {d.FApplyBorders.Bottom, {TXFExtPropType::BottomBorder, &d.FBorders.Bottom.Color}},
            {d.FApplyBorders.Left, {TXFExtPropType::LeftBorder, &d.FBorders.Left.Color}},
            {d.FApplyBorders.Right, {TXFExtPropType::RightBorder, &d.FBorders.Right.Color}}};
        for (const auto& [applies, side] : sides)
            if (applies && IsFullColor(*side.second)) colors.push_back(side);
    }
    if (FontApplies(d) && d.FApplyFont.Color && IsFullColor(d.FFont.Color))
        colors.emplace_back(TXFExtPropType::TextColor, &d.FFont.Color);
    // Writing nothing at all is what tells ReadDxfn12 that there are no full colours: it looks for
    // a list only when at least eight bytes are left.
    if (colors.empty()) return;
    o.Zeros(6);
    o.Word(static_cast<std::uint32_t>(colors.size()));
    for (const auto& [type, color] : colors) {
        o.Word(type);
        // The size of one property: 4 bytes of header, 2 of colour type, 2 of tint, 4 of value and
        // 8 zeros make 20.
        o.Word(20);
        const bool rgb = color->ColorType == TColorType::RGB;
        o.Word(rgb ? 2 : 3);
        o.Word(static_cast<std::uint16_t>(TintToWord(color->Tint)));
        if (rgb) {
            const std::uint32_t value = static_cast<std::uint32_t>(color->RGB);
            // The engine keeps red in the highest of the three bytes, the file puts it first:
            // 0xFF8000 goes out as FF 80 00 and then FF.
            o.Byte(value >> 16);
            o.Byte(value >> 8);
            o.Byte(value);
            o.Byte(0xFF);
        } else {
            o.Card(static_cast<std::uint32_t>(color->Theme));
        }
        o.Zeros(8);
    }
}

void WriteDxfn12(TOut& o, const TDXFRecord* d, bool withNumberFormat, const TWriteContext& w) {
    // Built in a buffer of its own because the size goes in front. The size cannot be 0 here, as
    // WriteDxfn writes at least its flags, so the short form that ReadDxfn12 accepts for "no
    // format" is not produced.
    TOut inner;
    WriteDxfn(inner, d, withNumberFormat, w);
    if (d) WriteDxfnExtProps(inner, *d);
    o.Card(static_cast<std::uint32_t>(inner.Bytes.size()));
    o.Append(inner.Bytes);
}

// Leaves an empty buffer and size 0 for a null formula, so callers can write size and bytes
// without asking whether there is one.
void ConvertFormula(const TParsedTokenList* formula, const TWriteContext& w, TBytes& data, std::int32_t& size) {
    data.clear();
    size = 0;
    if (formula) ConvertToXlsBytes(w.Workbook, *formula, 3, data, size, w.OwnSheet);
}

// Whether one of the rule's formulas refers to another sheet, by a sheet reference or by naming
// a table standing there: xls keeps no such rule, as a conditional format there cannot refer to
// other sheets (Excel refuses a file whose rule holds a 3-D reference). A reference naming the
// rule's own sheet is written as a plain one.
bool RuleRefersToOtherSheets(const TConditionalFormatRuleDXF& rule, const TWriteContext& w) {
    auto names = [&](TParsedTokenList* formula) {
        if (!formula) return false;
        // References that name the rule's own sheet are turned into plain ones before the test, so
        // they do not count as foreign. When the own sheet is not known, the formula is tested as
        // it stands and tables cannot be checked.
        const std::unique_ptr<TParsedTokenList> plain =
            w.OwnSheet ? OwnSheetRefsAsPlain(w.Workbook, *formula, w.OwnSheet->Sheet) : nullptr;
        if (CondFmtRefersToSheets(plain ? *plain : *formula)) return true;
        return w.OwnSheet && NamesTableOfOtherSheet(w.Workbook, *formula, *w.OwnSheet);
    };
    auto anyValue = [&](const TConditionalFormatValueListDXF* values) {
        if (!values) return false;
        for (std::int32_t i = 0; i < values->Count(); ++i)
            if (names(values->GetItem(i).ValueFormula.get())) return true;
        return false;
    };
    // A rule can hold formulas in five places: its two operands and the limits of a data bar, an
    // icon set or a colour scale. One foreign reference in any of them is enough to leave out the
    // whole rule.
    return names(rule.Formula1.get()) || names(rule.Formula2.get()) ||
           (rule.DataBar && anyValue(rule.DataBar->Values.get())) ||
           (rule.IconSet && anyValue(rule.IconSet->Values.get())) ||
           (rule.ColorScale && anyValue(rule.ColorScale->Values.get()));
}

// Takes zero-based positions, while cell addresses count from 1: row 0, column 0, absolute, gives
// $A$1.
std::u16string Cell(std::int32_t row, std::int32_t col, bool absolute) {
    return TCellAddress::CreateAbs(row + 1, col + 1, absolute, absolute).CellRef();
}

// The formula that is true where a rule of a kind CF cannot express applies.
std::unique_ptr<TParsedTokenList> KindFormula(const TConditionalFormatRuleDXF& rule, const TExcelRange& first,
                                              const TWriteContext& w) {
    // The formula is put together as text and then parsed with row 0, column 0 as its base. A1
    // therefore stands for the cell being formatted and moves with it, while the range is absolute
    // and stays the same for each cell.
    const std::u16string a =
        Cell(first.FirstRow, first.FirstCol, true) + u":" + Cell(first.LastRow, first.LastCol, true);
    const std::u16string r = u"A1";
    std::u16string text;
    switch (rule.Kind) {
    case K::TopN: {
        const std::u16string k = [&] {
            std::string s = std::to_string(rule.Rank);
            return std::u16string(s.begin(), s.end());
        }();
        if (!rule.Percent)
            text = (rule.Bottom ? u"SMALL((" : u"LARGE((") + a + u"), MIN( " + k + u",COUNT(" + a + u")))" +
                   (rule.Bottom ? u">=" : u"<=") + r;
        else
            text = u"IF(INT(COUNT(" + a + u")*" + k + u"%)>0," + (rule.Bottom ? u"SMALL(" : u"LARGE(") + a +
                   u",INT(COUNT(" + a + u")*" + k + u"%)), " + (rule.Bottom ? u"MIN(" : u"MAX(") + a + u"))" +
                   (rule.Bottom ? u">=" : u"<=") + r;
        break;
    }
    case K::UniqueValues:
    case K::DuplicateValues:
        // Blank cells are excluded explicitly, so that they are marked neither as unique nor as
        // duplicates.
        text = u"AND(COUNTIF(" + a + u", " + r + (rule.Kind == K::UniqueValues ? u")=1" : u")>1") + u",NOT(ISBLANK(" +
               r + u")))";
        break;
    case K::ContainsBlanks:
        // The TRIM makes a cell that holds nothing but spaces count as blank, here and in the
        // opposite rule below.
        text = u"LEN(TRIM(" + r + u"))=0";
        break;
    case K::NotContainsBlanks:
        text = u"LEN(TRIM(" + r + u"))>0";
        break;
    case K::ContainsErrors:
        text = u"ISERROR(" + r + u")";
        break;
    case K::NotContainsErrors:
        text = u"NOT(ISERROR(" + r + u"))";
        break;
    case K::TimePeriod: {
        // Indexed by the rule's TimePeriod, so the order must follow those constants. FLOOR and
        // ROUNDDOWN remove the time of day. Weeks run from Sunday: on a Wednesday WEEKDAY is 4,
        // and "this week" accepts 3 days back to 3 days ahead. The month formulas treat December
        // and January apart because the year changes between them.
        static const char16_t* const periods[] = {
            u"FLOOR(A1,1)=TODAY()",
            u"FLOOR(A1,1)=TODAY()-1",
            u"FLOOR(A1,1)=TODAY()+1",
            u"AND(TODAY()-FLOOR(A1,1)<=6,FLOOR(A1,1)<=TODAY())",
            u"AND(MONTH(A1)=MONTH(TODAY()),YEAR(A1)=YEAR(TODAY()))",
            u"OR(AND(MONTH(A1)=MONTH(TODAY())-1,YEAR(A1)=YEAR(TODAY())),AND(MONTH(A1)=12,MONTH(TODAY())=1,YEAR(A1)="
            u"YEAR(TODAY())-1))",
            u"OR(AND(MONTH(A1)=MONTH(TODAY())+1,YEAR(A1)=YEAR(TODAY())),AND(MONTH(A1)=1,MONTH(TODAY())=12,YEAR(A1)="
            u"YEAR(TODAY())+1))",
            u"AND(TODAY()-ROUNDDOWN(A1,0)<=WEEKDAY(TODAY())-1,ROUNDDOWN(A1,0)-TODAY()<=7-WEEKDAY(TODAY()))",
            u"AND(TODAY()-ROUNDDOWN(A1,0)>=(WEEKDAY(TODAY())),TODAY()-ROUNDDOWN(A1,0)<(WEEKDAY(TODAY())+7))",
            u"AND(ROUNDDOWN(A1,0)-TODAY()>(7-WEEKDAY(TODAY())),ROUNDDOWN(A1,0)-TODAY()<(15-WEEKDAY(TODAY())))"};
        // The check guards the table access; a period outside 0 to 9 stops the save with a file
        // error.
        if (rule.TimePeriod < 0 || rule.TimePeriod > 9) RaiseFileInvalid();
        text = periods[rule.TimePeriod];
        break;
    }
    case K::AboveAverage: {
        const std::u16string cmp =
            rule.BelowAverage ? (rule.EqualAverage ? u"<=" : u"<") : (rule.EqualAverage ? u">=" : u">");
        if (rule.StdDev == 0) {
            // Errors and blanks inside the range are replaced by empty texts, which AVERAGE skips;
            // a single error cell would otherwise make the result an error for the whole range.
            text = r + cmp + u"AVERAGE(IF(ISERROR(" + a + u"),\"\",IF(ISBLANK(" + a + u"),\"\"," + a + u")))";
        } else {
            // The sign carries the direction: "2 deviations below" becomes
            // (A1-AVERAGE(range))<=STDEVP(range)*(-2). EqualAverage plays no part in this branch,
            // which compares inclusively both ways.
            std::string k = std::to_string(rule.BelowAverage ? -rule.StdDev : rule.StdDev);
            text = u"(" + r + u"-AVERAGE(" + a + u"))" + (rule.BelowAverage ? u"<=" : u">=") + u"STDEVP(" + a + u")*(" +
                   std::u16string(k.begin(), k.end()) + u")";
        }
        break;
    }
    default:
        if (K::IsTextRule(rule.Kind)) {
            // The rule's own text formula goes in where the text stands.
            TCondFmtContext context{w.Workbook, 1, nullptr};
            std::u16string t = rule.Formula1Text(context, 0, 0, true);
            // A rule without text gets an empty string literal, as SEARCH(,A1) or LEN() would not
            // be the same formula.
            if (t.empty()) t = u"\"\"";
            switch (rule.Kind) {
            case K::ContainsText:
                // The four shapes here are the ones MatchTextTemplate recognises when the file is
                // read again. Changing one of them means changing the token patterns there, or
                // text rules come back as plain formulas.
                text = u"NOT(ISERROR(SEARCH(" + t + u"," + r + u")))";
                break;
            case K::NotContainsText:
                text = u"ISERROR(SEARCH(" + t + u"," + r + u"))";
                break;
            case K::BeginsWith:
                text = u"LEFT(" + r + u",LEN(" + t + u"))=" + t;
                break;
            default:
                text = u"RIGHT(" + r + u",LEN(" + t + u"))=" + t;
                break;
            }
        }
        break;
    }
    // Kinds that need no formula, such as colour scales, leave the text empty and give null.
    if (text.empty()) return nullptr;
    bool has3D = false;
    // The flag has3D is required by the call but not used: rules that refer to other sheets were
    // left out before this point.
    return ParseConditionalFormula(TCondFmtContext{w.Workbook, 1, nullptr}, text, 0, 0, true, has3D);
}

// The number that lets ApplyTemplate restore the kind when the rule itself is stored as a mere
// formula. 1 stands for an ordinary formula rule and is the fallback for whatever has no template.
std::int32_t TemplateNumber(const TConditionalFormatRuleDXF& rule) {
    switch (rule.Kind) {
    case K::CellIs:
        return 0;
    case K::Expression:
        return 1;
    case K::ColorScale:
        return 2;
    case K::DataBar:
        return 3;
    case K::IconSet:
        return 4;
    case K::TopN:
        return 5;
    case K::UniqueValues:
        return 7;
    case K::DuplicateValues:
        return 27;
    case K::ContainsBlanks:
    case K::NotContainsBlanks:
    case K::ContainsErrors:
    case K::NotContainsErrors:
        return 9 + (rule.Kind - K::ContainsBlanks);
    case K::TimePeriod: {
        // The reverse of the table in ApplyTemplate, in the order of the TimePeriod constants:
        // value 1, yesterday, gives 17, which that table turns back into Yesterday.
        static constexpr std::int32_t numbers[] = {15, 17, 16, 18, 24, 19, 20, 21, 23, 22};
        return rule.TimePeriod >= 0 && rule.TimePeriod <= 9 ? numbers[rule.TimePeriod] : 1;
    }
    case K::AboveAverage:
        return rule.BelowAverage ? (rule.EqualAverage ? 30 : 26) : (rule.EqualAverage ? 29 : 25);
    default:
        // Template 8 is used only if the text is one string constant, because MatchTextTemplate
        // can get nothing else back out of the formula. A text taken from a cell or computed is
        // stored as a formula rule.
        if (K::IsTextRule(rule.Kind)) return rule.IsSingleString(nullptr) ? 8 : 1;
        return 1;
    }
}

void TemplateParams(TOut& o, const TConditionalFormatRuleDXF& rule) {
    // The block has 16 bytes for every kind, with zeros where a kind has no parameters.
    // ApplyTemplate is not called for a block of another size.
    std::uint8_t p[16] = {};
    switch (rule.Kind) {
    case K::TopN:
        // "Top 10 percent" is written as 03 0A 00: bit 0 for top, bit 1 for percent, then the
        // rank.
        p[0] = static_cast<std::uint8_t>((rule.Bottom ? 0 : 1) | (rule.Percent ? 2 : 0));
        PutUInt16(p, 1, static_cast<std::uint16_t>(rule.Rank));
        break;
    case K::TimePeriod: {
        static constexpr std::uint8_t codes[] = {0, 1, 6, 2, 9, 5, 8, 3, 4, 7};
        p[0] = rule.TimePeriod >= 0 && rule.TimePeriod <= 9 ? codes[rule.TimePeriod] : 0;
        break;
    }
    case K::AboveAverage:
        PutUInt16(p, 0, static_cast<std::uint16_t>(rule.StdDev));
        break;
    default:
        // Relies on the four text kinds following each other from ContainsText on, in the order of
        // the kinds table in ApplyTemplate.
        if (K::IsTextRule(rule.Kind)) p[0] = static_cast<std::uint8_t>(rule.Kind - K::ContainsText);
        break;
    }
    o.Byte(16);
    o.Append(p);
}

std::uint8_t CfvoTypeByte(std::int32_t type) {
    switch (type) {
    case TCfvoType::Min:
    // The format has no automatic limits; they are written as minimum and maximum and come back as
    // those.
    case TCfvoType::AutoMin:
        return 2;
    case TCfvoType::Max:
    case TCfvoType::AutoMax:
        return 3;
    case TCfvoType::Percent:
        return 4;
    case TCfvoType::Percentile:
        return 5;
    case TCfvoType::Formula:
        return 7;
    default:
        return 1;
    }
}

void WriteCfvo(TOut& o, const TConditionalFormatValueObjectDXF& v, const TWriteContext& w) {
    const std::uint8_t type = CfvoTypeByte(v.ValueType);
    o.Byte(type);
    // Minimum and maximum end after the empty formula size. The reader expects no double for them,
    // so writing one would shift all that follows.
    if (type == 2 || type == 3) {
        o.Word(0);
        return;
    }
    const TParsedTokenList* f = v.ValueFormula.get();
    if (f && f->Count() == 1) {
        const std::int32_t id = f->GetToken(0)->GetId();
        // A single number token is written as a plain double with formula size 0. The two ids are
        // the number tokens, which is what makes the cast to TDataToken valid.
        if (id == 0x1E || id == 0x1F) {
            o.Word(0);
            o.Double(static_cast<const TDataToken*>(f->GetToken(0))->Value().Number());
            return;
        }
    }
    // A value of another type needs an operand in the record, so a missing one becomes the number
    // 0.
    if (!f || f->Count() == 0) {
        o.Word(0);
        o.Double(0);
        return;
    }
    TBytes data;
    std::int32_t size = 0;
    ConvertFormula(f, w, data, size);
    o.Word(static_cast<std::uint32_t>(size));
    o.Append(data);
}

// Each branch writes 8 bytes, type and value, and the tint at the end brings the colour to the 16
// that ReadCf12Color takes.
void WriteCf12Color(TOut& o, const TExcelColor& c) {
    switch (c.ColorType) {
    case TColorType::Automatic:
        o.Card(0);
        o.Card(0);
        break;
    case TColorType::RGB: {
        const auto rgb = static_cast<std::uint32_t>(c.RGB);
        o.Card(2);
        o.Byte(rgb >> 16);
        o.Byte(rgb >> 8);
        o.Byte(rgb);
        o.Byte(0xFF);
        break;
    }
    case TColorType::Theme:
        o.Card(3);
        o.Card(static_cast<std::uint32_t>(c.Theme));
        break;
    case TColorType::Indexed: {
        // Engine index 3 is file index 10. An index outside the palette is written as 127, which
        // reads back as index 1.
        const std::int32_t biff = c.Index + 7;
        o.Card(1);
        o.Card(biff >= 8 && biff <= 63 ? static_cast<std::uint32_t>(biff) : 127u);
        break;
    }
    default:
        RaiseFileInvalid();
    }
    o.Double(c.Tint);
}

// A CF record holds a comparison or a formula and no more. Scales, bars and icons do not fit into
// it, nor does a number format. The kinds from TopN to AboveAverage fit as a built formula, but
// that formula covers a single range, so they need a CF12 when the format has several. The
// comparison of kinds depends on the order of the constants.
bool NeedsCF12(const TConditionalFormatRuleDXF& rule, const TConditionalFormatDXF& format, const TWriteContext& w) {
    if (rule.IsValuesRule()) return true;
    if (rule.Kind >= K::TopN && rule.Kind <= K::AboveAverage && format.Ranges->GetCount() != 1) return true;
    return w.Dxfs && rule.HasNumberFormat(*w.Dxfs);
}

TBytes CfBody(const TConditionalFormatRuleDXF& rule, const TConditionalFormatDXF& format, const TWriteContext& w) {
    TOut o;
    const bool cellIs = rule.Kind == K::CellIs;
    // Owns the formula that f1 points to for the derived kinds, so it has to live until the
    // conversion below.
    std::unique_ptr<TParsedTokenList> built;
    const TParsedTokenList* f1 = rule.Formula1.get();
    if (!cellIs && rule.Kind != K::Expression) {
        // The format has a first range here, because SaveConditionalFormats skips formats from
        // which no range is left to write.
        built = KindFormula(rule, format.Ranges->GetRange(0), w);
        f1 = built.get();
    }
    TBytes d1, d2;
    std::int32_t s1 = 0, s2 = 0;
    // The formulas are converted before anything is written: their sizes stand in front of the
    // DXFN and their bytes behind it.
    ConvertFormula(f1, w, d1, s1);
    if (cellIs) ConvertFormula(rule.Formula2.get(), w, d2, s2);
    o.Byte(cellIs ? 1 : 2);
    o.Byte(cellIs ? static_cast<std::uint32_t>(rule.Operator) : 0);
    o.Word(static_cast<std::uint32_t>(s1));
    o.Word(static_cast<std::uint32_t>(s2));
    WriteDxfn(o, DxfOf(rule, w), false, w);
    o.Append(d1);
    o.Append(d2);
    // The move is needed because a member of a local object is not moved implicitly on return;
    // without it the buffer would be copied.
    return std::move(o.Bytes);
}

TBytes Cf12Body(const TConditionalFormatRuleDXF& rule, const TConditionalFormatDXF& format, const TWriteContext& w) {
    TOut o;
    // Twelve bytes of header, the record id and ten zeros; TCF12Record::ToRule starts reading at
    // offset 12.
    o.Word(TCondFmtRecordId::CF12);
    o.Zeros(10);
    // Type 2, a formula, covers every kind without a type of its own, such as blanks, time periods
    // and averages. The template number further down tells them apart again.
    std::uint8_t type = 2;
    switch (rule.Kind) {
    case K::CellIs:
        type = 1;
        break;
    case K::ColorScale:
        type = 3;
        break;
    case K::DataBar:
        type = 4;
        break;
    case K::TopN:
        type = 5;
        break;
    case K::IconSet:
        type = 6;
        break;
    default:
        break;
    }
    o.Byte(type);
    o.Byte(type == 1 ? static_cast<std::uint32_t>(rule.Operator) : 0);
    TBytes d1, d2;
    std::int32_t s1 = 0, s2 = 0;
    std::unique_ptr<TParsedTokenList> built;
    // Comparisons and formula rules write their own operands, other type 2 kinds get the formula
    // from KindFormula. Types 3 to 6 write two empty sizes, as their values come in the block at
    // the end.
    if (type == 1 || (type == 2 && rule.Kind == K::Expression)) {
        ConvertFormula(rule.Formula1.get(), w, d1, s1);
        if (type == 1) ConvertFormula(rule.Formula2.get(), w, d2, s2);
    } else if (type == 2) {
        built = KindFormula(rule, format.Ranges->GetRange(0), w);
        ConvertFormula(built.get(), w, d1, s1);
    }
    o.Word(static_cast<std::uint32_t>(s1));
    o.Word(static_cast<std::uint32_t>(s2));
    // A scale, bar or icon rule has no cell format. It passes null and writes a DXFN that gives
    // nothing, which the reader skips.
    WriteDxfn12(o, rule.IsValuesRule() ? nullptr : DxfOf(rule, w), true, w);
    o.Append(d1);
    o.Append(d2);
    o.Word(0); // no active formula
    // Bit 1 is "stop if true" and is not set for scale, bar and icon rules even when the rule asks
    // for it.
    o.Byte(1 | (rule.StopIfTrue && !rule.IsValuesRule() ? 2 : 0));
    o.Word(static_cast<std::uint32_t>(rule.Priority));
    o.Word(static_cast<std::uint32_t>(TemplateNumber(rule)));
    TemplateParams(o, rule);
    if (rule.Kind == K::ColorScale && rule.ColorScale) {
        const auto& values = *rule.ColorScale->Values;
        const auto& colors = *rule.ColorScale->Colors;
        // Limits and colours are stored as two lists of the same length, so surplus entries of the
        // longer one are dropped.
        const std::int32_t n = std::min(values.Count(), colors.Count());
        o.Zeros(3);
        o.Byte(static_cast<std::uint32_t>(n));
        o.Byte(static_cast<std::uint32_t>(n));
        o.Byte(3);
        for (std::int32_t i = 0; i < n; ++i) {
            WriteCfvo(o, values.GetItem(i), w);
            // Spreads the points evenly from 0 to 1: three points get 0, 0.5 and 1. The same
            // positions are repeated in front of the colours, and the reader skips both sets. A
            // single point gets 0, which avoids dividing by zero.
            o.Double(n > 1 ? static_cast<double>(i) / (n - 1) : 0);
        }
        for (std::int32_t i = 0; i < n; ++i) {
            o.Double(n > 1 ? static_cast<double>(i) / (n - 1) : 0);
            WriteCf12Color(o, colors.GetItem(i));
        }
    } else if (rule.Kind == K::DataBar && rule.DataBar) {
        const auto& d = *rule.DataBar;
        o.Zeros(3);
        o.Byte((d.Direction == TDataBarDirection::RightToLeft ? 1 : 0) | (d.ShowValue ? 0 : 2));
        o.Byte(static_cast<std::uint32_t>(std::clamp(d.MinLength, 0, 100)));
        o.Byte(static_cast<std::uint32_t>(std::clamp(d.MaxLength, 0, 100)));
        WriteCf12Color(o, d.Colors->FillColor);
        // The record has room for exactly two limits. A missing one is written as minimum (type 2)
        // or maximum (type 3), with an empty formula size and no double behind it.
        for (std::int32_t i = 0; i < 2; ++i) {
            if (i < d.Values->Count()) {
                WriteCfvo(o, d.Values->GetItem(i), w);
            } else {
                o.Byte(i == 0 ? 2 : 3);
                o.Word(0);
            }
        }
    } else if (rule.Kind == K::IconSet && rule.IconSet) {
        const auto& d = *rule.IconSet;
        o.Zeros(3);
        o.Byte(static_cast<std::uint32_t>(d.Values->Count()));
        // The engine counts icon sets from 1 and the file from 0; values below 1 are written as
        // the first set.
        o.Byte(d.IconSet >= 1 ? static_cast<std::uint32_t>(d.IconSet - 1) : 0);
        o.Byte((d.ShowValue ? 0 : 1) | (d.Reverse ? 4 : 0));
        for (std::int32_t i = 0; i < d.Values->Count(); ++i) {
            WriteCfvo(o, d.Values->GetItem(i), w);
            o.Byte(d.Values->GetItem(i).GreaterOrEqual ? 1 : 0);
            o.Card(0);
        }
    } else if (rule.Kind == K::TopN) {
        // This byte and the first of the two zeros form the length word 4, which counts what
        // follows it: one zero byte, the flags and the rank word.
        o.Byte(4);
        o.Zeros(2);
        o.Byte((rule.Bottom ? 0 : 1) | (rule.Percent ? 2 : 0));
        o.Word(static_cast<std::uint32_t>(rule.Rank));
    }
    return std::move(o.Bytes);
}

// Measures and writes with the same code: with a null stream Record only adds up sizes. The caller
// can thus reserve the exact length before the records are written.
struct TGroupWriter {
    IDataStream* Stream;
    std::int64_t Size = 0;
    void Record(std::uint16_t id, const TBytes& body) {
        if (body.size() > MaxRecordBody) Raise(TEngineError::InvalidConditionalFormat);
        // The four bytes are the record header, an id word and a length word.
        Size += 4 + static_cast<std::int64_t>(body.size());
        if (!Stream) return;
        Stream->WriteHeader(id, static_cast<std::uint16_t>(body.size()));
        Stream->Write(body, static_cast<std::int32_t>(body.size()));
    }
};

// A CONDFMT group whose CFEX records are still to be written. It keeps borrowed pointers to the
// format and its rules, so the list must not change before the save ends.
struct TPendingCFEx {
    std::int32_t Id;
    const TConditionalFormatDXF* Format;
    // The format's rules the file keeps.
    std::vector<const TConditionalFormatRuleDXF*> Rules;
    // The rules written as CF records of the group, by their index there; unused places are null.
    // A rule found here gets a CFEX that refers to the index, any other gets a CF12 of its own.
    const TConditionalFormatRuleDXF* Slots[3];
};

} // namespace

// ---- records ----

namespace {

// The body with its CONTINUE data: a rule's formulas may run on into them.
TBytes JoinedBody(const TxBaseRecord& record) {
    if (!record.Continue) return record.Data;
    TBytes joined = record.Data;
    for (const TContinueRecord* c = record.Continue.get(); c; c = c->Continue.get())
        joined.insert(joined.end(), c->Data.begin(), c->Data.end());
    return joined;
}

std::unique_ptr<TDXFRecord>& NewLocalDxf(TCfLocalDxfs& dxfs) {
    // The reference returned is good only until the list grows again, so the caller takes the
    // record pointer from it at once.
    dxfs.push_back(std::make_unique<TDXFRecord>());
    return dxfs.back();
}

std::int32_t LastIndex(const TCfLocalDxfs& dxfs) {
    return static_cast<std::int32_t>(dxfs.size()) - 1;
}

} // namespace

TCondFmtRecord::TCondFmtRecord(std::int32_t id, std::unique_ptr<TContinueRecord>& continueRecord,
                               std::int32_t bodyOffset, TBytes data)
    : TxBaseRecord(id, continueRecord, std::move(data)), BodyOffset(bodyOffset) {}

TCondFmtRecord::TCondFmtRecord(std::int32_t id, std::int32_t bodyOffset, TBytes data)
    : TxBaseRecord(id, std::move(data)), BodyOffset(bodyOffset) {}

TRecordPtr TCondFmtRecord::ShallowClone() const {
    return TRecordPtr(new TCondFmtRecord(Id, BodyOffset, Data));
}

std::int32_t TCondFmtRecord::FormatId() const {
    // The word behind the rule count holds the id shifted left by one, so id 5 is stored as 10. A
    // CFEX stores the same id unshifted.
    TByteReader c = CfReader(Data, static_cast<std::size_t>(BodyOffset) + 2);
    return c.UInt16() >> 1;
}

std::unique_ptr<TRangeValuesList> TCondFmtRecord::Ranges() const {
    const TBytes body = JoinedBody(*this);
    // The offset skips the rule count, the id and the eight bytes of the bounding range.
    // BodyOffset is 12 for a CONDFMT12, which has the same layout behind a header of its own.
    TByteReader c = CfReader(body, static_cast<std::size_t>(BodyOffset) + 12);
    const std::uint16_t count = c.UInt16();
    // LoadFromBytes reads from the body directly, not through the reader, so the whole range table
    // is checked here before the loop.
    c.Need(static_cast<std::size_t>(count) * 8);
    auto ranges = TConditionalFormatDXF::NewRangeList();
    for (std::uint16_t i = 0; i < count; ++i) {
        auto range = std::make_unique<TExcelRange>();
        range->LoadFromBytes(body, c.Position(), true);
        c.Skip(8);
        // A range with its corners the wrong way round is left out and the others are kept. If
        // none is left, Finish deletes the group.
        if (range->FirstRow > range->LastRow || range->FirstCol > range->LastCol) continue;
        ranges->Add(std::move(range));
    }
    return ranges;
}

TRecordPtr TCFRecord::ShallowClone() const {
    return TRecordPtr(new TCFRecord(Id, Data));
}

std::unique_ptr<TConditionalFormatRuleDXF> TCFRecord::ToRule(TCfLocalDxfs& dxfs, const TCfReadContext& x) const {
    // The reader and the spans it hands out point into this copy, so it has to outlive them all.
    const TBytes body = JoinedBody(*this);
    if (body.empty()) return nullptr;
    TByteReader c = CfReader(body);
    const std::uint8_t type = c.UInt8();
    const std::uint8_t op = c.UInt8();
    const std::uint16_t size1 = c.UInt16();
    const std::uint16_t size2 = c.UInt16();
    auto dxf = std::make_unique<TDXFRecord>();
    // The format stands between the formula sizes and the formula bytes, so it has to be read
    // before either formula can be reached.
    ReadDxfn(c, *dxf, x.Formats);
    dxfs.push_back(std::move(dxf));
    auto rule = TConditionalFormatRuleDXF::Create(K::Expression, u"", LastIndex(dxfs), 0, true);
    // The new rule starts as a formula rule and turns into a comparison only for type 1. The
    // second formula is read just for that type.
    rule->Formula1 = ParseCfFormula(c.Take(size1), size1, x.Workbook, x.Cache, x.References);
    if (type == 1) {
        rule->Formula2 = ParseCfFormula(c.Take(size2), size2, x.Workbook, x.Cache, x.References);
        // Operators run up to 8; a higher value becomes 0 instead of failing the record.
        rule->Operator = op <= 8 ? op : 0;
        rule->Kind = K::CellIs;
    }
    return rule;
}

TRecordPtr TCF12Record::ShallowClone() const {
    return TRecordPtr(new TCF12Record(Id, Data));
}

std::unique_ptr<TConditionalFormatRuleDXF> TCF12Record::ToRule(TCfLocalDxfs& dxfs, const TCfReadContext& x) const {
    const TBytes body = JoinedBody(*this);
    TByteReader c = CfReader(body, 12);
    const std::uint8_t type = c.UInt8();
    const std::uint8_t op = c.UInt8();
    const std::uint16_t size1 = c.UInt16();
    const std::uint16_t size2 = c.UInt16();
    std::unique_ptr<TConditionalFormatRuleDXF> rule;
    // Stays null for the scale, bar and icon types. These also get the format index -1, by which
    // the loader sees that there is nothing to share.
    TDXFRecord* dxf = nullptr;
    switch (type) {
    case 1:
    case 2:
    case 5:
        dxf = NewLocalDxf(dxfs).get();
        rule = TConditionalFormatRuleDXF::Create(type == 1   ? K::CellIs
                                                 : type == 5 ? K::TopN
                                                             : K::Expression,
                                                 u"", LastIndex(dxfs), 0, true);
        if (type == 1) rule->Operator = op <= 8 ? op : 0;
        break;
    case 3:
        rule = TConditionalFormatRuleDXF::Create(K::ColorScale, u"", -1, 0, true);
        rule->ColorScale = std::make_unique<TConditionalFormatDefColorScaleDXF>();
        break;
    case 4:
        rule = TConditionalFormatRuleDXF::Create(K::DataBar, u"", -1, 0, true);
        rule->DataBar = std::make_unique<TConditionalFormatDefDataBarDXF>();
        break;
    case 6:
        rule = TConditionalFormatRuleDXF::Create(K::IconSet, u"", -1, 0, true);
        rule->IconSet = std::make_unique<TConditionalFormatDefIconSetDXF>();
        break;
    default:
        // A record of an unknown type gives no rule. It leaves before a local format is added, so
        // the loader's format list does not change.
        return nullptr;
    }
    ReadDxfn12(c, dxf, x.Formats);
    rule->Formula1 = ParseCfFormula(c.Take(size1), size1, x.Workbook, x.Cache, x.References);
    rule->Formula2 = ParseCfFormula(c.Take(size2), size2, x.Workbook, x.Cache, x.References);
    const std::uint16_t activeSize = c.UInt16();
    // A formula stored separately as the active one takes the place of the first formula. The
    // files written here have a size of 0 in this place.
    if (activeSize != 0)
        rule->Formula1 = ParseCfFormula(c.Take(activeSize), activeSize, x.Workbook, x.Cache, x.References);
    rule->StopIfTrue = (c.UInt8() & 2) != 0;
    rule->Priority = c.UInt16();
    const std::uint16_t templateNumber = c.UInt16();
    const std::uint8_t paramSize = c.UInt8();
    const auto params = c.Take(paramSize);
    // Comes after the formulas, because a text template looks for its text in Formula1 and other
    // templates drop the formulas.
    if (paramSize == 16) ApplyTemplate(*rule, templateNumber, params);
    // A record may end with the template parameters; the kinds with a block of their own then keep
    // the defaults of their definition.
    if (c.Remaining() == 0) return rule;
    if (type == 3 && rule->ColorScale) {
        // After three leading bytes come the count of limits, then the count of colours and a flag
        // byte. The first count is used for both lists.
        c.Skip(3);
        const std::uint8_t n = c.UInt8();
        c.Skip(2);
        for (std::uint8_t i = 0; i < n; ++i) {
            rule->ColorScale->Values->Add(ReadCfvo(c, x.Workbook, x.Cache, x.References));
            c.Skip(8);
        }
        for (std::uint8_t i = 0; i < n; ++i) {
            c.Skip(8);
            rule->ColorScale->Colors->Add(ReadCf12Color(c));
        }
    } else if (type == 4 && rule->DataBar) {
        auto& d = *rule->DataBar;
        c.Skip(3);
        const std::uint8_t flags = c.UInt8();
        d.Direction = (flags & 1) ? TDataBarDirection::RightToLeft : TDataBarDirection::Context;
        d.ShowValue = (flags & 2) == 0;
        d.MinLength = c.UInt8();
        d.MaxLength = c.UInt8();
        d.Colors->FillColor = ReadCf12Color(c);
        d.Values->Add(ReadCfvo(c, x.Workbook, x.Cache, x.References));
        d.Values->Add(ReadCfvo(c, x.Workbook, x.Cache, x.References));
        // The fields read above say nothing of gradient, negative bars or axis, so these get fixed
        // values: a gradient bar, negative bars that look like positive ones, and no axis.
        d.Gradient = true;
        d.NegativeBarColorSameAsPositive = true;
        d.NegativeBarBorderColorSameAsPositive = true;
        d.AxisPosition = TDataBarAxisPosition::None;
    } else if (type == 6 && rule->IconSet) {
        auto& d = *rule->IconSet;
        c.Skip(3);
        const std::uint8_t n = c.UInt8();
        d.IconSet = c.UInt8() + 1;
        const std::uint8_t flags = c.UInt8();
        d.ShowValue = (flags & 1) == 0;
        d.Reverse = (flags & 4) != 0;
        for (std::uint8_t i = 0; i < n; ++i) {
            auto value = ReadCfvo(c, x.Workbook, x.Cache, x.References);
            value->GreaterOrEqual = c.UInt8() == 1;
            c.Skip(4);
            d.Values->Add(std::move(value));
        }
    } else if (type == 5) {
        const std::uint16_t length = c.UInt16();
        // The length counts the bytes behind it. With fewer than 4 there is no rank to read, and
        // the values from the template parameters stay.
        if (length >= 4) {
            c.Skip(1);
            const std::uint8_t flags = c.UInt8();
            rule->Bottom = (flags & 1) == 0;
            rule->Percent = (flags & 2) != 0;
            rule->Rank = c.UInt16();
        }
    }
    return rule;
}

TRecordPtr TCFExRecord::ShallowClone() const {
    return TRecordPtr(new TCFExRecord(Id, Data));
}

std::int32_t TCFExRecord::FormatId() const {
    // In front of the id lie 12 bytes of header and the four-byte CF12 mark. The index of the rule
    // follows at 18 and is there only when that mark is 0.
    return CfReader(Data, 16).UInt16();
}

bool TCFExRecord::AnnouncesCF12() const {
    return CfReader(Data, 12).UInt32() != 0;
}

bool TCFExRecord::ChangesDxf() const {
    const TBytes body = JoinedBody(*this);
    // Looks ahead at the byte that ApplyTo reads as its format flag, since the loader must give
    // the rule a format of its own before ApplyTo changes it.
    return body.size() > 25 && body[25] == 1;
}

std::int32_t TCFExRecord::CFIndex() const {
    return CfReader(Data, 18).UInt16();
}

void TCFExRecord::ApplyTo(TConditionalFormatRuleDXF& rule, TCfLocalDxfs& dxfs, const TCfReadContext& x) const {
    const TBytes body = JoinedBody(*this);
    TByteReader c = CfReader(body, 20);
    const std::uint8_t op = c.UInt8();
    // The operator means something only for a comparison; a value above 8 leaves the one from the
    // CF record in place.
    if (rule.Kind == K::CellIs) rule.Operator = op <= 8 ? op : rule.Operator;
    const std::uint8_t templateNumber = c.UInt8();
    rule.Priority = c.UInt16();
    rule.StopIfTrue = (c.UInt8() & 2) != 0;
    const std::uint8_t hasDxf = c.UInt8();
    if (hasDxf == 1) {
        // The index points into the loader's local list, not yet into the workbook's. The bytes
        // are read over the format the CF gave. For a rule without a valid index they are just
        // skipped, so that the template parameters are found.
        TDXFRecord* dxf = rule.DxfIndex >= 0 && static_cast<std::size_t>(rule.DxfIndex) < dxfs.size()
                              ? dxfs[static_cast<std::size_t>(rule.DxfIndex)].get()
                              : nullptr;
        ReadDxfn12(c, dxf, x.Formats);
    }
    if (c.Remaining() == 0) return;
    const std::uint8_t paramSize = c.UInt8();
    const auto params = c.Take(paramSize);
    if (paramSize == 16) ApplyTemplate(rule, templateNumber, params);
}

// ---- loader ----

TXlsConditionalFormatLoader::TXlsConditionalFormatLoader(TConditionalFormatDXFList& target, IFormulaWorkbook* workbook,
                                                         TFunctionCache* cache, TFormatRecordList* formats,
                                                         const IExternSheetReferences* references)
    : FTarget(target), FContext{workbook, cache, formats, references} {}

TXlsConditionalFormatLoader::~TXlsConditionalFormatLoader() = default;

void TXlsConditionalFormatLoader::OnRecord(std::int32_t id, std::unique_ptr<TContinueRecord>& continueRecord,
                                           TBytes body) {
    // The order of calls matters: a CF belongs to the latest CONDFMT, and a CF12 to the list named
    // by the CFEX before it or else to the latest group. Records with other ids are ignored.
    switch (id) {
    case TCondFmtRecordId::CondFmt:
    case TCondFmtRecordId::CondFmt12:
        OnCondFmt(TCondFmtRecord(id, continueRecord, id == TCondFmtRecordId::CondFmt12 ? 12 : 0, std::move(body)));
        break;
    case TCondFmtRecordId::CF:
        OnCF(TCFRecord(id, continueRecord, std::move(body)));
        break;
    case TCondFmtRecordId::CF12:
        OnCF12(TCF12Record(id, continueRecord, std::move(body)));
        break;
    case TCondFmtRecordId::CFEx:
        OnCFEx(std::make_unique<TCFExRecord>(id, continueRecord, std::move(body)));
        break;
    default:
        break;
    }
}

void TXlsConditionalFormatLoader::OnCondFmt(const TCondFmtRecord& record) {
    const std::int32_t formatId = record.FormatId();
    // The format enters the target without rules; these gather in FRuleLists and join it in
    // Finish. The ranges are read before anything is added, so a damaged record leaves the target
    // and the rule lists in step.
    FTarget.Add(std::make_unique<TConditionalFormatDXF>(false, record.Ranges(), TConditionalFormatRuleList()));
    // The lists are held by pointer so that their addresses stay the same when the vector grows;
    // FListsById and FNextCF12Target keep such addresses. If an id occurs twice, the later group
    // takes it over.
    FRuleLists.push_back(std::make_unique<TRuleList>());
    FListsById[formatId] = FRuleLists.back().get();
}

void TXlsConditionalFormatLoader::OnCF(const TCFRecord& record) {
    if (FRuleLists.empty()) return;
    const std::size_t before = FLocalDxfs.size();
    if (auto rule = record.ToRule(FLocalDxfs, FContext)) {
        ShareNewDxf(*rule, before);
        FRuleLists.back()->push_back(std::move(rule));
    }
    // Brings the use counts back to the length of the format list. It adds a count for a format
    // whose rule came out null and removes the one left over after ShareNewDxf merged a format.
    FDxfUses.resize(FLocalDxfs.size(), 1);
}

void TXlsConditionalFormatLoader::OnCF12(const TCF12Record& record) {
    TRuleList* target = FNextCF12Target ? FNextCF12Target : (FRuleLists.empty() ? nullptr : FRuleLists.back().get());
    // The announcement holds for one record, so it is cleared even if that record gives no rule; a
    // later CF12 would otherwise end up in the wrong format.
    FNextCF12Target = nullptr;
    if (!target) return;
    const std::size_t before = FLocalDxfs.size();
    if (auto rule = record.ToRule(FLocalDxfs, FContext)) {
        ShareNewDxf(*rule, before);
        target->push_back(std::move(rule));
    }
    FDxfUses.resize(FLocalDxfs.size(), 1);
}

void TXlsConditionalFormatLoader::ShareNewDxf(TConditionalFormatRuleDXF& rule, std::size_t localsBefore) {
    // A rule that failed to read may have left a format of its own behind.
    FDxfUses.resize(FLocalDxfs.size(), 1);
    // Only a rule that brought exactly one new format can share it. Scale, bar and icon rules add
    // none and leave here.
    if (FLocalDxfs.size() != localsBefore + 1 || rule.DxfIndex != LastIndex(FLocalDxfs)) return;
    const TDXFRecord& added = *FLocalDxfs.back();
    const std::uint32_t hash = added.GetHashCode();
    // Equal hashes only propose a partner and Equals decides. On a match the new format is removed
    // and the rule points to the earlier one, so many rules with one look keep a single format in
    // memory.
    const auto [first, last] = FDxfByHash.equal_range(hash);
    for (auto it = first; it != last; ++it)
        if (FLocalDxfs[static_cast<std::size_t>(it->second)]->Equals(added)) {
            FLocalDxfs.pop_back();
            rule.DxfIndex = it->second;
            ++FDxfUses[static_cast<std::size_t>(it->second)];
            return;
        }
    FDxfByHash.emplace(hash, rule.DxfIndex);
}

void TXlsConditionalFormatLoader::OwnDxf(TConditionalFormatRuleDXF& rule) {
    // Called before a CFEX writes into the rule's format. If other rules share it, this rule gets
    // a copy, or their look would change too.
    FDxfUses.resize(FLocalDxfs.size(), 1);
    const std::int32_t index = rule.DxfIndex;
    if (index < 0 || static_cast<std::size_t>(index) >= FLocalDxfs.size()) return;
    const std::unique_ptr<TDXFRecord>& dxf = FLocalDxfs[static_cast<std::size_t>(index)];
    if (FDxfUses[static_cast<std::size_t>(index)] > 1) {
        --FDxfUses[static_cast<std::size_t>(index)];
        // The copy is complete before push_back can move the list that dxf refers to. It is not
        // entered in FDxfByHash, so no later rule starts to share it.
        FLocalDxfs.push_back(std::unique_ptr<TDXFRecord>(static_cast<TDXFRecord*>(dxf->DoCopyTo(nullptr).release())));
        FDxfUses.push_back(1);
        rule.DxfIndex = LastIndex(FLocalDxfs);
        return;
    }
    // Its own, but found by its looks, which change.
    const auto [first, last] = FDxfByHash.equal_range(dxf->GetHashCode());
    // Several formats can have the same hash, so the entry is found by index. Left in place, it
    // would stand under the hash of the old look.
    for (auto it = first; it != last; ++it)
        if (it->second == index) {
            FDxfByHash.erase(it);
            return;
        }
}

void TXlsConditionalFormatLoader::OnCFEx(std::unique_ptr<TCFExRecord> record) {
    // A CFEX can arrive before the CONDFMT with its id; it then waits for Finish.
    if (!ApplyCFEx(*record)) FPendingCFEx.push_back(std::move(record));
}

bool TXlsConditionalFormatLoader::ApplyCFEx(const TCFExRecord& record) {
    const bool announcesCF12 = record.AnnouncesCF12();
    const auto found = FListsById.find(record.FormatId());
    // False means only that no group with this id has been read yet. A group without a rule at the
    // index gives true, because waiting would not help.
    if (found == FListsById.end()) return false;
    if (announcesCF12) {
        FNextCF12Target = found->second;
        return true;
    }
    const std::int32_t index = record.CFIndex();
    if (static_cast<std::size_t>(index) < found->second->size()) {
        TConditionalFormatRuleDXF& rule = *(*found->second)[static_cast<std::size_t>(index)];
        // OwnDxf has to run first, as ApplyTo writes through the rule's format index and does not
        // know who else uses it.
        if (record.ChangesDxf()) OwnDxf(rule);
        record.ApplyTo(rule, FLocalDxfs, FContext);
        FDxfUses.resize(FLocalDxfs.size(), 1);
    }
    return true;
}

void TXlsConditionalFormatLoader::Finish(TDXFRecordList& dxfs) {
    std::vector<std::unique_ptr<TCFExRecord>> pending = std::move(FPendingCFEx);
    FPendingCFEx.clear();
    for (const auto& record : pending) {
        try {
            ApplyCFEx(*record);
        } catch (const EDevuRerException& e) {
            // Only errors that are engine messages are traced and passed over; anything else goes
            // on to the caller.
            if (!IsEngineMessage(e.Error())) throw;
            TraceDropped(u"conditional format extension", u"CFEX record", e);
            // A late CFEX that cannot be read changes nothing.
        }
    }
    // The target may have held formats before the loader started. This loader's own are the last
    // ones, one per rule list: with 5 formats and 2 lists the first is number 3.
    const std::int32_t first = FTarget.Count() - static_cast<std::int32_t>(FRuleLists.size());
    // Maps local format indices to those in the workbook's list. Each local format is added when
    // the first rule needs it, so formats that no rule uses any more do not get there.
    std::vector<std::int32_t> mapped(FLocalDxfs.size(), -1);
    for (std::size_t i = 0; i < FRuleLists.size(); ++i) {
        TConditionalFormatDXF& format = FTarget.GetItem(first + static_cast<std::int32_t>(i));
        for (auto& rule : *FRuleLists[i]) {
            const std::int32_t local = rule->DxfIndex;
            if (local >= 0 && static_cast<std::size_t>(local) < FLocalDxfs.size()) {
                auto& slot = mapped[static_cast<std::size_t>(local)];
                if (slot < 0) {
                    bool existed = false;
                    slot = dxfs.AddUnique(FLocalDxfs[static_cast<std::size_t>(local)], existed);
                }
                rule->DxfIndex = slot;
            }
            format.Rules.push_back(std::move(rule));
        }
        // The pointers in the list were moved out above; clearing it removes the nulls.
        FRuleLists[i]->clear();
    }
    // Groups that end up without rules or ranges hold nothing a file can keep.
    for (std::int32_t i = FTarget.Count() - 1; i >= std::max(first, 0); --i)
        if (FTarget.GetItem(i).Rules.empty() || FTarget.GetItem(i).Ranges->GetCount() == 0) FTarget.Delete(i);
}

// ---- saver ----

std::int64_t SaveConditionalFormats(TConditionalFormatDXFList& list, IDataStream* stream, IValueWorkbook* valueWorkbook,
                                    IFormulaWorkbook* workbook, const TDXFRecordList* dxfs, const TXlsCellRange& range,
                                    const TTableOnSheet* ownSheet) {
    // Returns the total size of the records with their headers. The measuring call and the writing
    // call must get the same list and range, as both take the same decisions on the way.
    TWriteContext w;
    w.Workbook = workbook;
    w.ValueWorkbook = valueWorkbook;
    w.Dxfs = dxfs;
    w.OwnSheet = ownSheet;
    TGroupWriter out{stream};
    // Ids are counted per record group, not per format, since a format with many ranges needs
    // several groups.
    std::int32_t nextId = 1;
    std::vector<TPendingCFEx> pending;
    for (std::int32_t f = 0; f < list.Count(); ++f) {
        const TConditionalFormatDXF& format = list.GetItem(f);
        std::vector<const TConditionalFormatRuleDXF*> rules;
        for (const auto& r : format.Rules) {
            if (!RuleRefersToOtherSheets(*r, w)) {
                rules.push_back(r.get());
                continue;
            }
            // Traced once, when the records are written (sizes are measured first).
            if (stream && TraceEnabled()) {
                TCondFmtContext context{w.Workbook, 1, nullptr};
                const std::u16string formula =
                    r->Formula1 ? ConditionalFormulaText(r->Formula1.get(), context, 0, 0, true) : std::u16string();
                TraceError(std::make_unique<TSaveLeftOutError>(
                    u"A conditional format rule that refers to another sheet is left out of the xls file, which "
                    u"cannot hold it: " +
                        formula,
                    formula));
            }
        }
        if (rules.empty()) continue;
        std::vector<const TExcelRange*> ranges;
        for (std::int32_t i = 0; i < format.Ranges->GetCount(); ++i) {
            const TExcelRange& r = format.Ranges->GetRange(i);
            // The xls grid ends at row 65536 and column IV.
            if (r.FirstRow > 0xFFFF || r.FirstCol > 0xFF) continue;
            if (!range.IsNull() && !r.InsideBox(range.Top, range.Left, range.Bottom, range.Right)) continue;
            ranges.push_back(&r);
        }
        if (ranges.empty()) continue;
        // Decides the group type: if no rule fits into a CF, the group is a CONDFMT12 with all its
        // rules right behind it and needs no CFEX.
        const bool all12 =
            std::all_of(rules.begin(), rules.end(), [&](const auto* r) { return NeedsCF12(*r, format, w); });
        std::vector<const TConditionalFormatRuleDXF*> sorted = rules;
        // The CF places go to the rules that come first by priority, and the stable sort keeps
        // rules of equal priority in their order.
        std::stable_sort(sorted.begin(), sorted.end(), TConditionalFormatRuleDXF::LessByPriority);
        std::vector<const TConditionalFormatRuleDXF*> cfRules;
        if (!all12)
            for (const auto* r : sorted)
                if (!NeedsCF12(*r, format, w) && cfRules.size() < 3) cfRules.push_back(r);
        // A format with more ranges than one record takes is written as several groups, each with
        // its own id and a full set of the rules. Together they come back as separate formats on
        // reading.
        for (std::size_t start = 0; start < ranges.size(); start += TConditionalFormatDXF::RangesPerRecord) {
            const std::size_t end = std::min(ranges.size(), start + TConditionalFormatDXF::RangesPerRecord);
            const std::int32_t id = nextId++;
            TOut body;
            // The twelve bytes in front are the only difference in layout between CONDFMT12 and
            // CONDFMT; OnRecord passes 12 as the body offset for them.
            if (all12) {
                body.Word(TCondFmtRecordId::CondFmt12);
                body.Word(1);
                body.Ref8(format.Bounds);
            }
            body.Word(static_cast<std::uint32_t>(all12 ? rules.size() : cfRules.size()));
            body.Word(static_cast<std::uint32_t>(id) << 1);
            body.Ref8(format.Bounds);
            body.Word(static_cast<std::uint32_t>(end - start));
            for (std::size_t i = start; i < end; ++i)
                body.Ref8(*ranges[i]);
            out.Record(all12 ? TCondFmtRecordId::CondFmt12 : TCondFmtRecordId::CondFmt, body.Bytes);
            if (all12) {
                for (const auto* r : rules)
                    out.Record(TCondFmtRecordId::CF12, Cf12Body(*r, format, w));
            } else {
                TPendingCFEx p{id, &format, rules, {nullptr, nullptr, nullptr}};
                for (std::size_t i = 0; i < cfRules.size(); ++i) {
                    out.Record(TCondFmtRecordId::CF, CfBody(*cfRules[i], format, w));
                    p.Slots[i] = cfRules[i];
                }
                pending.push_back(std::move(p));
            }
        }
    }
    // Starts after the last group, so each CFEX refers to an id that has been read by then. Every
    // rule of a CONDFMT group gets one, since a CF has no place for priority, template or "stop if
    // true".
    for (const TPendingCFEx& p : pending) {
        for (const auto* rule : p.Rules) {
            std::int32_t slot = -1;
            for (std::int32_t i = 0; i < 3; ++i)
                if (p.Slots[i] == rule) slot = i;
            TOut body;
            body.Word(TCondFmtRecordId::CFEx);
            body.Word(1);
            body.Ref8(p.Format->Bounds);
            // 0 announces changes to the CF at the index that follows, 1 announces a CF12 record.
            body.Card(slot >= 0 ? 0 : 1);
            body.Word(static_cast<std::uint32_t>(p.Id));
            if (slot >= 0) {
                body.Word(static_cast<std::uint32_t>(slot));
                body.Byte(rule->Kind == K::CellIs ? static_cast<std::uint32_t>(rule->Operator) : 0);
                body.Byte(static_cast<std::uint32_t>(TemplateNumber(*rule)));
                body.Word(static_cast<std::uint32_t>(rule->Priority));
                body.Byte(1 | (rule->StopIfTrue && !rule->IsValuesRule() ? 2 : 0));
                // No format in the CFEX: the CF already holds it, so the reader goes straight on
                // to the template parameters.
                body.Byte(0);
                TemplateParams(body, *rule);
                out.Record(TCondFmtRecordId::CFEx, body.Bytes);
            } else {
                // The CF12 must come directly after its CFEX, because the loader applies the
                // announced group to the next CF12 it meets.
                out.Record(TCondFmtRecordId::CFEx, body.Bytes);
                out.Record(TCondFmtRecordId::CF12, Cf12Body(*rule, *p.Format, w));
            }
        }
    }
    return out.Size;
}

} // namespace sorvelin::engine
