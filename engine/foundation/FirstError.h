#pragma once
// Steps that must all run, such as undoing several changes one by one: a failing step does not stop
// the others, and its error is raised once they have run.
#include <exception>
#include <functional>
#include <utility>
#include <vector>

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

// Changes that last as long as one task, such as a save that shows the workbook differently for a while:
// each change is noted with what takes it back before it is made, and all go back in reverse order by
// Restore, or by the destructor when the task stops on an error of its own (that error stays the one raised).
class TUndoSteps {
public:
    TUndoSteps() = default;
    ~TUndoSteps() {
        TFirstError().Run([this] { Restore(); });
    }
    TUndoSteps(const TUndoSteps&) = delete;
    TUndoSteps& operator=(const TUndoSteps&) = delete;

    template <class TUndo> void Add(TUndo&& undo) { FSteps.emplace_back(std::forward<TUndo>(undo)); }
    // Runs every undo, the last noted first; raises the first engine error once all have run.
    void Restore() {
        TFirstError error;
        while (!FSteps.empty()) {
            const std::function<void()> step = std::move(FSteps.back());
            FSteps.pop_back();
            error.Run(step);
        }
        error.Raise();
    }

private:
    std::vector<std::function<void()>> FSteps;
};

} // namespace sorvelin::engine
