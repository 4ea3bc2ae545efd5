// A series of host pictures made KZ7 pictures several at once: each converted by one job as a
// single picture is (images), each output written whole, and the outputs committed in input
// order, so that what is on disk and what is said is the same as when they are made one by one.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "mirak/images.h"

namespace mirak::host {

// How many pictures are converted at once unless told: the processors this process may run on
// (its CPU affinity, or all the host's where that cannot be read), at least 1.
unsigned DefaultPictureJobs();

// The number --jobs gives: a whole number from 1 up in decimal digits (one beyond what an unsigned
// holds is the most it holds); 0 for any other text.
unsigned PictureJobs(const std::string& text);
// Why --jobs refuses the text ("give a whole number ..."), or "" for a number it takes.
std::string PictureJobsRefusal(const std::string& text);

// Called on the calling thread, in input order, once outputs[index] is committed.
using PictureCommitted = std::function<void(std::size_t index, const PictureSize& size)>;

// Converts inputs[i] into outputs[i] (ConvertPictureToKZ7 into a machine::OutputFile) with up to
// jobs pictures converted at once (1: one after the other on the calling thread), and commits the
// outputs in input order, calling committed after each. The first failure in input order is
// thrown once the pictures before it are committed; the pictures after it are not written (their
// conversions stopped, their new files discarded), just as when the series stops there.
// Each job holds one picture's reader at a time; at most 2 x jobs outputs are open at once.
void ConvertPictures(const std::vector<std::filesystem::path>& inputs,
                     const std::vector<std::filesystem::path>& outputs,
                     const PictureOptions& options, unsigned jobs,
                     const PictureCommitted& committed);

}  // namespace mirak::host
