/*
 * Reads the DrawingML text of a spreadsheet shape into a TXlsxTextBody and writes it back.
 * ReadXlsxTextBody walks the element's children and builds a TDrawingRichString from the
 * paragraphs, while the body properties and the list style are also kept as raw XML.
 * WriteXlsxTextBody sends that XML out again with changed insets and new hyperlink ids patched in,
 * then writes the paragraphs through TDrawingMlWriter. Relationship ids hold only within one part,
 * so reading turns them into targets and writing asks HyperlinkId for ids of its own. Reading is
 * lenient: unknown names and unreadable measures become defaults instead of ending the read.
 */
#include "engine/xlsx/XlsxTextBody.h"

#include <cmath>
#include <iterator>

#include "engine/drawing/EscherOPTRecord.h"
#include "engine/foundation/DevuRerErrorInfo.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Guid.h"
#include "engine/foundation/NumberText.h"
#include "engine/xlsx/OpenXmlReader.h"
#include "engine/xlsx/XlsxDrawingMlReader.h"
#include "engine/xlsx/XlsxDrawingMlWriter.h"
#include "engine/xlsx/XlsxShapeProperties.h"

namespace sorvelin::engine {

namespace {

// In this table and the four after it, a name's position is the numeric value of its enum member:
// the readers cast the index to the enum and the writers index the table with the enum. Reordering
// a table or its enum alone would silently change the meaning of what is read and written.
constexpr std::u16string_view AlignNames[] = {u"l", u"ctr", u"r", u"just", u"justLow", u"dist", u"thaiDist"};
constexpr std::u16string_view FontAlignNames[] = {u"auto", u"t", u"ctr", u"base", u"b"};
constexpr std::u16string_view UnderlineNames[] = {
    u"none",          u"words",       u"sng",          u"dbl",        u"heavy",
    u"dotted",        u"dottedHeavy", u"dash",         u"dashHeavy",  u"dashLong",
    u"dashLongHeavy", u"dotDash",     u"dotDashHeavy", u"dotDotDash", u"dotDotDashHeavy",
    u"wavy",          u"wavyHeavy",   u"wavyDbl"};
constexpr std::u16string_view StrikeNames[] = {u"noStrike", u"sngStrike", u"dblStrike"};
constexpr std::u16string_view CapNames[] = {u"none", u"small", u"all"};

// The index of the text in the table; the fallback when it is not there.
template <std::size_t N>
std::int32_t TextBodyIndexOf(const std::u16string_view (&names)[N], const std::u16string* text, std::int32_t fallback) {
    // A null text, as for an attribute the element lacks, counts as not found. The comparison
    // below is exact, case included.
    if (!text) return fallback;
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == *text) return static_cast<std::int32_t>(i);
    return fallback;
}

std::int32_t ClampedInt(TOpenXmlReader& r, std::u16string_view name, std::int32_t fallback) {
    // Despite the name, a value outside the 32-bit range is not brought to the nearest limit but
    // replaced by the fallback: 3000000000 with a fallback of 0 gives 0, not 2147483647.
    const std::int64_t value = r.GetAttributeInt64(name, fallback);
    return value < INT32_MIN || value > INT32_MAX ? fallback : static_cast<std::int32_t>(value);
}

std::int64_t TextBodyCoordinate(TOpenXmlReader& r, std::u16string_view name, std::int64_t fallback) {
    // A measure that cannot be parsed costs only that measure: it is traced and the fallback
    // stands in, so the rest of the text is still read.
    try {
        return r.GetAttributeCoordinate(name, fallback);
    } catch (const Exception& e) {
        TraceDropped(u"text body measure", r.CurrentPartName(), e);
        return fallback;
    }
}

// Reads a percentage as a fraction, which RunProperties multiplies by 100000 again. An unreadable
// one is traced and becomes 0, the value that RunProperties leaves out.
double Percent(TOpenXmlReader& r, std::u16string_view name) {
    try {
        return r.GetAttributePercent(name);
    } catch (const Exception& e) {
        TraceDropped(u"text baseline", r.CurrentPartName(), e);
        return 0;
    }
}

TThemeTextFont ReadFont(TOpenXmlReader& r) {
    TThemeTextFont font;
    font.Typeface = r.GetAttribute(u"typeface");
    font.Panose = r.GetAttribute(u"panose");
    font.PitchFamily = ClampedInt(r, u"pitchFamily", 0);
    // The fallbacks 1 here and 0 for the pitch family are the values the writer omits, so a font
    // without these attributes is written without them again. Change both sides together.
    font.CharSet = ClampedInt(r, u"charset", 1);
    r.SkipTag();
    return font;
}

TDrawingParagraphProperties ReadParagraphProperties(TOpenXmlReader& r) {
    // The fallbacks below come from the freshly built p, so a missing attribute keeps the model's
    // default. WriteParagraphProperties compares with the same defaults and therefore does not add
    // attributes that were absent.
    TDrawingParagraphProperties p;
    p.MarL = ClampedInt(r, u"marL", p.MarL);
    p.MarR = ClampedInt(r, u"marR", p.MarR);
    p.Lvl = ClampedInt(r, u"lvl", p.Lvl);
    p.Indent.Emu = TextBodyCoordinate(r, u"indent", p.Indent.Emu);
    // The default alignment is passed as an index and cast back, so an unknown name leaves Algn as
    // it was.
    p.Algn = static_cast<TDrawingAlignment>(
        TextBodyIndexOf(AlignNames, r.FindAttribute(u"algn"), static_cast<std::int32_t>(p.Algn)));
    p.DefTabSz.Emu = TextBodyCoordinate(r, u"defTabSz", p.DefTabSz.Emu);
    p.Rtl = r.GetAttributeBool(u"rtl", p.Rtl);
    p.EaLnBrk = r.GetAttributeBool(u"eaLnBrk", p.EaLnBrk);
    p.FontAlgn = static_cast<TDrawingFontAlign>(
        TextBodyIndexOf(FontAlignNames, r.FindAttribute(u"fontAlgn"), static_cast<std::int32_t>(p.FontAlgn)));
    p.LatinLnBrk = r.GetAttributeBool(u"latinLnBrk", p.LatinLnBrk);
    p.HangingPunct = r.GetAttributeBool(u"hangingPunct", p.HangingPunct);
    // Spacing, bullets and tab stops are not held.
    r.SkipTag();
    return p;
}

// One run: r, br or a text-link field; text starts as given.
TDrawingTextRun ReadRun(TOpenXmlReader& r, std::u16string text, const TXlsxTargetOf& targetOf) {
    TDrawingTextRun run;
    run.Text = std::move(text);
    // A t child replaces the starting text, and the last one wins if there are several. A br has
    // no t, so it keeps the line feed it was given, and an r without a t stays empty.
    r.ForEachChild([&] {
        const std::u16string& local = r.GetLocalName();
        if (local == u"t")
            run.Text = r.ReadElementText();
        else if (local == u"rPr")
            ReadXlsxRunProperties(r, run.Properties, targetOf);
        else
            r.SkipTag();
    });
    return run;
}

TDrawingTextParagraph ReadParagraph(TOpenXmlReader& r, const TXlsxTargetOf& targetOf) {
    // Properties and end properties start as defaults and stay so when the paragraph has no pPr or
    // endParaRPr. The runs keep document order, whichever of the three run elements they came
    // from.
    TDrawingParagraphProperties properties;
    TDrawingTextProperties end;
    TDrawingTextRuns runs;
    r.ForEachChild([&] {
        const std::u16string& local = r.GetLocalName();
        if (local == u"pPr") {
            properties = ReadParagraphProperties(r);
        } else if (local == u"r") {
            runs.push_back(ReadRun(r, {}, targetOf));
        } else if (local == u"br") {
            // A line break is held as an ordinary run whose text is a line feed, so it keeps its
            // own run properties. Paragraphs tells it from other runs with IsLineBreak and writes
            // it as br.
            runs.push_back(ReadRun(r, u"\n", targetOf));
        } else if (local == u"fld") {
            // Only the field that links text to a cell becomes a run, holding the text last stored
            // in it. A field of another type is skipped together with its text.
            if (r.GetAttribute(u"type") == u"TxLink")
                runs.push_back(ReadRun(r, {}, targetOf));
            else
                r.SkipTag();
        } else if (local == u"endParaRPr") {
            ReadXlsxRunProperties(r, end, targetOf);
        } else {
            r.SkipTag();
        }
    });
    return TDrawingTextParagraph::Create(std::move(runs), properties, end);
}

// Fills body.BodyPr and derives the body's alignments from it. The attributes have to be read
// before ReadOuterXml, which takes the whole element and moves the reader past it.
void ReadBodyProperties(TOpenXmlReader& r, TXlsxTextBody& body) {
    TBodyPr p;
    // These are DrawingML's defaults in EMU, 914400 to the inch: 91440 is 0.1 inch left and right,
    // 45720 is 0.05 inch top and bottom. The same four numbers serve as defaults when writing and
    // must stay equal to these, or an inset left out on one side would be read as another size.
    p.LeftInset = TextBodyCoordinate(r, u"lIns", 91440);
    p.TopInset = TextBodyCoordinate(r, u"tIns", 45720);
    p.RightInset = TextBodyCoordinate(r, u"rIns", 91440);
    p.BottomInset = TextBodyCoordinate(r, u"bIns", 45720);
    static constexpr std::u16string_view anchors[] = {u"t", u"ctr", u"b", u"just", u"dist"};
    p.TextAnchor = TextBodyIndexOf(anchors, r.FindAttribute(u"anchor"), 0);
    p.AnchorCenter = r.GetAttributeBool(u"anchorCtr", false);
    p.Upright = r.GetAttributeBool(u"upright", false);
    // Only an explicit none turns wrapping off; a missing or unknown value means wrapped.
    p.Wrap = r.GetAttribute(u"wrap") != u"none";
    p.Xml = r.ReadOuterXml();
    // The autofit choice is a child element, not an attribute, so it is looked for in the kept
    // XML.
    p.SpAutoFit = p.Xml.find(u"spAutoFit") != std::u16string::npos;
    body.VAlign = p.TextAnchor;
    // This stands only when the body has no paragraphs; otherwise ReadXlsxTextBody replaces it
    // with the alignment of the first one.
    body.HAlign = p.AnchorCenter ? 2 : 1;
    body.BodyPr = std::move(p);
}

// Maps a paragraph alignment to the shape's number. The mapping loses detail: Just and JustLow
// both give 5, and ThaiDist gives 1 just as L does. AlignmentOf goes the other way and turns 5
// into Just, so JustLow does not survive a round trip through the number.
std::int32_t HAlignOf(TDrawingAlignment alignment) {
    switch (alignment) {
    case TDrawingAlignment::Ctr:
        return 2;
    case TDrawingAlignment::R:
        return 3;
    case TDrawingAlignment::Just:
    case TDrawingAlignment::JustLow:
        return 5;
    case TDrawingAlignment::Dist:
        return 7;
    default:
        return 1;
    }
}

TDrawingAlignment AlignmentOf(std::int32_t hAlign) {
    switch (hAlign) {
    case 2:
        return TDrawingAlignment::Ctr;
    case 3:
        return TDrawingAlignment::R;
    case 5:
        return TDrawingAlignment::Just;
    case 7:
        return TDrawingAlignment::Dist;
    default:
        return TDrawingAlignment::L;
    }
}

std::u16string TextBodyInt(std::int64_t value) {
    return IntToStrInv(value);
}

// The start tag of the XML with the attribute set to the value, added when the tag has none. The kept XML may
// put blanks around the equals sign and quote with either quote.
void SetStartTagAttribute(std::u16string& xml, std::u16string_view name, const std::u16string& value) {
    std::size_t end = xml.find(u'>');
    if (end == std::u16string::npos) return;
    // For a self-closing tag the insertion point moves before the slash, so that <a:bodyPr/>
    // becomes <a:bodyPr lIns="0"/>.
    if (end > 0 && xml[end - 1] == u'/') --end;
    const auto blank = [&](std::size_t at) {
        return at < xml.size() && (xml[at] == u' ' || xml[at] == u'\t' || xml[at] == u'\r' || xml[at] == u'\n');
    };
    // The name may also occur inside a longer name or a value, so each hit is tested and the
    // search goes on one character further when it fails.
    for (std::size_t at = xml.find(name); at != std::u16string::npos && at < end; at = xml.find(name, at + 1)) {
        // An attribute name follows a blank; a hit right after a prefix colon or a letter is part
        // of something else.
        if (at == 0 || !blank(at - 1)) continue;
        std::size_t next = at + name.size();
        while (blank(next))
            ++next;
        // After optional blanks an equals sign must follow, otherwise the hit is only the
        // beginning of a longer name.
        if (next >= end || xml[next] != u'=') continue;
        ++next;
        while (blank(next))
            ++next;
        // The attribute is there but its value cannot be delimited. The XML is left as it is,
        // because adding the attribute would give the tag the same name twice.
        if (next >= end || (xml[next] != u'"' && xml[next] != u'\'')) return;
        // The closing quote must be the same character as the opening one, since the other kind
        // may stand inside the value.
        const std::size_t close = xml.find(xml[next], next + 1);
        if (close == std::u16string::npos || close > end) return;
        xml.replace(next + 1, close - next - 1, value);
        return;
    }
    // No such attribute was found, so it is added at the end of the tag. The value goes in
    // unescaped here and in the replacement above, so callers must pass plain text such as the
    // decimal numbers used here.
    xml.insert(end, u" " + std::u16string(name) + u"=\"" + value + u"\"");
}

// The body properties as read, with the text insets the shape's options have now where they were changed since
// (through the API, say): the options hold the insets read.
std::u16string BodyPropertiesWithInsets(const TBodyPr& read, const TEscherOPTRecord* options) {
    std::u16string xml = read.Xml;
    // With this bit set the margins are automatic and the single inset options do not count, so
    // the XML goes out with the insets it was read with.
    if (!options || options->GetBool(0x00BF, 0x8, false)) return xml;
    const struct {
        std::u16string_view Name;
        std::int32_t Id;
        std::int64_t Read;
        std::int32_t Default;
    } insets[] = {{u"lIns", 0x0081, read.LeftInset, 91440},
                  {u"tIns", 0x0082, read.TopInset, 45720},
                  {u"rIns", 0x0083, read.RightInset, 91440},
                  {u"bIns", 0x0084, read.BottomInset, 45720}};
    for (const auto& inset : insets) {
        const std::int32_t value = options->GetInt(inset.Id, inset.Default);
        // The comparison is with the inset read, not with the default. If the file had lIns="0"
        // and the option is now 91440, the attribute must be overwritten with 91440; leaving it
        // out as a default would keep the old 0. An unchanged inset leaves the tag untouched, even
        // where the attribute was absent.
        if (value != inset.Read) SetStartTagAttribute(xml, inset.Name, TextBodyInt(value));
    }
    return xml;
}

void WriteBodyProperties(TDrawingMlWriter& d, const TXlsxTextBody& body, const TEscherOPTRecord* options) {
    TOpenXmlWriter& w = d.Writer();
    // Properties that were read go out as kept, children included, with only the insets brought up
    // to date. The rest of this method builds the element from the options and applies to text
    // that has no kept properties.
    if (body.BodyPr && !body.BodyPr->Xml.empty()) {
        w.WriteRaw(BodyPropertiesWithInsets(*body.BodyPr, options));
        return;
    }
    auto option = [&](std::int32_t id, std::int32_t fallback) {
        return options ? options->GetInt(id, fallback) : fallback;
    };
    d.Start(u"bodyPr");
    // A positive option decides the anchor. Zero, which is also the result when there are no
    // options or the option is not set, leaves the choice to body.VAlign. An option of 4 gives ctr
    // with anchorCtr 1, 5 gives b with anchorCtr 1, and 3 gives t with anchorCtr 1.
    const std::int32_t anchorText = option(0x0087, 0);
    std::u16string_view anchor = u"t";
    if (anchorText > 0) {
        if (anchorText == 1 || anchorText == 4)
            anchor = u"ctr";
        else if (anchorText == 2 || anchorText == 5 || anchorText == 7 || anchorText == 9)
            anchor = u"b";
    } else if (body.VAlign == 1 || body.VAlign == 3 || body.VAlign == 4) {
        anchor = u"ctr";
    } else if (body.VAlign == 2) {
        anchor = u"b";
    }
    w.WriteAttribute(u"anchor", anchor);
    w.WriteAttribute(u"anchorCtr", anchorText >= 3 && anchorText <= 5 ? u"1" : u"0");
    const bool autoMargins = options && options->GetBool(0x00BF, 0x8, false);
    // Automatic margins take precedence over the single insets and are written as fixed numbers.
    // The bit is the one BodyPropertiesWithInsets tests.
    if (autoMargins) {
        w.WriteAttribute(u"lIns", u"18288");
        w.WriteAttribute(u"tIns", u"22860");
        w.WriteAttribute(u"rIns", u"0");
        w.WriteAttribute(u"bIns", u"0");
    } else {
        auto inset = [&](std::u16string_view name, std::int32_t id, std::int32_t fallback) {
            // An inset equal to its default is left out, as ReadBodyProperties supplies the same
            // number when the attribute is missing.
            const std::int32_t value = option(id, fallback);
            if (value != fallback) w.WriteAttribute(name, TextBodyInt(value));
        };
        inset(u"lIns", 0x0081, 91440);
        inset(u"tIns", 0x0082, 45720);
        inset(u"rIns", 0x0083, 91440);
        inset(u"bIns", 0x0084, 45720);
    }
    w.WriteAttribute(u"wrap", option(0x0085, 0) == 2 ? u"none" : u"square");
    // Both bits, 0x2 and 0x20000, must be set; either one alone does not make the shape fit its
    // text.
    if (options && options->HasAllBits(0x00BF, 0x20002)) {
        d.Start(u"spAutoFit");
        d.End();
    }
    d.End();
}

} // namespace

