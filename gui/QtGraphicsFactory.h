#pragma once
// Text measurement of the engine (column widths, autofit) with the toolkit's font metrics.
#include <memory>

namespace sorvelin::engine {
class TGraphicsFactory;
}

namespace sorvelin::gui {

std::unique_ptr<engine::TGraphicsFactory> CreateQtGraphicsFactory();

} // namespace sorvelin::gui
