/*
 * Implements the vector operations that need more than a one-line formula: normalising, rotating,
 * clamping, random displacement, angles and text conversion. The geometric mutators work in place
 * and return the vector for chaining, while wiggle and parse return nothing. parse strips the
 * parentheses and splits at the comma that description writes.
 */
#include "layoutkernel/core/math/KVector.hpp"

#include "layoutkernel/core/DAVError.hpp"

#include <string>
#include <vector>

namespace layout {

KVector& KVector::normalize() {
    double s = x * x + y * y;
    // A zero vector, or one with a NaN coordinate, fails this test and stays as it is, which
    // avoids dividing by zero.
    if (s > 0) {
        double len = std::sqrt(s);
        x /= len;
        y /= len;
    }
    return *this;
}

// (3, 4) with length 10 becomes (0.6, 0.8) and then (6, 8). A zero vector stays zero because
// normalize leaves it alone, and a negative length reverses the direction.
KVector& KVector::scaleToLength(double length) {
    normalize();
    return scale(length);
}

KVector& KVector::rotate(double angle) {
    double c = std::cos(angle), s = std::sin(angle);
    // Both results are computed before either is stored, because ny still needs the old x.
    double nx = c * x - s * y;
    double ny = s * x + c * y;
    x = nx;
    y = ny;
    return *this;
}

KVector& KVector::bound(double lowX, double lowY, double highX, double highY) {
    // Written as a negated test so that NaN limits, for which every comparison is false, also
    // return here.
    if (!(lowX <= highX && lowY <= highY))
        return *this;
    if (x < lowX)
        x = lowX;
    else if (x > highX)
        x = highX;
    if (y < lowY)
        y = lowY;
    else if (y > highY)
        y = highY;
    return *this;
}

void KVector::wiggle(const std::function<double()>& random, double amount) {
    // The draw for x comes before the draw for y; swapping them would change the outcome for a
    // repeatable random sequence. With amount 2, a draw of 0.75 moves the coordinate by 0.5.
    double r1 = random();
    x = (amount * r1 - amount * 0.5) + x;
    double r2 = random();
    y = (amount * r2 - amount * 0.5) + y;
}

bool KVector::isDelimiter(char c) {
    switch (c) {
    case ' ':
    case '(':
    case ')':
    case '[':
    case ']':
    case '{':
    case '}':
    case '"':
    case '\'':
    case '\t':
    case '\r':
    case '\n':
        return true;
    default:
        return false;
    }
}

namespace {
std::string_view trimSpacesAndTabs(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}
} // namespace

void KVector::parse(std::string_view text) {
    std::size_t start = 0, end = text.size();
    while (start < end && isDelimiter(text[start]))
        ++start;
    while (end > start && isDelimiter(text[end - 1]))
        --end;
    if (start == end)
        throw DAVError::runtimeError("The given string does not contain any numbers.");
    std::vector<std::string_view> pieces;
    std::size_t pieceStart = start;
    // Runs up to and including end so that the last piece, which has no separator after it, is
    // collected too. Blanks do not separate: "3 4" is one piece and is rejected by the count
    // below.
    for (std::size_t i = start; i <= end; ++i) {
        if (i == end || text[i] == ',' || text[i] == ';' || text[i] == '"' || text[i] == '\r' ||
            text[i] == '\n') {
            std::string_view piece = trimSpacesAndTabs(text.substr(pieceStart, i - pieceStart));
            // Empty pieces are dropped, so "1,,2" still counts as two numbers.
            if (!piece.empty())
                pieces.push_back(piece);
            pieceStart = i + 1;
        }
    }
    if (pieces.size() != 2)
        throw DAVError::runtimeError("Exactly two numbers are expected, " +
                                     std::to_string(pieces.size()) + " were found.");
    auto nx = parseDouble(pieces[0]);
    auto ny = parseDouble(pieces[1]);
    if (!nx || !ny)
        throw DAVError::runtimeError(
            "The given string contains parts that cannot be parsed as numbers.");
    // Stored only after both pieces have parsed, so a failure cannot leave one coordinate changed.
    x = *nx;
    y = *ny;
}

KVector KVector::sum(std::initializer_list<KVector> vectors) {
    KVector result;
    for (const KVector& v : vectors)
        result.add(v);
    return result;
}

double KVector::angle(const KVector& v) const {
    return std::acos((x * v.x + y * v.y) / (length() * v.length()));
}

double KVector::toRadians() const {
    double s = x * x + y * y;
    if (!(s > 0))
        return 0;
    // asin yields only -pi/2 to pi/2, so the signs of x and y select the quadrant. For (-1, -1), a
    // is -pi/4 and the result 5 pi/4; for (1, -1) it is 7 pi/4.
    double a = std::asin(y / std::sqrt(s));
    if (x >= 0 && y >= 0)
        return a;
    if (x < 0)
        return M_PI - a;
    return a + 2 * M_PI;
}

std::string KVector::description() const {
    std::string out = "(";
    out += formatDouble(x);
    out += ',';
    out += formatDouble(y);
    out += ')';
    return out;
}

} // namespace layout
