// Two small KZ7 pictures, A1.KZ7 and A2.KZ7, that differ in a few pixels: the series that the
// window tests answer novar's prompts with ("clip", "A*.KZ7", 2).
#pragma once

#include "tests/harness/harness.h"

namespace mirak::test {

void WriteTwoNovarPictures(Harness& harness);

}  // namespace mirak::test
