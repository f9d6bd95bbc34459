#pragma once
// The numbered messages of the zip, XML and package layers. They are raised as
// plain engine exceptions whose text is the message without its number.
#include <string_view>

namespace sorvelin::engine {

enum class TContainerError : int {
    InvalidContentType = 64240,
    InvalidZipFile = 64263,
    CompressionNotSupported = 64264,
    ReadAfterEnd = 64265,
    InvalidLocalHeader = 64266,
    FileNameTooLong = 64267,
    InvalidIndex = 64268,
    CantReadCompressionStream = 64269,
    CantSeekCompressionStream = 64270,
    InvalidFile = 64271,
    InvalidXml = 64352,
    InvalidCharsForEncoding = 64353,
    XmlWriterInternalError = 64379,
    CantEncodeString = 64380,
    UnexpectedError = 64381,
    NamespaceNotFound = 64382,
    EndOfXml = 64383,
};

std::u16string_view ContainerErrorText(TContainerError error);
[[noreturn]] void RaiseContainerError(TContainerError error);

// The errors of the keyed lists under the package: a missing or a repeated key.
[[noreturn]] void RaiseKeyNotFound();
[[noreturn]] void RaiseDuplicatedKey();
// A deflate stream that is damaged or does not match the sizes the directory gives.
[[noreturn]] void RaiseDamagedDeflate();

} // namespace sorvelin::engine
