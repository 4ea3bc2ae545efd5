// A tool run in this process: toolMain on a headless machine over a harness's drive C: (also the
// working folder), run to its end as RunTool runs a tool, with standard input ended. Hands back
// what the harness hands back for a separate process: the exit status, standard output and error,
// and the final screen.
#pragma once

#include <string>
#include <string_view>

#include "common/services.h"
#include "tests/harness/harness.h"

namespace mirak::test {

ToolResult RunInProcess(const Harness& harness, std::string_view toolName, const ToolMain& toolMain,
                        std::string commandTail = "");

}  // namespace mirak::test
