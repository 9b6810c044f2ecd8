#include "TailLength.h"

#include "dsp/SpringLine.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr double inf = TailLength::infinite;

    // The first-order sections below are Möbius maps of w = z^−1, with real
    // coefficients: on the circle |w| = e^σ their magnitude is largest at w = ±e^σ.

    // Dispersion stage (w − c) / (1 − c·w).
    double allpassGain (double c, double s)
    {
        c = std::abs (c);
        return c * s < 1.0 ? (s - c) / (1.0 - c * s) : inf;
    }

    // Damping low-pass (1 − k) / (1 − k·w), on the coupling path.
    double lowpassGain (double k, double s)
    {
        k = std::abs (k);
        return k * s < 1.0 ? std::abs (1.0 - k) / (1.0 - k * s) : inf;
    }

    // The fed-back path: the damping low-pass, the saturator, and the fed-back
    // sample's high-pass a·(1 − w) / (1 − a·w), a = 1 − the smoother's step.
    // The saturator sits between them, but in the tail, the quiet end of the
    // decay, it is the straight line of its slope at zero, and the two filters
    // act as one: a high-pass on top of a low-pass, whose product is far below
    // either filter's largest gain. Its square, with x = cos ω, is
    //   N(x) / D(x) = a²(1 + s² − 2s·x)(1 − k)² / ((1 + a²s² − 2as·x)(1 + k²s² − 2ks·x)),
    // largest at x = ±1 or where (N/D)' = 0, a quadratic in x.
    double highpassLowpassGain (double k, double s)
    {
        const double a = 1.0 - (double) SpringLine::feedbackSmoothing;
        k = std::abs (k);

        if (a * s >= 1.0 || k * s >= 1.0)
            return inf;

        const double n0 = a * a * (1.0 + s * s) * (1.0 - k) * (1.0 - k), n1 = -2.0 * s * a * a * (1.0 - k) * (1.0 - k);
        const double p0 = 1.0 + a * a * s * s, p1 = -2.0 * a * s;
        const double q0 = 1.0 + k * k * s * s, q1 = -2.0 * k * s;
        const double d0 = p0 * q0, d1 = p0 * q1 + p1 * q0, d2 = p1 * q1;
        const auto squared = [&] (double x) { return (n0 + n1 * x) / (d0 + d1 * x + d2 * x * x); };

        double largest = std::max (squared (-1.0), squared (1.0));

        // (n1·D − N·D') = 0:  −n1·d2·x² − 2·n0·d2·x + (n1·d0 − n0·d1) = 0
        const double qa = -n1 * d2, qb = -2.0 * n0 * d2, qc = n1 * d0 - n0 * d1;

        if (std::abs (qa) > 1.0e-300)
        {
            const double discriminant = qb * qb - 4.0 * qa * qc;

            if (discriminant >= 0.0)
                for (const double root : { (-qb + std::sqrt (discriminant)) / (2.0 * qa), (-qb - std::sqrt (discriminant)) / (2.0 * qa) })
                    if (root > -1.0 && root < 1.0)
                        largest = std::max (largest, squared (root));
        }

        return std::sqrt (largest);
    }

    // Density comb ((1 + g²)·Z − g) / (1 − g·Z), Z the line's interpolated read
    // (1 − f)·w^i + f·w^(i+1), which on |w| = e^σ stays within |Z| ≤ r.
    double combGain (double delay, double sigma)
    {
        const double g = (double) SpringLine::defaultDensityGain;
        const double whole = std::floor (std::max (0.0, delay));
        const double fraction = std::max (0.0, delay) - whole;
        const double r = (1.0 - fraction) * std::exp (sigma * whole) + fraction * std::exp (sigma * (whole + 1.0));

        if (g * r >= 1.0)
            return inf;

        const double a = 1.0 + g * g;
        return std::max (std::abs (a * r - g) / (1.0 - g * r), (a * r + g) / (1.0 + g * r));
    }

    // The swept read of the main line: each output is a convex mix of two samples
    // at most floor(longest) + 1 back. On energy, a mix gains at most the square
    // root of the largest total weight any one written sample receives (Schur's
    // test; each read's weights add up to 1). While the delay changes by δ < 1
    // a sample, the reads move forward by at least h = 1 − δ, and a sample's hat
    // of weights (1 − distance) catches at most 1 + 2·Σ (1 − k·h) for k·h < 1.
    // However fast the sweep, a sample is read by at most the frames within
    // the sweep's width of it.
    struct ReadBound
    {
        double longest;
        double weightGain;
    };

    ReadBound sweptRead (const SpringTailSettings& spring, float lfoRate, double sampleRate)
    {
        const double limit = (double) SpringLine::maxMainDelay - (double) SpringLine::readGuard;
        const double depth = std::abs ((double) spring.modDepth);
        const double longest = std::clamp ((double) spring.baseDelay + depth, 0.0, limit);
        const double shortest = std::clamp ((double) spring.baseDelay - depth, 0.0, limit);

        // The float delay moves by the sine's slope, by its own rounding (a few
        // units in the last place of the delay) and by the sine's.
        const double slope = depth * (double) SpringLine::twoPi * std::abs ((double) lfoRate) / sampleRate;
        const double delta = slope * 1.001 + longest * std::ldexp (1.0, -21) + 1.0e-6;

        double weight = std::floor (longest - shortest) + 2.0;

        if (delta < 1.0)
        {
            const double h = 1.0 - delta;
            const double steps = std::ceil (1.0 / h) - 1.0; // the k with k·h < 1
            weight = std::min (weight, 1.0 + 2.0 * (steps - h * steps * (steps + 1.0) / 2.0));
        }

        return { longest, std::sqrt (weight) };
    }

    // A spring from its main line's input to its damping low-pass, saturator
    // slope included, on signals weighted by e^(σn).
    double springGain (const SpringTailSettings& spring, float lfoRate, double sampleRate, double sigma)
    {
        const double s = std::exp (sigma);
        const auto read = sweptRead (spring, lfoRate, sampleRate);

        double logGain = sigma * (std::floor (read.longest) + 1.0) + std::log (read.weightGain)
                       + std::log (combGain ((double) spring.densityDelay, sigma))
                       + std::log ((double) SpringLine::saturatorDrive);

        for (int i = 0; i < spring.stages; ++i)
            logGain += std::log (allpassGain ((double) spring.stageCoeffs[i], s));

        return std::isnan (logGain) ? inf : std::exp (logGain);
    }

    // The engine computes in single precision: each operation rounds by at most
    // 2^−24 of what it handles, and an all-pass stage's state runs up to
    // (1 + c) / (1 − c) times its signal. Four roundings a stage, a few more
    // for the rest of the spring, taken as gain.
    double roundingAllowance (const SpringTailSettings& spring)
    {
        double relative = 32.0;

        for (int i = 0; i < spring.stages; ++i)
        {
            const double c = std::min (std::abs ((double) spring.stageCoeffs[i]), 0.999);
            relative += 4.0 * (1.0 + c) / (1.0 - c);
        }

        return 1.0 + relative * std::ldexp (1.0, -24);
    }

    double longestPass (const SpringPairTailSettings& settings)
    {
        return std::max (sweptRead (settings.a, settings.lfoRate, settings.sampleRate).longest,
                         sweptRead (settings.b, settings.lfoRate, settings.sampleRate).longest) + 1.0;
    }
}

