/*
 * Keeps the named cell styles of a workbook: the table of built-in styles, the STYLE and style
 * extension records, and the list that finds them by name. A style is identified as built-in by an
 * id of 0 or more, and its name and category are then derived from that id and a level; a user
 * style has id -1 and its own name. Reading makes a TStyleRecord from the STYLE bytes first, and a
 * later extension record fills in its flags, category and properties if the names match. The list
 * holds the records in name order and, beside them, a name map and a pointer to the style with XF
 * 0, which must both follow every change of the records. Saving writes the two records back, with
 * sizes computed separately that must agree with the bytes written.
 */
#include "engine/formats/StyleRecord.h"

#include "engine/formats/XFRecordList.h"
#include "engine/foundation/ByteStrings.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/Encoding.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ExcelString.h"
#include "engine/foundation/TextUtils.h"

namespace sorvelin::engine {

namespace {

constexpr std::int32_t MaxStyleNameLength = 255;
// The highest built-in id. It lies just past the accent range, outside the table, so each function
// below that takes a built-in id treats it as a case of its own.
constexpr std::int32_t LastBuiltInStyle = 53;

// A row of the table is found by its position, which is the style id, so rows can't be reordered
// or removed. The names of rows 1 and 2 are prefixes that need a level number after them.
struct TBuiltInStyle {
    const char16_t* Name;
    std::int32_t Category;
};

// Ids 0..28 and 53; the accent styles 29..52 are made from their pattern.
const TBuiltInStyle BuiltInStyles[] = {{u"Normal", 1},
                                       {u"RowLevel_", 2},
                                       {u"ColLevel_", 2},
                                       {u"Comma", 5},
                                       {u"Currency", 5},
                                       {u"Percent", 5},
                                       {u"Comma [0]", 5},
                                       {u"Currency [0]", 5},
                                       {u"Hyperlink", 2},
                                       {u"Followed Hyperlink", 2},
                                       {u"Note", 2},
                                       {u"Warning Text", 2},
                                       {u"Emphasis 1 (obsolete)", 4},
                                       {u"Emphasis 2 (obsolete)", 4},
                                       {u"Emphasis 3 (obsolete)", 4},
                                       {u"Title", 3},
                                       {u"Heading 1", 3},
                                       {u"Heading 2", 3},
                                       {u"Heading 3", 3},
                                       {u"Heading 4", 3},
                                       {u"Input", 2},
                                       {u"Output", 2},
                                       {u"Calculation", 2},
                                       {u"Check Cell", 2},
                                       {u"Linked Cell", 2},
                                       {u"Total", 3},
                                       {u"Good", 1},
                                       {u"Bad", 1},
                                       {u"Neutral", 1}};

// Indexed by (id - 29) % 4. The order must stay the same as that of the tints in
// BuiltInStyleFormat, or names and fills no longer match.
const char16_t* const AccentPrefixes[4] = {u"Accent", u"20% - Accent", u"40% - Accent", u"60% - Accent"};

// Digits and the minus sign are ASCII, so widening each char gives the right UTF-16 text.
std::u16string ToText(std::int32_t value) {
    std::string s = std::to_string(value);
    return std::u16string(s.begin(), s.end());
}

// Compares without regard to case, through the invariant lower case, so the result does not depend
// on the user's locale.
bool SameTextInvariant(std::u16string_view a, std::u16string_view b) {
    return ToLowerInv(a) == ToLowerInv(b);
}

TExcelColor Theme(std::int32_t theme, double tint = 0) {
    return TExcelColor::FromThemeWithTint(static_cast<TThemeColor>(theme), tint);
}

void FourBorders(TDvrFormat& f, TDvrBorderStyle style, const TExcelColor& color) {
    f.Borders.SetAll(style, color);
}

void SolidFill(TDvrFormat& f, const TExcelColor& color) {
    f.FillPattern.Pattern = TDvrPatternStyle::Solid;
    f.FillPattern.FgColor = color;
}

} // namespace

// ---- the built-in table ----

std::u16string BuiltInStyleName(std::int32_t id, std::int32_t level) {
    // Levels count from 0 here but from 1 in the name: id 1 with level 2 gives RowLevel_3. For
    // other ids the level is ignored.
    if (id == 1 || id == 2) return std::u16string(BuiltInStyles[id].Name) + ToText(level + 1);
    if (id >= 0 && id <= 28) return BuiltInStyles[id].Name;
    // The ids run through the four variants of one accent before the next accent: id 34 is 5 past
    // 29, so 5 % 4 = 1 picks "20% - Accent" and 5 / 4 + 1 = 2 makes it "20% - Accent2".
    if (id >= 29 && id <= 52) return std::u16string(AccentPrefixes[(id - 29) % 4]) + ToText((id - 29) / 4 + 1);
    if (id == LastBuiltInStyle) return u"Explanatory Text";
    // An id outside the table, as a file may hold, still gets a name that differs from id to id,
    // so the record can be kept and looked up.
    return u"INTERNAL__" + ToText(id);
}

// Returns 0 for an id outside the table, the same category that user styles are created with.
std::int32_t BuiltInStyleCategory(std::int32_t id) {
    if (id >= 0 && id <= 28) return BuiltInStyles[id].Category;
    if (id >= 29 && id <= 52) return 4;
    if (id == LastBuiltInStyle) return 2;
    return 0;
}

// Overwrites the whole format. A negative id gives an unset format; any other starts from the
// default one, and the switch changes just what differs from it. Ids without a case, such as 0 or
// the level styles, therefore end up as the default format marked as a style.
void BuiltInStyleFormat(std::int32_t id, TDvrFormat& format) {
    if (id < 0) {
        format = TDvrFormat::InitUnset();
        return;
    }
    TDvrFormat& f = format;
    f = TDvrFormat::InitDefault();
    f.IsStyle = true;
    const TExcelColor gray127 = TExcelColor::FromRgb(127, 127, 127), gray63 = TExcelColor::FromRgb(63, 63, 63);
    switch (id) {
    case 3:
        f.Format = u"_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)";
        break;
    case 4:
        f.Format = u"_(\"$\"\\ * #,##0.00_);_(\"$\"\\ * \\(#,##0.00\\);_(\"$\"\\ * \"-\"??_);_(@_)";
        break;
    case 5:
        f.Font.Family = 2;
        break;
    case 6:
        f.Format = u"_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)";
        break;
    case 7:
        f.Format = u"_(\"$\"\\ * #,##0_);_(\"$\"\\ * \\(#,##0\\);_(\"$\"\\ * \"-\"_);_(@_)";
        break;
    case 8:
    case 9:
        f.Font.Color = Theme(id == 8 ? 10 : 11);
        f.Font.Underline = TDvrUnderline::Single;
        f.VAlignment = TVDvrAlignment::Top;
        f.Locked = false;
        break;
    case 10:
        FourBorders(f, TDvrBorderStyle::Thin, TExcelColor::FromRgb(178, 178, 178));
        SolidFill(f, TExcelColor::FromRgb(255, 255, 204));
        break;
    case 11:
        f.Font.Color = TExcelColor::FromRgb(255, 0, 0);
        break;
    case 15:
        f.Font.Name = u"Cambria";
        f.Font.Size20 = 360;
        f.Font.Color = Theme(3);
        f.Font.Style |= TDvrFontStyle::Bold;
        f.Font.Scheme = TFontScheme::Major;
        break;
    // The four headings share colour and bold. Ids 16 and 17 also get their own size, and 16 to 18
    // a bottom border that gets lighter or thinner with each step; 19 has none of these.
    case 16:
    case 17:
    case 18:
    case 19:
        f.Font.Color = Theme(3);
        f.Font.Style |= TDvrFontStyle::Bold;
        if (id == 16) f.Font.Size20 = 300;
        if (id == 17) f.Font.Size20 = 260;
        if (id == 16) f.Borders.Bottom = MakeBorder(TDvrBorderStyle::Thick, Theme(4));
        if (id == 17) f.Borders.Bottom = MakeBorder(TDvrBorderStyle::Thick, Theme(4, 0.499984740745262));
        if (id == 18) f.Borders.Bottom = MakeBorder(TDvrBorderStyle::Medium, Theme(4, 0.399975585192419));
        break;
    case 20:
        f.Font.Color = TExcelColor::FromRgb(63, 63, 118);
        FourBorders(f, TDvrBorderStyle::Thin, gray127);
        SolidFill(f, TExcelColor::FromRgb(255, 204, 153));
        break;
    case 21:
        f.Font.Color = gray63;
        f.Font.Style |= TDvrFontStyle::Bold;
        FourBorders(f, TDvrBorderStyle::Thin, gray63);
        SolidFill(f, TExcelColor::FromRgb(242, 242, 242));
        break;
    case 22:
        f.Font.Color = TExcelColor::FromRgb(250, 125, 0);
        f.Font.Style |= TDvrFontStyle::Bold;
        FourBorders(f, TDvrBorderStyle::Thin, gray127);
        SolidFill(f, TExcelColor::FromRgb(242, 242, 242));
        break;
    case 23:
        f.Font.Color = Theme(0);
        f.Font.Style |= TDvrFontStyle::Bold;
        FourBorders(f, TDvrBorderStyle::Double, gray63);
        SolidFill(f, TExcelColor::FromRgb(165, 165, 165));
        break;
    case 24:
        f.Font.Color = TExcelColor::FromRgb(250, 125, 0);
        f.Borders.Bottom = MakeBorder(TDvrBorderStyle::Double, TExcelColor::FromRgb(255, 128, 1));
        break;
    case 25:
        f.Font.Style |= TDvrFontStyle::Bold;
        f.Borders.Top = MakeBorder(TDvrBorderStyle::Thin, Theme(4));
        f.Borders.Bottom = MakeBorder(TDvrBorderStyle::Double, Theme(4));
        break;
    case 26:
        f.Font.Color = TExcelColor::FromRgb(0, 97, 0);
        SolidFill(f, TExcelColor::FromRgb(198, 239, 206));
        break;
    case 27:
        f.Font.Color = TExcelColor::FromRgb(156, 0, 6);
        SolidFill(f, TExcelColor::FromRgb(255, 199, 206));
        break;
    case 28:
        f.Font.Color = TExcelColor::FromRgb(156, 101, 0);
        SolidFill(f, TExcelColor::FromRgb(255, 235, 156));
        break;
    case LastBuiltInStyle:
        f.Font.Color = gray127;
        f.Font.Style |= TDvrFontStyle::Italic;
        break;
    default:
        if (id >= 29 && id <= 52) {
            // Splits the id as BuiltInStyleName does. Id 34 gives kind 1 and accent 4 + 1 = 5, so
            // theme colour 5 with a tint of about 0.8; ids 29 to 52 cover theme colours 4 to 9.
            const std::int32_t kind = (id - 29) % 4, accent = 4 + (id - 29) / 4;
            static constexpr double Tints[4] = {0, 0.799981688894314, 0.599993896298105, 0.399975585192419};
            // The full accent and the 60% variant take theme colour 0 for the text; the two
            // lighter fills keep the default font colour.
            if (kind == 0 || kind == 3) f.Font.Color = Theme(0);
            SolidFill(f, Theme(accent, Tints[kind]));
        }
        break;
    }
}

// The reverse of BuiltInStyleName: returns the id, or -1 when the name is not a built-in one.
// Surrounding blanks and case don't matter. The level is counted from 0 and stays 0 except for the
// row and column level styles.
std::int32_t ParseBuiltInStyleName(const std::u16string& name, std::int32_t& level) {
    level = 0;
    const std::u16string_view trimmed = TrimText(name);
    if (SameTextInvariant(trimmed, u"Normal")) return 0;
    // Ids 1 and 2 are left out because their names depend on a level; they are tried afterwards.
    for (std::int32_t id = 3; id <= LastBuiltInStyle; ++id)
        if (SameTextInvariant(trimmed, BuiltInStyleName(id, 0))) return id;
    for (std::int32_t id = 1; id <= 2; ++id) {
        const std::u16string_view prefix = BuiltInStyles[id].Name;
        // Exactly one character may follow the prefix, so RowLevel_10 is not recognized and counts
        // as a user name.
        if (trimmed.size() != prefix.size() + 1 || !SameTextInvariant(trimmed.substr(0, prefix.size()), prefix))
            continue;
        const char16_t digit = trimmed.back();
        // A 0 is refused because the names count from 1; RowLevel_1 gives level 0 and RowLevel_9
        // gives level 8.
        if (digit < u'1' || digit > u'9') continue;
        level = digit - u'1';
        return id;
    }
    return -1;
}

// Returns the name unchanged when it has 1 to 255 UTF-16 units. Otherwise it raises or, with raise
// false, returns an empty string, which can't be mistaken for a valid name.
std::u16string ValidateStyleName(const std::u16string& name, bool raise) {
    if (name.empty()) {
        if (raise) Raise(TEngineError::NameEmpty);
        return {};
    }
    if (name.size() > MaxStyleNameLength) {
        if (raise) Raise(TEngineError::NameTooLong, {MaxStyleNameLength});
        return {};
    }
    return name;
}

// ---- TStyleExRecord ----

std::uint8_t TStyleExRecord::Byte(std::size_t offset) const {
    if (offset >= Data.size()) RaiseFileInvalid();
    return Data[offset];
}

// For a built-in style the name is made from the id and the level byte at offset 15, and the
// stored text is not read. For a user style the character count is at offset 16 and the UTF-16
// text starts at 18.
std::u16string TStyleExRecord::GetName() const {
    if (IsBuiltIn()) return BuiltInStyleName(BuiltInId(), Byte(15));
    if (Data.size() < 18) RaiseFileInvalid();
    const std::size_t count = GetWord(16);
    // Checked before the string is allocated: a count of 3 needs at least 18 + 6 = 24 bytes.
    if (Data.size() < 18 + 2 * count) RaiseFileInvalid();
    std::u16string name(count, u'\0');
    for (std::size_t i = 0; i < count; ++i)
        name[i] = static_cast<char16_t>(GetWord(18 + 2 * i));
    return name;
}

// Returns the bytes after the name. Unlike GetName it does not raise on a short body: missing
// properties, or a block of MaxStyleExPropsSize or more, give an empty result and the style is
// kept without them.
TBytes TStyleExRecord::GetXFProps() const {
    if (Data.size() < 18) return {};
    const std::size_t start = 18 + 2 * static_cast<std::size_t>(GetWord(16));
    if (start >= Data.size() || Data.size() - start >= MaxStyleExPropsSize) return {};
    return TBytes(Data.begin() + static_cast<std::ptrdiff_t>(start), Data.end());
}

TRecordPtr TStyleExRecord::ShallowClone() const {
    std::unique_ptr<TContinueRecord> none;
    return TRecordPtr(new TStyleExRecord(Id, none, Data));
}

// ---- TStyleRecord ----

TStyleRecord::TStyleRecord(const TStyleRecord& source)
    : TBaseRecord(), FStyleName(source.FStyleName), FCategory(source.FCategory), FStyleXF(source.FStyleXF),
      FBuiltInId(source.FBuiltInId), FLevel(source.FLevel), FStyleHidden(source.FStyleHidden),
      FStyleCustom(source.FStyleCustom), FXFProps(source.FXFProps), FPlaceholder(source.FPlaceholder),
      FFutureStorage(CloneFutureStorage(source.FFutureStorage.get())) {}

// The other factories that take values end here. An empty or overlong name raises, so a caller
// that needs a nameless style has to clear the name afterwards, as CreateFull does.
std::unique_ptr<TStyleRecord> TStyleRecord::CreateFromValues(const std::u16string& name, std::int32_t category,
                                                             bool custom, bool hidden, std::int32_t level,
                                                             std::int32_t builtInId, std::int32_t styleXF) {
    auto r = std::unique_ptr<TStyleRecord>(new TStyleRecord());
    r->FStyleName = ValidateStyleName(name, true);
    r->FCategory = category;
    r->FStyleCustom = custom;
    r->FStyleHidden = hidden;
    r->FLevel = level;
    r->FBuiltInId = builtInId;
    r->FStyleXF = styleXF;
    return r;
}

std::unique_ptr<TStyleRecord> TStyleRecord::Create(const TEncoding* encoding, const TBiff8XFMap* map,
                                                   std::span<const std::uint8_t> data) {
    auto r = std::unique_ptr<TStyleRecord>(new TStyleRecord());
    // The first word packs two things: the low 12 bits are the XF index and the top bit marks a
    // built-in style, which has an id and a level byte where a user style has its name.
    const std::uint16_t first = BytesToUInt16(data, 0);
    const std::int32_t fileXF = first & 0x0FFF;
    // With a map the file's XF number is translated to the style XF of the model; without one it
    // is kept as it is.
    r->FStyleXF = map ? map->GetStyleXF(fileXF) : fileXF;
    if (first & 0x8000) {
        if (data.size() < 4) RaiseFileInvalid();
        r->FBuiltInId = data[2];
        // 0xFF in the file means no level and becomes -1; SaveToStream turns it back into 0xFF.
        r->FLevel = data[3] == 0xFF ? -1 : data[3];
        r->FStyleName = BuiltInStyleName(r->FBuiltInId, r->FLevel);
    } else if (encoding) {
        // With an encoding the name is read as a byte string in that encoding; without one it is
        // read as an Excel string with its own flags.
        r->FStyleName = ReadByteString(false, data, 2, *encoding);
    } else {
        // Some writers leave the name out altogether (a count of 0 and no more bytes).
        ReadExcelStringFromBytes(true, data, 2, r->FStyleName);
    }
    return r;
}

std::unique_ptr<TStyleRecord> TStyleRecord::CreateBuiltIn(std::int32_t id, std::int32_t styleXF, std::int32_t level) {
    return CreateFromValues(BuiltInStyleName(id, level), BuiltInStyleCategory(id), false, false, level, id, styleXF);
}

std::unique_ptr<TStyleRecord> TStyleRecord::CreateUser(const std::u16string& name, std::int32_t styleXF, bool hidden) {
    return CreateFromValues(name, 0, false, hidden, -1, -1, styleXF);
}

// For a built-in id the name passed in is ignored, and name and category come from the table. A
// user style gets category 0.
std::unique_ptr<TStyleRecord> TStyleRecord::CreateFull(const std::u16string& name, std::int32_t styleXF,
                                                       std::int32_t builtInId, bool custom, bool hidden,
                                                       std::int32_t level) {
    const bool builtIn = builtInId >= 0;
    if (!builtIn && name.empty()) {
        // A file may hold a user style without a name, as the binary reader keeps one: it is kept so,
        // and a workbook saved with it opens again.
        auto r = CreateFromValues(u"_", 0, custom, hidden, level, builtInId, styleXF);
        // The underscore was there to pass the name check in CreateFromValues; the record goes out
        // nameless, as it was in the file.
        r->FStyleName.clear();
        return r;
    }
    return CreateFromValues(builtIn ? BuiltInStyleName(builtInId, level) : name,
                            builtIn ? BuiltInStyleCategory(builtInId) : 0, custom, hidden, level, builtInId, styleXF);
}

// An extension whose name differs from the style's is ignored, so it can't alter the wrong style.
// The name itself stays as it is, which keeps the list's name map valid.
void TStyleRecord::ApplyStyleExt(const TStyleExRecord& ext) {
    if (ext.GetName() != FStyleName) return;
    FStyleHidden = ext.IsHidden();
    FStyleCustom = ext.IsCustom();
    FCategory = ext.Category();
    FBuiltInId = ext.IsBuiltIn() ? ext.BuiltInId() : -1;
    FXFProps = ext.GetXFProps();
}

// Changes the record alone. A record in a list must be renamed through RenameStyle, which also
// moves its key in the name map.
void TStyleRecord::Rename(const std::u16string& name) {
    FStyleName = ValidateStyleName(name, true);
}

TRecordPtr TStyleRecord::ShallowClone() const {
    return TRecordPtr(new TStyleRecord(*this));
}

// Must agree with what SaveToStream writes: XF word, id and level make 4 bytes for a built-in
// body; otherwise the XF word is followed by the Excel string.
std::int32_t TStyleRecord::StyleBodySize() const {
    if (WritesBuiltInBody()) return 4;
    return 2 + TExcelString::Create(nullptr, 2, FStyleName, false).TotalSize();
}

// The fixed 18 bytes are the id word, 10 zeros, 4 single bytes and the name's count. Empty
// properties are still written as 4 zero bytes: a name of 6 letters without properties takes 18 +
// 12 + 4 = 34.
std::int32_t TStyleRecord::StyleExBodySize() const {
    return 18 + 2 * static_cast<std::int32_t>(FStyleName.size()) +
           (FXFProps.empty() ? 4 : static_cast<std::int32_t>(FXFProps.size()));
}

std::int32_t TStyleRecord::TotalSize() {
    if (FPlaceholder) return 0;
    return StyleBodySize() + 4 + (WritesStyleEx() ? StyleExBodySize() + 4 : 0);
}

// Leaves out the header of the STYLE record but counts the 4 bytes of the second header, since
// that record is written as part of this one.
std::int32_t TStyleRecord::TotalSizeNoHeaders() {
    if (FPlaceholder) return 0;
    return StyleBodySize() + (WritesStyleEx() ? StyleExBodySize() + 4 : 0);
}

void TStyleRecord::SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) {
    if (FPlaceholder) return;
    // An XF number outside the map of this save is written as 0.
    const std::int32_t fileXF = FStyleXF >= 0 && static_cast<std::size_t>(FStyleXF) < saveData.StyleXFMap.size()
                                    ? saveData.StyleXFMap[static_cast<std::size_t>(FStyleXF)]
                                    : 0;
    // The STYLE record holds 12 bits of XF index.
    if (fileXF > (Xls97LimitsMode() ? MaxXlsXFIndex : 0xFFE)) Raise(TEngineError::TooManyCellFormats);
    if (WritesBuiltInBody()) {
        stream.WriteHeader(StyleRecordId, 4);
        // Adding 0x8000 sets the bit by which Create recognizes a built-in style.
        stream.WriteWord(static_cast<std::uint16_t>(fileXF + 0x8000));
        stream.WriteByte(static_cast<std::uint8_t>(FBuiltInId));
        // A level is written just for the row and column level styles; the rest get 0xFF, whatever
        // FLevel holds.
        stream.WriteByte((FBuiltInId == 1 || FBuiltInId == 2) && FLevel >= 0 ? static_cast<std::uint8_t>(FLevel)
                                                                             : 0xFF);
    } else {
        const TExcelString name = TExcelString::Create(nullptr, 2, FStyleName, false);
        TBytes bytes(static_cast<std::size_t>(name.TotalSize()));
        name.CopyTo(bytes, 0);
        stream.WriteHeader(StyleRecordId, static_cast<std::uint16_t>(2 + bytes.size()));
        stream.WriteWord(static_cast<std::uint16_t>(fileXF));
        stream.Write(bytes, static_cast<std::int32_t>(bytes.size()));
    }
    if (!WritesStyleEx()) return;
    stream.WriteHeader(StyleExRecordId, static_cast<std::uint16_t>(StyleExBodySize()));
    // The body repeats the record id, and ten zeros follow, which puts the flags at offset 12. The
    // bytes after them then land where GetName looks: level at 15, count at 16, text at 18.
    stream.WriteWord(StyleExRecordId);
    const std::uint8_t zeros[10] = {};
    stream.Write(zeros, 10);
    // Bit 1 is built-in, 2 hidden and 4 custom, so a customized built-in style that is visible
    // gives 5.
    stream.WriteByte(
        static_cast<std::uint8_t>((FBuiltInId >= 0 ? 1 : 0) | (FStyleHidden ? 2 : 0) | (FStyleCustom ? 4 : 0)));
    stream.WriteByte(static_cast<std::uint8_t>(FCategory));
    stream.WriteByte(FBuiltInId < 0 ? 0xFF : static_cast<std::uint8_t>(FBuiltInId));
    stream.WriteByte(FLevel < 0 ? 0xFF : static_cast<std::uint8_t>(FLevel));
    stream.WriteWord(static_cast<std::uint16_t>(FStyleName.size()));
    for (const char16_t c : FStyleName)
        stream.WriteWord(c);
    if (FXFProps.empty())
        stream.WriteCardinal(0);
    else
        stream.Write(FXFProps, static_cast<std::int32_t>(FXFProps.size()));
}

