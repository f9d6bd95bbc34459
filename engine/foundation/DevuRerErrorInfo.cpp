#include "engine/foundation/DevuRerErrorInfo.h"

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Utf16.h"

namespace sorvelin::engine {

namespace {

// Constant-initialised, so the switch is on before any code runs.
bool GTraceOn = true;

TTraceEvent& OnTraceHandler() {
    static TTraceEvent handler;
    return handler;
}

} // namespace

bool TraceOn() {
    return GTraceOn;
}

void SetTraceOn(bool value) {
    GTraceOn = value;
}

void SetOnTrace(TTraceEvent handler) {
    OnTraceHandler() = std::move(handler);
}

bool TraceEnabled() {
    return GTraceOn && static_cast<bool>(OnTraceHandler());
}

void TraceError(std::unique_ptr<TDevuRerErrorInfo> info) {
    // The unique_ptr frees the object on return and on a handler's exception alike.
    if (info && TraceEnabled()) OnTraceHandler()(*info);
}

void TraceDropped(std::u16string_view what, std::u16string_view where, const std::exception& why) {
    if (!TraceEnabled()) return;
    const auto* own = dynamic_cast<const Exception*>(&why);
    std::u16string message(what);
    if (!where.empty()) message += u" in \"" + std::u16string(where) + u"\"";
    message += u" could not be read: " + (own ? own->Message() : ToUtf16(why.what()));
    TraceError(std::make_unique<TRecoveryDroppedItem>(std::move(message), std::u16string(what), std::u16string(where)));
}

} // namespace sorvelin::engine
