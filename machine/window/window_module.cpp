// The entry of the window module (mirak_window.so): the one symbol the machine looks up when it
// loads the module, making the tools' display in the window.
#include "machine/window/tool_display.h"
#include "machine/window/window_loader.h"

extern "C" mirak::machine::Display* mirak_make_window_display(
    mirak::machine::DisplayContext& context) {
  return mirak::machine::MakeWindowDisplay(std::move(context)).release();
}
