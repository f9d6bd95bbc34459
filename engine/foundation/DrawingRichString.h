#pragma once
// The text of shapes, text boxes and comments as DrawingML holds it:
// paragraphs of runs with run properties, paragraph properties and the
// properties of each paragraph's end; and its conversions to and from the
// engine's rich string (text with font runs). All records are values whose
// strings and arrays are shared between copies.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/foundation/DrawingGradientStop.h"
#include "engine/foundation/DrawingHyperlink.h"
#include "engine/foundation/FillStyle.h"
#include "engine/foundation/LineStyle.h"
#include "engine/foundation/RichString.h"
#include "engine/foundation/ShapeFont.h"
#include "engine/foundation/ThemeFontScheme.h"

namespace sorvelin::engine {

class IDrawingWorkbook;

enum class TDrawingUnderlineStyle : std::int32_t {
    None = 0,
    Words,
    Sng,
    Dbl,
    Heavy,
    Dotted,
    DottedHeavy,
    Dash,
    DashHeavy,
    DashLong,
    DashLongHeavy,
    DotDash,
    DotDashHeavy,
    DotDotDash,
    DotDotDashHeavy,
    Wavy,
    WavyHeavy,
    WavyDbl
};
enum class TDrawingTextStrike : std::int32_t { NoStrike = 0, SngStrike = 1, DblStrike = 2 };
enum class TDrawingTextCapitalization : std::int32_t { None = 0, Small = 1, All = 2 };
enum class TDrawingAlignment : std::int32_t { L = 0, Ctr = 1, R = 2, Just = 3, JustLow = 4, Dist = 5, ThaiDist = 6 };
enum class TDrawingFontAlign : std::int32_t { Auto = 0, T = 1, Ctr = 2, Base = 3, B = 4 };

// The underline's line and fill, each as the XML of its element.
struct TDrawingUnderline {
    std::u16string Line;
    std::u16string Fill;

    static TDrawingUnderline Create(std::u16string line, std::u16string fill) {
        return TDrawingUnderline{std::move(line), std::move(fill)};
    }
    bool IsEmpty() const { return Line.empty() && Fill.empty(); }
    bool HasValue() const { return !IsEmpty(); }
    void Clear() { *this = TDrawingUnderline(); }
    friend bool operator==(const TDrawingUnderline&, const TDrawingUnderline&) = default;
};

// The attributes of a run-properties element; all default to zero, false or empty.
struct TDrawingTextAttributes {
    bool Kumimoji = false;
    std::u16string Lang;
    std::u16string AltLang;
    std::int32_t Sz = 0; // hundredths of a point; 0: not given
    bool B = false;
    bool I = false;
    TDrawingUnderlineStyle U = TDrawingUnderlineStyle::None;
    TDrawingTextStrike Strike = TDrawingTextStrike::NoStrike;
    std::int32_t Kern = 0;
    TDrawingTextCapitalization Cap = TDrawingTextCapitalization::None;
    TDrawingCoordinate Spc;
    bool NormalizeH = false;
    double Baseline = 0; // a fraction of the font size, up when positive
    bool NoProof = false;
    bool Dirty = false;
    bool Err = false;
    bool SmtClean = false;
    std::int32_t SmtId = 0;
    std::u16string Bmk;

    static TDrawingTextAttributes CreateDefault() { return TDrawingTextAttributes(); }
    void Clear() { *this = TDrawingTextAttributes(); }
    // The first field that differs, in the order above; texts ordinal.
    static int CompareTo(const TDrawingTextAttributes& a, const TDrawingTextAttributes& b);
    static bool Equals(const TDrawingTextAttributes& a, const TDrawingTextAttributes& b) {
        return CompareTo(a, b) == 0;
    }
};

// Run properties.
struct TDrawingTextProperties {
    TFillStyleRef Fill; // may be null
    TLineStyleRef Line; // may be null
    TEffectProperties Effects;
    std::optional<TDrawingColor> Highlight;
    TDrawingUnderline Underline;
    std::optional<TThemeTextFont> Latin, Ea, Cs, Sym;
    TDrawingHyperlink HlinkClick;
    TDrawingHyperlink HlinkMouseOver;
    bool Rtl = false;
    TDrawingTextAttributes Attributes;

