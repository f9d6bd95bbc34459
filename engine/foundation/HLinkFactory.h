#pragma once
// Builds hyperlinks from stored HLINK record bodies and password verifiers for
// code that cannot reach the record classes. The workbook object's layer
// registers the one implementation at start-up.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/foundation/HyperLink.h"

namespace sorvelin::engine {

class THLinkFactory {
public:
    virtual ~THLinkFactory() = default;
    virtual THyperLink CreateHyperLink(std::span<const std::uint8_t> hlinkRecordBody) = 0;
    // The 16-bit xls password verifier; PasswordTooLong above 15 characters.
    virtual std::uint16_t PasswordVerifier(const std::u16string& password) = 0;
};

// Replaces (and frees) the one registered before; null unregisters.
void RegisterHLinkFactory(std::unique_ptr<THLinkFactory> factory);
// The registered factory; a plain exception when there is none.
THLinkFactory& HLinkFactoryInstance();

} // namespace sorvelin::engine
