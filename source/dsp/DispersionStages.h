#pragma once

// The most first-order all-pass stages a spring's dispersion cascade runs. The
// stage arrays of both engines, the dispersion tables (one base coefficient per
// stage) and the stage-count parameter's range all take their size from here,
// so raising it is one change. Saved states hold tables of this many numbers
// and sessions hold stage counts up to it: it is a stored format as well.
namespace DispersionStages
{
    inline constexpr int largest = 256;
}