namespace TailLength
{
    double loopGain (const SpringPairTailSettings& settings, double sigma) noexcept
    {
        const double s = std::exp (sigma);
        const double gainA = springGain (settings.a, settings.lfoRate, settings.sampleRate, sigma);
        const double gainB = springGain (settings.b, settings.lfoRate, settings.sampleRate, sigma);

        if (! std::isfinite (gainA) || ! std::isfinite (gainB))
            return inf;

        // A spring hears its own previous output through the high-pass, and the
        // other spring's without it: spring A one frame late, spring B in the same frame.
        const double feedback = std::abs ((double) settings.feedbackGain) * s;
        const double coupling = std::abs ((double) settings.couplingGain);
        const double allowance = std::max (roundingAllowance (settings.a), roundingAllowance (settings.b));

        const double aa = gainA * feedback * highpassLowpassGain (settings.a.dampingCoeff, s);
        const double bb = gainB * feedback * highpassLowpassGain (settings.b.dampingCoeff, s);
        const double ab = coupling * s * lowpassGain (settings.b.dampingCoeff, s) * gainB;
        const double ba = coupling * lowpassGain (settings.a.dampingCoeff, s) * gainA;

        // The Perron root of the nonnegative matrix [[aa, ab], [ba, bb]] that
        // bounds what each spring's main line receives from both.
        const double half = (aa + bb) / 2.0, gap = (aa - bb) / 2.0;
        const double radius = half + std::sqrt (gap * gap + ab * ba);
        return std::isnan (radius) ? inf : radius * allowance;
    }

    double inSamples (const SpringPairTailSettings& settings) noexcept
    {
        if (! (settings.sampleRate > 0.0) || ! (loopGain (settings, 0.0) < 1.0))
            return infinite;

        // The weighted loop stays bounded for every rate below the one where its
        // gain reaches 1 (or a filter's weighted gain has no bound).
        double below = 0.0, above = 1.0e-9;

        while (loopGain (settings, above) < 1.0)
        {
            below = above;
            above *= 2.0;

            if (above > 64.0)
                break; // faster than anything a sample grid shows
        }

        for (int i = 0; i < 40; ++i)
        {
            const double middle = (below + above) / 2.0;
            (loopGain (settings, middle) < 1.0 ? below : above) = middle;
        }

        if (below <= 0.0)
            return infinite;

        // The decay starts once a sound has come round the longest main delay.
        const double decibels = decibelsBelowLoudest + headroomDecibels;
        return longestPass (settings) + decibels / 20.0 * std::log (10.0) / below;
    }

    double inSeconds (const SpringPairTailSettings& settings) noexcept
    {
        const double seconds = inSamples (settings) / settings.sampleRate;
        return seconds <= longestFiniteSeconds ? seconds : infinite;
    }
}
