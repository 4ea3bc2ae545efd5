// The viewer's main procedure: the line count, the mouse, the window protocol, the window and the
// first page, then the mouse loop that pages with "Zurück" and "Weiter" and ends the program when
// the pointer leaves the window.
#pragma once

#include <cstdint>

#include "common/services.h"
#include "common/shell_font.h"
#include "type/viewer_state.h"

namespace mirak::type {

// The window height the viewer draws in, and the size it asks the shell for otherwise.
inline constexpr float kWantedHeight = 270;
inline constexpr int kRequestWidth = 600;
inline constexpr int kRequestHeight = 270;

// Holding the left button down repeats the click: first after this long, then at this pace.
inline constexpr std::uint64_t kRepeatDelayMs = 500;
inline constexpr std::uint64_t kRepeatPaceMs = 250;

// Counts the carriage returns of fileName into lineCount, reading every byte once. A file of
// length 0 (a name that does not exist included) ends the program.
void CountLines(ToolServices& services, ViewerState& state);

// Reads the mouse again and acts on "Zurück" (back 30 lines, not below 0, then the page) and
// "Weiter" (the next page while more than one line is left after nextLine).
void HandleClick(ToolServices& services, ShellFont& font, ViewerState& state);

// The main procedure of the tool; ends through EndProgram or the failure report.
void RunViewer(ToolServices& services);

}  // namespace mirak::type
