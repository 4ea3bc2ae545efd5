// The viewer's drawing: the window with its white text area, the grey button bar with the raised
// buttons "Zurück" and "Weiter", the label "Datei:" and the file name, and one page of the file.
#pragma once

#include "common/services.h"
#include "common/shell_font.h"
#include "type/viewer_state.h"

namespace mirak::type {

// The window's shapes and captions, once, with the pointer hidden.
void DrawViewerWindow(ToolServices& services, ShellFont& font, const ViewerState& state);

// Reads the file by lines from its start, skips nextLine lines, clears the text area and draws
// up to fifteen lines, each cut to 74 characters; then adds 15 to nextLine.
void DrawPage(ToolServices& services, ShellFont& font, ViewerState& state);

}  // namespace mirak::type
