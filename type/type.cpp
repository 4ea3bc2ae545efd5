// The text viewer "type": shows a text file fifteen lines at a time in the shell's window and
// pages with the mouse.
#include "common/services.h"
#include "type/viewer_program.h"

int main(int argc, char** argv) {
  return mirak::RunTool("TYPE", argc, argv, mirak::type::RunViewer);
}
