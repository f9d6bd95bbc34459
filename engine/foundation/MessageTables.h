#pragma once
// The engine's two numbered message tables (texts in MessageTables.cpp).
// Read them through FormatCoreMessage / FormatAdapterMessage, not directly.
#include <string_view>

namespace sorvelin::engine::detail {

inline constexpr int CoreMessageCount = 206;
inline constexpr int AdapterMessageCount = 100;

extern const std::u16string_view CoreMessageTable[CoreMessageCount];
extern const std::u16string_view AdapterMessageTable[AdapterMessageCount];

} // namespace sorvelin::engine::detail