// Orders styles by lower-cased name, so names that differ in case alone compare as equal. A record
// of another type gives 1.
std::int32_t TStyleRecord::CompareRec(const TBaseRecord& other) const {
    const auto* style = dynamic_cast<const TStyleRecord*>(&other);
    if (!style) return 1;
    const std::u16string a = ToLowerInv(FStyleName), b = ToLowerInv(style->FStyleName);
    return a < b ? -1 : a > b ? 1 : 0;
}

// ---- TStyleRecordList ----

bool TStyleRecordList::TryGetStyle(const std::u16string& name, TStyleRecord*& record) const {
    const auto found = FStylesByName.find(name);
    record = found == FStylesByName.end() ? nullptr : found->second;
    return record != nullptr;
}

bool TStyleRecordList::HasStyle(const std::u16string& name) const {
    return FStylesByName.contains(name);
}

// Returns the style's XF number, not its position in the list. A missing style and an invalid name
// both give -1, without raising.
std::int32_t TStyleRecordList::IndexOfStyle(const std::u16string& name) const {
    const std::u16string valid = ValidateStyleName(name, false);
    if (valid.empty()) return -1;
    TStyleRecord* record = nullptr;
    return TryGetStyle(valid, record) ? record->StyleXF() : -1;
}

std::u16string TStyleRecordList::GetStyleName(std::int32_t position) const {
    if (position < 0 || position >= Count()) Raise(TEngineError::StyleNotFound, {position});
    return GetItem(position)->Name();
}

