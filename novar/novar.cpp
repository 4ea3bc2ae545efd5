// The video maker's program: the tool run of its main procedure.
#include "common/services.h"
#include "novar/video_maker.h"

int main(int argc, char** argv) {
  return mirak::RunTool("NOVAR", argc, argv, mirak::novar::RunVideoMaker);
}
