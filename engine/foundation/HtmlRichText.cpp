/*
 * Splits HTML into plain text and positioned tags, and goes back by encoding text and writing the
 * tags that turn a base font into a run's font. Parsing is a single pass that holds spaces and
 * line breaks back until later content shows whether they are needed. Parser and encoder share the
 * entity tables, which the start-up functions build and free. Colours pass through one resolver
 * that turns a workbook colour into a concrete one, and from there to a name or hex digits. The
 * run tags carry their closing tags from one call to the next, so runs have to be written in
 * order.
 */
#include "engine/foundation/HtmlRichText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

#include "engine/foundation/MessageFormat.h"
#include "engine/foundation/StartupTable.h"
#include "engine/foundation/StringComparers.h"
#include "engine/foundation/StringSwitch.h"
#include "engine/foundation/TextUtils.h"
#include "engine/foundation/ValueWorkbook.h"
#include "platform/TextCodec.h"

namespace sorvelin::engine {

namespace {

// ---- entity tables ----

struct TEntity {
    // Stored without the ampersand and semicolon, which the reader strips and the encoder adds.
    std::u16string_view Name;
    // One UTF-16 unit is enough, as the codes in both tables lie below 0x10000.
    char16_t Code;
};

// The 252 character entity references of HTML 4.01, by code point.
constexpr TEntity HtmlEntities[] = {
    {u"quot", 0x0022},   {u"amp", 0x0026},     {u"lt", 0x003C},       {u"gt", 0x003E},     {u"nbsp", 0x00A0},
    {u"iexcl", 0x00A1},  {u"cent", 0x00A2},    {u"pound", 0x00A3},    {u"curren", 0x00A4}, {u"yen", 0x00A5},
    {u"brvbar", 0x00A6}, {u"sect", 0x00A7},    {u"uml", 0x00A8},      {u"copy", 0x00A9},   {u"ordf", 0x00AA},
    {u"laquo", 0x00AB},  {u"not", 0x00AC},     {u"shy", 0x00AD},      {u"reg", 0x00AE},    {u"macr", 0x00AF},
    {u"deg", 0x00B0},    {u"plusmn", 0x00B1},  {u"sup2", 0x00B2},     {u"sup3", 0x00B3},   {u"acute", 0x00B4},
    {u"micro", 0x00B5},  {u"para", 0x00B6},    {u"middot", 0x00B7},   {u"cedil", 0x00B8},  {u"sup1", 0x00B9},
    {u"ordm", 0x00BA},   {u"raquo", 0x00BB},   {u"frac14", 0x00BC},   {u"frac12", 0x00BD}, {u"frac34", 0x00BE},
    {u"iquest", 0x00BF}, {u"Agrave", 0x00C0},  {u"Aacute", 0x00C1},   {u"Acirc", 0x00C2},  {u"Atilde", 0x00C3},
    {u"Auml", 0x00C4},   {u"Aring", 0x00C5},   {u"AElig", 0x00C6},    {u"Ccedil", 0x00C7}, {u"Egrave", 0x00C8},
    {u"Eacute", 0x00C9}, {u"Ecirc", 0x00CA},   {u"Euml", 0x00CB},     {u"Igrave", 0x00CC}, {u"Iacute", 0x00CD},
    {u"Icirc", 0x00CE},  {u"Iuml", 0x00CF},    {u"ETH", 0x00D0},      {u"Ntilde", 0x00D1}, {u"Ograve", 0x00D2},
    {u"Oacute", 0x00D3}, {u"Ocirc", 0x00D4},   {u"Otilde", 0x00D5},   {u"Ouml", 0x00D6},   {u"times", 0x00D7},
    {u"Oslash", 0x00D8}, {u"Ugrave", 0x00D9},  {u"Uacute", 0x00DA},   {u"Ucirc", 0x00DB},  {u"Uuml", 0x00DC},
    {u"Yacute", 0x00DD}, {u"THORN", 0x00DE},   {u"szlig", 0x00DF},    {u"agrave", 0x00E0}, {u"aacute", 0x00E1},
    {u"acirc", 0x00E2},  {u"atilde", 0x00E3},  {u"auml", 0x00E4},     {u"aring", 0x00E5},  {u"aelig", 0x00E6},
    {u"ccedil", 0x00E7}, {u"egrave", 0x00E8},  {u"eacute", 0x00E9},   {u"ecirc", 0x00EA},  {u"euml", 0x00EB},
    {u"igrave", 0x00EC}, {u"iacute", 0x00ED},  {u"icirc", 0x00EE},    {u"iuml", 0x00EF},   {u"eth", 0x00F0},
    {u"ntilde", 0x00F1}, {u"ograve", 0x00F2},  {u"oacute", 0x00F3},   {u"ocirc", 0x00F4},  {u"otilde", 0x00F5},
    {u"ouml", 0x00F6},   {u"divide", 0x00F7},  {u"oslash", 0x00F8},   {u"ugrave", 0x00F9}, {u"uacute", 0x00FA},
    {u"ucirc", 0x00FB},  {u"uuml", 0x00FC},    {u"yacute", 0x00FD},   {u"thorn", 0x00FE},  {u"yuml", 0x00FF},
    {u"OElig", 0x0152},  {u"oelig", 0x0153},   {u"Scaron", 0x0160},   {u"scaron", 0x0161}, {u"Yuml", 0x0178},
    {u"fnof", 0x0192},   {u"circ", 0x02C6},    {u"tilde", 0x02DC},    {u"Alpha", 0x0391},  {u"Beta", 0x0392},
    {u"Gamma", 0x0393},  {u"Delta", 0x0394},   {u"Epsilon", 0x0395},  {u"Zeta", 0x0396},   {u"Eta", 0x0397},
    {u"Theta", 0x0398},  {u"Iota", 0x0399},    {u"Kappa", 0x039A},    {u"Lambda", 0x039B}, {u"Mu", 0x039C},
    {u"Nu", 0x039D},     {u"Xi", 0x039E},      {u"Omicron", 0x039F},  {u"Pi", 0x03A0},     {u"Rho", 0x03A1},
    {u"Sigma", 0x03A3},  {u"Tau", 0x03A4},     {u"Upsilon", 0x03A5},  {u"Phi", 0x03A6},    {u"Chi", 0x03A7},
    {u"Psi", 0x03A8},    {u"Omega", 0x03A9},   {u"alpha", 0x03B1},    {u"beta", 0x03B2},   {u"gamma", 0x03B3},
    {u"delta", 0x03B4},  {u"epsilon", 0x03B5}, {u"zeta", 0x03B6},     {u"eta", 0x03B7},    {u"theta", 0x03B8},
    {u"iota", 0x03B9},   {u"kappa", 0x03BA},   {u"lambda", 0x03BB},   {u"mu", 0x03BC},     {u"nu", 0x03BD},
    {u"xi", 0x03BE},     {u"omicron", 0x03BF}, {u"pi", 0x03C0},       {u"rho", 0x03C1},    {u"sigmaf", 0x03C2},
    {u"sigma", 0x03C3},  {u"tau", 0x03C4},     {u"upsilon", 0x03C5},  {u"phi", 0x03C6},    {u"chi", 0x03C7},
    {u"psi", 0x03C8},    {u"omega", 0x03C9},   {u"thetasym", 0x03D1}, {u"upsih", 0x03D2},  {u"piv", 0x03D6},
    {u"ensp", 0x2002},   {u"emsp", 0x2003},    {u"thinsp", 0x2009},   {u"zwnj", 0x200C},   {u"zwj", 0x200D},
    {u"lrm", 0x200E},    {u"rlm", 0x200F},     {u"ndash", 0x2013},    {u"mdash", 0x2014},  {u"lsquo", 0x2018},
    {u"rsquo", 0x2019},  {u"sbquo", 0x201A},   {u"ldquo", 0x201C},    {u"rdquo", 0x201D},  {u"bdquo", 0x201E},
    {u"dagger", 0x2020}, {u"Dagger", 0x2021},  {u"bull", 0x2022},     {u"hellip", 0x2026}, {u"permil", 0x2030},
    {u"prime", 0x2032},  {u"Prime", 0x2033},   {u"lsaquo", 0x2039},   {u"rsaquo", 0x203A}, {u"oline", 0x203E},
    {u"frasl", 0x2044},  {u"euro", 0x20AC},    {u"image", 0x2111},    {u"weierp", 0x2118}, {u"real", 0x211C},
    {u"trade", 0x2122},  {u"alefsym", 0x2135}, {u"larr", 0x2190},     {u"uarr", 0x2191},   {u"rarr", 0x2192},
    {u"darr", 0x2193},   {u"harr", 0x2194},    {u"crarr", 0x21B5},    {u"lArr", 0x21D0},   {u"uArr", 0x21D1},
    {u"rArr", 0x21D2},   {u"dArr", 0x21D3},    {u"hArr", 0x21D4},     {u"forall", 0x2200}, {u"part", 0x2202},
    {u"exist", 0x2203},  {u"empty", 0x2205},   {u"nabla", 0x2207},    {u"isin", 0x2208},   {u"notin", 0x2209},
    {u"ni", 0x220B},     {u"prod", 0x220F},    {u"sum", 0x2211},      {u"minus", 0x2212},  {u"lowast", 0x2217},
    {u"radic", 0x221A},  {u"prop", 0x221D},    {u"infin", 0x221E},    {u"ang", 0x2220},    {u"and", 0x2227},
    {u"or", 0x2228},     {u"cap", 0x2229},     {u"cup", 0x222A},      {u"int", 0x222B},    {u"there4", 0x2234},
    {u"sim", 0x223C},    {u"cong", 0x2245},    {u"asymp", 0x2248},    {u"ne", 0x2260},     {u"equiv", 0x2261},
    {u"le", 0x2264},     {u"ge", 0x2265},      {u"sub", 0x2282},      {u"sup", 0x2283},    {u"nsub", 0x2284},
    {u"sube", 0x2286},   {u"supe", 0x2287},    {u"oplus", 0x2295},    {u"otimes", 0x2297}, {u"perp", 0x22A5},
    {u"sdot", 0x22C5},   {u"lceil", 0x2308},   {u"rceil", 0x2309},    {u"lfloor", 0x230A}, {u"rfloor", 0x230B},
    {u"lang", 0x2329},   {u"rang", 0x232A},    {u"loz", 0x25CA},      {u"spades", 0x2660}, {u"clubs", 0x2663},
    {u"hearts", 0x2665}, {u"diams", 0x2666},
};
// Stops the build if a row is lost or added by mistake while the table is edited.
static_assert(std::size(HtmlEntities) == 252);

// The five names XML predefines. Unlike the HTML 4.01 list it has "apos", so an apostrophe is
// written as a reference in Office mode only.
constexpr TEntity XmlEntities[] = {{u"quot", 34}, {u"amp", 38}, {u"apos", 39}, {u"lt", 60}, {u"gt", 62}};

// The maps hold views into the constant arrays above, not copies of the names; those arrays live
// as long as the program, so the views stay valid.
struct THtmlEntityTables {
    // Used for reading. Hash and equality are given the same comparer, which they must share:
    // names that compare equal have to land in the same bucket. The leading 0 is just the initial
    // bucket count.
    std::unordered_map<std::u16string_view, char16_t, TStringComparerHash, TStringComparerEqual> NameToCode{
        0, TStringComparerHash{&GetStringComparer()}, TStringComparerEqual{&GetStringComparer()}};
    // Used for writing in every mode except Office, which takes the XML names below instead.
    std::unordered_map<char16_t, std::u16string_view> CodeToName;
    std::unordered_map<char16_t, std::u16string_view> CodeToXmlName;
};

std::unique_ptr<const THtmlEntityTables> MakeEntityTables() {
    auto t = std::make_unique<THtmlEntityTables>();
    for (const TEntity& e : HtmlEntities) {
        t->NameToCode.emplace(e.Name, e.Code);
        t->CodeToName.emplace(e.Code, e.Name);
    }
    for (const TEntity& e : XmlEntities)
        t->CodeToXmlName.emplace(e.Code, e.Name);
    return t;
}

// constinit guarantees constant initialization, so this object is ready before any dynamic
// initializer runs and does not depend on the order of static construction.
constinit TStartupTable<THtmlEntityTables> EntityTables(&MakeEntityTables);

// ---- splitting ----

constexpr char16_t Lf = u'\n';

// The no-break space is left out on purpose: it has to count as content so that it is not
// collapsed with the white space around it.
bool IsHtmlWhiteSpace(char16_t c) {
    return c == u'\t' || c == u'\n' || c == u'\r' || c == u' ' || c == u'\u200B';
}

// Changes ASCII letters only; other characters, accented letters included, come back as they are.
char16_t HtmlRichTextAsciiUpper(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}

// The tag text starts with the name (any case) and the name ends there.
bool TagIs(std::u16string_view tag, std::u16string_view name) {
    // The name must be given in upper case, as only the tag's characters are folded. A closing tag
    // is matched by putting the slash in the name.
    if (tag.size() < name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (HtmlRichTextAsciiUpper(tag[i]) != name[i]) return false;
    // The character after the name must not be a letter or digit. "p class=x" is a P because a
    // space follows, while "pre" is not, because "r" follows the "p".
    return tag.size() == name.size() || !IsLetterOrDigitChar(tag[name.size()]);
}

// Tags that start a new line without a blank line between. P and BR are missing because ReadTag
// handles them before it asks here.
bool IsBlockTag(std::u16string_view tag) {
    static constexpr std::u16string_view Blocks[] = {u"DIV",  u"H1",  u"H2",  u"H3",  u"H4",  u"H5",  u"H6",
                                                     u"/DIV", u"/H1", u"/H2", u"/H3", u"/H4", u"/H5", u"/H6"};
    for (std::u16string_view b : Blocks)
        if (TagIs(tag, b)) return true;
    return false;
}

// A one-pass reader whose state is the text so far plus the breaks and the space still owed.
// Nothing owed is written until more content arrives, so a break asked for by a closing block at
// the end of the input leaves no trace. Run moves the results out, so an object serves for one
// run.
class THtmlSplitter {
public:
    void Run(std::u16string_view html, std::u16string& text, std::vector<THtmlTag>& tags) {
        const std::size_t n = html.size();
        std::size_t i = 0;
        while (i < n) {
            const char16_t c = html[i];
            if (IsHtmlWhiteSpace(c)) {
                // Inside PRE white space is content, except that a carriage return is dropped, so
                // a CR LF pair gives one line feed.
                if (FPreDepth > 0) {
                    if (c != u'\r') AddChar(c);
                } else if (!FText.empty() && FText.back() != u' ' && FText.back() != Lf) {
                    // A run of white space only sets a flag, so "a", three spaces and "b" give "a
                    // b". At the start of the text, or after a space or line feed, the flag is not
                    // set and the white space vanishes.
                    FPendingSpace = true;
                }
                ++i;
            } else if (c == u'&') {
                i = ReadEntity(html, i);
            } else if (c == u'<') {
                i = ReadTag(html, i);
            } else {
                AddChar(c);
                ++i;
            }
        }
        // This waits until the whole text is read. Converted earlier, a no-break space would look
        // like an ordinary one and swallow the white space after it. One unit replaces one unit,
        // so the recorded tag positions still fit.
        for (char16_t& ch : FText)
            if (ch == u'\u00A0') ch = u' ';
        text = std::move(FText);
        tags = std::move(FTags.Tags);
    }

private:
    // Returns the index at which reading goes on: past the semicolon for a known reference,
    // otherwise just past the ampersand, so that the rest is read as ordinary text.
    std::size_t ReadEntity(std::u16string_view html, std::size_t i) {
        // A name of 1 to 9 characters closed by ";" within the next 10 characters.
        const std::size_t limit = std::min(html.size(), i + 11);
        for (std::size_t j = i + 1; j < limit; ++j) {
            if (html[j] != u';') continue;
            char32_t code = 0;
            // The first semicolon decides. The length test turns down "&;", which has no name, and
            // an unknown name ends the search.
            if (j > i + 1 && LookupHtmlEntity(html.substr(i + 1, j - i - 1), code)) {
                // The character goes in as content, so a space written as a reference is kept even
                // where a plain space would be collapsed.
                AddChar(code);
                return j + 1;
            }
            break;
        }
        // An ampersand that starts no known reference stands for itself: "AT&T" comes through
        // unchanged.
        AddChar(u'&');
        return i + 1;
    }

    std::size_t ReadTag(std::u16string_view html, std::size_t i) {
        // The first ">" after a "<" stays the first one for every later "<"
        // before it, so each search starts where the last one ended: text
        // full of "<" without ">" costs linear time, not quadratic.
        if (FNextClose != std::u16string_view::npos && FNextClose <= i) FNextClose = html.find(u'>', i + 1);
        const std::size_t close = FNextClose;
        // A "<" with no ">" after it, or directly followed by one, is taken as text. Only the "<"
        // is consumed, so what follows is still read normally.
        if (close == std::u16string_view::npos || close == i + 1) {
            AddChar(u'<');
            return i + 1;
        }
        const std::u16string_view tag = html.substr(i + 1, close - i - 1);
        if (TagIs(tag, u"BR")) {
            // Going through AddChar first writes any break still owed by an earlier block, then
            // this line feed. BR and P tags end up only as line feeds and are not added to the tag
            // list.
            AddChar(Lf);
        } else if (TagIs(tag, u"P") || TagIs(tag, u"/P")) {
            // A paragraph is set off by a blank line. The first line feed is written at once, the
            // second only when more content comes: "a", P, "b" gives "a", two line feeds, "b".
            // With /P and P in between the result is the same, because the second tag finds the
            // line feed already there.
            FTags.PendingBreak = true;
            FTags.PendingParagraph = true;
            if (FText.empty() || FText.back() != Lf) {
                // A space owed before the paragraph would only trail at the end of the line, so it
                // is dropped.
                FPendingSpace = false;
                FText += Lf;
            }
        } else {
            // A depth rather than a flag, so that an inner /PRE does not end an outer PRE. The
            // lower bound of 0 keeps a stray /PRE from cancelling a later PRE.
            if (TagIs(tag, u"PRE"))
                ++FPreDepth;
            else if (TagIs(tag, u"/PRE"))
                FPreDepth = std::max(0, FPreDepth - 1);
            else if (IsBlockTag(tag))
                FTags.PendingBreak = true;
            // The owed space is written before the position is taken. For "a", a space, a B tag
            // and "c" the tag gets position 2, so the space stays outside the bold run.
            if (FPendingSpace) {
                FText += u' ';
                FPendingSpace = false;
            }
            // The position is the number of UTF-16 units written so far, thus the index at which
            // the next one would go. PRE and block tags are recorded as well as having their
            // effect on line breaks.
            FTags.Tags.push_back(THtmlTag{std::u16string(tag), static_cast<std::int32_t>(FText.size())});
        }
        return close + 1;
    }

    // Every content character goes through here, and whatever is owed is written ahead of it: the
    // space, then the line break, then the blank line of a paragraph.
    void AddChar(char32_t c) {
        // The space comes first so that it ends the old line instead of indenting the new one.
        if (FPendingSpace) {
            FText += u' ';
            FPendingSpace = false;
        }
        if (FTags.PendingBreak) {
            // No break is added at the start of the text or after a line feed, so a /DIV followed
            // by a DIV makes one new line, not two.
            if (!FText.empty() && FText.back() != Lf) FText += Lf;
            FTags.PendingBreak = false;
        }
        if (FTags.PendingParagraph) {
            // The last unit is already the line feed ReadTag wrote, so the one before it tells
            // whether a blank line exists. The size test keeps the index in range and spares a
            // paragraph that opens the text.
            if (FText.size() > 1 && FText[FText.size() - 2] != Lf) FText += Lf;
            FTags.PendingParagraph = false;
        }
        // A code point above 0xFFFF does not fit one char16_t and needs two units.
        if (c > 0xFFFF)
            FText += CodePointToText(c);
        else
            FText += static_cast<char16_t>(c);
    }

    std::u16string FText;
    // Besides the list of tags this holds the two pending break flags; only the list leaves Run.
    TPositionTags FTags;
    // The starting 0 is not above any index, so the first "<" always triggers a search.
    std::size_t FNextClose = 0; // the first ">" at or after the last "<" read, npos when there is none
    bool FPendingSpace = false;
    std::int32_t FPreDepth = 0;
};

// ---- colours ----

struct TNamedColor {
    std::u16string_view Name;
    // The id a colour name is looked up by; it is compared with the result of HtmlColorNameId, so
    // reading does not compare the names themselves.
    std::int32_t Keyword;
    TUIColor Color;
};

// In the order a colour is matched against them when written.
constexpr TNamedColor HtmlColors[] = {
    {u"black", Keyword::Black, TUIColor::FromRgb(0x00, 0x00, 0x00)},
    {u"green", Keyword::Green, TUIColor::FromRgb(0x00, 0x80, 0x00)},
    {u"silver", Keyword::Silver, TUIColor::FromRgb(0xC0, 0xC0, 0xC0)},
    {u"lime", Keyword::Lime, TUIColor::FromRgb(0x00, 0xFF, 0x00)},
    {u"gray", Keyword::Gray, TUIColor::FromRgb(0x80, 0x80, 0x80)},
    {u"olive", Keyword::Olive, TUIColor::FromRgb(0x80, 0x80, 0x00)},
    {u"white", Keyword::White, TUIColor::FromRgb(0xFF, 0xFF, 0xFF)},
    {u"yellow", Keyword::Yellow, TUIColor::FromRgb(0xFF, 0xFF, 0x00)},
    {u"maroon", Keyword::Maroon, TUIColor::FromRgb(0x80, 0x00, 0x00)},
    {u"navy", Keyword::Navy, TUIColor::FromRgb(0x00, 0x00, 0x80)},
    {u"red", Keyword::Red, TUIColor::FromRgb(0xFF, 0x00, 0x00)},
    {u"blue", Keyword::Blue, TUIColor::FromRgb(0x00, 0x00, 0xFF)},
    {u"purple", Keyword::Purple, TUIColor::FromRgb(0x80, 0x00, 0x80)},
    {u"teal", Keyword::Teal, TUIColor::FromRgb(0x00, 0x80, 0x80)},
    {u"fuchsia", Keyword::Fuchsia, TUIColor::FromRgb(0xFF, 0x00, 0xFF)},
    {u"aqua", Keyword::Aqua, TUIColor::FromRgb(0x00, 0xFF, 0xFF)},
};

const std::u16string_view HexUpper = u"0123456789ABCDEF";
const std::u16string_view HexLower = u"0123456789abcdef";

void AppendHexByte(std::u16string& out, std::uint8_t b, std::u16string_view digits) {
    out += digits[b >> 4];
    out += digits[b & 15];
}

// Colour resolution against a workbook, as far as the engine has it so far:
// automatic colours through the fixed system colours, RGB colours directly,
// palette colours through the workbook. Theme colours and tints need the theme
// and the colour arithmetic, which are not there yet: a theme colour gives the
// empty colour and a tint is not applied.
TUIColor AutomaticToUIColor(TAutomaticColor kind) {
    switch (kind) {
    case TAutomaticColor::DefaultBackground:
    case TAutomaticColor::DefaultChartBackground:
        return TUIColor::FromRgb(255, 255, 255); // window
    case TAutomaticColor::Index127:
        return TUIColor::FromRgb(100, 100, 100); // window frame
    default:
        return TUIColor::FromRgb(0, 0, 0); // window text, info text, or no system colour
    }
}

// Turns a workbook colour into a concrete one. The workbook may be null, in which case a palette
// colour comes out empty.
TUIColor ResolveColor(const TExcelColor& color, IValueWorkbook* workbook, const TUIColor& automaticColor) {
    switch (color.ColorType) {
    case TColorType::Automatic:
        // A colour given by the caller wins over the system colours. FontColorName passes black,
        // so automatic font colours are written as black; ExcelColorToHtmlHex passes the empty
        // colour and gets the system one.
        return automaticColor.IsEmpty() ? AutomaticToUIColor(color.AutomaticKind) : automaticColor;
    case TColorType::RGB:
        // Sets the top eight bits, the alpha, so that the result is opaque whatever is stored
        // there.
        return TUIColor::Create(static_cast<std::uint32_t>(color.RGB) | 0xFF000000u);
    case TColorType::Indexed:
        if (!workbook) return TUIColor::Empty();
        // Positive indexes are passed on as they are, others are moved up by 8: index 0 asks for
        // entry 8.
        return workbook->GetColorPalette(color.Index > 0 ? color.Index : color.Index + 8);
    case TColorType::Theme:
        break;
    }
    return TUIColor::Empty();
}

// ---- font tags ----

constexpr double HtmlPointSizes[] = {8, 9, 12, 14, 18, 24, 34};

bool IsUnderlined(const TDvrFont& f) {
    return f.Underline != TDvrUnderline::None;
}
bool IsDoubleUnderline(const TDvrFont& f) {
    return f.Underline == TDvrUnderline::Double || f.Underline == TDvrUnderline::DoubleAccounting;
}
bool HasStyle(const TDvrFont& f, TDvrFontStyles bit) {
    return (f.Style & bit) != 0;
}

void OpenTag(std::u16string& tags, std::u16string& closing, std::u16string_view open, std::u16string_view close) {
    tags += open;
    closing.insert(0, close);
}

// Looks at the run's font alone, with no comparison against the base font, so a subscript run gets
// its tag even where the base is subscript too.
void HtmlScriptTags(const TDvrFont& runFont, std::u16string& tags, std::u16string& closing) {
    if (HasStyle(runFont, TDvrFontStyle::Subscript)) OpenTag(tags, closing, u"<sub>", u"</sub>");
    if (HasStyle(runFont, TDvrFontStyle::Superscript)) OpenTag(tags, closing, u"<sup>", u"</sup>");
}

std::u16string FormatInv(std::u16string_view templ, const TMessageArg& arg) {
    const TMessageArg args[] = {arg};
    return FormatPlaceholdersInv(templ, args);
}

std::u16string FontColorName(IValueWorkbook* workbook, const TDvrFont& runFont) {
    return DrawingColorToHtmlName(ResolveColor(runFont.Color, workbook, TUIColor::FromRgb(0, 0, 0)));
}

// A value of an attribute, quoted so that no character of it ends the value (a font name may hold
// either quote): in single quotes, in double quotes where it holds a single one, and with its
// single quotes and ampersands written as references where it holds both.
std::u16string QuotedAttribute(std::u16string_view value) {
    if (value.find(u'\'') == std::u16string_view::npos) return u"'" + std::u16string(value) + u"'";
    if (value.find(u'"') == std::u16string_view::npos) return u"\"" + std::u16string(value) + u"\"";
    std::u16string out = u"'";
    // The value O'x"y, which holds both quotes, becomes 'O&#39;x"y'.
    for (const char16_t c : value)
        out += c == u'\'' ? u"&#39;" : c == u'&' ? u"&amp;" : std::u16string(1, c);
    return out + u"'";
}

// Writes one font tag with just the attributes that differ from the base font, or nothing when
// size, name and colour all agree.
void HtmlFontTag(IValueWorkbook* workbook, const TDvrFont& baseFont, const TDvrFont& runFont, double newScale,
                 double baseScale, bool sizeAsTwips, std::u16string& tags, std::u16string& closing) {
    // Size20 counts twentieths of a point. Each side is scaled by its own factor, so two different
    // sizes can still match: 200 at scale 1.1 and 220 at scale 1 mean the same height, subject to
    // floating-point rounding.
    const bool sameSize = runFont.Size20 * newScale == baseFont.Size20 * baseScale;
    const bool sameName = runFont.Name == baseFont.Name;
    const bool sameColor = TExcelColor::Equals(runFont.Color, baseFont.Color);
    if (sameSize && sameName && sameColor) return;
    std::u16string tag = u"<font";
    if (!sameSize) {
        std::int32_t size = 0;
        if (sizeAsTwips) {
            // The size stays in twentieths of a point, with any fraction cut off: 11 points at
            // scale 1 gives 220.
            size = static_cast<std::int32_t>(std::trunc(runFont.Size20 * newScale));
        } else {
            const double points = runFont.Size20 / 20.0 * newScale;
            size = 1;
            // Picks the HTML size from 1 to 7 whose point size is nearest, by walking up the
            // midpoints 8.5, 10.5, 13, 16, 21 and 29. For 11 points the walk passes 8.5 and 10.5
            // and stops at 13, giving size 3. A value exactly on a midpoint takes the larger size,
            // and anything from 29 points up gets 7.
            for (std::size_t k = 1; k < std::size(HtmlPointSizes); ++k) {
                if ((HtmlPointSizes[k - 1] + HtmlPointSizes[k]) / 2 > points) break;
                ++size;
            }
        }
        tag += FormatInv(u" size = '{0}'", size);
    }
    if (!sameName) tag += u" face = " + QuotedAttribute(runFont.Name);
    if (!sameColor) tag += FormatInv(u" color = '{0}'", FontColorName(workbook, runFont));
    tag += u">";
    OpenTag(tags, closing, tag, u"</font>");
}

// Builds the style declarations for a run. Unlike the plain tags, CSS can also switch off what the
// base font has, so bold and italic are written in both directions. An empty result means that
// nothing has to be said.
std::u16string HtmlFontStyleCss(IValueWorkbook* workbook, const TDvrFont& baseFont, const TDvrFont& runFont,
                                double newScale, double baseScale, const THtmlFontEvent& fontEvents) {
    std::u16string s;
    const bool bold = HasStyle(runFont, TDvrFontStyle::Bold);
    if (bold != HasStyle(baseFont, TDvrFontStyle::Bold))
        s += FormatInv(u"font-weight:{0};", bold ? u"bold" : u"normal");
    const bool italic = HasStyle(runFont, TDvrFontStyle::Italic);
    if (italic != HasStyle(baseFont, TDvrFontStyle::Italic))
        s += FormatInv(u"font-style:{0};", italic ? u"italic" : u"normal");
    const bool strike = HasStyle(runFont, TDvrFontStyle::StrikeOut);
    const bool underline = IsUnderlined(runFont);
    // Written whenever the run has a line, even if the base font has the same one. A run without
    // lines writes no decoration.
    if (underline || strike) {
        std::u16string decoration = strike ? u"line-through" : u"";
        if (underline) decoration += u" underline";
        s += FormatInv(u"text-decoration:{0};", decoration);
        // Left out for struck-out text, since the later text-decoration-line would replace the
        // line-through set just before.
        if (IsDoubleUnderline(runFont) && !strike)
            s += u"text-decoration-line: underline;text-decoration-style: double;";
    }
    if (runFont.Size20 * newScale != baseFont.Size20 * baseScale)
        s += FormatInv(u"font-size:{0:##}pt;", runFont.Size20 / 20.0 * newScale);
    if (runFont.Name != baseFont.Name) {
        std::u16string family = runFont.Name;
        // A family name with a space is quoted to keep it one name. This happens before the
        // callback, which therefore sees the quoted form.
        if (family.find(u' ') != std::u16string::npos) family = u"\"" + family + u"\"";
        // The callback runs only when the name differs from the base font's. What it leaves in the
        // arguments is written as is, so a replacement has to bring its own quotes.
        if (fontEvents) {
            THtmlFontEventArgs args(workbook, runFont, family);
            fontEvents(args);
            family = std::move(args.FontFamily);
        }
        s += FormatInv(u"font-family:{0};", family);
    }
    if (!TExcelColor::Equals(runFont.Color, baseFont.Color))
        s += FormatInv(u"color:{0};", FontColorName(workbook, runFont));
    return s;
}

} // namespace

// ---- start-up ----

void BuildHtmlEntityTables() {
    // Parsing references and encoding text both read these tables, so this belongs in start-up
    // ahead of them, and the matching free after their last use.
    EntityTables.Build();
}

void FreeHtmlEntityTables() {
    EntityTables.Free();
}

// ---- splitting ----

THtmlParsedString::THtmlParsedString(std::u16string_view html) {
    // A fresh splitter for each parse, so no owed space, break or PRE depth carries over from
    // another text.
    THtmlSplitter().Run(html, FText, FTags);
}

// Expects the name without "&" and ";". Named references are tried first, then "#" with decimal
// digits and "#x" with hexadecimal ones: "#65" and "#x41" both give 65. On failure the code is
// left unchanged.
bool LookupHtmlEntity(std::u16string_view name, char32_t& code) {
    const THtmlEntityTables& tables = EntityTables.Get();
    if (const auto it = tables.NameToCode.find(name); it != tables.NameToCode.end()) {
        code = it->second;
        return true;
    }
    if (name.size() < 2 || name[0] != u'#') return false;
    std::uint32_t value = 0;
    if (name[1] == u'x' || name[1] == u'X') {
        // At least one digit and at most six after "#x", so the value stays within 0xFFFFFF and
        // cannot overflow 32 bits.
        if (name.size() < 3 || name.size() > 8) return false;
        for (char16_t c : name.substr(2)) {
            const int d = platform::HexDigitValue(c);
            if (d < 0) return false;
            value = value * 16 + static_cast<std::uint32_t>(d);
        }
    } else {
        // At most seven decimal digits, so the largest value is 9999999, again well within 32
        // bits.
        if (name.size() > 8) return false;
        for (char16_t c : name.substr(1)) {
            if (c < u'0' || c > u'9') return false;
            value = value * 10 + static_cast<std::uint32_t>(c - u'0');
        }
    }
    // Unicode ends at 0x10FFFF; the length limits alone would let larger values through.
    if (value >= 0x110000) return false;
    code = value;
    return true;
}

// ---- encoding ----

std::u16string HtmlTagEnd(THtmlVersion version) {
    return version == THtmlVersion::XHtml ? u" />" : u">";
}

// Encodes text for one of several places in a document. The mode decides how line feeds and extra
// spaces are written and which characters become named references. Carriage returns are dropped,
// so a CR LF pair makes one break.
std::u16string HtmlEncodeText(std::u16string_view text, THtmlVersion version, std::int32_t mode) {
    std::u16string out;
    if (text.empty()) return out;
    const THtmlEntityTables& tables = EntityTables.Get();
    // Office output uses just the five XML names, so an accented letter stays as it is there,
    // while the other modes write it as a named HTML reference.
    const auto& names = mode == THtmlTextMode::Office ? tables.CodeToXmlName : tables.CodeToName;
    bool spanOpen = false;
    // Cannot wrap around, because empty text has already returned.
    const std::size_t last = text.size() - 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\n') {
            switch (mode) {
            case THtmlTextMode::Attribute:
                // No tag can stand inside an attribute value, so the line feed is kept as a
                // numeric reference.
                out += u"&#x0A;";
                break;
            case THtmlTextMode::SingleLine:
                out += u' ';
                break;
            case THtmlTextMode::Office:
                out += u"<br />";
                break;
            default:
                out += u"<br" + HtmlTagEnd(version);
                break;
            }
        } else if (c == u'\r') {
            // dropped
        } else if (c == u' ') {
            // A space after a line break would be lost when read back, like one
            // at either end or after another space: those are kept explicitly.
            if (i != 0 && i != last && text[i - 1] != u' ' && text[i - 1] != u'\n') {
                out += u' ';
            } else if (mode == THtmlTextMode::Office) {
                // One span covers a whole run of extra spaces: it opens at the first and stays
                // open until the run ends. Three spaces between letters give one plain space and
                // then a span with two no-break spaces.
                if (!spanOpen) out += u"<span style='mso-spacerun:yes'>";
                spanOpen = true;
                out += u'\u00A0';
                // Testing for the last character first keeps the look-ahead inside the text.
                if (i == last || text[i + 1] != u' ') {
                    out += u"</span>";
                    spanOpen = false;
                }
            } else if (mode == THtmlTextMode::Attribute || mode == THtmlTextMode::SingleLine) {
                // In these two modes extra spaces are written as plain spaces, without a no-break
                // form.
                out += u' ';
            } else {
                out += u"&nbsp;";
            }
        } else if (const auto it = names.find(c); it != names.end()) {
            out += u'&';
            out += it->second;
            out += u';';
        } else {
            out += c;
        }
    }
    return out;
}