std::int32_t TStyleRecordList::GetStyleXF(std::int32_t position) const {
    if (position < 0 || position >= Count()) Raise(TEngineError::StyleNotFound, {position});
    return GetItem(position)->StyleXF();
}

// XF 0 is answered from FNormalStyle without a search, and is empty when no such style is held.
// For other numbers the search runs from the end, so the last of several styles sharing an XF
// gives the name.
std::u16string TStyleRecordList::GetStyleNameForXF(std::int32_t styleXF) const {
    if (styleXF == 0) return FNormalStyle ? FNormalStyle->Name() : std::u16string();
    // Placeholders borrow a style XF number that may belong to another style.
    for (std::int32_t i = Count() - 1; i >= 0; --i)
        if (GetItem(i)->StyleXF() == styleXF && !GetItem(i)->Placeholder()) return GetItem(i)->Name();
    return {};
}

// Searches with a temporary record as the key. Making it validates the name, so an empty or
// overlong one raises here. When nothing is found, SetStyle uses the position as the place to
// insert.
bool TStyleRecordList::FindByName(const std::u16string& name, std::int32_t& position) {
    const auto key = TStyleRecord::CreateUser(name, 0, false);
    return Find(*key, position);
}

void TStyleRecordList::SetStyle(const std::u16string& name, std::int32_t styleXF) {
    ValidateStyleName(name, true);
    std::int32_t position = 0;
    if (FindByName(name, position)) {
        TStyleRecord* record = GetItem(position);
        // A style moved away from XF 0 must no longer answer for it; the opposite move is handled
        // after the number is set.
        if (record->StyleXF() == 0 && FNormalStyle == record && styleXF != 0) FNormalStyle = nullptr;
        record->SetStyleXF(styleXF);
        if (styleXF == 0) FNormalStyle = record;
        record->ClearXFProps();
        // Giving a placeholder an XF turns it into a real style, which is then saved and can be
        // found by its XF.
        record->SetPlaceholder(false);
        return;
    }
    std::int32_t level = 0;
    // A built-in name makes a built-in record with the table's spelling, so "comma" is stored as
    // "Comma" with id 3.
    const std::int32_t id = ParseBuiltInStyleName(name, level);
    Insert(position,
           id >= 0 ? TStyleRecord::CreateBuiltIn(id, styleXF, level) : TStyleRecord::CreateUser(name, styleXF, false));
}