// Fills p from the current element, whatever its name, so it serves rPr and endParaRPr alike.
// Every attribute is assigned, a missing one as its default, but fill, line, fonts and links are
// set only when their element is there. Pass a newly built p, or such settings from an earlier
// read remain.
void ReadXlsxRunProperties(TOpenXmlReader& r, TDrawingTextProperties& p, const TXlsxTargetOf& targetOf) {
    TDrawingTextAttributes& a = p.Attributes;
    // The attributes come first, because walking the children moves the reader off the element
    // that carries them.
    a.Kumimoji = r.GetAttributeBool(u"kumimoji", false);
    a.Lang = r.GetAttribute(u"lang");
    a.AltLang = r.GetAttribute(u"altLang");
    a.Sz = ClampedInt(r, u"sz", 0);
    a.B = r.GetAttributeBool(u"b", false);
    a.I = r.GetAttributeBool(u"i", false);
    // Index 0 is the plain style in the underline, strike and capitalization tables, so a missing
    // or unknown name means no decoration.
    a.U = static_cast<TDrawingUnderlineStyle>(TextBodyIndexOf(UnderlineNames, r.FindAttribute(u"u"), 0));
    a.Strike = static_cast<TDrawingTextStrike>(TextBodyIndexOf(StrikeNames, r.FindAttribute(u"strike"), 0));
    a.Kern = ClampedInt(r, u"kern", 0);
    a.Cap = static_cast<TDrawingTextCapitalization>(TextBodyIndexOf(CapNames, r.FindAttribute(u"cap"), 0));
    a.Spc.Emu = TextBodyCoordinate(r, u"spc", 0);
    a.NormalizeH = r.GetAttributeBool(u"normalizeH", false);
    a.Baseline = Percent(r, u"baseline");
    a.NoProof = r.GetAttributeBool(u"noProof", false);
    a.Dirty = r.GetAttributeBool(u"dirty", false);
    a.Err = r.GetAttributeBool(u"err", false);
    a.SmtClean = r.GetAttributeBool(u"smtClean", false);
    a.SmtId = ClampedInt(r, u"smtId", 0);
    a.Bmk = r.GetAttribute(u"bmk");
    bool exact = true;
    r.ForEachChild([&] {
        const std::u16string& local = r.GetLocalName();
        if (IsDrawingMlFill(local)) {
            p.Fill = ReadDrawingMlFill(r, exact);
        } else if (local == u"ln") {
            p.Line = ReadDrawingMlLine(r, exact);
        } else if (local == u"effectLst" || local == u"effectDag") {
            // Effects and the underline's line and fill are kept as XML and written back raw, so
            // what they contain needs no model here.
            p.Effects = TEffectProperties::CreateFromXml(r.ReadOuterXml());
        } else if (local == u"highlight") {
            TDrawingColor color;
            // The highlight is set only when a color could be read, so an unreadable one is not
            // taken for a default color.
            if (ReadDrawingMlColorIn(r, color, exact)) p.Highlight = color;
        } else if (local == u"uLn" || local == u"uLnTx") {
            p.Underline.Line = r.ReadOuterXml();
        } else if (local == u"uFill" || local == u"uFillTx") {
            p.Underline.Fill = r.ReadOuterXml();
        } else if (local == u"latin") {
            p.Latin = ReadFont(r);
        } else if (local == u"ea") {
            p.Ea = ReadFont(r);
        } else if (local == u"cs") {
            p.Cs = ReadFont(r);
        } else if (local == u"sym") {
            p.Sym = ReadFont(r);
        } else if (local == u"rtl") {
            p.Rtl = r.GetAttributeBool(u"val", false);
            r.SkipTag();
        } else if (targetOf && (local == u"hlinkClick" || local == u"hlinkMouseOver")) {
            TDrawingHyperlink& link = local == u"hlinkClick" ? p.HlinkClick : p.HlinkMouseOver;
            std::u16string id;
            ReadXlsxHyperlink(r, link, id);
            // A link without an id keeps its other attributes with an empty target, and targetOf
            // is not asked.
            link.Target = id.empty() ? std::u16string() : targetOf(id);
        } else {
            r.SkipTag();
        }
    });
}

