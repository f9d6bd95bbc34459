/*
 * Turns the error codes of the container layers into message texts and throws them as engine
 * exceptions, with a few fixed messages that have no code.
 */
#include "engine/xlsx/ContainerErrors.h"

#include <string>

#include "engine/foundation/DevuRerException.h"

namespace sorvelin::engine {

// The views point to string literals, so they stay valid after the call.
std::u16string_view ContainerErrorText(TContainerError error) {
    switch (error) {
    case TContainerError::InvalidContentType:
        return u"File doesn't have a valid content-type";
    case TContainerError::InvalidZipFile:
        return u"Invalid zip file.";
    case TContainerError::CompressionNotSupported:
        return u"Compression mode not supported.";
    case TContainerError::ReadAfterEnd:
        return u"Trying to read after the end of the stream.";
    case TContainerError::InvalidLocalHeader:
        return u"Invalid local header in the zip file.";
    case TContainerError::FileNameTooLong:
        return u"File name is too long.";
    case TContainerError::InvalidIndex:
        return u"Invalid Index.";
    case TContainerError::CantReadCompressionStream:
        return u"Can't read from a compression stream.";
    case TContainerError::CantSeekCompressionStream:
        return u"Can't seek in a compression stream.";
    case TContainerError::InvalidFile:
        return u"Invalid file.";
    case TContainerError::InvalidXml:
        return u"Invalid XML file.";
    case TContainerError::InvalidCharsForEncoding:
        return u"The file has invalid characters for the encoding used.";
    case TContainerError::XmlWriterInternalError:
        return u"Internal error in xml writer.";
    case TContainerError::CantEncodeString:
        return u"The file contains a string that can't be encoded in the encoding.";
    case TContainerError::UnexpectedError:
        return u"Unexpected error.";
    case TContainerError::NamespaceNotFound:
        return u"Namespace not found.";
    case TContainerError::EndOfXml:
        return u"Reached the end of the xml file.";
    }
    // Reached only by a value outside the enumeration, such as one cast from an int, as each named
    // value returns above.
    return u"Unexpected error.";
}

void RaiseContainerError(TContainerError error) {
    // The view is copied into a string of its own for the exception. Only the text goes along, so
    // a handler cannot read the code back from it.
    throw EDevuRerException(std::u16string(ContainerErrorText(error)));
}

// This and the two functions below throw fixed texts without going through ContainerErrorText, so
// they have no entry in the enumeration.
void RaiseKeyNotFound() {
    throw EDevuRerException(u"Key not found in uDictionary");
}

void RaiseDuplicatedKey() {
    throw EDevuRerException(u"Duplicated key in uDictionary");
}

void RaiseDamagedDeflate() {
    throw EDevuRerException(u"The compressed data of a zip entry is damaged.");
}

} // namespace sorvelin::engine
