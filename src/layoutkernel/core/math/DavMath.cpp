/*
 * Supplies number helpers, Bezier sampling, and distance and intersection tests for points,
 * segments and rectangles. The longest path is the distance from a point to a cubic curve: the
 * problem is turned into a polynomial in Bezier form, findRoots halves it until single roots can
 * be read off, and the nearest candidate wins. The functions keep no state between calls and share
 * constant tables. The segment tests differ at the ends: intersects ignores mere touching, while
 * intersects2 accepts it, and traceRays sorts out such end hits itself.
 */
#include "layoutkernel/core/math/DavMath.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace layout {

namespace {
constexpr double kMax = std::numeric_limits<double>::max();
}

// Stops at 20 because 21! no longer fits in a signed 64-bit integer.
const std::array<std::int64_t, 21> DavMath::factTable = [] {
    std::array<std::int64_t, 21> table{};
    table[0] = 1;
    for (int i = 1; i <= 20; ++i)
        table[i] = table[i - 1] * i;
    return table;
}();

// Entry [j][i] is C(2,j) * C(3,i) / C(5,i+j), the weight that arises when a quadratic and a cubic
// in Bezier form are multiplied: [1][1] is 2 * 3 / 10 = 0.6.
const double DavMath::cubicZ[3][4] = {
    {1.0, 0.6, 0.3, 0.1}, {0.4, 0.6, 0.6, 0.4}, {0.1, 0.3, 0.6, 1.0}};

std::int64_t DavMath::factl(int n) {
    return n < 0 || n > 20 ? 0 : factTable[n];
}

// Exact table values up to 20, then Stirling's formula, which at 21 is about 0.4 percent too
// small.
double DavMath::factd(int n) {
    if (n < 0)
        return 0;
    if (n <= 20)
        return static_cast<double>(factTable[n]);
    return std::sqrt(n * 2 * M_PI) * std::pow(n, n) / std::pow(M_E, n);
}

std::int64_t DavMath::binomiall(int n, int k) {
    if (n < 0 || k < 0 || n < k)
        return 0;
    if (k == 0 || k == n)
        return 1;
    // The divisor divides n! exactly, so it cannot overflow and the quotient is whole. Above 20
    // the sum below applies Pascal's rule until the table can answer: C(21, k) is C(20, k-1) +
    // C(20, k).
    if (n <= 20)
        return factTable[n] / (factTable[k] * factTable[n - k]);
    return binomiall(n - 1, k - 1) + binomiall(n - 1, k);
}

// For n above 20 the result inherits the approximation in factd, so it need not be a whole number.
double DavMath::binomiald(int n, int k) {
    if (n < 0 || k < 0 || n < k)
        return 0;
    if (k == 0 || k == n)
        return 1;
    return factd(n) / (factd(k) * factd(n - k));
}

namespace {
// Raises by repeated squaring: for exponent 5 the result takes a, the base becomes a^2 and then
// a^4, and the result takes that as well. Exponent 0 gives 1 even for a = 0, which
// getPointOnBezierSegment needs at t = 0 and t = 1.
template <typename F> F power(F a, std::int64_t b) {
    F result = 1, base = a;
    // Negating as unsigned also works for the smallest 64-bit value, whose magnitude has no signed
    // form.
    std::uint64_t e = b < 0 ? 0 - static_cast<std::uint64_t>(b) : static_cast<std::uint64_t>(b);
    while (e > 0) {
        if (e & 1) {
            result *= base;
            e -= 1;
        } else {
            base *= base;
            e /= 2;
        }
    }
    return b < 0 ? 1 / result : result;
}
} // namespace

double DavMath::powd(double a, std::int64_t b) {
    return power<double>(a, b);
}
float DavMath::powf(float a, std::int64_t b) {
    return power<float>(a, b);
}

// Without values this yields the smallest integer, and minl the largest, so either result is
// neutral in a further comparison.
std::int64_t DavMath::maxl(std::initializer_list<std::int64_t> values) {
    std::int64_t result = std::numeric_limits<std::int64_t>::min();
    for (auto v : values)
        result = std::max(result, v);
    return result;
}

std::int64_t DavMath::minl(std::initializer_list<std::int64_t> values) {
    std::int64_t result = std::numeric_limits<std::int64_t>::max();
    for (auto v : values)
        result = std::min(result, v);
    return result;
}

