/*
 * Turns short texts into the numbers of the Keyword namespace, one lookup function for each set of
 * words. Each function keeps its own table, built on its first call and only read afterwards, and
 * passes the text to the table's Find. A text is looked up in that one table alone, so a word
 * known to another function still gives None here. To add a word, give it a number no other
 * keyword uses and an entry in its table.
 */
#include "engine/foundation/StringSwitch.h"

#include <initializer_list>
#include <vector>

#include "engine/foundation/StringHash.h"

namespace sorvelin::engine {

namespace {

// A word with its number and its hash, worked out once when the entry is made. Text is only a
// view, so it must point at characters that outlive the table, as the string literals below do.
struct TKeyword {
    std::u16string_view Text;
    int32_t Id;
    uint32_t Hash;
    constexpr TKeyword(std::u16string_view text, int32_t id) : Text(text), Id(id), Hash(MurmurHashText(text)) {}
};

// Switches on the text's hash, as the stored switches do; the text is compared
// too, so a text that merely shares a keyword's hash is no keyword.
class TKeywordSwitch {
public:
    TKeywordSwitch(std::initializer_list<TKeyword> keywords) : FKeywords(keywords) {}

    // Goes through the entries in turn. The hash comparison turns down nearly all other words
    // cheaply, and the text comparison settles the rest. As the words of a table are distinct,
    // their order does not affect the result.
    int32_t Find(std::u16string_view text) const {
        const uint32_t hash = MurmurHashText(text);
        for (const TKeyword& k : FKeywords) {
            if (k.Hash == hash && k.Text == text) return k.Id;
        }
        return Keyword::None;
    }

private:
    std::vector<TKeyword> FKeywords;
};

} // namespace

// The words include the "#" but no brackets, and "#this row" has a single space: "[#all]" gives
// None.
int32_t StructRefKeywordId(std::u16string_view text) {
    static const TKeywordSwitch s{{u"#all", Keyword::StructAll},
                                  {u"#data", Keyword::StructData},
                                  {u"#headers", Keyword::StructHeaders},
                                  {u"#this row", Keyword::StructThisRow},
                                  {u"#totals", Keyword::StructTotals}};
    return s.Find(text);
}

// "size" and "point-size" have numbers of their own (79 and 71), so the caller can tell which of
// the two attributes it read. "Color" with a capital gives None.
int32_t FontAttributeId(std::u16string_view text) {
    static const TKeywordSwitch s{{u"color", Keyword::Color},
                                  {u"face", Keyword::Face},
                                  {u"point-size", Keyword::PointSize},
                                  {u"size", Keyword::Size}};
    return s.Find(text);
}

// Shares the numbering but not the words of the other tables: "size" is 79 for FontAttributeId and
// None here.
int32_t CellInfoTypeId(std::u16string_view text) {
    static const TKeywordSwitch s{{u"type", Keyword::Type},     {u"address", Keyword::Address},
                                  {u"col", Keyword::Col},       {u"contents", Keyword::Contents},
                                  {u"prefix", Keyword::Prefix}, {u"protect", Keyword::Protect},
                                  {u"row", Keyword::Row},       {u"width", Keyword::Width}};
    return s.Find(text);
}

// The numbers of the colours are not one run, since other keywords lie between them (aqua is 44,
// black 47), so a range test cannot tell whether a number is a colour. Only the spelling "gray" is
// known; "grey" gives None.
int32_t HtmlColorNameId(std::u16string_view text) {
    static const TKeywordSwitch s{
        {u"aqua", Keyword::Aqua},       {u"black", Keyword::Black},   {u"blue", Keyword::Blue},
        {u"fuchsia", Keyword::Fuchsia}, {u"gray", Keyword::Gray},     {u"green", Keyword::Green},
        {u"lime", Keyword::Lime},       {u"maroon", Keyword::Maroon}, {u"navy", Keyword::Navy},
        {u"olive", Keyword::Olive},     {u"purple", Keyword::Purple}, {u"red", Keyword::Red},
        {u"silver", Keyword::Silver},   {u"teal", Keyword::Teal},     {u"white", Keyword::White},
        {u"yellow", Keyword::Yellow}};
    return s.Find(text);
}

// Takes the tag's name without angle brackets or attributes, a closing tag with its slash. The
// headings must keep consecutive numbers in both runs, since the literals for levels 1 to 5 fit
// between the named ends: "/h3" is 11, and 11 - TagH1End + 1 gives level 3; "h3" is 61, and 61 -
// TagH1 + 1 gives 3 too.
int32_t HtmlTagId(std::u16string_view text) {
    static const TKeywordSwitch s{{u"/b", Keyword::TagBEnd},
                                  {u"/big", Keyword::TagBigEnd},
                                  {u"/em", Keyword::TagEmEnd},
                                  {u"/font", Keyword::TagFontEnd},
                                  {u"/h1", 9},
                                  {u"/h2", 10},
                                  {u"/h3", 11},
                                  {u"/h4", 12},
                                  {u"/h5", 13},
                                  {u"/h6", Keyword::TagH6End},
                                  {u"/i", Keyword::TagIEnd},
                                  {u"/s", Keyword::TagSEnd},
                                  {u"/small", Keyword::TagSmallEnd},
                                  {u"/strike", Keyword::TagStrikeEnd},
                                  {u"/strong", Keyword::TagStrongEnd},
                                  {u"/sub", Keyword::TagSubEnd},
                                  {u"/sup", Keyword::TagSupEnd},
                                  {u"/tt", Keyword::TagTtEnd},
                                  {u"/u", Keyword::TagUEnd},
                                  {u"b", Keyword::TagB},
                                  {u"big", Keyword::TagBig},
                                  {u"em", Keyword::TagEm},
                                  {u"font", Keyword::TagFont},
                                  {u"h1", 59},
                                  {u"h2", 60},
                                  {u"h3", 61},
                                  {u"h4", 62},
                                  {u"h5", 63},
                                  {u"h6", Keyword::TagH6},
                                  {u"i", Keyword::TagI},
                                  {u"small", Keyword::TagSmall},
                                  {u"strike", Keyword::TagStrike},
                                  {u"strong", Keyword::TagStrong},
                                  {u"sub", Keyword::TagSub},
                                  {u"sup", Keyword::TagSup},
                                  {u"s", Keyword::TagS},
                                  {u"tt", Keyword::TagTt},
                                  {u"u", Keyword::TagU}};
    return s.Find(text);
}

// The prefix is part of the word and case counts: "Print_Area" and "_xlnm.print_area" both give
// None, while "_xlnm.Print_Area" gives 39.
int32_t BuiltInNameId(std::u16string_view text) {
    static const TKeywordSwitch s{{u"_xlnm._FilterDatabase", Keyword::FilterDatabase},
                                  {u"_xlnm.Auto_Activate", Keyword::AutoActivate},
                                  {u"_xlnm.Auto_Close", Keyword::AutoClose},
                                  {u"_xlnm.Auto_Deactivate", Keyword::AutoDeactivate},
                                  {u"_xlnm.Auto_Open", Keyword::AutoOpen},
                                  {u"_xlnm.Consolidate_Area", Keyword::ConsolidateArea},
                                  {u"_xlnm.Criteria", Keyword::Criteria},
                                  {u"_xlnm.Data_Form", Keyword::DataForm},
                                  {u"_xlnm.Database", Keyword::Database},
                                  {u"_xlnm.Extract", Keyword::Extract},
                                  {u"_xlnm.Print_Area", Keyword::PrintArea},
                                  {u"_xlnm.Print_Titles", Keyword::PrintTitles},
                                  {u"_xlnm.Recorder", Keyword::Recorder},
                                  {u"_xlnm.Sheet_Title", Keyword::SheetTitle}};
    return s.Find(text);
}

// The result says which word was read, not whether it means true: "0" gives 1 and "false" gives
// 54, both nonzero. Compare it with the Keyword constants; None means the text is no boolean at
// all.
int32_t BoolTextId(std::u16string_view text) {
    static const TKeywordSwitch s{{u"0", Keyword::Zero},      {u"1", Keyword::One},   {u"on", Keyword::On},
                                  {u"false", Keyword::False}, {u"off", Keyword::Off}, {u"true", Keyword::True}};
    return s.Find(text);
}

} // namespace sorvelin::engine