// ---- colours ----

TUIColor HtmlColorToDrawingColor(std::u16string_view text) {
    // The empty colour is the answer for whatever cannot be read: empty text, a non-hexadecimal
    // digit after "#", or an unknown name.
    if (text.empty()) return TUIColor::Empty();
    if (text[0] == u'#') {
        const std::u16string_view digits = text.substr(1);
        for (char16_t c : digits)
            if (platform::HexDigitValue(c) < 0) return TUIColor::Empty();
        std::uint8_t rgb[3] = {0, 0, 0};
        if (text.size() == 4) {
            // In the three-digit form each digit stands for itself doubled, which is a
            // multiplication by 17: A is 10, and 10 * 17 is 170, or 0xAA.
            for (int k = 0; k < 3; ++k)
                rgb[k] = static_cast<std::uint8_t>(platform::HexDigitValue(digits[k]) * 17);
        } else {
            // Any other length is read as pairs from the left. Missing digits count as 0 and those
            // after the sixth are ignored: "#12345" gives 0x12, 0x34 and 0x50.
            for (std::size_t k = 0; k < 3; ++k) {
                const std::size_t hi = 2 * k;
                if (hi < digits.size()) rgb[k] = static_cast<std::uint8_t>(platform::HexDigitValue(digits[hi]) << 4);
                if (hi + 1 < digits.size())
                    rgb[k] = static_cast<std::uint8_t>(rgb[k] | platform::HexDigitValue(digits[hi + 1]));
            }
        }
        return TUIColor::FromRgb(rgb[0], rgb[1], rgb[2]);
    }
    // The name is lowered first, so its case does not matter. An id that belongs to none of the
    // sixteen rows gives the empty colour.
    const std::int32_t id = HtmlColorNameId(ToLowerInv(text));
    for (const TNamedColor& named : HtmlColors)
        if (named.Keyword == id) return named.Color;
    return TUIColor::Empty();
}