std::int64_t DavMath::averagel(std::initializer_list<std::int64_t> values) {
    if (values.size() == 0)
        throw std::invalid_argument("average of no values");
    std::int64_t sum = 0;
    for (auto v : values)
        sum += v;
    // Integer division cuts toward zero: 1 and 2 average to 1, and -1 and -2 to -1. The cast keeps
    // the division signed.
    return sum / static_cast<std::int64_t>(values.size());
}

// NaN entries never win the comparison and are thus skipped; mind treats them the same way.
double DavMath::maxd(std::initializer_list<double> values) {
    double result = -kMax;
    for (double v : values)
        if (v > result)
            result = v;
    return result;
}

double DavMath::mind(std::initializer_list<double> values) {
    double result = kMax;
    for (double v : values)
        if (v < result)
            result = v;
    return result;
}

// An empty list divides zero by zero and gives NaN, where averagel throws.
double DavMath::averaged(std::initializer_list<double> values) {
    double sum = 0;
    for (double v : values)
        sum += v;
    return sum / static_cast<double>(values.size());
}

std::int64_t DavMath::boundl(std::int64_t x, std::int64_t lower, std::int64_t upper) {
    if (lower >= x)
        return lower;
    return x < upper ? x : upper;
}

// NaN fails both comparisons and comes back unchanged.
double DavMath::boundd(double x, double lower, double upper) {
    if (x <= lower)
        return lower;
    if (upper <= x)
        return upper;
    return x;
}

int DavMath::signum(double x) {
    return x < 0 ? -1 : (x > 0 ? 1 : 0);
}

// Sums the control points with Bernstein weights, for any degree. The first and last binomial
// factors are 1 and need no division.
KVector DavMath::getPointOnBezierSegment(double t, const std::vector<KVector>& points) {
    int n = static_cast<int>(points.size()) - 1;
    double x = 0, y = 0;
    for (int i = 0; i <= n; ++i) {
        double b = (i == 0 || i == n) ? 1 : factd(n) / (factd(i) * factd(n - i));
        double w = b * powd(1 - t, n - i) * powd(t, i);
        x += w * points[i].x;
        y += w * points[i].y;
    }
    return {x, y};
}

// Returns n samples without the start point; the last one lies at t = 1 up to the rounding of the
// summed steps.
std::vector<KVector> DavMath::approximateBezierSegment(int n, const std::vector<KVector>& points) {
    std::vector<KVector> result;
    if (n <= 0)
        return result;
    double t = 0, dt = 1.0 / n;
    for (int i = 0; i < n; ++i) {
        t += dt;
        result.push_back(getPointOnBezierSegment(t, points));
    }
    return result;
}

// Reads the chain as a start followed by groups of two control points and an end. A remainder of
// two points is drawn as a quadratic curve and a single one as a straight step: six points give 1
// + 5 + 4 = 10 results.
std::shared_ptr<KVectorChain> DavMath::approximateBezierSpline(const KVectorChain& c) {
    auto result = std::make_shared<KVectorChain>();
    std::size_t m = c.size();
    if (m == 0)
        return result;
    result->add(c[0]);
    KVector s = *c[0];
    std::size_t i = 1;
    while (i < m) {
        if (m - i == 1) {
            result->add(c[i]);
            i += 1;
        } else if (m - i == 2) {
            for (const KVector& p : approximateBezierSegment(4, {s, *c[i], *c[i + 1]}))
                result->add(p.x, p.y);
            i += 2;
        } else {
            for (const KVector& p : approximateBezierSegment(5, {s, *c[i], *c[i + 1], *c[i + 2]}))
                result->add(p.x, p.y);
            // Just this branch moves the start on, since the two shorter ones end the loop.
            s = *c[i + 2];
            i += 3;
        }
    }
    return result;
}

// At the nearest inner point the line to p is perpendicular to the curve, so the candidates are
// roots of a polynomial of degree five. The two ends are compared separately because the nearest
// point may be an end without being a root.
double DavMath::distanceFromBezierSegment(const KVector& start, const KVector& c1,
                                          const KVector& c2, const KVector& end, const KVector& p) {
    std::array<KVector, 4> v{start, c1, c2, end};
    std::array<KVector, 6> w = convertToBezierForm(v, p);
    std::vector<double> candidates(6);
    int count = findRoots({w.begin(), w.end()}, wDegree, candidates, 0);
    std::vector<KVector> vv(v.begin(), v.end());
    double best = p.distance(start), tBest = 0;
    for (int i = 0; i < count && i < 5; ++i) {
        double d = p.distance(bezier(vv, degree, candidates[i]));
        if (best > d) {
            best = d;
            tBest = candidates[i];
        }
    }
    if (p.distance(end) < best)
        tBest = 1;
    // The square root of the distance: callers compare these against each other (which keeps
    // their order) and against thresholds given on that scale.
    return std::sqrt(bezier(vv, degree, tBest).distance(p));
}

