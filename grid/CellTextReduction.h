#pragma once
// Plain-text forms of HTML and RTF cell texts, for files that take plain text.
#include <string>
#include <string_view>

namespace sorvelin::grid {

// Drops every tag; <BR> becomes CR LF and the common entities (&amp; &lt; &gt;
// &quot; &apos; &nbsp; &#N; &#xN;) their characters.
std::u16string HTMLToPlainText(std::u16string_view html);

// Keeps the document's text: control words and groups of destinations are
// dropped; \par and \line become CR LF, \tab a TAB, \'hh and \uN their characters.
std::u16string RTFToPlainText(std::u16string_view rtf);

} // namespace sorvelin::grid