namespace {

// The list style is kept as read; its hyperlinks' targets are noted, so that they can be related anew.
void ReadListStyle(TOpenXmlReader& r, TXlsxTextBody& body, const TXlsxTargetOf& targetOf) {
    body.ListStyleXml = r.ReadOuterXml();
    body.ListStyleLinks.clear();
    // With no resolver the link map stays empty, and WriteXlsxTextBody then drops the ids of the
    // list style's links.
    if (!targetOf) return;
    // RelinkXlsxHyperlinks serves as a scanner here: the callback notes each id's target and
    // returns the id unchanged, and the rewritten text is not used. An id that occurs twice keeps
    // its first entry.
    RelinkXlsxHyperlinks(body.ListStyleXml, [&](const std::u16string& id) {
        body.ListStyleLinks.emplace(id, targetOf(id));
        return id;
    });
}

} // namespace

// Copies the XML while passing the relationship id of every hlink element through relink. A result
// that is not empty replaces the id; an empty one removes the attribute but keeps the element. All
// other text is copied as it is.
std::u16string RelinkXlsxHyperlinks(const std::u16string& xml,
                                    const std::function<std::u16string(const std::u16string& id)>& relink) {
    if (xml.find(u"hlink") == std::u16string::npos) return xml;
    std::u16string out;
    out.reserve(xml.size());
    std::size_t at = 0;
    for (;;) {
        const std::size_t open = xml.find(u'<', at);
        // When no further tag opens, close takes the same npos as open, so the one test below
        // covers both a missing start and an unfinished tag. What is left is then appended after
        // the loop.
        const std::size_t close = open == std::u16string::npos ? open : xml.find(u'>', open);
        if (close == std::u16string::npos) break;
        out.append(xml, at, open - at);
        std::u16string tag = xml.substr(open, close + 1 - open);
        at = close + 1;
        // The search starts after the opening bracket. In a closing tag it stops at once at the
        // slash, so the name is empty and the tag is copied unchanged. In <a:hlinkClick
        // r:id="rId3"/> the name is a:hlinkClick, which loses its prefix below.
        const std::size_t nameEnd = std::min(tag.find_first_of(u" \t\r\n/>", 1), tag.size());
        std::u16string_view name = std::u16string_view(tag).substr(1, nameEnd - 1);
        if (const std::size_t colon = name.rfind(u':'); colon != std::u16string_view::npos)
            name = name.substr(colon + 1);
        // The id attribute is the one with a prefix (the relationships namespace's): " r:id=".
        std::size_t id = name.substr(0, 5) == u"hlink" ? tag.find(u":id=\"", nameEnd) : std::u16string::npos;
        if (id != std::u16string::npos) {
            // The text searched for, from the colon to the opening quote, is five characters long,
            // so the value begins five further on.
            const std::size_t valueStart = id + 5, valueEnd = tag.find(u'"', valueStart);
            // Going back to the last blank finds where the attribute begins, whatever its prefix
            // is. Erasing from that blank to the closing quote turns <a:hlinkClick r:id="rId3"
            // tooltip="x"/> into <a:hlinkClick tooltip="x"/>.
            std::size_t attributeStart = tag.find_last_of(u" \t\r\n", id);
            if (valueEnd != std::u16string::npos && attributeStart != std::u16string::npos) {
                const std::u16string target = relink(tag.substr(valueStart, valueEnd - valueStart));
                if (target.empty())
                    tag.erase(attributeStart, valueEnd + 1 - attributeStart);
                else
                    tag.replace(valueStart, valueEnd - valueStart, target);
            }
        }
        out += tag;
    }
    out.append(xml, at, std::u16string::npos);
    return out;
}