    static TDrawingTextProperties CreateEmpty() { return TDrawingTextProperties(); }
    void Clear() { *this = TDrawingTextProperties(); }
    bool IsEmpty() const;
    // Run properties take no part in comparing texts: always 0.
    static int CompareTo(const TDrawingTextProperties&, const TDrawingTextProperties&) { return 0; }
};

// The form the DrawingML reader fills while it reads.
using TMutableDrawingTextProperties = TDrawingTextProperties;

struct TDrawingTextRun {
    std::u16string Text;
    TDrawingTextProperties Properties;

    static TDrawingTextRun Create(std::u16string text, TDrawingTextProperties properties) {
        return TDrawingTextRun{std::move(text), std::move(properties)};
    }
    void Clear() { *this = TDrawingTextRun(); }
    // A run of one line feed stands for a line break.
    bool IsLineBreak() const { return Text == u"\n"; }
    // By text (case-sensitive, locale-aware); an empty text first.
    static int CompareTo(const TDrawingTextRun& a, const TDrawingTextRun& b);
};

struct TDrawingParagraphProperties {
    std::int32_t MarL = 347663; // EMU
    std::int32_t MarR = 0;
    std::int32_t Lvl = 0;
    TDrawingCoordinate Indent{-342900};
    TDrawingAlignment Algn = TDrawingAlignment::L;
    TDrawingCoordinate DefTabSz;
    bool Rtl = false;
    bool EaLnBrk = true;
    TDrawingFontAlign FontAlgn = TDrawingFontAlign::Base;
    bool LatinLnBrk = true;
    bool HangingPunct = false;

    static TDrawingParagraphProperties CreateDefault() { return TDrawingParagraphProperties(); }
    static TDrawingParagraphProperties CreateWithAlignment(TDrawingAlignment alignment);
    void Clear() { *this = TDrawingParagraphProperties(); }
    static int CompareTo(const TDrawingParagraphProperties& a, const TDrawingParagraphProperties& b);
};

using TDrawingTextRuns = std::vector<TDrawingTextRun>;

class TDrawingTextParagraph {
public:
    TDrawingTextParagraph() = default;
    static TDrawingTextParagraph CreateWithXml(TDrawingTextRuns runs, const TDrawingParagraphProperties& properties,
                                               const TDrawingTextProperties& endProperties, std::u16string keptXml);
    static TDrawingTextParagraph Create(TDrawingTextRuns runs, const TDrawingParagraphProperties& properties,
                                        const TDrawingTextProperties& endProperties);
    // One run with the whole text and empty run properties.
    static TDrawingTextParagraph CreateFromText(std::u16string text, const TDrawingParagraphProperties& properties,
                                                const TDrawingTextProperties& endProperties);

    std::int32_t RunCount() const { return FRuns ? static_cast<std::int32_t>(FRuns->size()) : 0; }
    // RangeCheck outside the runs.
    const TDrawingTextRun& GetRun(std::int32_t index) const;
    TDrawingTextRuns GetRuns() const { return FRuns ? *FRuns : TDrawingTextRuns(); }
    // The run texts one after the other.
    const std::u16string& GetText() const;
    const TDrawingParagraphProperties& GetProperties() const { return FProperties; }
    const TDrawingTextProperties& GetEndProperties() const { return FEndProperties; }
    // An element of the paragraph the reader did not know, written back as it was; empty when none.
    const std::u16string& GetKeptXml() const { return FKeptXml; }
    void Clear() { *this = TDrawingTextParagraph(); }

