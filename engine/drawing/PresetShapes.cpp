/*
 * Supplies the preset shape geometries and converts adjust values between DrawingML and Office Art
 * units. The geometries are unpacked from a resource and parsed when the table is first asked for.
 * Ordinary adjust values are scaled one at a time, by 0.216 or its inverse. Block arrows need both
 * of their values and the size of the arrow, so callers get a TBlockArrowSize first and pass it to
 * the pair of arrow conversions, which undo each other apart from rounding and limits.
 */
#include "engine/drawing/PresetShapes.h"

#include <algorithm>
#include <cmath>

#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/Resources.h"
#include "engine/foundation/StartupTable.h"
#include "engine/foundation/Stream.h"

namespace sorvelin::engine {

namespace {

// The definitions are about half a megabyte; anything far past that is not them.
constexpr std::size_t MaxPresetDefinitionsSize = std::size_t(16) << 20;

// Unpacks the resource under the size limit into a memory stream and leaves the parsing to the
// DrawingML reader.
std::unique_ptr<const TPresetShapeTable> BuildPresetShapes() {
    TMemoryStream xml(InflateResource(u"presetShapeDefinitions_xml", MaxPresetDefinitionsSize));
    return ReadPresetShapeDefinitions(xml);
}

// Not part of the engine's start-up: most workbooks never ask for a preset.
constinit TStartupTable<TPresetShapeTable> PresetShapes(&BuildPresetShapes);

// Folds ASCII letters only, independent of locale, which is enough for the letters of "adj".
char16_t Lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

// Used both for IsBlockArrowShape and for the limit in AdjustFromDrawingML, so a type added here
// changes both.
bool IsArrowShape(TShapeType type) {
    switch (static_cast<std::int32_t>(type)) {
    case 13:
    case 14:
    case 66:
    case 67:
    case 68:
    case 69:
    case 70:
    case 93:
    case 94:
    case 1021:
        return true;
    default:
        return false;
    }
}

// Values from a file may be anything; the cast must stay inside 64 bits.
std::int64_t ToInt64(double v) {
    // Written as a negated comparison so that NaN enters this branch too and becomes 0; converting
    // NaN or an out-of-range double to an integer is undefined.
    if (!(v > -9.2e18)) return v != v ? 0 : -9200000000000000000LL;
    if (v > 9.2e18) return 9200000000000000000LL;
    return static_cast<std::int64_t>(v);
}

} // namespace

const TPresetShapeTable& GetPresetShapes() {
    return PresetShapes.Get();
}

// The option is written only on success, so a caller's value survives a false result.
bool AdjustNameToOption(std::u16string_view name, TShapeOption& option) {
    if (name.size() < 3 || Lower(name[0]) != u'a' || Lower(name[1]) != u'd' || Lower(name[2]) != u'j') return false;
    if (name.size() == 3) {
        option = TShapeOption::adjustValue;
        return true;
    }
    std::int32_t n = 0;
    const std::u16string_view digits = name.substr(3);
    // The first character must be a digit, which turns away signs such as "adj+5". "adj0" and
    // "adj11" fail the range test.
    if (digits.size() > 2 || !TryStrToIntInv(digits, n) || digits[0] < u'0' || digits[0] > u'9' || n < 1 || n > 10)
        return false;
    // The options are numbered in a row from 327: "adj1" gives 327 and "adj10" gives 336.
    option = static_cast<TShapeOption>(326 + n);
    return true;
}

// For example 1000 / 0.216 is 4629.6, which is returned as 4629.
std::int64_t AdjustToDrawingML(std::int64_t value) {
    return ToInt64(static_cast<double>(value) / 0.216);
}

bool IsBlockArrowShape(std::int32_t shapeType) {
    return IsArrowShape(static_cast<TShapeType>(shapeType));
}

namespace {

// Left, up, left-right and up-down arrows (and their callouts) have their head at the start.
bool ArrowPointsBack(std::int32_t shapeType) {
    switch (shapeType) {
    case 66:
    case 68:
    case 69:
    case 70:
    case 77:
    case 79:
        return true;
    default:
        return false;
    }
}

} // namespace

// Length follows the direction the arrow points in, while Short is the smaller side whichever way
// it points. A down arrow (67) of height 200 and width 100 gets Length 200 and Short 100.
TBlockArrowSize BlockArrowSize(std::int32_t shapeType, double height, double width) {
    // Down, up and up-down arrows (and their callouts) run along their height.
    const bool vertical =
        shapeType == 67 || shapeType == 68 || shapeType == 70 || shapeType == 79 || shapeType == 80 || shapeType == 82;
    TBlockArrowSize size;
    size.Length = vertical ? height : width;
    size.Short = std::min(height, width);
    return size;
}

// The up-down arrow (70) holds its two values in swapped order, so this and ArrowShaftAdjustId
// must change together; 0x0147 is the option of "adj1".
std::int32_t ArrowHeadAdjustId(std::int32_t shapeType) {
    return shapeType == 70 ? 0x0148 : 0x0147;
}

std::int32_t ArrowShaftAdjustId(std::int32_t shapeType) {
    return shapeType == 70 ? 0x0147 : 0x0148;
}

// For a right arrow with Length 200 and Short 100, a head length of 10800 gives 10800 / 200 * 100
// = 5400, so the head starts at 21600 - 5400 = 16200. A shaft width of 10800 puts the shaft's edge
// at 10800 - 5400 = 5400.
void BlockArrowAdjustsToOfficeArt(std::int32_t shapeType, const TBlockArrowSize& size, std::int64_t shaftWidth,
                                  std::int64_t headLength, std::int64_t& head, std::int64_t& shaft) {
    head = 0;
    if (size.Length != 0) {
        // The head length is relative to the shorter side and is rescaled to the arrow's length.
        // The clamp keeps the head within the arrow.
        const double along = std::clamp(static_cast<double>(headLength) / size.Length * size.Short, 0.0, 21600.0);
        const auto part = static_cast<std::int64_t>(along);
        head = ArrowPointsBack(shapeType) ? part : 21600 - part;
    }
    shaft = 10800 - shaftWidth / 2;
}

// Reverses the example above: shaft 5400 gives 50000 for index 0, and head 16200 gives 5400 /
// 21600 * 100000 * 200 / 100 = 50000 for index 1. A size of zero gives 0 for the head instead of a
// division by zero.
std::int64_t BlockArrowAdjustToDrawingML(std::int32_t shapeType, std::int32_t index, const TBlockArrowSize& size,
                                         std::int64_t head, std::int64_t shaft) {
    if (index == 0) return ToInt64((10800 - static_cast<double>(shaft)) / 10800 * 100000);
    if (size.Length == 0 || size.Short == 0) return 0;
    const double along = ArrowPointsBack(shapeType) ? static_cast<double>(head) : 21600 - static_cast<double>(head);
    return ToInt64(along / 21600 * 100000 * size.Length / size.Short);
}

std::int64_t AdjustFromDrawingML(TShapeOption option, TShapeType shapeType, std::int64_t& defaultValue,
                                 std::int64_t value) {
    double result = RoundValue(static_cast<double>(value) * 0.216);
    // An arrow's second value is measured against the shorter side, so a head longer than that
    // side rightly passes 21600.
    if (result > 21600 && !(option == TShapeOption::adjust2Value && IsArrowShape(shapeType))) result = 21600;
    defaultValue = 10800;
    switch (static_cast<std::int32_t>(shapeType)) {
    case 2:
        defaultValue = 3424;
        break;
    case 7:
    case 8:
    case 9:
    case 11:
    case 22:
    case 132:
    case 1047:
        defaultValue = 5400;
        break;
    case 10:
        defaultValue = 6171;
        break;
    case 96:
        defaultValue = 17400;
        result += 16515;
        break;
    case 111:
    case 117:
    case 119:
        defaultValue = 4320;
        break;
    default:
        break;
    }
    return ToInt64(result);
}

} // namespace sorvelin::engine