// Reads the children of the text element into body, in whatever order they come. The paragraphs
// are gathered first and made into the rich text at the end.
void ReadXlsxTextBody(TOpenXmlReader& r, TXlsxTextBody& body, const TXlsxTargetOf& targetOf) {
    // An empty element only moves the reader on; the body keeps the text and alignments it had.
    if (r.IsEmptyElement()) {
        r.NextTag();
        return;
    }
    TDrawingTextParagraphs paragraphs;
    r.ForEachChild([&] {
        const std::u16string& local = r.GetLocalName();
        if (local == u"bodyPr")
            ReadBodyProperties(r, body);
        else if (local == u"lstStyle")
            ReadListStyle(r, body, targetOf);
        else if (local == u"p")
            paragraphs.push_back(ReadParagraph(r, targetOf));
        else
            r.SkipTag();
    });
    // The shape has one horizontal alignment, so the first paragraph speaks for all. It is set
    // after the walk, so it wins over the value ReadBodyProperties derived from anchorCtr.
    if (!paragraphs.empty()) body.HAlign = HAlignOf(paragraphs.front().GetProperties().Algn);
    body.Text = TDrawingRichString::Create(std::move(paragraphs));
}

// Makes one paragraph for each line of the text, all with the same alignment. CR, LF and CR LF
// each end a line: "a\r\nb\n" gives the paragraphs "a", "b" and an empty one. Empty text gives a
// single empty paragraph.
TDrawingRichString XlsxTextFromPlain(const std::u16string& text, std::int32_t hAlign) {
    const TDrawingParagraphProperties properties =
        TDrawingParagraphProperties::CreateWithAlignment(AlignmentOf(hAlign));
    TDrawingTextParagraphs paragraphs;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find_first_of(u"\r\n", start);
        const std::u16string line =
            text.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
        TDrawingTextRuns runs;
        // An empty line becomes a paragraph without runs instead of one holding an empty run.
        if (!line.empty()) runs.push_back(TDrawingTextRun::Create(line, TDrawingTextProperties()));
        paragraphs.push_back(TDrawingTextParagraph::Create(std::move(runs), properties, TDrawingTextProperties()));
        if (end == std::u16string::npos) break;
        // Steps over the LF of a CR LF pair, which would otherwise add an empty paragraph after
        // every line.
        if (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') ++end;
        start = end + 1;
    }
    return TDrawingRichString::Create(std::move(paragraphs));
}

