#pragma once
// Gradient fills of cells: colour stops along a line at an angle (linear) or
// growing from an inner rectangle (rectangular). Gradients are shared through
// counted references; a fill that copies one stores a clone, so no two fills
// ever share a gradient that one of them changes.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/DevuRerObject.h"
#include "engine/foundation/ExcelColor.h"

namespace sorvelin::engine {

struct TGradientStop {
    double Position = 0; // 0..1 along the gradient
    TExcelColor Color;

    // ParameterOutOfRange naming "Position" for a position outside 0..1.
    static TGradientStop Create(const TExcelColor& color, double position);
    // ParameterOutOfRange outside 0..1 (or not a number); the stop is then unchanged.
    void SetPosition(double position);
    void Clear() { *this = TGradientStop(); }

    static int CompareTo(const TGradientStop& a, const TGradientStop& b);
    static bool Equals(const TGradientStop& a, const TGradientStop& b) { return CompareTo(a, b) == 0; }
    static bool NotEquals(const TGradientStop& a, const TGradientStop& b) { return !Equals(a, b); }
    friend bool operator==(const TGradientStop& a, const TGradientStop& b) { return Equals(a, b); }
    std::uint32_t GetHashCode() const;
};

using TGradientStops = std::vector<TGradientStop>;

enum class TGradientType : std::int32_t { Linear = 0, Rectangular = 1 };

class IExcelGradient;
using TExcelGradientRef = std::shared_ptr<IExcelGradient>;

class IExcelGradient : public TRefCountObject {
public:
    virtual TExcelGradientRef Clone() const = 0;
    virtual TGradientType GradientType() const = 0;
    // The gradient keeps the stops it hands out; callers never change them in place.
    virtual const TGradientStops& GetStops() const = 0;
    virtual void SetStops(TGradientStops stops) = 0;
    virtual std::uint32_t GetGradientHash() const = 0;
    // New stops are zero-filled: position 0, automatic colour.
    virtual void SetStopCount(std::size_t count) = 0;

    std::int32_t GetHashCode() const override { return static_cast<std::int32_t>(GetGradientHash()); }
};

class TExcelGradient : public IExcelGradient {
public:
    TGradientType GradientType() const override { return FGradientType; }
    const TGradientStops& GetStops() const override { return FStops; }
    void SetStops(TGradientStops stops) override { FStops = std::move(stops); }
    void SetStopCount(std::size_t count) override { FStops.resize(count); }
    // Same gradient kind and equal stops, stop by stop.
    bool Equals(const TDevuRerObject& other) const override;
    std::uint32_t GetGradientHash() const override;

protected:
    TExcelGradient(TGradientType type, TGradientStops stops) : FGradientType(type), FStops(std::move(stops)) {}

private:
    TGradientType FGradientType;
    TGradientStops FStops;
};

class TExcelLinearGradient : public TExcelGradient {
public:
    explicit TExcelLinearGradient(TGradientStops stops = {}, double angle = 0)
        : TExcelGradient(TGradientType::Linear, std::move(stops)), FAngle(angle) {}

    double GetAngle() const { return FAngle; }
    // Degrees; not validated.
    void SetAngle(double angle) { FAngle = angle; }

    TExcelGradientRef Clone() const override { return std::make_shared<TExcelLinearGradient>(*this); }
    bool Equals(const TDevuRerObject& other) const override;
    std::uint32_t GetGradientHash() const override;

private:
    double FAngle;
};

class TExcelRectangularGradient : public TExcelGradient {
public:
    // The edges go through their setters (ParameterOutOfRange outside 0..1) in the
    // order top, left, bottom, right.
    TExcelRectangularGradient(TGradientStops stops, double top, double left, double bottom, double right);

    double GetTop() const { return FTop; }
    double GetLeft() const { return FLeft; }
    double GetBottom() const { return FBottom; }
    double GetRight() const { return FRight; }
    void SetTop(double value);
    void SetLeft(double value);
    void SetBottom(double value);
    void SetRight(double value);

    TExcelGradientRef Clone() const override { return std::make_shared<TExcelRectangularGradient>(*this); }
    bool Equals(const TDevuRerObject& other) const override;
    std::uint32_t GetGradientHash() const override;

private:
    double FTop = 0, FLeft = 0, FBottom = 0, FRight = 0;
};

using IExcelLinearGradient = TExcelLinearGradient;
using IExcelRectangularGradient = TExcelRectangularGradient;

// A linear gradient holding a copy of the stops.
TExcelGradientRef CreateLinearGradient(const TGradientStops& stops = {}, double angle = 0);

// Null-safe: two absent gradients are equal, one absent one is not.
bool SameGradient(const TExcelGradientRef& a, const TExcelGradientRef& b);

} // namespace sorvelin::engine
