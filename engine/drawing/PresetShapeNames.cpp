/*
 * Translates between DrawingML preset names and numeric shape types in both directions. One
 * constant array is the source: it fills a map from type to name, and that map in turn fills the
 * map from name to type. Each map is built the first time its accessor is called and then shared
 * for the life of the process. The two lookup functions at the end search these maps and return an
 * empty string or 0 for a miss. The directions are not exact inverses, since types 13 and 1021
 * share the name "rightArrow".
 */
#include "engine/drawing/PresetShapeNames.h"

#include <iterator>

namespace sorvelin::engine {

namespace {

// One pair of preset name and shape type. A name may stand in several rows, as "rightArrow" does,
// but a type should stand in one: the map is keyed by type, so a later row with the same type
// would replace the earlier name.
struct TNameType {
    // Points to a string literal, so the constant table owns no memory and the maps make their own
    // copies.
    const char16_t* Name;
    std::int32_t Type;
};

// In the order the table is filled.
constexpr TNameType NameTypes[] = {
    {u"line", 20},
    {u"lineInv", 1000},
    {u"triangle", 5},
    {u"rtTriangle", 6},
    {u"rect", 1},
    {u"diamond", 4},
    {u"parallelogram", 7},
    {u"trapezoid", 1047},
    {u"nonIsoscelesTrapezoid", 1001},
    {u"pentagon", 56},
    {u"hexagon", 9},
    {u"heptagon", 1002},
    {u"octagon", 10},
    {u"decagon", 1003},
    {u"dodecagon", 1004},
    {u"star4", 187},
    {u"star5", 12},
    {u"star6", 1006},
    {u"star7", 1007},
    {u"star8", 58},
    {u"star10", 1009},
    {u"star12", 1010},
    {u"star16", 59},
    {u"star24", 92},
    {u"star32", 60},
    {u"roundRect", 2},
    {u"round1Rect", 1011},
    {u"round2SameRect", 1012},
    {u"round2DiagRect", 1013},
    {u"snipRoundRect", 1014},
    {u"snip1Rect", 1015},
    {u"snip2SameRect", 1016},
    {u"snip2DiagRect", 1017},
    {u"plaque", 21},
    {u"ellipse", 3},
    {u"teardrop", 1018},
    {u"homePlate", 15},
    {u"chevron", 55},
    {u"pieWedge", 1019},
    {u"pie", 1020},
    {u"blockArc", 95},
    {u"donut", 23},
    {u"noSmoking", 57},
    {u"rightArrow", 13},
    {u"rightArrow", 1021},
    {u"leftArrow", 66},
    {u"upArrow", 68},
    {u"downArrow", 67},
    {u"stripedRightArrow", 93},
    {u"notchedRightArrow", 94},
    {u"bentUpArrow", 90},
    {u"leftRightArrow", 69},
    {u"upDownArrow", 70},
    {u"leftUpArrow", 89},
    {u"leftRightUpArrow", 182},
    {u"quadArrow", 76},
    {u"leftArrowCallout", 77},
    {u"rightArrowCallout", 78},
    {u"upArrowCallout", 79},
    {u"downArrowCallout", 80},
    {u"leftRightArrowCallout", 81},
    {u"upDownArrowCallout", 82},
    {u"quadArrowCallout", 83},
    {u"bentArrow", 91},
    {u"uturnArrow", 101},
    {u"circularArrow", 99},
    {u"leftCircularArrow", 1022},
    {u"leftRightCircularArrow", 1023},
    {u"curvedRightArrow", 102},
    {u"curvedLeftArrow", 103},
    {u"curvedUpArrow", 104},
    {u"curvedDownArrow", 105},
    {u"swooshArrow", 1046},
    {u"cube", 16},
    {u"can", 22},
    {u"lightningBolt", 73},
    {u"heart", 74},
    {u"sun", 183},
    {u"moon", 184},
    {u"smileyFace", 96},
    {u"irregularSeal1", 71},
    {u"irregularSeal2", 72},
    {u"foldedCorner", 65},
    {u"bevel", 84},
    {u"frame", 1024},
    {u"halfFrame", 1025},
    {u"corner", 1026},
    {u"diagStripe", 1027},
    {u"chord", 1028},
    {u"arc", 19},
    {u"leftBracket", 85},
    {u"rightBracket", 86},
    {u"leftBrace", 87},
    {u"rightBrace", 88},
    {u"bracketPair", 185},
    {u"bracePair", 186},
    {u"straightConnector1", 32},
    {u"bentConnector2", 33},
    {u"bentConnector3", 34},
    {u"bentConnector4", 35},
    {u"bentConnector5", 36},
    {u"curvedConnector2", 37},
    {u"curvedConnector3", 38},
    {u"curvedConnector4", 39},
    {u"curvedConnector5", 40},
    {u"callout1", 41},
    {u"callout2", 42},
    {u"callout3", 43},
    {u"accentCallout1", 44},
    {u"accentCallout2", 45},
    {u"accentCallout3", 46},
    {u"borderCallout1", 47},
    {u"borderCallout2", 48},
    {u"borderCallout3", 49},
    {u"accentBorderCallout1", 50},
    {u"accentBorderCallout2", 51},
    {u"accentBorderCallout3", 52},
    {u"wedgeRectCallout", 61},
    {u"wedgeRoundRectCallout", 62},
    {u"wedgeEllipseCallout", 63},
    {u"cloudCallout", 106},
    {u"cloud", 1029},
    {u"ribbon", 53},
    {u"ribbon2", 54},
    {u"ellipseRibbon", 107},
    {u"ellipseRibbon2", 108},
    {u"leftRightRibbon", 1030},
    {u"verticalScroll", 97},
    {u"horizontalScroll", 98},
    {u"wave", 64},
    {u"doubleWave", 188},
    {u"plus", 11},
    {u"flowChartProcess", 109},
    {u"flowChartDecision", 110},
    {u"flowChartInputOutput", 111},
    {u"flowChartPredefinedProcess", 112},
    {u"flowChartInternalStorage", 113},
    {u"flowChartDocument", 114},
    {u"flowChartMultidocument", 115},
    {u"flowChartTerminator", 116},
    {u"flowChartPreparation", 117},
    {u"flowChartManualInput", 118},
    {u"flowChartManualOperation", 119},
    {u"flowChartConnector", 120},
    {u"flowChartPunchedCard", 121},
    {u"flowChartPunchedTape", 122},
    {u"flowChartSummingJunction", 123},
    {u"flowChartOr", 124},
    {u"flowChartCollate", 125},
    {u"flowChartSort", 126},
    {u"flowChartExtract", 127},
    {u"flowChartMerge", 128},
    {u"flowChartOfflineStorage", 129},
    {u"flowChartOnlineStorage", 130},
    {u"flowChartMagneticTape", 131},
    {u"flowChartMagneticDisk", 132},
    {u"flowChartMagneticDrum", 133},
    {u"flowChartDisplay", 134},
    {u"flowChartDelay", 135},
    {u"flowChartAlternateProcess", 176},
    {u"flowChartOffpageConnector", 177},
    {u"actionButtonBlank", 189},
    {u"actionButtonHome", 190},
    {u"actionButtonHelp", 191},
    {u"actionButtonInformation", 192},
    {u"actionButtonForwardNext", 193},
    {u"actionButtonBackPrevious", 194},
    {u"actionButtonEnd", 195},
    {u"actionButtonBeginning", 196},
    {u"actionButtonReturn", 197},
    {u"actionButtonDocument", 198},
    {u"actionButtonSound", 199},
    {u"actionButtonMovie", 200},
    {u"gear6", 1031},
    {u"gear9", 1032},
    {u"funnel", 1033},
    {u"mathPlus", 1034},
    {u"mathMinus", 1035},
    {u"mathMultiply", 1036},
    {u"mathDivide", 1037},
    {u"mathEqual", 1038},
    {u"mathNotEqual", 1039},
    {u"cornerTabs", 1040},
    {u"squareTabs", 1041},
    {u"plaqueTabs", 1042},
    {u"chartX", 1043},
    {u"chartStar", 1044},
    {u"chartPlus", 1045},
};

// Every value of the model's shape-type list, ascending.
bool IsModelShapeType(std::int32_t v) {
    // The ranges leave gaps on purpose to be kept: 1005 and 203 to 999 are refused, while 1004,
    // 1006 and 4095 pass. A new type above 1047 needs the upper bound raised too, or its name will
    // not be readable back to a type.
    return (v >= 0 && v <= 202) || (v >= 1000 && v <= 1004) || (v >= 1006 && v <= 1047) || v == 4095;
}

} // namespace

// Returns a new table at each call, owned by the caller; the shared one comes from
// ShapeTypeToPresetName. The map sorts by type, so the order of the array does not matter to the
// result, which BuildPresetNameTypes relies on.
std::unique_ptr<TShapeTypeToPresetName> BuildShapeTypeNames() {
    auto table = std::make_unique<TShapeTypeToPresetName>();
    // Both arrow rows survive here because their keys differ: 13 and 1021 each map to
    // "rightArrow".
    for (const TNameType& entry : NameTypes)
        (*table)[entry.Type] = entry.Name;
    return table;
}

// Inverts the shared table rather than the array, so calling this builds the type-to-name table
// first if needed. That dependency must stay one way: if building the first table asked for this
// one, the static initialisation would re-enter itself.
std::unique_ptr<TPresetNameToShapeType> BuildPresetNameTypes() {
    const TShapeTypeToPresetName& names = ShapeTypeToPresetName();
    auto table = std::make_unique<TPresetNameToShapeType>();
    // The map visits the types in ascending order.
    for (const auto& [type, name] : names) {
        // Without the test for 13, that type would be visited before 1021 and claim "rightArrow".
        // Type 0 is kept out because PresetShapeType returns 0 for an unknown name.
        if (type == 0 || type == 13 || !IsModelShapeType(type)) continue;
        // emplace keeps an existing entry, so when two types share a name the lowest one left
        // after the filter wins.
        table->emplace(name, type);
    }
    return table;
}

// The local static is initialised once even when several threads arrive together, and later calls
// just return the reference. It stays valid until the statics are destroyed at exit, so callers
// may hold on to it.
const TShapeTypeToPresetName& ShapeTypeToPresetName() {
    static const std::unique_ptr<TShapeTypeToPresetName> table = BuildShapeTypeNames();
    return *table;
}

// A separate static from the one above, so a program that only turns types into names never pays
// for the hash table.
const TPresetNameToShapeType& PresetNameToShapeType() {
    static const std::unique_ptr<TPresetNameToShapeType> table = BuildPresetNameTypes();
    return *table;
}

// Uses find, not the index operator, so a miss adds nothing to the shared map, which is const and
// may be read by several threads. Both 13 and 1021 give "rightArrow".
std::u16string PresetNameOfShapeType(std::int32_t shapeType) {
    const TShapeTypeToPresetName& names = ShapeTypeToPresetName();
    auto it = names.find(shapeType);
    return it == names.end() ? std::u16string() : it->second;
}

// A type does not always survive a round trip: 13 becomes "rightArrow", which comes back as 1021.
// The comparison is case sensitive, so "Rect" gives 0 where "rect" gives 1.
std::int32_t PresetShapeType(const std::u16string& presetName) {
    const TPresetNameToShapeType& types = PresetNameToShapeType();
    auto it = types.find(presetName);
    return it == types.end() ? 0 : it->second;
}

} // namespace sorvelin::engine
