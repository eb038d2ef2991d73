#pragma once
// The kernel's two-dimensional vector: positions, sizes, offsets and bend points.

#include "layoutkernel/core/Value.hpp"

#include <cmath>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace layout {

/// A mutable vector. Mutating operations return the vector itself so calls chain; operations that
/// make a new vector say so. Stored in property holders as std::shared_ptr<KVector>.
class KVector : public Object {
public:
    static constexpr double defaultFuzziness = 0.05;

    double x = 0;
    double y = 0;

    KVector() = default;
    KVector(double x, double y) : x(x), y(y) {}
    /// end - start.
    KVector(const KVector& start, const KVector& end) : x(end.x - start.x), y(end.y - start.y) {}
    /// (cos angle, sin angle).
    static KVector fromAngle(double angle) { return {std::cos(angle), std::sin(angle)}; }
    KVector(const KVector&) = default;
    KVector& operator=(const KVector&) = default;

    double width() const { return x; }
    double height() const { return y; }
    void setWidth(double w) { x = w; }
    void setHeight(double h) { y = h; }

    KVector& add(const KVector& v) { return add(v.x, v.y); }
    KVector& add(double dx, double dy) {
        x = dx + x;
        y = dy + y;
        return *this;
    }
    KVector& sub(const KVector& v) { return sub(v.x, v.y); }
    KVector& sub(double dx, double dy) {
        x = x - dx;
        y = y - dy;
        return *this;
    }
    KVector& set(const KVector& v) { return set(v.x, v.y); }
    KVector& set(double nx, double ny) {
        x = nx;
        y = ny;
        return *this;
    }
    KVector& scale(double f) { return scale(f, f); }
    KVector& scale(double fx, double fy) {
        x = fx * x;
        y = fy * y;
        return *this;
    }
    KVector& negate() {
        x = -x;
        y = -y;
        return *this;
    }
    KVector& reset() { return set(0, 0); }
    KVector& normalize();
    KVector& scaleToLength(double length);
    KVector& rotate(double angle);
    /// Clamps into [lowX, highX] x [lowY, highY]; an inverted (or NaN) range changes nothing.
    KVector& bound(double lowX, double lowY, double highX, double highY);
    /// Moves each coordinate by amount * (r - 0.5) with r uniform in [0, 1) from random.
    void wiggle(const std::function<double()>& random, double amount);
    /// Reads two numbers from text such as "(3.5, -2)"; throws DAVError (runtimeError) and leaves
    /// the vector unchanged when the text does not hold exactly two numbers.
    void parse(std::string_view text);

    std::shared_ptr<KVector> clone() const { return std::make_shared<KVector>(*this); }
    /// New vectors; the inputs are unchanged.
    KVector added(const KVector& v) const { return {x + v.x, y + v.y}; }
    KVector subtracted(const KVector& v) const { return {x - v.x, y - v.y}; }
    KVector scaled(double f) const { return {f * x, f * y}; }
    KVector scaledToLength(double length) const { return KVector(*this).scaleToLength(length); }
    static KVector sum(std::initializer_list<KVector> vectors);
    static KVector diff(const KVector& a, const KVector& b) { return {a.x - b.x, a.y - b.y}; }

    double length() const { return std::sqrt(x * x + y * y); }
    double squareLength() const { return x * x + y * y; }
    double distance(const KVector& v) const {
        double dx = v.x - x, dy = v.y - y;
        return std::sqrt(dx * dx + dy * dy);
    }
    double dotProduct(const KVector& v) const { return v.x * x + v.y * y; }
    static double crossProduct(const KVector& a, const KVector& b) { return a.x * b.y - a.y * b.x; }
    /// The angle to v; NaN for a zero vector.
    double angle(const KVector& v) const;
    /// The direction angle in [0, 2 pi); 0 for a zero vector.
    double toRadians() const;
    double toDegrees() const { return toRadians() * 180 / M_PI; }
    bool equalsFuzzily(const KVector& v, double tolerance = defaultFuzziness) const {
        return std::abs(v.x - x) <= tolerance && std::abs(v.y - y) <= tolerance;
    }
    bool isNaN() const { return std::isnan(x) || std::isnan(y); }
    bool isInfinite() const { return std::isinf(x) || std::isinf(y); }
    static bool isDelimiter(char c);

    /// "(1.0,2.5)".
    std::string description() const override;
    bool operator==(const KVector& v) const { return x == v.x && y == v.y; }
};

} // namespace layout

template <> struct std::hash<layout::KVector> {
    std::size_t operator()(const layout::KVector& v) const noexcept {
        // 0.0 and -0.0 must hash alike because they compare equal.
        std::size_t hx = std::hash<double>{}(v.x == 0 ? 0.0 : v.x);
        std::size_t hy = std::hash<double>{}(v.y == 0 ? 0.0 : v.y);
        return hx * 31 + hy;
    }
};
