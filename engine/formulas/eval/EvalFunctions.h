#pragma once
// The worksheet functions the evaluator computes, by function id. Each family
// registers its functions in its own file.
#include <cstdint>
#include <string_view>

#include "engine/formulas/eval/EvalValue.h"

namespace sorvelin::engine {

class TFormulaEvaluator;

using TEvalFunction = TEvalValue (*)(TFormulaEvaluator& ev, const TEvalValue* args, std::int32_t argc);

struct TEvalFunctionDef {
    TEvalFunction Fn = nullptr;
    // Every argument is a scalar: an array argument repeats the call for each
    // element and gives an array of the results.
    bool Lifted = false;
    // Arguments that take one value although others take ranges (bit k for
    // argument k, bit 63 for every later one): an array there repeats the
    // call for each of its elements, as for a lifted function.
    std::uint64_t ScalarArgs = 0;
};

// Null when the evaluator does not compute the function.
const TEvalFunctionDef* FindEvalFunction(std::int32_t id);

// An analysis add-in function by its name ("_xlfn." ignored); null when not computed.
const TEvalFunctionDef* FindAddInEvalFunction(std::u16string_view name);

// Registration, called once by FindEvalFunction's table set-up.
void RegisterEvalFunction(std::int32_t id, TEvalFunction fn, bool lifted);
// Marks arguments of a registered function as single values (TEvalFunctionDef::ScalarArgs).
void SetScalarArguments(std::int32_t id, std::uint64_t mask);
void RegisterAddInFunction(std::u16string_view name, TEvalFunction fn, bool lifted);
void RegisterLogicalFunctions();
void RegisterMathFunctions();
void RegisterStatFunctions();
void RegisterTextFunctions();
void RegisterDateFunctions();
void RegisterLookupFunctions();
void RegisterFinancialFunctions();
void RegisterEngineeringFunctions();
void RegisterMoreFunctions();

} // namespace sorvelin::engine
