#pragma once
// A cell value as the formula oracle files write it: "n:" with 15 digits, "s:", "b:", "e:" or
// "z:" for an empty value.
#include <cstdio>
#include <string>

#include "engine/formulas/eval/EvalCoerce.h"
#include "engine/foundation/CellValue.h"
#include "engine/foundation/Utf16.h"

namespace sorvelin::engine::test {

inline std::string DescribeValue(const TCellValue& v) {
    switch (v.Kind()) {
    case TCellValueKind::Number:
    case TCellValueKind::DateTime: {
        char buf[40];
        std::snprintf(buf, sizeof buf, "n:%.15g", v.AsNumber());
        return buf;
    }
    case TCellValueKind::StringValue:
        return "s:" + ToUtf8(v.ToString());
    case TCellValueKind::Boolean:
        return v.AsBoolean() ? "b:TRUE" : "b:FALSE";
    case TCellValueKind::Error:
        return "e:" + ToUtf8(std::u16string(EvalErrorText(static_cast<std::uint8_t>(v.AsError()))));
    default:
        return "z:";
    }
}

} // namespace sorvelin::engine::test