// Builds the dot product of the curve's derivative with the vector from p to the curve, as a
// Bezier polynomial of degree five. The x values run evenly from 0 to 1, so the x of a point on
// the resulting graph is the curve parameter itself.
std::array<KVector, 6> DavMath::convertToBezierForm(const std::array<KVector, 4>& v,
                                                    const KVector& p) {
    KVector c[4], d[3];
    for (int i = 0; i < 4; ++i)
        c[i] = v[i].subtracted(p);
    for (int i = 0; i < 3; ++i)
        d[i] = v[i + 1].subtracted(v[i]).scale(3);
    double cd[3][4];
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i)
            cd[j][i] = d[j].dotProduct(c[i]);
    std::array<KVector, 6> w;
    for (int i = 0; i <= 5; ++i)
        w[i] = KVector(static_cast<double>(i) / 5, 0);
    for (int k = 0; k <= 5; ++k) {
        // The bounds keep j = k - i within 0 to 2 and i within 0 to 3: for k = 4, i takes 2 and 3.
        for (int i = std::max(0, k - 2); i <= std::min(k, 3); ++i) {
            int j = k - i;
            w[i + j].y += cd[j][i] * cubicZ[j][i];
        }
    }
    return w;
}

// Counts sign changes of y along the control points, with zero taken as positive. A Bezier
// polynomial has no more roots in its interval than this count.
int DavMath::crossingCount(const std::vector<KVector>& v, int degree) {
    int count = 0;
    int sign = v[0].y < 0 ? -1 : 1;
    for (int i = 1; i <= degree; ++i) {
        int next = v[i].y < 0 ? -1 : 1;
        if (next != sign)
            ++count;
        sign = next;
    }
    return count;
}

// Shifts the line through the first and last points to both sides by above and below, and asks
// whether the places where the shifted lines cut the x axis are close together. The two end
// heights must differ; findRoots ensures this by calling it only after exactly one sign change.
bool DavMath::controlPolygonFlatEnough(const std::vector<KVector>& v, int n) {
    double a = v[0].y - v[n].y, b = v[n].x - v[0].x, c = v[0].x * v[n].y - v[n].x * v[0].y;
    double q = a * a + b * b;
    double above = 0, below = 0;
    for (int i = 1; i < n; ++i) {
        double e = a * v[i].x + b * v[i].y + c;
        double dist = e > 0 ? e * e / q : (e < 0 ? -(e * e / q) : 0);
        above = std::max(above, dist);
        below = std::min(below, dist);
    }
    // -(c + bound) / a, written as a product with the reciprocal of (0 * b - a).
    double det = 1 / (0 * b - a);
    double i1 = (c + above) * det;
    double i2 = (c + below) * det;
    return (std::max(i1, i2) - std::min(i1, i2)) * 0.5 < epsilon;
}

// Finds where the chord from the first to the last point meets y = 0: from (0, -1) to (1, 3) that
// is x = 0.25. The end heights must differ here too.
double DavMath::computeXIntercept(const std::vector<KVector>& v, int n) {
    return ((v[n].x - v[0].x) * v[0].y - (v[n].y - v[0].y) * v[0].x) * (-1 / (v[n].y - v[0].y));
}

int DavMath::findRoots(const std::vector<KVector>& w, int degree, std::vector<double>& t,
                       int depth) {
    int changes = crossingCount(w, degree);
    if (changes == 0)
        return 0;
    if (changes == 1) {
        if (depth >= maxDepth) {
            // Once the depth limit is reached, the middle of the remaining parameter interval
            // serves as the root.
            t[0] = (w[0].x + w[degree].x) / 2;
            return 1;
        }
        if (controlPolygonFlatEnough(w, degree)) {
            t[0] = computeXIntercept(w, degree);
            return 1;
        }
    }
    // Halves the polynomial and searches both parts. The halves keep their original x values, so
    // their roots need no conversion, and taking the left ones first leaves them in ascending
    // order.
    std::vector<KVector> left(degree + 1), right(degree + 1);
    bezier(w, degree, 0.5, &left, &right);
    std::vector<double> leftT(6), rightT(6);
    int leftCount = findRoots(left, degree, leftT, depth + 1);
    int rightCount = findRoots(right, degree, rightT, depth + 1);
    int k = 0;
    for (int i = 0; i < leftCount && k < static_cast<int>(t.size()); ++i)
        t[k++] = leftT[i];
    for (int i = 0; i < rightCount && k < static_cast<int>(t.size()); ++i)
        t[k++] = rightT[i];
    return k;
}