// Writes run properties under the given name, or nothing at all when they are all defaults.
// Attributes must come before the first child element, and the children follow the sequence the
// DrawingML schema fixes, so new ones have to be put at their place in it.
void TDrawingMlWriter::RunProperties(std::u16string_view name, const TDrawingTextProperties& p) {
    const TDrawingTextAttributes& a = p.Attributes;
    // Hyperlinks are written only where the part relates their targets.
    const bool links = HyperlinkId && (p.HlinkClick.HasValue() || p.HlinkMouseOver.HasValue());
    const bool hasChildren = p.Fill || p.Line || !p.Effects.IsEmpty() || p.Highlight || !p.Underline.IsEmpty() ||
                             p.Latin || p.Ea || p.Cs || p.Sym || p.Rtl || links;
    // The hyperlinks count only if they can be written; otherwise a run whose sole property is a
    // link would leave an empty element.
    if (!hasChildren && TDrawingTextAttributes::Equals(a, TDrawingTextAttributes())) return;
    Start(name);
    if (a.Kumimoji) w.WriteAttribute(u"kumimoji", u"1");
    w.WriteAttribute(u"lang", a.Lang);
    w.WriteAttribute(u"altLang", a.AltLang);
    if (a.Sz != 0) w.WriteAttribute(u"sz", TextBodyInt(a.Sz));
    if (a.B) w.WriteAttribute(u"b", u"1");
    if (a.I) w.WriteAttribute(u"i", u"1");
    const auto u = static_cast<std::size_t>(a.U);
    // Zero is the default and is left out. The bound keeps a value without a name from reading
    // past the table, and the same holds for strike and cap below.
    if (u != 0 && u < std::size(UnderlineNames)) w.WriteAttribute(u"u", UnderlineNames[u]);
    const auto strike = static_cast<std::size_t>(a.Strike);
    if (strike != 0 && strike < std::size(StrikeNames)) w.WriteAttribute(u"strike", StrikeNames[strike]);
    if (a.Kern != 0) w.WriteAttribute(u"kern", TextBodyInt(a.Kern));
    const auto cap = static_cast<std::size_t>(a.Cap);
    if (cap != 0 && cap < std::size(CapNames)) w.WriteAttribute(u"cap", CapNames[cap]);
    if (a.Spc.Emu != 0) w.WriteAttribute(u"spc", TextBodyInt(a.Spc.Emu));
    if (a.NormalizeH) w.WriteAttribute(u"normalizeH", u"1");
    // The fraction is written in thousandths of a percent: 0.3 gives 30000 and -0.25 gives -25000.
    // Rounding matters because a product just below a whole number would lose one when cut off.
    if (a.Baseline != 0)
        w.WriteAttribute(u"baseline", TextBodyInt(static_cast<std::int64_t>(std::llround(a.Baseline * 100000))));
    if (a.NoProof) w.WriteAttribute(u"noProof", u"1");
    if (a.Dirty) w.WriteAttribute(u"dirty", u"1");
    if (a.Err) w.WriteAttribute(u"err", u"1");
    if (a.SmtClean) w.WriteAttribute(u"smtClean", u"1");
    if (a.SmtId != 0) w.WriteAttribute(u"smtId", TextBodyInt(a.SmtId));
    w.WriteAttribute(u"bmk", a.Bmk);
    Line(p.Line.get());
    Fill(p.Fill.get());
    if (!p.Effects.IsEmpty()) w.WriteRaw(p.Effects.Xml);
    if (p.Highlight) {
        Start(u"highlight");
        Color(*p.Highlight);
        End();
    }
    if (!p.Underline.Line.empty()) w.WriteRaw(p.Underline.Line);
    if (!p.Underline.Fill.empty()) w.WriteRaw(p.Underline.Fill);
    // An absent font writes no element, so the run goes on inheriting it; an empty element would
    // be a font setting of its own.
    auto font = [&](std::u16string_view element, const std::optional<TThemeTextFont>& f) {
        if (!f) return;
        Start(element);
        w.WriteAttributeEx(u"typeface", f->Typeface, false);
        w.WriteAttribute(u"panose", f->Panose);
        if (f->PitchFamily != 0) w.WriteAttribute(u"pitchFamily", TextBodyInt(f->PitchFamily));
        if (f->CharSet != 1) w.WriteAttribute(u"charset", TextBodyInt(f->CharSet));
        End();
    };
    font(u"latin", p.Latin);
    font(u"ea", p.Ea);
    font(u"cs", p.Cs);
    font(u"sym", p.Sym);
    auto link = [&](std::u16string_view element, const TDrawingHyperlink& l) {
        if (!HyperlinkId || l.IsEmpty()) return;
        Start(element);
        // The id is asked for by target when the link is written, so it belongs to the part being
        // written and not to the one read.
        WriteDrawingHyperlinkAttributes(w, HyperlinkId(l.Target), l);
        End();
    };
    link(u"hlinkClick", p.HlinkClick);
    link(u"hlinkMouseOver", p.HlinkMouseOver);
    if (p.Rtl) {
        Start(u"rtl");
        w.WriteAttribute(u"val", u"1");
        End();
    }
    End();
}