    // Kept XML first (a paragraph with it after one without), then the runs
    // by text, then the paragraph properties; end properties take no part.
    static int CompareTo(const TDrawingTextParagraph& a, const TDrawingTextParagraph& b);

private:
    std::shared_ptr<const TDrawingTextRuns> FRuns;
    TDrawingParagraphProperties FProperties;
    TDrawingTextProperties FEndProperties;
    std::u16string FKeptXml;
    mutable std::shared_ptr<const std::u16string> FText;
};

using TDrawingTextParagraphs = std::vector<TDrawingTextParagraph>;

class TDrawingRichString {
public:
    TDrawingRichString() = default;
    static TDrawingRichString Create(TDrawingTextParagraphs paragraphs);
    static TDrawingRichString Empty() { return TDrawingRichString(); }
    void Clear() { *this = TDrawingRichString(); }
    // One paragraph, one run with the whole text (line feeds included).
    static TDrawingRichString FromString(std::u16string text);
    static TDrawingRichString FromStringAligned(std::u16string text, TDrawingAlignment alignment);

    bool IsEmpty() const { return ParagraphCount() == 0; }
    bool HasValue() const { return !IsEmpty(); }
    std::int32_t ParagraphCount() const { return FParagraphs ? static_cast<std::int32_t>(FParagraphs->size()) : 0; }
    // RangeCheck outside the paragraphs.
    const TDrawingTextParagraph& GetParagraph(std::int32_t index) const;
    // The paragraph texts joined by line feeds.
    const std::u16string& GetText() const;
    const std::u16string& ToString() const { return GetText(); }
    bool HasKeptXml() const;

    // Paragraph counts, then paragraph by paragraph.
    static int CompareTo(const TDrawingRichString& a, const TDrawingRichString& b);
    friend bool operator==(const TDrawingRichString& a, const TDrawingRichString& b) { return CompareTo(a, b) == 0; }

    // The text with a font run where the run fonts change. Without a workbook
    // the base font is Tahoma 8; the shape font (may be null) needs the workbook.
    TRichString ToRichString(IDrawingWorkbook* workbook, const IShapeFont& shapeFont) const;
    // The font of the first run (or of the first paragraph's end), at 0; at -1
    // with the empty font when there is none to take.
    TRTFRun GetFirstRunFont(IDrawingWorkbook* workbook, const IShapeFont& shapeFont) const;
    // Engine text as paragraphs, one a line; what the font runs do not say
    // comes from the template's first paragraph.
    static TDrawingRichString FromRichStringWithTemplate(const TRichString& text, IDrawingWorkbook* workbook,
                                                         const TDrawingRichString& templateText,
                                                         TDrawingAlignment alignment);
    static TDrawingRichString SetPlainText(const TRichString& text, IDrawingWorkbook* workbook,
                                           TDrawingAlignment alignment) {
        return FromRichStringWithTemplate(text, workbook, TDrawingRichString(), alignment);
    }
    static TDrawingRichString SetFromRichStringWithTemplate(const TDrawingRichString& templateText,
                                                            const TRichString& text, IDrawingWorkbook* workbook) {
        return FromRichStringWithTemplate(text, workbook, templateText, TDrawingAlignment::L);
    }
    // A cell's horizontal alignment (0 general ... 7 distributed) as a paragraph's.
    static TDrawingAlignment AlignmentFromHAlign(std::int32_t hAlign);

private:
    std::shared_ptr<const TDrawingTextParagraphs> FParagraphs;
    mutable std::shared_ptr<const std::u16string> FText;
};

// The engine font a run's properties stand for, over the workbook's Normal font.
TDvrFont DrawingRunFont(const TDrawingTextProperties& properties, IDrawingWorkbook* workbook,
                        const IShapeFont& shapeFont);
// Run properties for an engine font, over a template's.
TDrawingTextProperties DrawingFontProperties(const TDvrFont& font, IDrawingWorkbook* workbook,
                                             const TDrawingTextProperties& templateProperties);

} // namespace sorvelin::engine
