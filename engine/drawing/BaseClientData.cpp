/*
 * Defines the destructor out of line; it frees any records in FNextRecords.
 */
#include "engine/drawing/BaseClientData.h"

namespace sorvelin::engine {

TBaseClientData::~TBaseClientData() = default;

} // namespace sorvelin::engine