namespace {

// a:pPr with the attributes that differ from a paragraph's defaults; nothing when none does.
void WriteParagraphProperties(TDrawingMlWriter& d, const TDrawingParagraphProperties& p) {
    const TDrawingParagraphProperties defaults;
    if (TDrawingParagraphProperties::CompareTo(p, defaults) == 0) return;
    TOpenXmlWriter& w = d.Writer();
    d.Start(u"pPr");
    auto flag = [&](std::u16string_view attribute, bool value, bool fallback) {
        // A flag is compared with its default instead of with false, so a flag that is on by
        // default can still be written as 0.
        if (value != fallback) w.WriteAttribute(attribute, value ? u"1" : u"0");
    };
    if (p.MarL != defaults.MarL) w.WriteAttribute(u"marL", TextBodyInt(p.MarL));
    if (p.MarR != defaults.MarR) w.WriteAttribute(u"marR", TextBodyInt(p.MarR));
    if (p.Lvl != defaults.Lvl) w.WriteAttribute(u"lvl", TextBodyInt(p.Lvl));
    if (p.Indent.Emu != defaults.Indent.Emu) w.WriteAttribute(u"indent", TextBodyInt(p.Indent.Emu));
    const auto algn = static_cast<std::size_t>(p.Algn);
    if (p.Algn != defaults.Algn && algn < std::size(AlignNames)) w.WriteAttribute(u"algn", AlignNames[algn]);
    if (p.DefTabSz.Emu != defaults.DefTabSz.Emu) w.WriteAttribute(u"defTabSz", TextBodyInt(p.DefTabSz.Emu));
    flag(u"rtl", p.Rtl, defaults.Rtl);
    flag(u"eaLnBrk", p.EaLnBrk, defaults.EaLnBrk);
    const auto fontAlgn = static_cast<std::size_t>(p.FontAlgn);
    if (p.FontAlgn != defaults.FontAlgn && fontAlgn < std::size(FontAlignNames))
        w.WriteAttribute(u"fontAlgn", FontAlignNames[fontAlgn]);
    flag(u"latinLnBrk", p.LatinLnBrk, defaults.LatinLnBrk);
    flag(u"hangingPunct", p.HangingPunct, defaults.HangingPunct);
    d.End();
}

// A text linked to a cell: one paragraph holding a text-link field under a new id. The field holds the text of a
// single paragraph with the properties of its first run and of the paragraph; any other text leaves it empty.
void WriteTextLinkParagraph(TDrawingMlWriter& d, const TDrawingRichString& text) {
    TOpenXmlWriter& w = d.Writer();
    d.Start(u"p");
    d.Start(u"fld");
    // The id is random, so writing the same text twice does not give identical XML.
    w.WriteAttribute(u"id", GuidToUpperBracedText(NewRandomGuid()));
    w.WriteAttribute(u"type", u"TxLink");
    // The count is tested first, so that paragraph 0 is not asked for in an empty text.
    const bool single = text.ParagraphCount() == 1 && text.GetParagraph(0).RunCount() > 0;
    if (single) {
        const TDrawingTextParagraph& paragraph = text.GetParagraph(0);
        d.RunProperties(u"rPr", paragraph.GetRun(0).Properties);
        WriteParagraphProperties(d, paragraph.GetProperties());
        // The text of the whole paragraph goes into the one field, so runs after the first lose
        // formatting of their own.
        w.WriteElementString(u"t", paragraph.GetText());
    }
    d.End(); // fld
    if (single) d.RunProperties(u"endParaRPr", text.GetParagraph(0).GetEndProperties());
    d.End(); // p
}

// The text with its first paragraph aligned as the shape's text is (an alignment set on the shape wins over the
// one its paragraphs were read with); the other paragraphs and everything else as they are. Alignments that
// stand for the same one of the shape (justified and justified low) are left alone.
TDrawingRichString AlignedFirstParagraph(const TDrawingRichString& text, std::int32_t hAlign) {
    if (text.ParagraphCount() == 0) return text;
    // Comparing the shape's numbers instead of the paragraph alignments keeps a JustLow paragraph
    // as it is when the shape's alignment is 5; comparing the enum values would rewrite it as
    // Just.
    const TDrawingAlignment alignment = TDrawingRichString::AlignmentFromHAlign(hAlign);
    const TDrawingTextParagraph& first = text.GetParagraph(0);
    if (HAlignOf(first.GetProperties().Algn) == HAlignOf(alignment)) return text;
    TDrawingParagraphProperties properties = first.GetProperties();
    properties.Algn = alignment;
    TDrawingTextParagraphs paragraphs;
    paragraphs.reserve(static_cast<std::size_t>(text.ParagraphCount()));
    // The kept XML is carried over with the runs, since Paragraphs prefers it to them. The new
    // alignment still takes effect, because pPr is written from the properties and not from that
    // XML.
    paragraphs.push_back(TDrawingTextParagraph::CreateWithXml(first.GetRuns(), properties, first.GetEndProperties(),
                                                              first.GetKeptXml()));
    for (std::int32_t i = 1; i < text.ParagraphCount(); ++i)
        paragraphs.push_back(text.GetParagraph(i));
    return TDrawingRichString::Create(std::move(paragraphs));
}

} // namespace