// All checks come before the first change, so a refused rename leaves the list as it was. Neither
// the old style nor the new name may be built-in.
void TStyleRecordList::RenameStyle(const std::u16string& oldName, const std::u16string& newName) {
    ValidateStyleName(oldName, true);
    ValidateStyleName(newName, true);
    if (HasStyle(newName)) Raise(TEngineError::StyleAlreadyExists, {newName});
    TStyleRecord* record = nullptr;
    if (!TryGetStyle(oldName, record)) Raise(TEngineError::StyleNotFound, {oldName});
    std::int32_t level = 0;
    if (ParseBuiltInStyleName(newName, level) >= 0) Raise(TEngineError::BuiltInStyleRename, {newName});
    if (record->IsBuiltIn()) Raise(TEngineError::BuiltInStyleRename, {oldName});
    // The old key has to go while the record still has its old name; it is entered again under the
    // new one. The new name may also sort elsewhere, hence the cleared FSorted.
    FStylesByName.erase(record->Name());
    record->Rename(newName);
    FStylesByName[record->Name()] = record;
    FSorted = false;
}

void TStyleRecordList::DeleteStyle(const std::u16string& name, TXFRecordList& cellXFs) {
    ValidateStyleName(name, true);
    std::int32_t position = 0;
    if (!FindByName(name, position)) Raise(TEngineError::StyleNotFound, {name});
    TStyleRecord* record = GetItem(position);
    if (record->IsBuiltIn()) Raise(TEngineError::BuiltInStyleDelete, {name});
    // Read before Delete, because the list owns the record and it must not be used afterwards.
    const std::int32_t styleXF = record->StyleXF();
    Delete(position);
    cellXFs.UpdateChangedStyleInCellXF(styleXF, nullptr, true);
}