// Evaluates by de Casteljau's repeated interpolation, each row having one point fewer than the row
// before. The fixed table limits n to 5. If given, left and right must already hold n + 1 points.
KVector DavMath::bezier(const std::vector<KVector>& v, int n, double t, std::vector<KVector>* left,
                        std::vector<KVector>* right) {
    KVector table[6][6];
    for (int j = 0; j <= n; ++j)
        table[0][j] = v[j];
    for (int i = 1; i <= n; ++i)
        for (int j = 0; j <= n - i; ++j)
            table[i][j] = KVector((1 - t) * table[i - 1][j].x + t * table[i - 1][j + 1].x,
                                  (1 - t) * table[i - 1][j].y + t * table[i - 1][j + 1].y);
    if (left)
        for (int j = 0; j <= n; ++j)
            (*left)[j] = table[j][0];
    // The first column holds the control points of the part before t and the diagonal those of the
    // part after it; both include the split point table[n][0].
    if (right)
        for (int j = 0; j <= n; ++j)
            (*right)[j] = table[n - j][j];
    return table[n][0];
}

// Shortens v in place so that it stays within a box of the given size centred on the origin. One
// factor for both coordinates keeps the direction: (10, 8) in a 10 by 4 box becomes (2.5, 2).
KVector& DavMath::clipVector(KVector& v, double width, double height) {
    double hw = width * 0.5, hh = height * 0.5, f = 1;
    if (std::abs(v.x) > hw)
        f = hw / std::abs(v.x);
    if (std::abs(v.y) > hh)
        f = std::min(f, hh / std::abs(v.y));
    v.x *= f;
    v.y *= f;
    return v;
}

// Points on the border count as outside.
bool DavMath::contains(const DavRectangle& r, const KVector& p) {
    return r.x < p.x && p.x < r.x + r.width && r.y < p.y && p.y < r.y + r.height;
}

bool DavMath::contains(const DavRectangle& r, const KVector& p1, const KVector& p2) {
    return contains(r, p1) && contains(r, p2);
}

bool DavMath::contains(const DavRectangle& r, const KVectorChain& chain) {
    if (chain.size() < 2)
        return false;
    for (const auto& p : chain.elements)
        if (!contains(r, *p))
            return false;
    return true;
}

// Solves for the positions s and t along the two segments. Parallel segments give false even when
// they overlap, and so do hits at or very near an end.
bool DavMath::intersects(const KVector& p1, const KVector& p2, const KVector& q1,
                         const KVector& q2) {
    double l = (p2.y - p1.y) * (q2.x - q1.x) - (p2.x - p1.x) * (q2.y - q1.y);
    if (std::abs(l) < doubleEqEpsilon)
        return false;
    double s = -((q2.x - q1.x) * (p1.y - q1.y) - (p1.x - q1.x) * (q2.y - q1.y)) * (1 / l);
    double t = ((p2.y - p1.y) * (p1.x - q1.x) - (p2.x - p1.x) * (p1.y - q1.y)) * (1 / l);
    return doubleEqEpsilon < s && s < 0.99999 && doubleEqEpsilon < t && t < 0.99999;
}

// Tests whether the segment crosses one of the four sides, so one lying wholly inside does not
// count.
bool DavMath::intersects(const DavRectangle& r, const KVector& p1, const KVector& p2) {
    if (contains(r, p1, p2))
        return false;
    KVector tl(r.x, r.y), tr(r.x + r.width, r.y), br(r.x + r.width, r.y + r.height),
        bl(r.x, r.y + r.height);
    return intersects(tl, tr, p1, p2) || intersects(tr, br, p1, p2) || intersects(br, bl, p1, p2) ||
           intersects(bl, tl, p1, p2);
}

