// The video maker's main procedure: the dialogue in text mode (video name, picture-name pattern,
// picture count), one cycle per picture in graphics mode (announce, open and test, draw, record,
// promote), and the report in text mode. It ends the tool as every orderly end does.
#pragma once

#include "common/services.h"

namespace mirak::novar {

[[noreturn]] void RunVideoMaker(ToolServices& services);

}  // namespace mirak::novar
