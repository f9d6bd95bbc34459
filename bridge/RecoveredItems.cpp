/*
 * Gathers what the engine's trace reports as dropped or damaged and words it as one line of text.
 * Install sets a single handler, which finds the collector of the thread it runs on through
 * gCurrent and calls Add or AddDamagedPart on it; without a collector the report is ignored.
 * TRecoveredItems and TCarried both set gCurrent when made and put the former value back when
 * destroyed, so they must go on the thread that made them and in reverse order. The lists are
 * locked because several threads can carry one collector.
 */
#include "bridge/RecoveredItems.h"

#include <memory>

#include "engine/foundation/DevuRerErrorInfo.h"

namespace sorvelin::bridge {

namespace {

// Does not own the collector: one that is carried to other threads must outlive each TCarried
// naming it. A new thread starts with null.
thread_local TRecoveredItems* gCurrent = nullptr;

// The kind of item an error information stands for; empty for one that loses nothing of the
// file (a font replaced, a save's own) and for a part read despite a wrong checksum, which is
// named on its own.
std::u16string WhatWasLost(const engine::TDevuRerErrorInfo& info) {
    namespace kind = engine::TErrorKind;
    // The static casts here and in the handler are unchecked: they rely on ErrorKind telling the
    // object's real type.
    switch (info.ErrorKind) {
    case kind::RecoveryDroppedItem:
        return static_cast<const engine::TRecoveryDroppedItem&>(info).What;
    // Both kinds give the same noun, so Add counts them together.
    case kind::XlsxInvalidName:
    case kind::RecoveryInvalidName:
        return u"defined name";
    case kind::RecoveryInvalidFormulaTokens:
        return u"formula";
    case kind::RecoveryInvalidFormat:
        return u"number format";
    case kind::XlsxMissingPart:
        return u"part";
    case kind::TooManyPageBreaks:
        return u"page break";
    default:
        return {};
    }
}

std::u16string CountText(int64_t n) {
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

// "1 picture", "2 pictures", "2 shape geometries".
std::u16string Plural(const std::u16string& noun, int64_t count) {
    if (count == 1) return noun;
    // "entry" becomes "entries", while "array", with a vowel before the y, becomes "arrays". The
    // size test keeps the look at the letter before last in range.
    if (noun.size() > 1 && noun.back() == u'y' &&
        std::u16string_view(u"aeiou").find(noun[noun.size() - 2]) == std::u16string_view::npos)
        return noun.substr(0, noun.size() - 1) + u"ies";
    return noun + u"s";
}

} // namespace

void TRecoveredItems::Install() {
    // Later calls return without setting the handler again, and calls made at the same time wait
    // for the first to finish.
    static std::once_flag once;
    std::call_once(once, [] {
        engine::SetOnTrace([](const engine::TDevuRerErrorInfo& info) {
            // Read at each report, not captured, so each thread's reports reach its own collector.
            TRecoveredItems* items = gCurrent;
            if (!items) return;
            if (info.ErrorKind == engine::TErrorKind::XlsxDamagedPart)
                items->AddDamagedPart(static_cast<const engine::TXlsxDamagedPartError&>(info).PartName);
            else if (const std::u16string what = WhatWasLost(info); !what.empty())
                items->Add(what, info.ErrorKind == engine::TErrorKind::RecoveryDroppedItem
                                     ? static_cast<const engine::TRecoveryDroppedItem&>(info).Count
                                     : 1);
        });
    });
}

TRecoveredItems::TRecoveredItems() : FBefore(gCurrent) {
    gCurrent = this;
}

TRecoveredItems::~TRecoveredItems() {
    gCurrent = FBefore;
}

TRecoveredItems* TRecoveredItems::Current() {
    return gCurrent;
}

TRecoveredItems::TCarried::TCarried(TRecoveredItems* items) : FBefore(gCurrent) {
    // Null is allowed: the thread then has no collector until this object goes.
    gCurrent = items;
}

TRecoveredItems::TCarried::~TCarried() {
    gCurrent = FBefore;
}

void TRecoveredItems::Add(const std::u16string& what, int64_t count) {
    std::lock_guard guard(FLock);
    // Searched in order rather than sorted, since Summary lists the kinds as they were first met.
    for (auto& [kind, counted] : FCounts)
        if (kind == what) {
            counted += count;
            return;
        }
    FCounts.emplace_back(what, count);
}

void TRecoveredItems::AddDamagedPart(const std::u16string& part) {
    std::lock_guard guard(FLock);
    for (const std::u16string& known : FDamagedParts)
        if (known == part) return;
    FDamagedParts.push_back(part);
}

std::u16string TRecoveredItems::Summary() const {
    std::lock_guard guard(FLock);
    std::u16string text;
    for (const auto& [kind, count] : FCounts) {
        if (!text.empty()) text += u", ";
        text += CountText(count) + u" " + Plural(kind, count);
    }
    // Said once for the whole list, as in "2 formulas, 1 part could not be read".
    if (!text.empty()) text += u" could not be read";
    if (FDamagedParts.empty()) return text;
    if (!text.empty()) text += u"; ";
    // The part is read as it stands: what it shows may be wrong.
    if (FDamagedParts.size() == 1) return text + u"the part " + FDamagedParts.front() + u" is damaged";
    // Two or more are counted and then named: "2 parts are damaged (/a.xml, /b.xml)".
    text += CountText(static_cast<int64_t>(FDamagedParts.size())) + u" parts are damaged (";
    for (std::size_t i = 0; i < FDamagedParts.size(); ++i)
        text += (i > 0 ? u", " : u"") + FDamagedParts[i];
    return text + u")";
}

} // namespace sorvelin::bridge
