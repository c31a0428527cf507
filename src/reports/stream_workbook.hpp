// The stream data workbook with a progress report: what
// Caselift::export_to_excel does, telling `progress` how far it is.
#pragma once

#include <string>

#include "base/export.h"
#include "reports/progress.hpp"
#include "simulation/caselift.hpp"

namespace caselift {

// Writes the stream data workbook of `importer`'s case to `file_path`, as
// Caselift::export_to_excel (which is this with no callback): the same
// simulator calls in the same order, the same failures. `progress` hears
// ReadingStreams (0 of S, then once per stream read), WritingComposition
// (0 of K × S, then once per cell) and Saving, in that order; every unit is
// reported, so a display throttles (ProgressThrottle).
CASELIFT_API bool export_stream_workbook(Caselift& importer, const std::string& file_path,
                                         const ProgressCallback& progress);

}  // namespace caselift