void TStyleRecordList::ApplyStyleExt(const TStyleExRecord& ext) {
    TStyleRecord* record = nullptr;
    if (TryGetStyle(ext.GetName(), record)) record->ApplyStyleExt(ext);
}

// Makes sure the row and column styles of levels 0 to 6 are present. Odd numbers are rows and even
// ones columns: i = 5 gives id 1 and level (5 - 1) / 2 = 2, so RowLevel_3 with XF 5. Those added
// are placeholders, which take no bytes in a save.
void TStyleRecordList::EnsureLevelStyles() {
    for (std::int32_t i = 1; i <= 14; ++i) {
        const std::int32_t id = i % 2 == 1 ? 1 : 2, level = (i - 1) / 2;
        if (IndexOfStyle(BuiltInStyleName(id, level)) >= 0) continue;
        auto placeholder = TStyleRecord::CreateBuiltIn(id, i, level);
        placeholder->SetPlaceholder(true);
        Add(std::move(placeholder));
    }
}

// The map and FNormalStyle point into records the base list owns, so both must be emptied with it
// or they would dangle.
void TStyleRecordList::Clear() {
    TOwnedRecordList<TStyleRecord>::Clear();
    FStylesByName.clear();
    FNormalStyle = nullptr;
}

// If several records share a name or have XF 0, the one added last takes the map entry or becomes
// the Normal style.
void TStyleRecordList::OnAdd(TStyleRecord* record, std::int32_t position) {
    if (record->StyleXF() == 0) FNormalStyle = record;
    FStylesByName[record->Name()] = record;
}

void TStyleRecordList::OnDelete(TStyleRecord* record, std::int32_t position) {
    if (FNormalStyle == record) FNormalStyle = nullptr;
    // The map entry is removed just when it points to this record; another record added later
    // under the same name may have taken it over and must stay reachable.
    const auto found = FStylesByName.find(record->Name());
    if (found != FStylesByName.end() && found->second == record) FStylesByName.erase(found);
}

} // namespace sorvelin::engine
