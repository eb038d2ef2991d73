#include "app/terminal/TerminalScreen.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

// No output may crash the emulator, make it loop or move the cursor off the grid; the first two
// bytes choose a small grid (down to the narrowest kept) so that wrapping and scrolling come
// into play. Output arrives in frames cut anywhere (the third byte chooses where), and for
// ASCII output the cut must not matter: fed whole or in two pieces it draws the same screen.
// (Beyond ASCII libvterm itself draws differently across a cut: a combining mark after a full
// row, a letter beside a broken character under line drawing. Cuts inside a character are the
// table tests'.)
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    const int cols = tolvan::TerminalScreen::minCols + data[0] % 40;
    const int rows = 1 + data[1] % 12;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 3), size - 3);
    const std::size_t cut = bytes.empty() ? 0 : data[2] % (bytes.size() + 1);

    tolvan::TerminalScreen whole(cols, rows);
    whole.feed(bytes);
    tolvan::TerminalScreen pieces(cols, rows);
    pieces.feed(bytes.substr(0, cut));
    pieces.feed(bytes.substr(cut));
    bool ascii = true;
    for (const char c : bytes)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii && whole.text() != pieces.text())
        std::abort();
    for (const tolvan::TerminalScreen* screen : {&whole, &pieces}) {
        if (screen->cols() != cols || screen->rows() != rows)
            std::abort();
        if (screen->cursorRow() < 0 || screen->cursorRow() >= rows || screen->cursorCol() < 0 ||
            screen->cursorCol() > cols)
            std::abort();
    }
    return 0;
}
