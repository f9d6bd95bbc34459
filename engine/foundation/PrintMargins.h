#pragma once
// A printed sheet's margins, in inches.

namespace sorvelin::engine {

struct TXlsMargins {
    double Left = 0;
    double Top = 0;
    double Right = 0;
    double Bottom = 0;
    double Header = 0;
    double Footer = 0;
};

} // namespace sorvelin::engine