void TDrawingMlWriter::Paragraphs(const TDrawingRichString& text) {
    // The schema asks for at least one paragraph in a text body, so empty text is written as one
    // empty p.
    if (text.ParagraphCount() == 0) {
        Start(u"p");
        End();
        return;
    }
    for (std::int32_t i = 0; i < text.ParagraphCount(); ++i) {
        const TDrawingTextParagraph& paragraph = text.GetParagraph(i);
        const TDrawingParagraphProperties& p = paragraph.GetProperties();
        Start(u"p");
        WriteParagraphProperties(*this, p);
        // Kept XML stands for everything after pPr, both the runs and the end properties, so
        // neither is written from the model as well. It must not hold a pPr itself, or the
        // paragraph would have two.
        if (!paragraph.GetKeptXml().empty()) {
            w.WriteRaw(paragraph.GetKeptXml());
        } else {
            for (std::int32_t k = 0; k < paragraph.RunCount(); ++k) {
                const TDrawingTextRun& run = paragraph.GetRun(k);
                if (run.IsLineBreak()) {
                    Start(u"br");
                    RunProperties(u"rPr", run.Properties);
                    End();
                    continue;
                }
                Start(u"r");
                RunProperties(u"rPr", run.Properties);
                w.WriteElementString(u"t", run.Text);
                End();
            }
            RunProperties(u"endParaRPr", paragraph.GetEndProperties());
        }
        End();
    }
}