// Prefers a name, so pure red is written as "red"; other colours become "#" and six lower-case
// digits, without the alpha.
std::u16string DrawingColorToHtmlName(const TUIColor& color) {
    for (const TNamedColor& named : HtmlColors)
        if (named.Color == color) return std::u16string(named.Name);
    std::u16string out = u"#";
    AppendHexByte(out, color.R(), HexLower);
    AppendHexByte(out, color.G(), HexLower);
    AppendHexByte(out, color.B(), HexLower);
    return out;
}

// On entry the position is that of the character before the code, which is stepped over. On return
// it is past the code, or at the end of the text when too little was left. The colour starts as
// automatic and is replaced only once a whole code has been read.
void HtmlColorToExcelColor(std::u16string_view text, std::int32_t& pos, TExcelColor& color) {
    color = TExcelColor::Automatic();
    ++pos;
    const auto length = static_cast<std::int32_t>(text.size());
    // More than six characters must remain, so a code that ends exactly with the text is not read.
    // Stopping here also keeps the fixed indexes into the code valid.
    if (pos < 0 || length - pos <= 6) {
        pos = length;
        return;
    }
    const std::u16string_view code = text.substr(static_cast<std::size_t>(pos), 6);
    // Moves on before the code is checked, so that a rejected code is skipped too and the caller
    // does not meet it again as text.
    pos += 6;
    // A sign in the third place marks a theme colour: two digits of theme number, the sign, three
    // digits of tint in hundredths. "04-025" means theme 4 with a tint of -0.25. Anything else is
    // read as three hexadecimal pairs.
    if (code[2] == u'+' || code[2] == u'-') {
        std::int32_t theme = 0;
        std::int32_t tint = 0;
        // A code that is no theme colour leaves the colour automatic rather than failing the text.
        if (code[0] < u'0' || code[0] > u'9' || code[1] < u'0' || code[1] > u'9') return;
        theme = (code[0] - u'0') * 10 + (code[1] - u'0');
        // Numbers beyond the last enumerator are turned down before the cast below.
        if (theme > static_cast<std::int32_t>(TThemeColor::FollowedHyperLink)) return;
        for (std::size_t k = 3; k < 6; ++k) {
            if (code[k] < u'0' || code[k] > u'9') return;
            tint = tint * 10 + (code[k] - u'0');
        }
        if (code[2] == u'-') tint = -tint;
        TExcelColor c;
        c.ColorType = TColorType::Theme;
        c.RGB = 0xFFFFFFFF;
        c.Index = -9;
        c.Theme = static_cast<TThemeColor>(theme);
        // Three digits can reach 999, or 9.99, so the tint is limited to the range from -1 to 1.
        c.Tint = std::clamp(tint / 100.0, -1.0, 1.0);
        color = c;
        return;
    }
    std::uint8_t rgb[3];
    for (std::size_t k = 0; k < 3; ++k) {
        const int hi = platform::HexDigitValue(code[2 * k]);
        const int lo = platform::HexDigitValue(code[2 * k + 1]);
        // One bad digit leaves the whole colour automatic; a partly read one is never stored. With
        // good digits "FF8000" gives 255, 128 and 0.
        if (hi < 0 || lo < 0) return;
        rgb[k] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    color = TExcelColor::FromRgb(rgb[0], rgb[1], rgb[2]);
}

// Always writes six upper-case digits, never a name. Automatic colours come from the system
// colours here, so a default background gives "#FFFFFF".
std::u16string ExcelColorToHtmlHex(IValueWorkbook* workbook, const TExcelColor& color) {
    const TUIColor c = ResolveColor(color, workbook, TUIColor::Empty());
    std::u16string out = u"#";
    AppendHexByte(out, c.R(), HexUpper);
    AppendHexByte(out, c.G(), HexUpper);
    AppendHexByte(out, c.B(), HexUpper);
    return out;
}

// The same useSpan value has to go to HtmlFontColorCloseTag, or the tags will not match.
std::u16string HtmlFontColorOpenTag(const TUIColor& color, bool useSpan) {
    return FormatInv(useSpan ? u"<span style = 'color:{0};'>" : u"<font color = '{0}'>", DrawingColorToHtmlName(color));
}

std::u16string HtmlFontColorCloseTag(bool useSpan) {
    return useSpan ? u"</span>" : u"</font>";
}

// ---- run tags ----

std::u16string HtmlFontChangeTags(IValueWorkbook* workbook, const TDvrFont& baseFont, const TDvrFont& runFont,
                                  double newScale, double baseScale, const THtmlFontTagOptions& options,
                                  std::u16string& closing) {
    // The closing text works in both directions. On entry it holds the tags that end the previous
    // run, and they lead the result; on return it holds those that end this run. The caller hands
    // it back for the next run and writes it out after the last one.
    std::u16string tags = std::move(closing);
    // A moved-from string has unspecified content, so it is emptied before new closing tags are
    // collected.
    closing.clear();
    if (options.CssMode == 0) {
        HtmlFontTag(workbook, baseFont, runFont, newScale, baseScale, options.SizeAsTwips, tags, closing);
        // Plain tags can only add a style. A run that is not bold within a bold base gets nothing
        // here, whereas the CSS branch writes a normal weight.
        if (HasStyle(runFont, TDvrFontStyle::Bold) && !HasStyle(baseFont, TDvrFontStyle::Bold))
            OpenTag(tags, closing, u"<b>", u"</b>");
        if (HasStyle(runFont, TDvrFontStyle::Italic) && !HasStyle(baseFont, TDvrFontStyle::Italic))
            OpenTag(tags, closing, u"<i>", u"</i>");
        if (HasStyle(runFont, TDvrFontStyle::StrikeOut) && !HasStyle(baseFont, TDvrFontStyle::StrikeOut))
            OpenTag(tags, closing, u"<strike>", u"</strike>");
        // A double underline is written as an ordinary one, as U has no double form.
        if (IsUnderlined(runFont) && !IsUnderlined(baseFont)) OpenTag(tags, closing, u"<u>", u"</u>");
        // NoScriptTags is honoured in this branch only; with CSS the script tags are written
        // regardless.
        if (!options.NoScriptTags) HtmlScriptTags(runFont, tags, closing);
        return tags;
    }
    const std::u16string css = HtmlFontStyleCss(workbook, baseFont, runFont, newScale, baseScale, options.FontEvents);
    // A family name quoted with double quotes makes the attribute use single ones, so the style
    // value is not cut short. When the styles agree no span is written.
    if (!css.empty()) OpenTag(tags, closing, u"<span style =" + QuotedAttribute(css) + u">", u"</span>");
    HtmlScriptTags(runFont, tags, closing);
    return tags;
}

} // namespace sorvelin::engine
