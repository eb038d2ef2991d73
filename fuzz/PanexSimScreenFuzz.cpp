// A stand-in pane's screen fed whatever its program prints, read from the pipe in pieces cut
// anywhere, while the pane is resized (also to nothing and to one column). No output may crash
// libvterm or make it loop, the screen never gets smaller than one row of two columns, and for
// ASCII output without resizes the cuts must not matter: fed whole it draws the same rows,
// scrollback, title and wrapped lines. (Beyond ASCII libvterm itself draws differently across
// some cuts; see the app's terminal_screen target.)
//
// The first two bytes are the screen's rows and columns; then each step is one byte: 0xFF and
// two more bytes resize the screen to those rows and columns, any other byte b feeds the next
// (b & 0x3F) + 1 bytes of output.

#include "Screen.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void check(const panexsim::Screen& screen) {
    if (screen.rows() < 1 || screen.cols() < panexsim::Screen::minCols)
        std::abort();
    if (static_cast<int>(screen.visibleLines().size()) != screen.rows())
        std::abort();
    (void)screen.redrawBytes();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const int rows = data[0] % 12;
    const int cols = data[1] % 40;
    panexsim::Screen pieces(rows, cols, 50);
    std::string output;
    bool resized = false;
    for (std::size_t i = 2; i < size;) {
        const std::uint8_t step = data[i++];
        if (step == 0xFF) {
            if (i + 2 > size)
                break;
            pieces.resize(data[i] % 12, data[i + 1] % 40);
            i += 2;
            resized = true;
        } else {
            const std::size_t length = std::min<std::size_t>((step & 0x3F) + 1, size - i);
            const std::string_view bytes(reinterpret_cast<const char*>(data + i), length);
            pieces.feed(bytes);
            output += bytes;
            i += length;
        }
        check(pieces);
    }
    bool ascii = true;
    for (const char c : output)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (resized || !ascii)
        return 0;
    panexsim::Screen whole(rows, cols, 50);
    whole.feed(output);
    check(whole);
    const auto drawn = [](const panexsim::Screen& screen) {
        return panexsim::joinLines(screen.allLines(), true);
    };
    // Where the program's text wrapped is the screen's own record, kept across cuts as well.
    const auto lines = [](const panexsim::Screen& screen) {
        return panexsim::joinLines(panexsim::unwrapped(screen.allLines()), false);
    };
    if (drawn(whole) != drawn(pieces) || whole.title() != pieces.title() ||
        lines(whole) != lines(pieces))
        std::abort();
    return 0;
}
