/*
 * Draws the live line with console calls on Windows and with ioctl and an escape sequence
 * elsewhere. The width from columnsOf is handed to the other two; on 0 endLiveLine writes nothing,
 * but showLiveLine would still write, so its caller must test for 0.
 */
#include "demo/terminal.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace terminal {

#if defined(_WIN32)
int columnsOf(std::FILE* stream) {
    if (!_isatty(_fileno(stream))) return 0;
    CONSOLE_SCREEN_BUFFER_INFO info;
    HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    if (!GetConsoleScreenBufferInfo(console, &info)) return 80;
    // Both edges are inclusive: 0 to 119 makes 120 columns.
    return info.srWindow.Right - info.srWindow.Left + 1;
}

// An old console knows no escape sequences: the rest of the row is
// overwritten with spaces.
void showLiveLine(std::FILE* stream, int columns, const std::string& text) {
    const int width = columns > 1 ? columns - 1 : 1;
    std::fprintf(stream, "\r%-*.*s", width, width, text.c_str());
    std::fflush(stream);
}
#else
int columnsOf(std::FILE* stream) {
    const int fd = fileno(stream);
    if (!isatty(fd)) return 0;
    winsize size{};
    // Some terminals report 0 columns; 80 is assumed then, because 0 would mean no terminal.
    if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
    return size.ws_col;
}

void showLiveLine(std::FILE* stream, int columns, const std::string& text) {
    const int width = columns > 1 ? columns - 1 : 1;
    std::fprintf(stream, "\r%.*s\033[K", width, text.c_str());
    std::fflush(stream);
}
#endif

void endLiveLine(std::FILE* stream, int columns) {
    if (columns > 0) std::fputc('\n', stream);
}

}  // namespace terminal
