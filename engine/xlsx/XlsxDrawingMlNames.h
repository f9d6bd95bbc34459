#pragma once
// The DrawingML names of colour transforms, preset patterns, preset dashes and
// scheme colours, in the order of the model's enumerations.
#include <cstdint>
#include <string_view>

namespace sorvelin::engine {

inline constexpr std::u16string_view DrawingMlTransformNames[] = {
    u"tint",     u"shade",    u"comp",   u"inv",     u"gray",    u"alpha",  u"alphaOff",
    u"alphaMod", u"hue",      u"hueOff", u"hueMod",  u"sat",     u"satOff", u"satMod",
    u"lum",      u"lumOff",   u"lumMod", u"red",     u"redOff",  u"redMod", u"green",
    u"greenOff", u"greenMod", u"blue",   u"blueOff", u"blueMod", u"gamma",  u"invGamma"};

inline constexpr std::u16string_view DrawingMlPatternNames[] = {
    u"pct5",       u"pct10",     u"pct20",     u"pct25",     u"pct30",    u"pct40",    u"pct50",    u"pct60",
    u"pct70",      u"pct75",     u"pct80",     u"pct90",     u"horz",     u"vert",     u"ltHorz",   u"ltVert",
    u"dkHorz",     u"dkVert",    u"narHorz",   u"narVert",   u"dashHorz", u"dashVert", u"cross",    u"dnDiag",
    u"upDiag",     u"ltDnDiag",  u"ltUpDiag",  u"dkDnDiag",  u"dkUpDiag", u"wdDnDiag", u"wdUpDiag", u"dashDnDiag",
    u"dashUpDiag", u"diagCross", u"smCheck",   u"lgCheck",   u"smGrid",   u"lgGrid",   u"dotGrid",  u"smConfetti",
    u"lgConfetti", u"horzBrick", u"diagBrick", u"solidDmnd", u"openDmnd", u"dotDmnd",  u"plaid",    u"sphere",
    u"weave",      u"divot",     u"shingle",   u"wave",      u"trellis",  u"zigZag"};

inline constexpr std::u16string_view DrawingMlDashNames[] = {
    u"solid", u"sysDash", u"sysDot",  u"sysDashDot", u"sysDashDotDot", u"dot",
    u"dash",  u"lgDash",  u"dashDot", u"lgDashDot",  u"lgDashDotDot"};

// By theme colour index.
inline constexpr std::u16string_view DrawingMlSchemeColorNames[] = {u"bg1",     u"tx1",     u"bg2",     u"tx2",
                                                                    u"accent1", u"accent2", u"accent3", u"accent4",
                                                                    u"accent5", u"accent6", u"hlink",   u"folHlink"};

// The other names of the first four theme colours, by theme colour index.
inline constexpr std::u16string_view DrawingMlSchemeColorAliases[] = {u"lt1", u"dk1", u"lt2", u"dk2"};
// A theme colour read by its alias holds this in its unused RGB slot; theme colours compare without it.
inline constexpr std::int64_t DrawingMlSchemeAliasMark = 1;

} // namespace sorvelin::engine
