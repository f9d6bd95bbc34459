#pragma once
// The engine's process-wide tables, built once before the first workbook is
// opened and read-only afterwards, so every thread may read them without locks.
// InitializeEngine builds them all in one fixed order; FinalizeEngine frees the
// ones it owns in the reverse order. Tables of code that keeps its own
// function-local instances are built by InitializeEngine too, so their order
// is fixed, and the runtime destroys them at exit in the reverse order.
// Calls nest: only the first InitializeEngine builds and only the matching
// last FinalizeEngine frees. Tables used before start-up build themselves.

namespace sorvelin::engine {

void InitializeEngine();
void FinalizeEngine();
bool EngineInitialized();

// Layers above the foundation add the build and free steps of their tables; they
// run after the foundation's own, in the order registered, and are freed before
// them. A module registered while the engine runs is built at once.
void RegisterStartupModule(void (*build)(), void (*free)());

// Start-up and teardown for the lifetime of a scope (the program's main).
class TEngineInitializer {
public:
    TEngineInitializer() { InitializeEngine(); }
    ~TEngineInitializer() { FinalizeEngine(); }
    TEngineInitializer(const TEngineInitializer&) = delete;
    TEngineInitializer& operator=(const TEngineInitializer&) = delete;
};

} // namespace sorvelin::engine
