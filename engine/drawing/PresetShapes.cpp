#include "engine/drawing/PresetShapes.h"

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

std::unique_ptr<const TPresetShapeTable> BuildPresetShapes() {
    TMemoryStream xml(InflateResource(u"presetShapeDefinitions_xml", MaxPresetDefinitionsSize));
    return ReadPresetShapeDefinitions(xml);
}

// Not part of the engine's start-up: most workbooks never ask for a preset.
constinit TStartupTable<TPresetShapeTable> PresetShapes(&BuildPresetShapes);

char16_t Lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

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
    if (!(v > -9.2e18)) return v != v ? 0 : -9200000000000000000LL;
    if (v > 9.2e18) return 9200000000000000000LL;
    return static_cast<std::int64_t>(v);
}

} // namespace

const TPresetShapeTable& GetPresetShapes() {
    return PresetShapes.Get();
}

bool AdjustNameToOption(std::u16string_view name, TShapeOption& option) {
    if (name.size() < 3 || Lower(name[0]) != u'a' || Lower(name[1]) != u'd' || Lower(name[2]) != u'j') return false;
    if (name.size() == 3) {
        option = TShapeOption::adjustValue;
        return true;
    }
    std::int32_t n = 0;
    const std::u16string_view digits = name.substr(3);
    if (digits.size() > 2 || !TryStrToIntInv(digits, n) || digits[0] < u'0' || digits[0] > u'9' || n < 1 || n > 10)
        return false;
    option = static_cast<TShapeOption>(326 + n);
    return true;
}

std::int64_t AdjustToDrawingML(std::int64_t value) {
    return ToInt64(static_cast<double>(value) / 0.216);
}

std::int64_t AdjustFromDrawingML(TShapeOption option, TShapeType shapeType, std::int64_t& defaultValue,
                                 std::int64_t value) {
    double result = RoundValue(static_cast<double>(value) * 0.216);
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