bool DavMath::intersects(const DavRectangle& r, const KVectorChain& chain) {
    std::size_t n = chain.size();
    if (n < 2)
        return false;
    for (std::size_t i = 0; i + 1 < n; ++i)
        if (intersects(r, *chain[i], *chain[i + 1]))
            return true;
    // The chain is treated as a closed polygon, so the side from the last point back to the first
    // is tested as well.
    return intersects(r, *chain[n - 1], *chain[0]);
}

// Here r and s are the extents of the segments starting at p and q, and hits at the ends count.
// For segments on one line the result is the end of the first that is nearer to the middle of the
// second, provided it lies on the second.
std::optional<KVector> DavMath::intersects2(const KVector& p, const KVector& r, const KVector& q,
                                            const KVector& s) {
    double k = r.x * s.y - r.y * s.x;
    double m = (q.x - p.x) * r.y - (q.y - p.y) * r.x;
    if (k != 0) {
        double t = ((q.x - p.x) * s.y - (q.y - p.y) * s.x) / k;
        double u = m / k;
        if (0 <= t && t <= 1 && 0 <= u && u <= 1)
            return p.added(r.scaled(t));
        return std::nullopt;
    }
    if (m != 0)
        return std::nullopt;
    KVector mid = q.added(s.scaled(0.5));
    KVector end = p.added(r);
    double d0 = p.distance(mid), d1 = end.distance(mid), half = s.length() * 0.5;
    if (d0 < d1 && d0 <= half)
        return p;
    if (d1 <= half)
        return end;
    return std::nullopt;
}

// Sends rays from b1 and b2 along v against segment a and returns the shorter hit distance, or
// kMax if none counts. The length of v limits the reach of the rays.
double DavMath::traceRays(const KVector& a1, const KVector& a2, const KVector& b1,
                          const KVector& b2, const KVector& v) {
    KVector a = a2.subtracted(a1);
    auto nearA1 = [&](const KVector& x) { return x.equalsFuzzily(a1); };
    auto nearA2 = [&](const KVector& x) { return x.equalsFuzzily(a2); };
    auto x = intersects2(a1, a, b1.added(v), b2.subtracted(b1));
    bool inner = x && !nearA1(*x) && !nearA2(*x);
    double result = kMax;
    bool yRejected = false;
    auto y = intersects2(a1, a, b1, v);
    if (y) {
        // A ray that meets just an end of a is a graze and is set aside, unless b moved by v
        // crosses the inside of a.
        bool exactlyOne = nearA1(*y) != nearA2(*y);
        if (inner || !exactlyOne)
            result = std::min(y->distance(b1), kMax);
        else
            yRejected = true;
    }
    auto z = intersects2(a1, a, b2, v);
    if (!z)
        return result;
    // A graze by the second ray does count if the first ray grazed too. For a from (0,0) to
    // (10,0), b from (0,5) to (10,5) and v = (0,-20), both rays hit ends and the result is 5.
    if (!yRejected && !inner && nearA1(*z) != nearA2(*z))
        return result;
    return std::min(result, z->distance(b2));
}

// Traces both ways because an end of one segment may face the middle of the other while the
// reverse rays miss. The copy keeps the caller's v from being negated.
double DavMath::distance(const KVector& a1, const KVector& a2, const KVector& b1, const KVector& b2,
                         const KVector& v) {
    KVector negated = KVector(v).negate();
    return std::min(traceRays(a1, a2, b1, b2, v), traceRays(b1, b2, a1, a2, negated));
}

// Computes the gap on each axis, negative where the rectangles overlap. If just one axis has a
// gap, that gap is the distance; gaps of 3 and 4 give the corner distance 5, and overlaps of 3 and
// 4 give -5.
double DavMath::shortestDistance(const DavRectangle& r1, const DavRectangle& r2) {
    double h1 = r1.x - (r2.x + r2.width), h2 = r2.x - (r1.x + r1.width);
    double h = h1 > h2 ? h1 : h2;
    double v1 = r1.y - (r2.y + r2.height), v2 = r2.y - (r1.y + r1.height);
    double v = v1 > v2 ? v1 : v2;
    bool hs = h >= doubleEqEpsilon, vs = v >= doubleEqEpsilon;
    if (hs != vs)
        return std::max(h, v);
    double d = std::sqrt(h * h + v * v);
    return h > doubleEqEpsilon ? d : -d;
}

} // namespace layout