// Writes the text element with its children in the order the schema asks for: body properties,
// list style, paragraphs. With textLink set, the paragraphs are replaced by one holding the
// cell-link field.
void WriteXlsxTextBody(TDrawingMlWriter& d, const TXlsxTextBody& body, const TEscherOPTRecord* options, bool textLink) {
    TOpenXmlWriter& w = d.Writer();
    w.WriteStartElementEx(u"txBody", false);
    // The txBody element carries the caller's prefix but its content belongs to the a namespace.
    // The caller's prefix is saved here and put back at the end, so that the elements written
    // after this one get the right one.
    const std::u16string prefix = w.DefaultPrefix();
    w.SetDefaultPrefix(u"a");
    WriteBodyProperties(d, body, options);
    // The list style's hyperlinks are related from this part anew; those without a target lose their ids.
    if (!body.ListStyleXml.empty())
        w.WriteRaw(RelinkXlsxHyperlinks(body.ListStyleXml, [&](const std::u16string& id) {
            // The map leads from the id in the kept XML to the target noted by ReadListStyle, and
            // HyperlinkId turns that target into an id of this part. An empty result makes
            // RelinkXlsxHyperlinks drop the attribute.
            const auto found = body.ListStyleLinks.find(id);
            return found == body.ListStyleLinks.end() || found->second.empty() || !d.HyperlinkId
                       ? std::u16string()
                       : d.HyperlinkId(found->second);
        }));
    // The alignment is settled on a copy just before writing, so body is not changed and both ways
    // of writing below see the shape's alignment.
    const TDrawingRichString text = AlignedFirstParagraph(body.Text, body.HAlign);
    if (textLink)
        WriteTextLinkParagraph(d, text);
    else
        d.Paragraphs(text);
    w.SetDefaultPrefix(prefix);
    w.WriteEndElement();
}

} // namespace sorvelin::engine
