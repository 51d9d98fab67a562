// The live line of the demo tools: one line of the terminal, rewritten in
// place, fitted to the terminal's width; nothing when the output is not a
// terminal (a file, a pipe, CI's log).
#ifndef KIV_DEMO_TERMINAL_H
#define KIV_DEMO_TERMINAL_H

#include <cstdio>
#include <string>

namespace terminal {

// The columns of the terminal that stream writes to; 0 when it is none.
int columnsOf(std::FILE* stream);

// Rewrites the live line: the text cut to one column less than the width
// (a full row would wrap on some terminals), then the rest of the row
// cleared.
void showLiveLine(std::FILE* stream, int columns, const std::string& text);

// Ends a live line that was shown, so that what follows starts on a row of
// its own.
void endLiveLine(std::FILE* stream, int columns);

}  // namespace terminal

#endif
