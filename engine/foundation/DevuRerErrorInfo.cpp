#include "engine/foundation/DevuRerErrorInfo.h"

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

} // namespace sorvelin::engine
