// The entries of the window module (mirak_window.so): the symbols the machine looks up when it
// loads the module, making the tools' display and the host command's presenter in the window.
#include "machine/window/presenter.h"
#include "machine/window/tool_display.h"
#include "machine/window/window_loader.h"

extern "C" mirak::machine::Display* mirak_make_window_display(
    mirak::machine::DisplayContext& context) {
  return mirak::machine::MakeWindowDisplay(std::move(context)).release();
}

// What the presenter throws when there is no display to open it on (std::runtime_error) reaches
// the host command through this call: the module shares the C++ runtime with it.
extern "C" mirak::machine::Presenter* mirak_make_window_presenter(const std::string& title,
                                                                  int scale) {
  return mirak::machine::MakeWindowPresenter(title, scale).release();
}
