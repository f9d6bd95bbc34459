#pragma once
// Steps that must all run, such as undoing several changes one by one: a failing step does not stop
// the others, and its error is raised once they have run.
#include <exception>
#include <utility>

#include "engine/foundation/DevuRerException.h"

namespace sorvelin::engine {

// Keeps the first engine error of the steps run through it.
class TFirstError {
public:
    template <class TStep> void Run(TStep&& step) {
        try {
            step();
        } catch (const Exception&) {
            if (!FError) FError = std::current_exception();
        }
    }
    void Raise() {
        if (FError) std::rethrow_exception(std::exchange(FError, nullptr));
    }

private:
    std::exception_ptr FError;
};

// Runs the step; when anything stops it, runs the undo before the failure goes on (an engine error of
// the undo gives way to it).
template <class TStep, class TUndo> void RunUndoingOnFailure(TStep&& step, TUndo&& undo) {
    try {
        step();
    } catch (...) {
        TFirstError().Run(undo);
        throw;
    }
}

} // namespace sorvelin::engine
