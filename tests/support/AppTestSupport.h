#pragma once
// Helpers the form tests share; grids from tables and files come from the grid tests' helpers.
#include "app/Controls.h"
#include "platform/UserInterface.h"
#include "tests/support/GridTestSupport.h"

namespace sorvelin::testing {

// Clicks the button inside the catch-all of user actions, as the window does; false when the action failed.
inline bool Click(app::TButton& b) {
    return platform::RunAction([&] { b.Click(); });
}

} // namespace sorvelin::testing
