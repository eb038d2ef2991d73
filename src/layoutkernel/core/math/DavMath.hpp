/*
 * Declares static numeric, Bezier and rectangle helpers in a class that cannot be instantiated, so
 * the data it shares are constants and two read-only tables. Bezier functions take control points
 * as vectors, several with the degree as a separate argument, and a curve of degree n has n + 1 of
 * them. The rectangle tests are overloaded for a point, a segment and a whole chain. Results
 * usually come back by value, but findRoots and bezier also have output parameters.
 */
#pragma once
// Numeric, Bezier and geometric helper functions of the kernel.

#include "layoutkernel/core/math/DavRectangle.hpp"
#include "layoutkernel/core/math/KVectorChain.hpp"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace layout {

class DavMath {
public:
    DavMath() = delete;

    static constexpr int degree = 3;
    static constexpr int wDegree = 5;
    static constexpr int maxDepth = 64;
    // 2^-65 is about 2.7e-20, far below the spacing of doubles near 1 (2^-52), so adding it to 1.0
    // changes nothing; it can matter only next to values very close to zero.
    static constexpr double epsilon = 0x1p-65;
    // Some fourteen orders of magnitude coarser than epsilon, so the two are not interchangeable.
    static constexpr double doubleEqEpsilon = 1e-5;
    // The 21 entries cover 0! to 20!; 20! = 2432902008176640000 is the largest factorial a signed
    // 64-bit integer can hold.
    static const std::array<std::int64_t, 21> factTable;
    static const double cubicZ[3][4];

    /// n! for 0 <= n <= 20, else 0.
    static std::int64_t factl(int n);
    /// n! exactly up to 20, by Stirling's approximation above; 0 for n < 0.
    static double factd(int n);
    // The 64-bit result limits the range: C(66, 33), about 7.2e18, still fits, while C(67, 33),
    // about 1.4e19, does not.
    static std::int64_t binomiall(int n, int k);
    static double binomiald(int n, int k);
    /// a^b by repeated squaring; negative b gives the reciprocal.
    static double powd(double a, std::int64_t b);
    // Inside the class this name hides the C library's powf, and the exponent here is an integer.
    static float powf(float a, std::int64_t b);
    // The list parameter needs braces at the call, as in maxl({a, b}).
    static std::int64_t maxl(std::initializer_list<std::int64_t> values);
    static std::int64_t minl(std::initializer_list<std::int64_t> values);
    /// Sum over count, truncated; throws std::invalid_argument for no values.
    static std::int64_t averagel(std::initializer_list<std::int64_t> values);
    static double maxd(std::initializer_list<double> values);
    static double mind(std::initializer_list<double> values);
    /// NaN for no values.
    static double averaged(std::initializer_list<double> values);
    static std::int64_t boundl(std::int64_t x, std::int64_t lower, std::int64_t upper);
    static double boundd(double x, double lower, double upper);
    static int signum(double x);

    static KVector getPointOnBezierSegment(double t, const std::vector<KVector>& points);
    static std::vector<KVector> approximateBezierSegment(int n, const std::vector<KVector>& points);
    // Derives n from the number of control points: the four points of a cubic give n = 5.
    static std::vector<KVector> approximateBezierSegment(const std::vector<KVector>& points) {
        return approximateBezierSegment(static_cast<int>(points.size()) + 1, points);
    }
    static std::shared_ptr<KVectorChain> approximateBezierSpline(const KVectorChain& controlPoints);
    /// The square root of the distance from p to the nearest point of the cubic segment.
    static double distanceFromBezierSegment(const KVector& start, const KVector& c1,
                                            const KVector& c2, const KVector& end,
                                            const KVector& p);
    // Six points are the control points of a curve of degree wDegree. They come back as an array,
    // so they must be copied into a vector before they can go to findRoots.
    static std::array<KVector, 6> convertToBezierForm(const std::array<KVector, 4>& v,
                                                      const KVector& p);
    // The degree parameter hides the class constant of the same name, so the value passed by the
    // caller counts, not the constant 3.
    static int findRoots(const std::vector<KVector>& w, int degree, std::vector<double>& t,
                         int depth);
    static int crossingCount(const std::vector<KVector>& v, int degree);
    static bool controlPolygonFlatEnough(const std::vector<KVector>& v, int degree);
    static double computeXIntercept(const std::vector<KVector>& v, int degree);
    /// The point at t (degree at most 5), optionally with the control points of both halves.
    static KVector bezier(const std::vector<KVector>& v, int degree, double t,
                          std::vector<KVector>* left = nullptr,
                          std::vector<KVector>* right = nullptr);

    // Takes v by mutable reference, so a caller that still needs the original must copy it first.
    static KVector& clipVector(KVector& v, double width, double height);
    static bool contains(const DavRectangle& rect, const KVector& p);
    static bool contains(const DavRectangle& rect, const KVector& p1, const KVector& p2);
    static bool contains(const DavRectangle& rect, const KVectorChain& chain);
    static bool intersects(const KVector& p1, const KVector& p2, const KVector& q1,
                           const KVector& q2);
    static bool intersects(const DavRectangle& rect, const KVector& p1, const KVector& p2);
    static bool intersects(const DavRectangle& rect, const KVectorChain& chain);
    // Unlike the bool overloads this can hand back a point; test the optional before reading it.
    static std::optional<KVector> intersects2(const KVector& p, const KVector& r, const KVector& q,
                                              const KVector& s);
    static double traceRays(const KVector& a1, const KVector& a2, const KVector& b1,
                            const KVector& b2, const KVector& v);
    static double distance(const KVector& a1, const KVector& a2, const KVector& b1,
                           const KVector& b2, const KVector& v);
    static double shortestDistance(const DavRectangle& r1, const DavRectangle& r2);
};

} // namespace layout
