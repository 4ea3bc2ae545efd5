// The entry of the window module (mirak_window.so): the one symbol the machine looks up when it
// loads the module, making the window display of display_window.cpp.
#include "machine/machine.h"
#include "machine/window_loader.h"

extern "C" mirak::machine::Display* mirak_make_window_display(
    const mirak::machine::HostSettings& settings, mirak::machine::DisplayContext& context) {
  return mirak::machine::MakeWindowDisplay(settings, std::move(context)).release();
}
