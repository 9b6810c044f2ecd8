#pragma once

#include <cstdio>
#include <unistd.h>

// A one-line progress bar on standard error, drawn only when standard error is a
// terminal, so logs and pipes stay clean.
class ProgressBar
{
public:
    explicit ProgressBar (bool wanted) : enabled (wanted && isatty (STDERR_FILENO) == 1) {}

    ~ProgressBar()
    {
        if (enabled && drawn >= 0)
            std::fputs ("\n", stderr);
    }

    void show (double fraction)
    {
        const int percent = (int) (fraction * 100.0);

        if (! enabled || percent == drawn)
            return;

        drawn = percent;
        constexpr int width = 40;
        const int filled = percent * width / 100;
        std::fprintf (stderr, "\rrendering [%.*s%*s] %3d%%", filled, "########################################",
                      width - filled, "", percent);
        std::fflush (stderr);
    }

private:
    bool enabled;
    int drawn = -1;
};
