#pragma once
// The criteria of an AutoFilter column ("filterColumn") of a table or a sheet.
#include <memory>
#include <string>

namespace sorvelin::engine {

class TXlsxFilterColumn;

// The column of the element's text (as the reader kept it): the text stays for writing back, the
// criteria are taken apart. Criteria this reads no kind of (colours, icons, date groups) leave the
// column of kind Other; a damaged text gives a column of kind Other too, the text staying as read.
std::unique_ptr<TXlsxFilterColumn> ReadXlsxFilterColumn(std::u16string xml);

} // namespace sorvelin::engine
