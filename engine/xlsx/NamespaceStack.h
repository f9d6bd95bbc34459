#pragma once
// Namespace declarations in scope, by nesting level. The reader maps prefixes
// to URIs; the writer uses the same stack the other way, URIs to prefixes.
// A level is closed lazily: ClosePending pops the level marked by
// SetPendingPop, so an element's declarations stay visible while its end tag
// (or the empty element itself) is looked at.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorvelin::engine {

class TNamespaceAndLevel {
public:
    std::int32_t Level = 0;
    std::u16string Prefix; // empty for the default namespace
    std::u16string NamespaceUri;
};

class TNamespaceStack {
public:
    // Level 1 with "xml" bound to "xml" and the default namespace to "".
    TNamespaceStack();

    void PushLevel();
    void PopLevel();
    void SetPendingPop() { FPendingPop = true; }
    void ClosePending();
    std::int32_t Level() const { return FLevel; }

    void Declare(std::u16string_view prefix, std::u16string_view uri);
    // False when the prefix is not bound.
    bool Lookup(std::u16string_view prefix, std::u16string& uri) const;
    // Null when the prefix is not bound; valid until the stack changes.
    const std::u16string* Find(std::u16string_view prefix) const;
    bool IsDeclared(std::u16string_view prefix, std::u16string_view uri) const;
    // The declarations of the current level: ` xmlns:p = "uri"` or ` xmlns = "uri"`.
    std::u16string GetDeclarationsXml() const;
    // The declarations of the current level, in order.
    std::vector<const TNamespaceAndLevel*> CurrentDeclarations() const;
    // Every declaration in scope, innermost last.
    const std::vector<TNamespaceAndLevel>& Entries() const { return FList; }

private:
    std::vector<TNamespaceAndLevel> FList;
    std::int32_t FLevel = 0;
    bool FPendingPop = false;
    // The last pair resolved; FCacheValid false stands for the sentinel prefix.
    mutable bool FCacheValid = false;
    mutable std::size_t FCacheIndex = 0;
};

} // namespace sorvelin::engine
