#pragma once
// The raw rows from which the function catalogue is built at start-up.
#include <cstdint>

#include "engine/formulas/CellFunctionData.h"

namespace sorvelin::engine {

namespace TFunctionDefFlags {
constexpr std::uint8_t FVolatile = 1;
constexpr std::uint8_t FKeepArrayArgs = 2;
constexpr std::uint8_t FFuture = 4;
constexpr std::uint8_t FFutureInXlsx = 8;
} // namespace TFunctionDefFlags

struct TWorksheetFunctionDef {
    std::int16_t Id;
    const char16_t* Name;
    std::uint8_t MinArgCount;
    std::uint8_t MaxArgCount;
    const char16_t* ParamTypes;
    TFmReturnType ReturnType;
    std::uint8_t Flags;
};

struct TMacroFunctionDef {
    std::int16_t N; // the command's id is 0x8000 + N
    const char16_t* Name;
};

constexpr int WorksheetFunctionCount = 434;
constexpr int MacroFunctionCount = 396;
constexpr int EvaluatedFunctionCount = 292;

extern const TWorksheetFunctionDef WorksheetFunctionDefs[WorksheetFunctionCount];
extern const TMacroFunctionDef MacroFunctionDefs[MacroFunctionCount];
extern const std::int16_t EvaluatedFunctionIds[EvaluatedFunctionCount];

} // namespace sorvelin::engine
