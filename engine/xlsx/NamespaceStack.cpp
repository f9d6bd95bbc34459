/*
 * Tracks which namespace URI a prefix stands for while elements nest. Declarations lie in one
 * list, each marked with its level; PushLevel opens a scope, Declare adds to it and PopLevel
 * removes it. Lookups go through Find, which remembers its last hit.
 */
#include "engine/xlsx/NamespaceStack.h"

namespace sorvelin::engine {

TNamespaceStack::TNamespaceStack() {
    PushLevel();
    Declare(u"xml", u"xml");
    Declare(u"", u"");
}

void TNamespaceStack::PushLevel() {
    ++FLevel;
}

// Entries of the closing level sit at the end of the list. The remembered index may refer to one
// of them, so it is dropped.
void TNamespaceStack::PopLevel() {
    while (!FList.empty() && FList.back().Level >= FLevel)
        FList.pop_back();
    --FLevel;
    FCacheValid = false;
}

void TNamespaceStack::ClosePending() {
    // The flag is cleared before the pop, so a second call does nothing.
    if (!FPendingPop) return;
    FPendingPop = false;
    PopLevel();
}

void TNamespaceStack::Declare(std::u16string_view prefix, std::u16string_view uri) {
    FList.push_back(TNamespaceAndLevel{FLevel, std::u16string(prefix), std::u16string(uri)});
    // The new entry becomes the remembered one; otherwise Find could return an outer declaration
    // that this one hides.
    FCacheValid = true;
    FCacheIndex = FList.size() - 1;
}

const std::u16string* TNamespaceStack::Find(std::u16string_view prefix) const {
    if (FCacheValid && FCacheIndex < FList.size() && FList[FCacheIndex].Prefix == prefix)
        return &FList[FCacheIndex].NamespaceUri;
    // Searches from the back, so the innermost declaration wins. The returned pointer is valid
    // until the list changes.
    for (std::size_t i = FList.size(); i-- > 0;) {
        if (FList[i].Prefix == prefix) {
            FCacheValid = true;
            FCacheIndex = i;
            return &FList[i].NamespaceUri;
        }
    }
    return nullptr;
}

bool TNamespaceStack::Lookup(std::u16string_view prefix, std::u16string& uri) const {
    const std::u16string* found = Find(prefix);
    if (found == nullptr) return false;
    uri = *found;
    return true;
}

bool TNamespaceStack::IsDeclared(std::u16string_view prefix, std::u16string_view uri) const {
    const std::u16string* found = Find(prefix);
    return found != nullptr && *found == uri;
}

std::u16string TNamespaceStack::GetDeclarationsXml() const {
    std::u16string result;
    for (const TNamespaceAndLevel* d : CurrentDeclarations()) {
        result += d->Prefix.empty() ? u" xmlns = \"" : u" xmlns:" + d->Prefix + u" = \"";
        result += d->NamespaceUri;
        result += u'"';
    }
    return result;
}

std::vector<const TNamespaceAndLevel*> TNamespaceStack::CurrentDeclarations() const {
    std::size_t first = FList.size();
    while (first > 0 && FList[first - 1].Level == FLevel)
        --first;
    std::vector<const TNamespaceAndLevel*> result;
    for (std::size_t i = first; i < FList.size(); ++i)
        result.push_back(&FList[i]);
    return result;
}

} // namespace sorvelin::engine
