#pragma once
// A date for Today() to give on one thread.

namespace sorvelin::engine {

// Makes Today() give another date on this thread while it lives: what a date without its year
// means in a workbook's stored results is the date the workbook was calculated on.
class TTodayOverride {
public:
    explicit TTodayOverride(double date);
    ~TTodayOverride();
    TTodayOverride(const TTodayOverride&) = delete;
    TTodayOverride& operator=(const TTodayOverride&) = delete;

private:
    bool FHadPrevious;
    double FPrevious;
};

} // namespace sorvelin::engine
