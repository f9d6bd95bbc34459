// The chart view: chart options read from the stored chart records, and the
// series operations written back to them.
#include "engine/api/inside/XlsChart.h"
#include "engine/api/inside/XlsFileInside.h"

#include <algorithm>

#include "engine/drawing/Drawing.h"
#include "engine/drawing/DrawingGroup.h"
#include "engine/drawing/EscherOPTRecord.h"
#include "engine/features/ChartDef.h"
#include "engine/features/ChartRecords.h"
#include "engine/features/DvrChart.h"
#include "engine/formats/NumberFormat.h"
#include "engine/formulas/FormulaConvertTextToInternal.h"
#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/foundation/Stream.h"
#include "engine/model/Workbook.h"
#include "engine/model/WorkbookGlobals.h"
#include "engine/xlsx/OpenXmlReader.h"
#include "engine/xlsx/XlsxDrawingMlReader.h"

namespace sorvelin::engine {

namespace {

namespace Id {
// Record types of the chart part of a BIFF stream. A TChartBaseRecord carries one of them in Id
// and the record's body in Data, so the offsets used by the readers below count from the start of
// the body and the values are little-endian.
constexpr std::uint16_t Series = 0x1003;
constexpr std::uint16_t DataFormat = 0x1006;
constexpr std::uint16_t LineFormat = 0x1007;
constexpr std::uint16_t MarkerFormat = 0x1009;
constexpr std::uint16_t AreaFormat = 0x100A;
constexpr std::uint16_t PieFormat = 0x100B;
constexpr std::uint16_t AttachedLabel = 0x100C;
constexpr std::uint16_t ChartFormat = 0x1014;
constexpr std::uint16_t Legend = 0x1015;
constexpr std::uint16_t Bar = 0x1017;
constexpr std::uint16_t Line = 0x1018;
constexpr std::uint16_t Pie = 0x1019;
constexpr std::uint16_t Area = 0x101A;
constexpr std::uint16_t Scatter = 0x101B;
constexpr std::uint16_t ChartLine = 0x101C;
constexpr std::uint16_t Axis = 0x101D;
constexpr std::uint16_t Tick = 0x101E;
constexpr std::uint16_t ValueRange = 0x101F;
constexpr std::uint16_t CatSerRange = 0x1020;
constexpr std::uint16_t AxisLine = 0x1021;
constexpr std::uint16_t DefaultText = 0x1024;
constexpr std::uint16_t Text = 0x1025;
constexpr std::uint16_t FontX = 0x1026;
constexpr std::uint16_t ObjectLink = 0x1027;
constexpr std::uint16_t Frame = 0x1032;
constexpr std::uint16_t PlotArea = 0x1035;
constexpr std::uint16_t Chart3d = 0x103A;
constexpr std::uint16_t DropBar = 0x103D;
constexpr std::uint16_t Radar = 0x103E;
constexpr std::uint16_t Surf = 0x103F;
constexpr std::uint16_t RadarArea = 0x1040;
constexpr std::uint16_t AxisParent = 0x1041;
constexpr std::uint16_t LegendException = 0x1043;
constexpr std::uint16_t ShtProps = 0x1044;
constexpr std::uint16_t SerToCrt = 0x1045;
constexpr std::uint16_t IFmt = 0x104E;
constexpr std::uint16_t Pos = 0x104F;
constexpr std::uint16_t AI = 0x1051;
constexpr std::uint16_t SerAuxErrBar = 0x105B;
constexpr std::uint16_t SerFmt = 0x105D;
constexpr std::uint16_t AxcExt = 0x1062;
constexpr std::uint16_t PlotGrowth = 0x1064;
// This record and the next open with a 12-byte header of their own inside the body, so their first
// field is read at offset 12 and not at 0.
constexpr std::uint16_t DataLabExtContents = 0x086B;
constexpr std::uint16_t ShapePropsStream = 0x08A4;
using TChartRecordId::ALRuns;
constexpr std::uint16_t GelFrame = 0x1066;
using TChartRecordId::CrtLayout12;
using TChartRecordId::CrtLayout12A;
using TChartRecordId::CrtMlFrt;
} // namespace Id

// The #REF! error code: GetSeries gives it as title, value and category once the chart's sheet no
// longer exists.
constexpr std::int32_t RefError = 0x17;

using TRecords = const TChartRecordList*;

// Bits count from 0 at the low end: for flags 0x0005, bits 0 and 2 are set and bit 1 is not.
bool Bit(std::uint32_t flags, int bit) {
    return (flags >> bit) & 1;
}

// What every reader of one view needs.
struct TReadContext {
    TXlsFile& File;
    std::int32_t Sheet; // 1-based; 0 or less when the chart's sheet is gone
    // Goes into the Scale of the fonts read for texts, labels and axes. It derives from the
    // chart's growth, so a context has to be made after that has been read.
    double FontScale;
    // Whether references are evaluated with the hidden cells included. It follows PlotHiddenData
    // when a chart is read, is false for the custom amounts of error bars and true when AddSeries
    // counts values.
    bool IncludeHidden;
};

// Reads the font a FontX record names by the index in its first word. An index beyond the font
// count falls back to font 0, so a stale index in a file still gives a usable font instead of
// stopping the read of the chart.
TDvrChartFont FontOf(TReadContext& c, const TChartBaseRecord& fontX, double scale) {
    std::int32_t index = BytesToUInt16(fontX.Data, 0);
    if (index < 0 || index > c.File.GetFontCount()) index = 0;
    TDvrChartFont font;
    font.Font = c.File.GetFont(index);
    font.Scale = scale;
    return font;
}

// Reads the colour from bytes 0 to 3, the style from 4 and the width from 6. The width is read as
// a signed word: a stored 0xFFFF reaches ChartLineWidth as -1, not as 65535. The flags after it
// are left to the callers, as their use depends on where the line stands.
std::unique_ptr<TChartLineOptions> LineOptionsOf(const TChartBaseRecord& r) {
    auto line = std::make_unique<TChartLineOptions>();
    line->Color = ChartColorFromRgb(BytesToUInt32(r.Data, 0));
    line->Style = BytesToUInt16(r.Data, 4);
    line->Width = ChartLineWidth(BytesToInt16(r.Data, 6));
    return line;
}

// The DrawingML shape properties (an a:spPr) that Excel 2007 and later keep beside the older
// line, area and marker records, which hold only the nearest of their colours and styles.
struct TChartShapeProps {
    // 1 the fill and line of a series, 2 its marker, 0 anything else.
    std::int32_t Kind = 0;
    // The first two start out true, so a record too short to hold any XML reads as one that states
    // neither fill nor line. NoXml is set just for a record that ends exactly where its XML would
    // begin.
    bool NoFillXml = true, NoLineXml = true, NoXml = false;
    TFillStyleRef Fill;
    TLineStyleRef Line;
};

// Reads the fields by their place: the context word at 12, the length of the XML at 20 and the XML
// from 24 on. Context 0 gives Kind 1 and context 1 gives Kind 2. A body of less than 16 bytes has
// no full context and gives the defaults, with Kind 0, which the series reader ignores.
TChartShapeProps ShapePropsOf(const TChartBaseRecord& r) {
    TChartShapeProps props;
    const std::size_t size = r.Data.size();
    if (size < 16) return props;
    const std::uint16_t context = BytesToUInt16(r.Data, 12);
    props.Kind = context == 0 ? 1 : context == 1 ? 2 : 0;
    props.NoXml = size == 24;
    if (size <= 24) return props;
    // The stored length is capped by what the record really holds, so the copy below cannot run
    // past its end: a body of 100 bytes gives at most 76 bytes of XML, whatever the length field
    // says.
    const std::size_t length = std::min<std::size_t>(size - 24, BytesToUInt32(r.Data, 20));
    TMemoryStream stream(std::vector<std::uint8_t>(r.Data.begin() + 24, r.Data.begin() + 24 + length));
    TOpenXmlReader reader(stream, false);
    // Moves to the root element, whose children are read next. Without one, Kind is already set
    // and both No flags are still true, so the caller treats the record as stating nothing.
    if (!reader.NextTag()) return props;
    bool exact = true;
    reader.ForEachChild([&] {
        // Children other than a fill or a line have to be skipped as a whole; each branch must
        // consume its element for ForEachChild to arrive at the next one.
        if (IsDrawingMlFill(reader.GetLocalName()))
            props.Fill = ReadDrawingMlFill(reader, exact);
        else if (reader.GetLocalName() == u"ln")
            props.Line = ReadDrawingMlLine(reader, exact);
        else
            reader.SkipTag();
    });
    // A null reference means that no such child was read. The series reader turns these flags into
    // its Automatic settings.
    props.NoFillXml = !props.Fill;
    props.NoLineXml = !props.Line;
    return props;
}

// The colour of a solid fill, with theme colours taken from the workbook's theme; false for other fills.
bool ChartSolidColor(const TFillStyleRef& fill, TXlsFile& file, TUIColor& color) {
    // An absent fill is fine here: dynamic_cast of a null pointer gives null, and color is left as
    // the caller set it.
    const auto* solid = dynamic_cast<const TSolidFill*>(fill.get());
    if (!solid) return false;
    color = TDrawingColor::ToUIColor(solid->GetColor(), &file);
    return true;
}

// Folds the many DrawingML dashings into the five styles a line-format record can state: solid 0,
// dashes 1, dots 2, dash-dot 3 and dash-dot-dot 4. Long and short variants share a number, so
// DashSys and LongDashGEL both give 1.
std::int32_t ChartLineStyleOf(TLineDashing dashing) {
    switch (dashing) {
    case TLineDashing::Solid:
        return 0;
    case TLineDashing::DashSys:
    case TLineDashing::DashGEL:
    case TLineDashing::LongDashGEL:
        return 1;
    case TLineDashing::DotSys:
    case TLineDashing::DotGEL:
        return 2;
    case TLineDashing::DashDotSys:
    case TLineDashing::DashDotGEL:
    case TLineDashing::LongDashDotGEL:
        return 3;
    case TLineDashing::DashDotDotSys:
    case TLineDashing::LongDashDotDotGEL:
        return 4;
    }
    // Reached for a value outside the cases above, which is drawn as a solid line.
    return 0;
}

// The stream's line over what the line-format record gave: its solid colour, width and dashing.
void ApplyChartLineProperties(const TChartShapeProps& props, TChartLineOptions& line, TXlsFile& file) {
    // Only what the stream states is replaced. A line with a width but no solid fill keeps the
    // colour of the older record, so that record has to be read before this is called.
    if (!props.Line) return;
    TUIColor color;
    if (ChartSolidColor(props.Line->GetFill(), file, color)) line.Color = color;
    // DrawingML widths are in EMU, 12700 to a point: 19050 becomes 1.5.
    if (props.Line->GetWidth()) line.Width = *props.Line->GetWidth() / 12700.0;
    if (props.Line->GetDashing()) line.Style = ChartLineStyleOf(*props.Line->GetDashing());
}

// A gel frame holds an Office Art option table: its 8-byte header, then the table, which runs on
// into the bodies of the records after it when it does not fit.
IShapeOptionList ReadShapeOptions(TXlsFile& file, TRecords siblings, std::int32_t index) {
    const TChartBaseRecord& gel = siblings->Item(index);
    // Without the full header there is no length to go by, so the load fails here before the
    // fields are read.
    if (gel.Data.size() < static_cast<std::size_t>(EscherHeaderSize)) Raise(TEngineError::EscherLoadError);
    TEscherRecordHeader header;
    header.VerInstance = BytesToUInt16(gel.Data, 0);
    header.RecType = BytesToUInt16(gel.Data, 2);
    header.Length = BytesToUInt32(gel.Data, 4);
    std::vector<std::uint8_t> table;
    // The length of the whole table, which may be more than this one record holds.
    const std::size_t wanted = header.Length;
    auto take = [&](const std::vector<std::uint8_t>& from, std::size_t start) {
        // Takes what is still missing or what the record has, whichever is less. For a table of
        // 10000 bytes, a first record with 8216 bytes after its header gives all of them and the
        // next one gives 1784; bytes beyond the table are left alone.
        const std::size_t n = std::min(wanted - table.size(), from.size() - start);
        table.insert(table.end(), from.begin() + static_cast<std::ptrdiff_t>(start),
                     from.begin() + static_cast<std::ptrdiff_t>(start + n));
    };
    take(gel.Data, EscherHeaderSize);
    // Goes on until the table is complete. Running out of siblings first means a truncated table,
    // which raises instead of being parsed half read.
    for (std::int32_t next = index + 1; table.size() < wanted; ++next) {
        if (next >= siblings->Count()) Raise(TEngineError::EscherLoadError);
        take(siblings->Item(next).Data, 0);
    }
    // Pictures of the options are entries of the workbook's picture store.
    const auto* group = dynamic_cast<const TDrawingGroup*>(TXlsFileInside::Workbook(file).Globals().DrawingGroup());
    // The table is parsed with the header of the first record. A workbook without a drawing group
    // passes a null picture store.
    TEscherOPTRecord options(header, nullptr, nullptr, group ? group->GroupCache() : nullptr);
    options.LoadFromBytes(std::move(table));
    return IShapeOptionList(options.FillShapeOptions());
}

// Collects the line, fill and shape options from the children of a frame record, in stored order.
// The result is never null, but each of its parts stays null when no child gives it, as with a
// frame that has no children at all.
IChartFrameOptions FrameOptionsOf(TXlsFile& file, const TChartBaseRecord& r) {
    auto frame = std::make_shared<TChartFrameOptions>();
    if (TRecords kids = r.Children())
        for (std::int32_t i = 0; i < kids->Count(); ++i) {
            const TChartBaseRecord& k = kids->Item(i);
            if (k.Id == Id::ShapePropsStream) {
                // A stream may come without a line-format record before it; it then needs an empty
                // line to be laid over.
                if (!frame->Line) frame->Line = std::make_unique<TChartLineOptions>();
                ApplyChartLineProperties(ShapePropsOf(k), *frame->Line, file);
            } else if (k.Id == Id::GelFrame) {
                // The first gel frame counts. One that follows may be the continuation of its
                // table, which ReadShapeOptions has already consumed by index.
                if (!frame->ShapeOptions) frame->ShapeOptions = ReadShapeOptions(file, kids, i);
            } else if (k.Id == Id::LineFormat) {
                // Replaces the whole line, so a stream counts only over the line format stored
                // before it.
                frame->Line = LineOptionsOf(k);
            } else if (k.Id == Id::AreaFormat) {
                auto fill = std::make_unique<TChartFillOptions>();
                fill->ForegroundColor = ChartColorFromRgb(BytesToUInt32(k.Data, 0));
                fill->BackgroundColor = ChartColorFromRgb(BytesToUInt32(k.Data, 4));
                fill->Pattern = BytesToUInt16(k.Data, 8);
                frame->Fill = std::move(fill);
                // Flags of 0x0002 set this; bit 0 is not kept for a frame, unlike for a series
                // fill.
                frame->InvertIfNegative = Bit(BytesToUInt16(k.Data, 10), 1);
            }
        }
    return frame;
}

// Decodes the fixed part of a Text record and its position. The font is left out, as finding it
// needs a read context: TextOptionsWithFont and ReadDataLabel add it.
std::unique_ptr<TChartTextOptions> TextOptionsOf(const TChartBaseRecord& r) {
    auto text = std::make_unique<TChartTextOptions>();
    switch (BytesToUInt8(r.Data, 0)) {
    case 2:
        text->HAlign = 2;
        break;
    case 3:
        text->HAlign = 3;
        break;
    case 4:
        // The record and HAlign number the alignments differently: a stored 4 becomes 5 here.
        // Values other than 2, 3 and 4 fall to the default, 1.
        text->HAlign = 5;
        break;
    default:
        text->HAlign = 1;
    }
    const std::uint8_t v = BytesToUInt8(r.Data, 1);
    // Shifts the stored 2, 3 and 4 down to 1, 2 and 3. A stored 1 and values out of range both end
    // as 0.
    text->VAlign = v >= 2 && v <= 4 ? v - 1 : 0;
    text->BackgroundMode = BytesToUInt8(r.Data, 2);
    // The text colour is handed on as a fill with pattern 1, so that texts and areas share one
    // type for their colours.
    auto fill = std::make_unique<TChartFillOptions>();
    fill->ForegroundColor = ChartColorFromRgb(BytesToUInt32(r.Data, 4));
    fill->Pattern = 1;
    text->TextFill = std::move(fill);
    // The four numbers are signed 32-bit values in the file and go through Clamp before they are
    // kept.
    text->X = TChartTextOptions::Clamp(BytesToInt32(r.Data, 8));
    text->Y = TChartTextOptions::Clamp(BytesToInt32(r.Data, 12));
    text->Width = TChartTextOptions::Clamp(BytesToInt32(r.Data, 16));
    text->Height = TChartTextOptions::Clamp(BytesToInt32(r.Data, 20));
    text->Rotation = BytesToUInt8(r.Data, 30);
    if (TRecords kids = r.Children())
        for (std::int32_t i = 0; i < kids->Count(); ++i) {
            const TChartBaseRecord& k = kids->Item(i);
            // If there are several Pos children, the last one stands, since each builds a new
            // position.
            if (k.Id != Id::Pos) continue;
            auto pos = std::make_shared<TChartLabelPosition>();
            pos->TopLeftMode = BytesToUInt16(k.Data, 0);
            pos->BottomRightMode = BytesToUInt16(k.Data, 2);
            // Each coordinate has a slot of 4 bytes, of which the low 16 bits are read as a signed
            // number: FE FF at the start of the slot gives -2. This is why the offsets go up by 4
            // and not by 2.
            pos->X1 = BytesToInt16(k.Data, 4);
            pos->Y1 = BytesToInt16(k.Data, 8);
            pos->X2 = BytesToInt16(k.Data, 12);
            pos->Y2 = BytesToInt16(k.Data, 16);
            text->Position = std::move(pos);
        }
    return text;
}

// Adds the font of the FontX child to the plain text options. Without such a child Font keeps its
// initial value; with several, the last one wins.
std::unique_ptr<TChartTextOptions> TextOptionsWithFont(TReadContext& c, const TChartBaseRecord& r) {
    std::unique_ptr<TChartTextOptions> text = TextOptionsOf(r);
    if (TRecords kids = r.Children())
        for (std::int32_t i = 0; i < kids->Count(); ++i)
            if (kids->Item(i).Id == Id::FontX) text->Font = FontOf(c, kids->Item(i), c.FontScale);
    return text;
}

// The values of a definition: its literal text, or what its reference holds. Files store the
// literal text right after the definition (following), unless the definition has it as a child.
void DefinitionValues(TReadContext& c, const TChartAIRecord& ai, bool& perRow, bool keepOrientation, bool wantFormats,
                      std::vector<TCellValue>& values, bool& unresolved, std::vector<std::u16string>& formats,
                      const TChartBaseRecord* following = nullptr) {
    // The outputs are reset before anything can return, so a definition that gives nothing leaves
    // empty lists and not what an earlier call put there.
    values.clear();
    formats.clear();
    unresolved = false;
    // Literal text. It gives at most one value and no formats, and the workbook is not asked, so
    // it is read even when the chart's sheet is gone.
    if (ai.ReferenceType == 1) {
        // The children are searched from the end, so the last text among them is used. The record
        // that follows in the file is looked at only if no child is a text.
        if (TRecords kids = ai.Children())
            for (std::int32_t i = kids->Count() - 1; i >= 0; --i)
                if (auto* text = dynamic_cast<const TChartSeriesTextRecord*>(&kids->Item(i))) {
                    values.push_back(TCellValue::CreateString(text->GetText()));
                    return;
                }
        // Callers pass whatever record comes next, or null at the end of the list: the cast sorts
        // out both when it is no series text.
        if (auto* text = dynamic_cast<const TChartSeriesTextRecord*>(following))
            values.push_back(TCellValue::CreateString(text->GetText()));
        return;
    }
    // Other kinds of definition, a reference without tokens and a chart without its sheet give
    // empty lists, with unresolved left false.
    if (ai.ReferenceType != 2 || !ai.Tokens() || c.Sheet <= 0) return;
    // perRow goes in and comes out: callers pass the same variable for values and then for
    // categories, with keepOrientation set for the second, so both are evaluated with one
    // orientation.
    c.File.EvaluateChartDefinition(*ai.Tokens(), c.Sheet, c.IncludeHidden, perRow, keepOrientation, wantFormats, values,
                                   unresolved, formats);
}

// Gives the formula of a reference and an empty string for everything else. A title typed as
// literal text therefore has a TitleValue but no TitleFormula.
std::u16string DefinitionText(TReadContext& c, const TChartAIRecord& ai) {
    if (ai.ReferenceType != 2) return {};
    return ai.GetDefinitionText(TXlsFileInside::CellWorkbook(c.File).GetFormulaWorkbook());
}

// Builds a label from a Text record: alignment and flags from its body, then whatever its children
// add. Later records may overrule the flags of the body, and the text runs can only be applied
// once the text is known, so they wait until all children have been read.
IDataLabel ReadDataLabel(TReadContext& c, const TChartBaseRecord& r, bool readValues, bool readFormula) {
    IDataLabel label = CreateDataLabel();
    label->TextOptions = TextOptionsOf(r);
    auto options = std::make_unique<TDataLabelOptions>();
    const std::uint16_t flags = BytesToUInt16(r.Data, 24);
    options->AutoColor = Bit(flags, 0);
    options->ShowLegendKey = Bit(flags, 1);
    options->ShowValue = Bit(flags, 2);
    options->AutomaticText = Bit(flags, 4);
    options->Deleted = Bit(flags, 6);
    // Two separate bits of the flags word ask for the category name; either is enough.
    options->ShowCategoryName = Bit(flags, 11) || Bit(flags, 14);
    options->ShowPercent = Bit(flags, 12);
    options->ShowBubbleSize = Bit(flags, 13);
    // The position takes the low 4 bits; the rest of the word has nothing to do with it and is
    // masked off.
    options->LabelPosition = BytesToUInt16(r.Data, 28) & 0x0F;
    label->LabelOptions = std::move(options);
    TRecords kids = r.Children();
    // Kept aside during the loop because the record with the runs may come before the definition
    // that gives the text.
    TRTFRunArray runs;
    bool hasRuns = false;
    for (std::int32_t i = 0; kids && i < kids->Count(); ++i) {
        const TChartBaseRecord& k = kids->Item(i);
        switch (k.Id) {
        case Id::ALRuns: {
            // A count, then per run its first character and its font.
            runs.clear();
            hasRuns = true;
            const std::size_t count = BytesToUInt16(k.Data, 0);
            for (std::size_t n = 0; n < count; ++n) {
                // Each run takes 4 bytes after the 2-byte count: run 0 has its first character at
                // 2 and its font at 4, run 1 at 6 and 8. A font index above the font count becomes
                // 0, as in FontOf.
                std::int32_t font = BytesToUInt16(k.Data, 2 + n * 4 + 2);
                if (font > c.File.GetFontCount()) font = 0;
                runs.push_back(TRTFRun::Create(BytesToUInt16(k.Data, 2 + n * 4), c.File.GetFont(font)));
            }
            break;
        }
        case Id::DataLabExtContents: {
            // After the 12-byte future-record header: the flags, then the separator.
            const std::uint16_t ext = BytesToUInt16(k.Data, 12);
            TDataLabelOptions& o = *label->LabelOptions;
            // From here the flags of the Text record are replaced, not added to: what this record
            // leaves off is off, even when the older flags had it on.
            o.ShowSeriesName = Bit(ext, 0);
            o.ShowCategoryName = Bit(ext, 1);
            o.ShowValue = Bit(ext, 2);
            o.ShowPercent = Bit(ext, 3);
            o.ShowBubbleSize = Bit(ext, 4);
            o.Separator.clear();
            // The separator is optional. Its length stands at 14, the byte that gives the
            // character width at 16 and the characters from 17 on, so a shorter body has none and
            // keeps the empty one set above.
            if (k.Data.size() >= 17) {
                const std::size_t count = BytesToUInt16(k.Data, 14);
                const bool wide = BytesToUInt8(k.Data, 16) & 1;
                for (std::size_t n = 0; n < count; ++n) {
                    // The third character, n = 2, is at 21 with two bytes a character and at 19
                    // with one.
                    const std::size_t at = 17 + n * (wide ? 2 : 1);
                    o.Separator.push_back(wide ? static_cast<char16_t>(BytesToUInt16(k.Data, at))
                                               : static_cast<char16_t>(BytesToUInt8(k.Data, at)));
                }
            }
            break;
        }
        case Id::FontX:
            label->TextOptions->Font = FontOf(c, k, c.FontScale);
            break;
        case Id::ObjectLink:
            // The kind tells what the label belongs to; GetChartAxis finds the axis captions by
            // it. The other two words matter to labels of a series or a point.
            label->LinkKind = BytesToUInt16(k.Data, 0);
            label->SeriesIndex = BytesToUInt16(k.Data, 2);
            label->PointIndex = BytesToUInt16(k.Data, 4);
            break;
        case Id::Frame:
            label->Frame = FrameOptionsOf(c.File, k);
            break;
        case Id::AI: {
            const auto& ai = static_cast<const TChartAIRecord&>(k);
            // Link 0 is the definition of the text itself; other definitions say nothing about the
            // label's contents.
            if (ai.LinkId != 0) break;
            if (readFormula) label->LinkedFormula = DefinitionText(c, ai);
            // An automatic text is not stored, so LabelValues stays empty and the label is to be
            // made from the Show flags. The body's flags were read before the loop, so the setting
            // is known by now.
            if (readValues && !label->LabelOptions->AutomaticText) {
                bool perRow = true, unresolved = false;
                std::vector<std::u16string> formats;
                DefinitionValues(c, ai, perRow, false, false, label->LabelValues, unresolved, formats,
                                 i + 1 < kids->Count() ? &kids->Item(i + 1) : nullptr);
            }
            // The format index counts only when bit 0 of the link flags is set; otherwise the
            // label's NumberFormat is left as it was created.
            if (ai.LinkFlags & 1) label->NumberFormat = c.File.GetNumberFormatString(ai.NumberFormatIndex);
            break;
        }
        default:
            break;
        }
    }
    if (hasRuns && !label->LabelOptions->AutomaticText)
        for (TCellValue& value : label->LabelValues) {
            // The runs need a string to sit on, so a number or an error becomes its text first.
            std::u16string text = CellValueToString(value);
            TRTFRunArray inside;
            // Runs that start at or past the end of the text are dropped: in "Total", with 5
            // characters, a run at 4 stays and one at 5 goes. This matters when a reference now
            // gives a shorter text than the one the runs were stored for.
            for (const TRTFRun& run : runs)
                if (run.FirstChar < static_cast<std::int32_t>(text.size())) inside.push_back(run);
            value = TCellValue::CreateRichString(TRichString::CreateWithRuns(std::move(text), inside));
        }
    return label;
}

// Reads the options of one data format, be it a whole series, a single point or the default of a
// chart group. The children are taken in stored order, and several of them adjust what an earlier
// one created, so the order of the cases at run time decides the result.
std::unique_ptr<TChartSeriesOptions> ReadSeriesOptions(TXlsFile& file, const TChartBaseRecord& dataFormat) {
    auto options = std::make_unique<TChartSeriesOptions>();
    const std::uint16_t point = BytesToUInt16(dataFormat.Data, 0);
    // 0xFFFF in the file stands for the whole series and becomes -1; any other number is the
    // 0-based index of a point.
    options->PointIndex = point == 0xFFFF ? -1 : point;
    TRecords kids = dataFormat.Children();
    for (std::int32_t i = 0; kids && i < kids->Count(); ++i) {
        const TChartBaseRecord& k = kids->Item(i);
        switch (k.Id) {
        case Id::LineFormat: {
            auto line = std::make_shared<TChartSeriesLineOptions>();
            line->Color = ChartColorFromRgb(BytesToUInt32(k.Data, 0));
            line->Style = BytesToUInt16(k.Data, 4);
            line->Width = ChartLineWidth(BytesToInt16(k.Data, 6));
            // Bit 0 leaves the line to the program. A shape-property stream after this record may
            // overrule it.
            line->Automatic = Bit(BytesToUInt16(k.Data, 8), 0);
            options->Line = std::move(line);
            break;
        }
        case Id::MarkerFormat: {
            auto marker = std::make_shared<TChartSeriesMarkerOptions>();
            marker->Border = std::make_shared<TChartLineOptions>();
            marker->Border->Color = ChartColorFromRgb(BytesToUInt32(k.Data, 0));
            marker->FillColor = ChartColorFromRgb(BytesToUInt32(k.Data, 4));
            marker->MarkerType = BytesToUInt16(k.Data, 8);
            const std::uint16_t flags = BytesToUInt16(k.Data, 10);
            // The record has a single bit for both settings. The stream that may follow tells them
            // apart, which is why they are kept as two.
            marker->AutomaticBorder = marker->AutomaticFill = Bit(flags, 0);
            marker->NoFill = Bit(flags, 4);
            marker->NoBorder = Bit(flags, 5);
            marker->Size = BytesToInt32(k.Data, 16);
            // A marker drawn as a picture has it in the gel frame read before.
            if (options->ShapeOptions && options->ShapeOptions->GetNumber(static_cast<TShapeOption>(0x0180), 0) == 3) {
                // This overrules the type just read from the record, and turns off the automatic
                // fill, since the picture is the fill.
                marker->MarkerType = 10;
                marker->AutomaticFill = false;
            }
            options->Marker = std::move(marker);
            break;
        }
        case Id::ShapePropsStream: {
            const TChartShapeProps props = ShapePropsOf(k);
            // The fill and line are adjusted, not created: with no older area or line record
            // before the stream there is nothing to lay it over. What the stream does not state
            // becomes automatic.
            if (props.Kind == 1) {
                if (options->Fill) options->Fill->Automatic = props.NoFillXml;
                if (options->Line) {
                    options->Line->Automatic = props.NoLineXml;
                    ApplyChartLineProperties(props, *options->Line, file);
                }
                // Set even when there was neither a fill nor a line to change, so callers can tell
                // that a stream was there.
                options->HasShapeProperties = true;
            } else if (props.Kind == 2 && options->Marker) {
                TChartSeriesMarkerOptions& marker = *options->Marker;
                marker.AutomaticBorder = props.NoLineXml;
                marker.AutomaticFill = props.NoFillXml;
                marker.NoXmlProperties = props.NoXml;
                if (!marker.Border) marker.Border = std::make_shared<TChartLineOptions>();
                ApplyChartLineProperties(props, *marker.Border, file);
                TUIColor color;
                // Theme colours arrive here already resolved. A fill that is not solid leaves the
                // colour of the older marker record.
                if (ChartSolidColor(props.Fill, file, color)) marker.FillColor = color;
                options->HasShapeProperties = true;
            } else if (props.Kind == 2) {
                // Marker properties without a marker record: their presence is noted and their
                // contents are ignored.
                options->HasShapeProperties = true;
            }
            break;
        }
        case Id::GelFrame:
            // The first gel frame is kept; a second one can be the rest of its table, which was
            // taken in with it.
            if (!options->ShapeOptions) options->ShapeOptions = ReadShapeOptions(file, kids, i);
            break;
        case Id::CrtMlFrt:
            // Newer data may name a point style the older record cannot. The type read so far is
            // handed in, so this needs the marker record to come first.
            if (const auto* extra = dynamic_cast<const TCrtMlFrtRecord*>(&k); extra && options->Marker)
                options->Marker->MarkerType = extra->GetPointStyle(options->Marker->MarkerType);
            break;
        case Id::AreaFormat: {
            auto fill = std::make_shared<TChartSeriesFillOptions>();
            fill->ForegroundColor = ChartColorFromRgb(BytesToUInt32(k.Data, 0));
            fill->BackgroundColor = ChartColorFromRgb(BytesToUInt32(k.Data, 4));
            fill->Pattern = BytesToUInt16(k.Data, 8);
            const std::uint16_t flags = BytesToUInt16(k.Data, 10);
            fill->Automatic = Bit(flags, 0);
            // Bit 1 of the same word, so 0x0003 is an automatic fill that is also inverted for
            // negative values.
            fill->InvertIfNegative = Bit(flags, 1);
            options->Fill = std::move(fill);
            break;
        }
        case Id::PieFormat:
            options->Pie = std::make_shared<TChartSeriesPieOptions>(TChartSeriesPieOptions{BytesToUInt16(k.Data, 0)});
            break;
        case Id::SerFmt: {
            const std::uint16_t flags = BytesToUInt16(k.Data, 0);
            options->Misc = std::make_shared<TChartSeriesMiscOptions>(
                TChartSeriesMiscOptions{Bit(flags, 0), Bit(flags, 1), Bit(flags, 2)});
            break;
        }
        default:
            break;
        }
    }
    return options;
}

// The last line format below the record's own data format, with the line of each shape-property
// stream there laid over it.
std::unique_ptr<TChartLineOptions> ErrorBarLine(TXlsFile& file, const TChartBaseRecord& format) {
    std::unique_ptr<TChartLineOptions> line;
    if (TRecords kids = format.Children())
        for (std::int32_t i = 0; i < kids->Count(); ++i) {
            // A new line format starts over, dropping what an earlier stream had laid over the
            // line before it.
            if (kids->Item(i).Id == Id::LineFormat) line = LineOptionsOf(kids->Item(i));
            if (kids->Item(i).Id == Id::ShapePropsStream && line)
                ApplyChartLineProperties(ShapePropsOf(kids->Item(i)), *line, file);
        }
    return line;
}

// Reads one child series, which describes one direction of error bars. Line, custom amounts and
// formula are gathered from the records on the way and go into the series when the SerAuxErrBar
// record is reached, which ends the read; a child without that record changes nothing.
void ReadErrorBars(TReadContext& c, const TChartSeriesRecord& child, TChartSeries& series) {
    TRecords kids = child.Children();
    if (!kids) return;
    std::shared_ptr<TChartLineOptions> line;
    std::shared_ptr<std::vector<TCellValue>> custom;
    std::u16string formula;
    for (std::int32_t i = 0; i < kids->Count(); ++i) {
        const TChartBaseRecord& k = kids->Item(i);
        if (k.Id == Id::DataFormat) {
            // A data format without a line in it does not wipe out a line found before.
            if (auto read = ErrorBarLine(c.File, k)) line = std::move(read);
        } else if (k.Id == Id::AI) {
            const auto& ai = static_cast<const TChartAIRecord&>(k);
            // Fixed amounts come with the SerAuxErrBar record itself; only a reference gives
            // custom ones.
            if (ai.ReferenceType != 2) continue;
            // Same sheet and scale as the series, but hidden cells are left out whatever the chart
            // does with its own values.
            TReadContext plain{c.File, c.Sheet, c.FontScale, false};
            custom = std::make_shared<std::vector<TCellValue>>();
            bool perRow = true, unresolved = false;
            std::vector<std::u16string> formats;
            DefinitionValues(plain, ai, perRow, false, false, *custom, unresolved, formats);
            formula = DefinitionText(c, ai);
        } else if (k.Id == Id::SerAuxErrBar) {
            const std::uint8_t kind = BytesToUInt8(k.Data, 0);
            // Kinds 1 and 2 are the plus and minus halves of the X bars, 3 and 4 those of the Y
            // bars. Kind 3 thus gives x false and plus true.
            const bool x = kind == 1 || kind == 2;
            const bool plus = kind == 1 || kind == 3;
            // Include is 2 for plus alone, 3 for minus alone and, once both halves have been
            // merged below, 1.
            const std::int32_t plusMinus = plus ? 2 : (kind == 2 || kind == 4) ? 3 : 0;
            std::unique_ptr<TChartErrorBars>& slot = x ? series.XErrorBars : series.YErrorBars;
            auto bars = std::make_unique<TChartErrorBars>();
            bars->IsXDirection = x ? 1 : 0;
            if (slot) {
                // The other half of the same bars came with an earlier child. Plus (2) followed by
                // minus (3), or the reverse, becomes 1; the same half twice keeps its number.
                const std::int32_t was = slot->Include;
                bars->Include = (was == 2 && plusMinus == 3) || (was == 3 && plusMinus == 2) ? 1 : was;
                // Both halves share one line, that of the half read first. The line of this child
                // is used only if that one had none.
                if (slot->Line) line = slot->Line;
                // Both halves are copied over before this child's own half is replaced below, so
                // the other one is not lost when the slot gets the new object.
                bars->PlusValues = slot->PlusValues;
                bars->PlusFormula = slot->PlusFormula;
                bars->MinusValues = slot->MinusValues;
                bars->MinusFormula = slot->MinusFormula;
            } else {
                bars->Include = plusMinus;
            }
            if (plus) {
                bars->PlusValues = custom;
                bars->PlusFormula = formula;
            } else {
                bars->MinusValues = custom;
                bars->MinusFormula = formula;
            }
            // Type, cap and amount exist once for both halves, so the child read last decides
            // them.
            bars->ValueType = BytesToUInt8(k.Data, 1);
            bars->HasCap = BytesToUInt8(k.Data, 2) != 0;
            bars->Amount = BytesToDouble(k.Data, 4);
            bars->Line = line;
            slot = std::move(bars);
            return;
        }
    }
}

// Reads a series from its record. The three flags let a caller skip the costly parts: options,
// evaluated values and formula texts are each read only when asked for, while the indices and the
// chart group always come along. Error bars are added last, from the child series.
IChartSeries ReadSeries(TReadContext& c, const TChartSeriesRecord& record, bool readOptions, bool readValues,
                        bool readFormulas) {
    IChartSeries series = CreateChartSeries();
    // Shared by the values and the categories across the loop: the orientation found for the
    // values is there when the categories are evaluated. The title has a variable of its own so
    // that it cannot disturb this.
    bool perRow = true;
    TRecords kids = record.Children();
    for (std::int32_t i = 0; kids && i < kids->Count(); ++i) {
        const TChartBaseRecord& k = kids->Item(i);
        switch (k.Id) {
        case Id::DataFormat:
            // Only the data format of the whole series carries its index and plot order; those of
            // single points must not overwrite them.
            if (BytesToUInt16(k.Data, 0) == 0xFFFF) {
                series->SeriesIndex = BytesToUInt16(k.Data, 2);
                series->PlotOrder = BytesToUInt16(k.Data, 4);
            }
            if (readOptions) series->Options.Add(ReadSeriesOptions(c.File, k));
            break;
        case Id::LegendException:
            if (readOptions) {
                auto entry = std::make_unique<TLegendEntryOptions>();
                const std::uint16_t flags = BytesToUInt16(k.Data, 2);
                // Bit 0 removes the entry from the legend and bit 1 says that it has text options
                // of its own, which are in the Text child.
                entry->Deleted = Bit(flags, 0);
                if (Bit(flags, 1))
                    if (TRecords own = k.Children())
                        for (std::int32_t t = 0; t < own->Count(); ++t)
                            if (own->Item(t).Id == Id::Text) entry->TextOptions = TextOptionsWithFont(c, own->Item(t));
                // Filed under the number in the first word of the record.
                series->LegendOptions->Add(BytesToUInt16(k.Data, 0), std::move(entry));
            }
            break;
        case Id::SerToCrt:
            series->ChartGroup = BytesToUInt16(k.Data, 0);
            break;
        case Id::AI: {
            const auto& ai = static_cast<const TChartAIRecord&>(k);
            bool unresolved = false;
            std::vector<std::u16string> formats;
            // The link tells what the definition is for: 1 the values, 2 the categories, 0 the
            // title.
            if (ai.LinkId == 1) {
                if (readFormulas) series->ValuesFormula = DefinitionText(c, ai);
                if (readValues) {
                    DefinitionValues(c, ai, perRow, false, true, series->Values, unresolved, series->ValueFormats);
                    // Lets a caller tell values that could not be worked out from a series that is
                    // simply empty.
                    series->ValuesUnresolved = unresolved;
                }
            } else if (ai.LinkId == 2) {
                if (readFormulas) series->CategoriesFormula = DefinitionText(c, ai);
                if (readValues)
                    DefinitionValues(c, ai, perRow, true, true, series->Categories, unresolved,
                                     series->CategoryFormats);
            } else if (ai.LinkId == 0) {
                if (readFormulas) series->TitleFormula = DefinitionText(c, ai);
                if (readValues) {
                    std::vector<TCellValue> values;
                    bool titlePerRow = true;
                    DefinitionValues(c, ai, titlePerRow, false, true, values, unresolved, formats,
                                     i + 1 < kids->Count() ? &kids->Item(i + 1) : nullptr);
                    // With nothing to show, TitleValue stays as created and the title is not
                    // turned into an empty string.
                    if (!values.empty()) {
                        std::u16string title;
                        for (std::size_t v = 0; v < values.size(); ++v) {
                            // A title over several cells is joined with spaces: cells holding
                            // North and 2024 give "North 2024".
                            if (v > 0) title += u' ';
                            // A literal text comes without formats, so the list may be shorter
                            // than the values; an empty format is used then.
                            const std::u16string format = v < formats.size() ? formats[v] : std::u16string();
                            title += TDvrNumberFormat::FormatValueAsText(values[v], format, nullptr);
                        }
                        series->TitleValue = TCellValue::CreateString(std::move(title));
                    }
                }
            }
            break;
        }
        default:
            break;
        }
    }
    // Each child holds one half of a pair of error bars; ReadErrorBars merges the halves in the
    // series.
    for (const TChartSeriesRecord* child : record.ChildSeries)
        ReadErrorBars(c, *child, *series);
    return series;
}

// The chart record's children; null without chart records.
TRecords ChartChildren(const TChartDef& def) {
    return def.ChartRecord() ? def.ChartRecord()->Children() : nullptr;
}

std::unique_ptr<TParsedTokenList> ParseDefinition(TXlsFile& file, const std::u16string& text, std::int32_t sheet) {
    // No text means no definition: the AI record is then created or set with null tokens.
    if (text.empty()) return nullptr;
    // A reference without sheet is one on the chart's sheet: chart records hold only 3-D references.
    const std::int32_t base = std::max(sheet, 1);
    auto parser = TFormulaConvertTextToInternal::CreateFull(TXlsFileInside::CellWorkbook(file).GetFormulaWorkbook(),
                                                            u"=" + text, true, base, TBaseFormulaParser::ReferenceClass,
                                                            false, true, file.GetSheetName(base), false);
    // The formula text is stored without its equals sign, which was added for the parser above.
    parser->Parse();
    return parser->ExtractTokens();
}

// Gives 1 when every value is a number and 3 otherwise, so that one text among numbers, or no
// values at all, makes the data text: {1, 2, "x"} gives 3.
std::uint16_t SeriesTypeOf(const std::vector<TCellValue>& values) {
    if (values.empty()) return 3;
    for (const TCellValue& v : values)
        if (!v.IsNumber()) return 3;
    return 1;
}

std::uint16_t Clip16(std::size_t n) {
    // The counts are 16-bit in the file. 70000 is stored as 65535; a plain cast would wrap it
    // round to 4464.
    return static_cast<std::uint16_t>(std::min<std::size_t>(n, 0xFFFF));
}

} // namespace

// ---- the view ----

TXlsBaseChart::TXlsBaseChart(TXlsFile* workbook, TDvrChart* chart) : Workbook(workbook), Chart(chart) {
    // The sheet is remembered by its id and not by its position, which changes as sheets are
    // added, moved or deleted. The sheet of the chart has to be the active one when the view is
    // made.
    SheetGuid = workbook->GetActiveSheetGuid();
}

TXlsBaseChart::~TXlsBaseChart() = default;

TDvrChart& TXlsBaseChart::NeedChart() const {
    // The methods that cannot do without a chart go through here and raise; others test Chart
    // themselves and return an empty result.
    if (!Chart) Raise(TEngineError::NoOpenFile);
    return *Chart;
}

std::int32_t TXlsBaseChart::CurrentSheet() const {
    // Looked up anew on each call. Callers treat 0 or less as a sheet that is gone.
    return Workbook->GetSheetIndexFromGuid(SheetGuid);
}

// Fills in just the fonts the chart did not state, so it has to run after the chart records were
// read. DefaultFont comes first because DataLabelsFont is copied from it; ScaledFont starts from
// the font of cell format 0.
void TXlsBaseChart::FillDefaultFonts() {
    if (DefaultFont.IsEmpty()) {
        DefaultFont = TDvrChartFont::InitDefault();
        DefaultFont.Scale = 1.0;
    }
    if (DataLabelsFont.IsEmpty()) DataLabelsFont = DefaultFont;
    if (ScaledFont.IsEmpty()) {
        ScaledFont.Font = Workbook->GetFormat(0).Font;
        ScaledFont.Scale = 1.0;
    }
}

std::int32_t TXlsBaseChart::GetSeriesCount() {
    return static_cast<std::int32_t>(NeedChart().ChartDef().Cache().Series.size());
}

std::int32_t TXlsBaseChart::GetObjectCount() {
    // The cast of a missing drawing, or one of another kind, gives null and so a count of 0.
    auto* drawing = dynamic_cast<TDrawing*>(NeedChart().Drawing());
    return drawing ? drawing->ObjectCount() : 0;
}

IChartSeries TXlsBaseChart::GetSeries(std::int32_t seriesIndex, bool readFormulas, bool readValues, bool readOptions) {
    TChartDef& def = NeedChart().ChartDef();
    TExcelFile::CheckRange(seriesIndex, 1, GetSeriesCount(), TArgumentId::SeriesIndex);
    const std::int32_t sheet = CurrentSheet();
    // References can no longer be evaluated, so the caller gets a series that shows #REF! in
    // title, value and category instead of an exception. Its options and formulas stay empty.
    if (sheet <= 0) {
        IChartSeries gone = CreateChartSeries();
        gone->TitleValue = TCellValue::CreateError(RefError);
        gone->Values = {TCellValue::CreateError(RefError)};
        gone->Categories = {TCellValue::CreateError(RefError)};
        return gone;
    }
    TReadContext c{*Workbook, sheet, FontScale(), PlotHiddenData};
    // Callers count series from 1, the cache from 0.
    return ReadSeries(c, *def.Cache().Series[static_cast<std::size_t>(seriesIndex - 1)], readOptions, readValues,
                      readFormulas);
}

void TXlsBaseChart::SetSeries(std::int32_t seriesIndex, const IChartSeries& series) {
    TChartDef& def = NeedChart().ChartDef();
    TExcelFile::CheckRange(seriesIndex, 1, GetSeriesCount(), TArgumentId::SeriesIndex);
    // Comes after the range check, so a wrong index raises even when there is no series to set.
    if (!series) return;
    TChartSeriesRecord& record = *def.Cache().Series[static_cast<std::size_t>(seriesIndex - 1)];
    TChartRecordList& kids = record.EnsureChildren(def.Cache());
    const std::int32_t sheet = CurrentSheet();
    IFormulaWorkbook* names = TXlsFileInside::CellWorkbook(*Workbook).GetFormulaWorkbook();
    // The order is that of the link ids, so a definition finds its formula by its LinkId: 0 title,
    // 1 values, 2 categories.
    const std::u16string* formulas[3] = {&series->TitleFormula, &series->ValuesFormula, &series->CategoriesFormula};
    bool seen[3] = {false, false, false};
    for (std::int32_t i = kids.Count() - 1; i >= 0; --i) {
        TChartBaseRecord& k = kids.Item(i);
        // Only a series that already has this record gets the new group; the size is checked
        // because two bytes are written in place.
        if (k.Id == Id::SerToCrt && k.Data.size() >= 2) {
            k.SetWord(0, static_cast<std::uint16_t>(series->ChartGroup));
        } else if (auto* ai = dynamic_cast<TChartAIRecord*>(&k); ai && ai->LinkId <= 2) {
            // Parsed against the chart's sheet, so a reference without a sheet name lands there.
            // An empty formula clears the definition.
            ai->SetDefinition(ParseDefinition(*Workbook, *formulas[ai->LinkId], sheet), names);
            seen[ai->LinkId] = true;
        }
    }
    // Missing definitions go before the END that closes the series' block.
    for (std::uint8_t link = 0; link <= 2; ++link)
        if (!seen[link])
            kids.Insert(std::max(kids.Count() - 1, 0),
                        TChartAIRecord::CreateNew(link, ParseDefinition(*Workbook, *formulas[link], sheet), names));
}

// Builds the records of a new series in the order a file has them: BEGIN, four definitions, the
// data format, the chart group and END. The body of the series record comes last, as its counts
// are known only after the definitions have been evaluated.
std::int32_t TXlsBaseChart::AddSeries(const IChartSeries& series) {
    TChartDef& def = NeedChart().ChartDef();
    // A null series, or a chart without chart records, adds nothing.
    if (!series || !def.ChartRecord()) return GetSeriesCount() - 1;
    const std::int32_t sheet = CurrentSheet();
    IFormulaWorkbook* names = TXlsFileInside::CellWorkbook(*Workbook).GetFormulaWorkbook();
    TChartCache& cache = def.Cache();
    // The 12 bytes start as zeros; those that matter are filled in at the end.
    auto record = std::make_unique<TChartSeriesRecord>(Id::Series, TBytes(12, 0));
    TChartRecordList& kids = record->EnsureChildren(cache);
    kids.Add(std::make_unique<TChartBaseRecord>(TChartRecordId::Begin, TBytes{}));
    TChartAIRecord* definitions[3] = {};
    const std::u16string* formulas[3] = {&series->TitleFormula, &series->ValuesFormula, &series->CategoriesFormula};
    for (std::uint8_t link = 0; link <= 2; ++link) {
        auto ai = TChartAIRecord::CreateNew(link, ParseDefinition(*Workbook, *formulas[link], sheet), names);
        // The pointer stays usable after the move: the list takes over the record, which itself
        // stays where it is.
        definitions[link] = ai.get();
        kids.Add(std::move(ai));
    }
    // Every series carries a (here empty) bubble-size definition; readers expect all four.
    kids.Add(TChartAIRecord::CreateNew(3, nullptr, names));
    TBytes format(8, 0);
    // Point 0xFFFF marks the format of the whole series. ReadSeries takes the index and the plot
    // order only from such a record.
    format[0] = format[1] = 0xFF;
    PutUInt16(format, 2, static_cast<std::uint16_t>(series->SeriesIndex));
    PutUInt16(format, 4, static_cast<std::uint16_t>(series->PlotOrder));
    auto dataFormat = std::make_unique<TChartBaseRecord>(Id::DataFormat, std::move(format));
    TChartRecordList& formatKids = dataFormat->EnsureChildren(cache);
    // An empty block: the data format states no options, but it still needs its BEGIN and END.
    formatKids.Add(std::make_unique<TChartBaseRecord>(TChartRecordId::Begin, TBytes{}));
    formatKids.Add(std::make_unique<TChartBaseRecord>(TChartRecordId::End, TBytes{}));
    kids.Add(std::move(dataFormat));
    // The series belongs to its chart group through this record, group 0 included: a series without
    // it is dropped by readers.
    if (series->ChartGroup >= 0 && series->ChartGroup < 0xFFFF) {
        TBytes group;
        AppendUInt16(group, static_cast<std::uint16_t>(series->ChartGroup));
        kids.Add(std::make_unique<TChartBaseRecord>(Id::SerToCrt, std::move(group)));
    }
    // END has to be the last child: SetSeries puts missing definitions right before the last
    // record.
    kids.Add(std::make_unique<TChartBaseRecord>(TChartRecordId::End, TBytes{}));

    // The counts and kinds of the cached values the series shows.
    std::vector<TCellValue> categories, values;
    // Without a sheet nothing can be evaluated; both lists stay empty, which makes the counts 0
    // and the category type 3.
    if (sheet > 0) {
        // Hidden cells are counted too, so the stored counts do not depend on what is hidden at
        // the moment.
        TReadContext c{*Workbook, sheet, FontScale(), true};
        bool perRow = true, unresolved = false;
        std::vector<std::u16string> formats;
        // The values go first because the categories on the next line are evaluated with the
        // orientation left in perRow. The definitions are read back from the records just made, so
        // the counts match what was parsed.
        DefinitionValues(c, *definitions[1], perRow, false, false, values, unresolved, formats);
        DefinitionValues(c, *definitions[2], perRow, true, false, categories, unresolved, formats);
    }
    TBytes& body = record->Data;
    // With 12 text categories and 12 numbers the body becomes 3, 0, 1, 0, 12, 0, 12, 0, 1, 0, 0,
    // 0: the category type at 0, the category count at 4 and the value count at 6.
    body[0] = static_cast<std::uint8_t>(SeriesTypeOf(categories));
    body[2] = 1;
    PutUInt16(body, 4, Clip16(categories.size()));
    PutUInt16(body, 6, Clip16(values.size()));
    body[8] = 1;
    def.AddSeries(std::move(record));
    return GetSeriesCount() - 1;
}

void TXlsBaseChart::DeleteSeries(std::int32_t seriesIndex) {
    TChartDef& def = NeedChart().ChartDef();
    TExcelFile::CheckRange(seriesIndex, 1, GetSeriesCount(), TArgumentId::SeriesIndex);
    // The chart definition counts series from 0, the series columns from 1: deleting series 3
    // passes 2 here and 3 on the next line.
    def.DeleteSeries(seriesIndex - 1);
    NeedChart().DeleteSeriesColumn(seriesIndex);
}

// Gives one entry for each AxisParent record, with its X and Y axes put together from the Axis
// records below it. The parts of an axis are gathered first, and only then is the kind of axis
// object chosen, since that depends on which records were present.
std::vector<IChartAxis> TXlsBaseChart::GetChartAxis() {
    std::vector<IChartAxis> axes;
    TRecords top = ChartChildren(NeedChart().ChartDef());
    if (!top) return axes;
    const std::int32_t sheet = CurrentSheet();
    TReadContext c{*Workbook, sheet, FontScale(), PlotHiddenData};
    for (std::int32_t a = 0; a < top->Count(); ++a) {
        const TChartBaseRecord& parent = top->Item(a);
        if (parent.Id != Id::AxisParent) continue;
        IDataLabel xCaption, yCaption;
        std::unique_ptr<TBaseAxis> xAxis;
        std::unique_ptr<TValueAxis> yAxis;
        TRecords kids = parent.Children();
        for (std::int32_t i = 0; kids && i < kids->Count(); ++i) {
            const TChartBaseRecord& k = kids->Item(i);
            // Captions stand beside the axes and not inside them; the label's LinkKind tells whose
            // they are, 3 for X and 2 for Y. Reading them may evaluate a reference, so they are
            // left out when the sheet is gone.
            if (k.Id == Id::Text && sheet > 0) {
                IDataLabel label = ReadDataLabel(c, k, true, true);
                if (label->LinkKind == 3) xCaption = label;
                if (label->LinkKind == 2) yCaption = label;
                continue;
            }
            if (k.Id != Id::Axis) continue;
            auto ticks = std::make_unique<TAxisTickOptions>();
            auto range = std::make_unique<TAxisRangeOptions>();
            auto lines = std::make_unique<TAxisLineOptions>();
            std::unique_ptr<TChartWallFillOptions> wall;
            // These two are only noted here: the object they fill depends on the axis kind and on
            // whether both are present. They point into the chart's own records, which outlive the
            // loop.
            const TChartBaseRecord* valueRange = nullptr;
            const TChartBaseRecord* axcExt = nullptr;
            TDvrChartFont font = TDvrChartFont::InitEmpty();
            std::u16string numberFormat;
            TRecords own = k.Children();
            for (std::int32_t j = 0; own && j < own->Count(); ++j) {
                const TChartBaseRecord& r = own->Item(j);
                switch (r.Id) {
                case Id::AreaFormat: {
                    wall = std::make_unique<TChartWallFillOptions>();
                    auto fill = std::make_unique<TChartFillOptions>();
                    fill->ForegroundColor = ChartColorFromRgb(BytesToUInt32(r.Data, 0));
                    fill->BackgroundColor = ChartColorFromRgb(BytesToUInt32(r.Data, 4));
                    fill->Pattern = BytesToUInt16(r.Data, 8);
                    wall->Fill = std::move(fill);
                    break;
                }
                case Id::Tick:
                    ticks->MajorTick = BytesToUInt8(r.Data, 0);
                    ticks->MinorTick = BytesToUInt8(r.Data, 1);
                    ticks->LabelPosition = BytesToUInt8(r.Data, 2);
                    ticks->BackgroundMode = BytesToUInt8(r.Data, 3);
                    ticks->LabelColor = ChartColorFromRgb(BytesToUInt32(r.Data, 4));
                    ticks->Rotation = BytesToUInt16(r.Data, 28);
                    break;
                case Id::ValueRange:
                    valueRange = &r;
                    break;
                case Id::AxcExt:
                    axcExt = &r;
                    break;
                case Id::CatSerRange: {
                    range->LabelFrequency = BytesToUInt16(r.Data, 2);
                    range->TickMarkFrequency = BytesToUInt16(r.Data, 4);
                    const std::uint16_t flags = BytesToUInt16(r.Data, 6);
                    range->ValueAxisBetweenCategories = Bit(flags, 0);
                    range->ValueAxisAtMaxCategory = Bit(flags, 1);
                    range->ReverseOrder = Bit(flags, 2);
                    break;
                }
                case Id::AxisLine:
                    // The AxisLine record only says which line is meant; its look is in the line
                    // format right after it. Without that record the line is left null.
                    if (j + 1 < own->Count() && own->Item(j + 1).Id == Id::LineFormat) {
                        const TChartBaseRecord& format = own->Item(j + 1);
                        std::unique_ptr<TChartLineOptions> line = LineOptionsOf(format);
                        switch (BytesToUInt16(r.Data, 0)) {
                        case 0:
                            lines->AxisLine = std::move(line);
                            // Bit 2 of the line's flags shows the axis, so the stored bit is
                            // turned round.
                            lines->AxisLineHidden = !Bit(BytesToUInt16(format.Data, 8), 2);
                            break;
                        case 1:
                            lines->MajorGridLines = std::move(line);
                            break;
                        case 2:
                            lines->MinorGridLines = std::move(line);
                            break;
                        case 3:
                            lines->WallsBorder = std::move(line);
                            break;
                        default:
                            break;
                        }
                    }
                    break;
                case Id::GelFrame:
                    // A gel frame can come without an area record, and the wall has to exist to
                    // hold its options.
                    if (!wall) wall = std::make_unique<TChartWallFillOptions>();
                    if (!wall->ShapeOptions) wall->ShapeOptions = ReadShapeOptions(c.File, own, j);
                    break;
                case Id::FontX:
                    font = FontOf(c, r, c.FontScale);
                    break;
                case Id::IFmt:
                    numberFormat = Workbook->GetNumberFormatString(BytesToUInt16(r.Data, 0));
                    break;
                default:
                    break;
                }
            }
            // Moves the gathered parts into the axis, so it may run once for each Axis record; the
            // branches below exclude each other. The font and the number format are copied.
            auto fillBase = [&](TBaseAxis& axis) {
                axis.Font = font;
                axis.TickOptions = std::move(ticks);
                axis.NumberFormat = numberFormat;
                axis.LineOptions = std::move(lines);
                axis.RangeOptions = std::move(range);
                axis.WallFill = std::move(wall);
            };
            // Five doubles in a row, at 0, 8, 16, 24 and 32, then the flags at 40, of which the
            // low byte is kept.
            auto valueAxisOf = [&](const TChartBaseRecord& r) {
                auto axis = std::make_unique<TValueAxis>();
                axis->Min = BytesToDouble(r.Data, 0);
                axis->Max = BytesToDouble(r.Data, 8);
                axis->MajorUnit = BytesToDouble(r.Data, 16);
                axis->MinorUnit = BytesToDouble(r.Data, 24);
                axis->CrossesAt = BytesToDouble(r.Data, 32);
                axis->Flags = static_cast<std::uint8_t>(BytesToUInt16(r.Data, 40));
                return axis;
            };
            const std::uint16_t kind = BytesToUInt16(k.Data, 0);
            if (kind == 0) {
                // The extended category record decides when it is there. Without it, an X axis
                // that has a value range is a value axis, which explains why xAxis is held by the
                // base type.
                if (axcExt) {
                    auto axis = std::make_unique<TCategoryAxis>();
                    axis->Min = BytesToUInt16(axcExt->Data, 0);
                    axis->Max = BytesToUInt16(axcExt->Data, 2);
                    axis->MajorUnit = BytesToUInt16(axcExt->Data, 4);
                    axis->MajorTimeUnit = BytesToUInt16(axcExt->Data, 6);
                    axis->MinorUnit = BytesToUInt16(axcExt->Data, 8);
                    axis->MinorTimeUnit = BytesToUInt16(axcExt->Data, 10);
                    axis->BaseTimeUnit = BytesToUInt16(axcExt->Data, 12);
                    axis->CrossesAt = BytesToUInt16(axcExt->Data, 14);
                    axis->Flags = static_cast<std::uint8_t>(BytesToUInt16(axcExt->Data, 16));
                    fillBase(*axis);
                    xAxis = std::move(axis);
                } else if (valueRange) {
                    auto axis = valueAxisOf(*valueRange);
                    fillBase(*axis);
                    xAxis = std::move(axis);
                }
            } else if (kind == 1 && valueRange) {
                yAxis = valueAxisOf(*valueRange);
                fillBase(*yAxis);
            }
        }
        // Four signed 32-bit numbers that start at offset 2, behind the word that gives the axis
        // group.
        TChartAxisPosition position{
            static_cast<double>(BytesToInt32(parent.Data, 2)), static_cast<double>(BytesToInt32(parent.Data, 6)),
            static_cast<double>(BytesToInt32(parent.Data, 10)), static_cast<double>(BytesToInt32(parent.Data, 14))};
        IChartAxis axis = CreateChartAxis(BytesToUInt16(parent.Data, 0), position, std::move(xAxis), std::move(yAxis));
        if (xCaption) axis->XAxis->Caption = xCaption;
        if (yCaption) axis->YAxis->Caption = yCaption;
        axes.push_back(std::move(axis));
    }
    return axes;
}

IChartLegend TXlsBaseChart::GetChartLegend() {
    TRecords top = ChartChildren(NeedChart().ChartDef());
    if (!top) return nullptr;
    TReadContext c{*Workbook, CurrentSheet(), FontScale(), PlotHiddenData};
    // The legend lies three levels deep: in an AxisParent, in one of its ChartFormat records. The
    // first one found is returned, and null stands for a chart without a legend.
    for (std::int32_t a = 0; a < top->Count(); ++a) {
        TRecords parent = top->Item(a).Id == Id::AxisParent ? top->Item(a).Children() : nullptr;
        for (std::int32_t f = 0; parent && f < parent->Count(); ++f) {
            TRecords format = parent->Item(f).Id == Id::ChartFormat ? parent->Item(f).Children() : nullptr;
            for (std::int32_t l = 0; format && l < format->Count(); ++l) {
                const TChartBaseRecord& r = format->Item(l);
                if (r.Id != Id::Legend) continue;
                // Only the starting value: a frame or a layout record among the children may
                // change it.
                std::int32_t placement = BytesToUInt8(r.Data, 16);
                IChartFrameOptions frame;
                std::shared_ptr<TChartTextOptions> text;
                const TCrtLayout12Record* layout = nullptr;
                bool overlay = false;
                TRecords kids = r.Children();
                for (std::int32_t i = 0; kids && i < kids->Count(); ++i) {
                    const TChartBaseRecord& k = kids->Item(i);
                    if (k.Id == Id::CrtLayout12) layout = dynamic_cast<const TCrtLayout12Record*>(&k);
                    if (k.Id == Id::Frame) {
                        frame = FrameOptionsOf(c.File, k);
                        // With bit 0 of the frame's second word off and no layout seen so far, the
                        // placement becomes 7.
                        if (!layout && !Bit(BytesToUInt16(k.Data, 2), 0)) placement = 7;
                    }
                    if (k.Id == Id::Text) text = TextOptionsWithFont(c, k);
                    if (const auto* extra = dynamic_cast<const TCrtMlFrtRecord*>(&k)) extra->GetLegendOverlay(overlay);
                }
                // Applied after the loop, so the layout wins over both the stored byte and the
                // frame, whatever order the children come in.
                if (layout) placement = layout->GetLayoutKind();
                IChartLegend legend =
                    CreateChartLegend(placement, overlay, BytesToInt32(r.Data, 0), BytesToInt32(r.Data, 4),
                                      BytesToInt32(r.Data, 8), BytesToInt32(r.Data, 12));
                legend->Frame = frame;
                legend->TextOptions = text;
                return legend;
            }
        }
    }
    return nullptr;
}

void TXlsBaseChart::DeleteLegend() {
    NeedChart().ChartDef().DeleteLegend();
}

// ---- charts kept as records ----

TXlsChart::TXlsChart(TXlsFile* workbook, TDvrChart* chart) : TXlsBaseChart(workbook, chart) {
    // In this order, because FillDefaultFonts supplies only the fonts the chart records did not
    // give.
    ReadChartLevel();
    FillDefaultFonts();
}

// Reads what belongs to the chart as a whole: growth, default fonts, labels, background and the
// sheet properties. It takes two passes over the same records, the first just for the growth.
// Without a chart or its records the view keeps its initial values.
void TXlsChart::ReadChartLevel() {
    TRecords top = Chart ? ChartChildren(Chart->ChartDef()) : nullptr;
    if (!top) return;
    // The growth comes late in the chart; every text scales by it.
    for (std::int32_t i = 0; i < top->Count(); ++i)
        if (top->Item(i).Id == Id::PlotGrowth) {
            // A fixed-point number with 16 bits of fraction: 0x00018000 is 98304, and divided by
            // 65536 gives 1.5.
            PlotGrowthX = BytesToInt32(top->Item(i).Data, 0) / 65536.0;
            PlotGrowthY = BytesToInt32(top->Item(i).Data, 4) / 65536.0;
        }
    const std::int32_t sheet = CurrentSheet();
    // Made after the first pass so that FontScale already reflects the growth.
    TReadContext c{*Workbook, sheet, FontScale(), PlotHiddenData};
    std::vector<IDataLabel> labels;
    for (std::int32_t i = 0; i < top->Count(); ++i) {
        const TChartBaseRecord& r = top->Item(i);
        switch (r.Id) {
        case Id::CrtLayout12A:
            if (const auto* layout = dynamic_cast<const TCrtLayout12Record*>(&r))
                LayoutOuter = !layout->IsInnerLayout();
            HasLayout = true;
            break;
        case Id::DefaultText: {
            const std::uint16_t kind = BytesToUInt16(r.Data, 0);
            // A DefaultText record says what the Text record right after it is the default for; on
            // its own it has no effect.
            if (i + 1 < top->Count() && top->Item(i + 1).Id == Id::Text) {
                const TChartBaseRecord& text = top->Item(i + 1);
                TRecords kids = text.Children();
                for (std::int32_t k = 0; kids && k < kids->Count(); ++k) {
                    if (kids->Item(k).Id != Id::FontX) continue;
                    const TDvrChartFont font = FontOf(c, kids->Item(k), c.FontScale);
                    // Kind 0 gives the font of the data labels, 2 the default font and 3 the
                    // scaled one. The text's other kinds are ignored, and the fonts stay empty
                    // until FillDefaultFonts.
                    if (kind == 0) DataLabelsFont = font;
                    if (kind == 2) DefaultFont = font;
                    if (kind == 3) ScaledFont = font;
                }
                // Steps over the Text record just used; the loop would otherwise take it for a
                // label of the chart.
                ++i;
            }
            break;
        }
        case Id::Text:
            if (sheet > 0) labels.push_back(ReadDataLabel(c, r, true, true));
            break;
        case Id::Frame:
            Background = FrameOptionsOf(c.File, r);
            break;
        case Id::ShtProps: {
            const std::uint16_t flags = BytesToUInt16(r.Data, 0);
            EmptyCellsMode = BytesToUInt8(r.Data, 2);
            // The file stores the opposite: bit 1 set means that only visible cells are plotted.
            // Bit 4 is turned round in the same way below.
            PlotHiddenData = !Bit(flags, 1);
            ManualPlotArea = !Bit(flags, 4);
            // The context was made before this record was read, so it is brought up to date for
            // the labels that come later in the list.
            c.IncludeHidden = PlotHiddenData;
            break;
        }
        default:
            break;
        }
    }
    DataLabels = std::move(labels);
}

// Gives one entry for each chart group, that is each ChartFormat record under an AxisParent, so a
// chart with columns and a line has two. The kind comes from the type record among the children,
// the rest from its neighbours. The list always holds at least one entry, of the unknown kind if
// need be.
std::vector<IChartOptions> TXlsChart::GetChartOptions() {
    std::vector<IChartOptions> groups;
    TRecords top = Chart ? ChartChildren(Chart->ChartDef()) : nullptr;
    if (!top) return {CreateUnknownChartOptions()};
    const std::int32_t sheet = CurrentSheet();
    TReadContext c{*Workbook, sheet, FontScale(), PlotHiddenData};
    for (std::int32_t a = 0; a < top->Count(); ++a) {
        const TChartBaseRecord& parentRecord = top->Item(a);
        TRecords parent = parentRecord.Id == Id::AxisParent ? parentRecord.Children() : nullptr;
        // The plot area's frame is the one right after the parent's last plot-area record.
        std::unique_ptr<TChartPlotArea> plotArea;
        for (std::int32_t i = 0; parent && i + 1 < parent->Count(); ++i)
            if (parent->Item(i).Id == Id::PlotArea && parent->Item(i + 1).Id == Id::Frame) {
                plotArea = std::make_unique<TChartPlotArea>();
                plotArea->Frame = FrameOptionsOf(c.File, parent->Item(i + 1));
            }
        for (std::int32_t f = 0; parent && f < parent->Count(); ++f) {
            const TChartBaseRecord& formatRecord = parent->Item(f);
            if (formatRecord.Id != Id::ChartFormat) continue;
            TRecords format = formatRecord.Children();
            // Looked for in a pass of its own, since the other children make sense only once the
            // kind is known. The last match is used.
            const TChartBaseRecord* type = nullptr;
            for (std::int32_t i = 0; format && i < format->Count(); ++i) {
                const std::uint16_t t = format->Item(i).Id;
                if (t == Id::Area || t == Id::Bar || t == Id::Line || t == Id::Pie || t == Id::Radar ||
                    t == Id::Scatter || t == Id::Surf || t == Id::RadarArea)
                    type = &format->Item(i);
            }
            // No type record, or no children at all. Past this point format is known not to be
            // null, because type was found in it.
            if (!type) {
                groups.push_back(CreateUnknownChartOptions());
                continue;
            }
            const TChartBaseRecord* dataFormat = nullptr;
            bool attached = false;
            IDataLabel defaultLabel;
            std::shared_ptr<TChartLineOptions> chartLines[3];
            std::shared_ptr<TChartOneDropBar> dropBars[2];
            std::int32_t dropBarCount = 0;
            for (std::int32_t i = 0; i < format->Count(); ++i) {
                const TChartBaseRecord& k = format->Item(i);
                if (k.Id == Id::DataFormat) {
                    dataFormat = &k;
                } else if (k.Id == Id::AttachedLabel) {
                    attached = true;
                } else if (k.Id == Id::ChartLine) {
                    const std::uint16_t kind = BytesToUInt16(k.Data, 0);
                    // The check on kind also keeps the index inside the array of three. The line
                    // format must follow directly; a shape-property stream right after it is laid
                    // over the line.
                    if (kind <= 2 && i + 1 < format->Count() && format->Item(i + 1).Id == Id::LineFormat) {
                        std::unique_ptr<TChartLineOptions> line = LineOptionsOf(format->Item(i + 1));
                        if (i + 2 < format->Count() && format->Item(i + 2).Id == Id::ShapePropsStream)
                            ApplyChartLineProperties(ShapePropsOf(format->Item(i + 2)), *line, c.File);
                        chartLines[kind] = std::move(line);
                    }
                } else if (k.Id == Id::DefaultText && BytesToUInt16(k.Data, 0) != 2 && i + 1 < format->Count() &&
                           format->Item(i + 1).Id == Id::Text && sheet > 0) {
                    // Only a candidate: it is dropped below unless the group turns out to have
                    // labels attached.
                    defaultLabel = ReadDataLabel(c, format->Item(i + 1), true, false);
                } else if (k.Id == Id::DropBar && dropBarCount < 2) {
                    auto bar = std::make_shared<TChartOneDropBar>();
                    bar->Frame = FrameOptionsOf(c.File, k);
                    bar->GapWidth = BytesToUInt16(k.Data, 0);
                    // The two drop bars are told apart by their order alone: the first is for up
                    // bars, the second for down bars.
                    dropBars[dropBarCount++] = std::move(bar);
                }
            }
            // The record that turns labels on can be in the group itself or in its default data
            // format, so both places are searched.
            if (!attached && dataFormat)
                if (TRecords own = dataFormat->Children())
                    for (std::int32_t i = 0; i < own->Count(); ++i)
                        if (own->Item(i).Id == Id::AttachedLabel) attached = true;
            // A default text may be stored although no labels are shown; without an attached-label
            // record it must not appear.
            if (!attached) defaultLabel.reset();

            IChartOptions group;
            // The flags word stands at offset 4 for bars, pies and scatter charts, behind two
            // other words, and at 0 for areas and lines. The remaining kinds get 0, as they do not
            // use it.
            const std::uint16_t flags = type->Id == Id::Bar || type->Id == Id::Pie || type->Id == Id::Scatter
                                            ? BytesToUInt16(type->Data, 4)
                                        : type->Id == Id::Area || type->Id == Id::Line ? BytesToUInt16(type->Data, 0)
                                                                                       : 0;
            // 0 is side by side, 1 stacked and 2 stacked to 100%. For an area, flags 0x0001 give 1
            // and 0x0003 give 2, while 0x0002 alone gives 0: the second bit counts only along with
            // the first.
            auto stacked = [](bool on, bool full) { return on ? (full ? 2 : 1) : 0; };
            if (type->Id == Id::Area || type->Id == Id::Line) {
                auto g =
                    std::make_shared<TAreaLineChartOptions>(type->Id == Id::Area ? TChartType::Area : TChartType::Line);
                g->StackedMode = stacked(Bit(flags, 0), Bit(flags, 1));
                g->HasShadow = Bit(flags, 2);
                // Created for each area or line group, even without any bars or lines; those parts
                // are then null.
                g->DropBars = std::make_unique<TChartDropBars>();
                g->DropBars->UpBars = dropBars[0];
                g->DropBars->DownBars = dropBars[1];
                g->DropBars->DropLines = chartLines[0];
                g->DropBars->HighLowLines = chartLines[1];
                group = g;
            } else if (type->Id == Id::Bar) {
                auto g = std::make_shared<TBarChartOptions>();
                // Percentages become fractions. The overlap is signed, so -50 gives -0.5; the gap
                // is not, and 150 gives 1.5.
                g->Overlap = BytesToInt16(type->Data, 0) / 100.0;
                g->GapWidth = BytesToUInt16(type->Data, 2) / 100.0;
                g->Horizontal = Bit(flags, 0);
                g->StackedMode = stacked(Bit(flags, 1), Bit(flags, 2));
                g->HasShadow = Bit(flags, 3);
                if (chartLines[2]) g->SeriesLines = chartLines[2]->Clone();
                group = g;
            } else if (type->Id == Id::Pie) {
                auto g = std::make_shared<TPieChartOptions>();
                g->SetFirstSliceAngle(BytesToUInt16(type->Data, 0));
                g->DonutHoleSize = BytesToUInt16(type->Data, 2);
                g->HasShadow = Bit(flags, 0);
                g->ShowLeaderLines = Bit(flags, 1);
                if (g->ShowLeaderLines) {
                    // Two passes, so that the streams are laid over the line whichever of them is
                    // stored first. Without a line format there are no leader lines and the second
                    // pass does nothing.
                    for (std::int32_t i = 0; i < format->Count(); ++i)
                        if (format->Item(i).Id == Id::LineFormat) g->LeaderLines = LineOptionsOf(format->Item(i));
                    for (std::int32_t i = 0; i < format->Count() && g->LeaderLines; ++i)
                        if (format->Item(i).Id == Id::ShapePropsStream)
                            ApplyChartLineProperties(ShapePropsOf(format->Item(i)), *g->LeaderLines, c.File);
                }
                group = g;
            } else if (type->Id == Id::Scatter) {
                auto g = std::make_shared<TScatterChartOptions>();
                g->BubbleSizeRatio = BytesToUInt16(type->Data, 0);
                // Everything except 2 is read as 1, so an unexpected number in the file cannot get
                // through.
                g->BubbleSizeType = BytesToUInt16(type->Data, 2) == 2 ? 2 : 1;
                g->ShowBubbles = Bit(flags, 0);
                g->ShowNegativeBubbles = Bit(flags, 1);
                g->HasShadow = Bit(flags, 2);
                group = g;
            } else {
                // Radar, filled radar and surface groups end here: they count as a group but get
                // no axis group, order or series options, because continue skips the common part
                // below.
                group = CreateUnknownChartOptions();
                groups.push_back(group);
                continue;
            }
            // Common to the known kinds: the axis group comes from the AxisParent, the drawing
            // order and the varied colours from the ChartFormat record.
            group->AxisGroup = BytesToUInt16(parentRecord.Data, 0);
            group->ZOrder = BytesToUInt16(formatRecord.Data, 18);
            group->VaryColors = Bit(BytesToUInt16(formatRecord.Data, 16), 0);
            if (dataFormat) group->SeriesOptions = ReadSeriesOptions(c.File, *dataFormat);
            if (plotArea) {
                // Each group has a plot-area object of its own, but the groups under one parent
                // share the frame inside it.
                group->PlotArea = std::make_unique<TChartPlotArea>();
                group->PlotArea->Frame = plotArea->Frame;
            }
            group->DefaultLabel = defaultLabel;
            groups.push_back(std::move(group));
        }
    }
    // Sorted once all parents have been read, since the groups are gathered in file order and
    // across axis groups.
    SortChartOptions(groups);
    // Chart records without any ChartFormat end here, so callers can use the first entry without
    // testing for an empty list.
    if (groups.empty()) groups.push_back(CreateUnknownChartOptions());
    return groups;
}

// Looks through the chart groups for the first Chart3d record and builds the options from its five
// words. The word at offset 4 is passed last, so the arguments do not follow the order of the
// record. A flat chart, or a view without a chart, gives null.
IChart3DOptions TXlsChart::Get3DOptions() {
    TRecords top = Chart ? ChartChildren(Chart->ChartDef()) : nullptr;
    for (std::int32_t a = 0; top && a < top->Count(); ++a) {
        TRecords parent = top->Item(a).Id == Id::AxisParent ? top->Item(a).Children() : nullptr;
        for (std::int32_t f = 0; parent && f < parent->Count(); ++f) {
            TRecords format = parent->Item(f).Id == Id::ChartFormat ? parent->Item(f).Children() : nullptr;
            for (std::int32_t i = 0; format && i < format->Count(); ++i) {
                const TChartBaseRecord& r = format->Item(i);
                if (r.Id == Id::Chart3d)
                    return CreateChart3DOptions(BytesToInt16(r.Data, 0), BytesToInt16(r.Data, 2),
                                                BytesToUInt16(r.Data, 6), BytesToUInt16(r.Data, 8),
                                                BytesToInt16(r.Data, 4));
            }
        }
    }
    return nullptr;
}

} // namespace sorvelin::engine
