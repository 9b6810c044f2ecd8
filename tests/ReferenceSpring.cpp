/*
 * A sample-by-sample reference model of the two-spring reverb. Processor::process first derives
 * each spring's stage count, damping, modulation depth, centre delay, density delay and allpass
 * coefficients from the settings and the pitch ratio. It then feeds both springs, for every
 * sample, the same saturated mono input plus a coupled share of the other spring's output.
 * Spring::step advances an LFO, reads a modulated fractional delay from its History, and runs a
 * density allpass, a chain of first-order allpass stages, a one-pole lowpass and tanh. It keeps
 * the result in `last` for the next sample's feedback and coupling.
 */
#include "ReferenceSpring.h"

// The model shares only the product's maths functions, so that model and
// product agree on any C library.
#include "dsp/FlushToZero.h"
#include "dsp/PortableMath.h"

#include <algorithm>
#include <cmath>

namespace reference
{
    namespace
    {
        // Arguments run low, high, value, which is a different order from std::clamp.
        float clampTo (float low, float high, float v) { return v < low ? low : (v > high ? high : v); }

        // Linear interpolation between the taps `whole` and `whole + 1` writes ago.
        float readBack (const History& history, float delay, long long skip)
        {
            const float whole = std::floor (delay);
            const float fraction = delay - whole;
            // With skip 1, a delay of 1 reads ago (0), the latest write, because the density line
            // is read before it is written.
            const float p = history.ago ((long long) whole - skip);
            const float q = history.ago ((long long) whole + 1 - skip);
            return p + fraction * (q - p);
        }
    }

    float Spring::step (float input, float feedbackGain, float rate, double sr)
    {
        phase = phase + rate / (float) sr;
        // A single subtraction keeps phase in [0, 1) only while rate / sr stays below 1.
        if (phase >= 1.0f) phase = phase - 1.0f;

        float d = portable_math::sin (phase * 6.2831855f) * depth + centre;
        // Negative delays are clamped to zero, so the read never asks for a value not yet written.
        d = d < 0.0f ? 0.0f : std::min (d, 249996.0f);

        const float f = feedbackGain * last;
        // The smoother follows the feedback slowly, so f - smoother passes only its changes and
        // holds a constant offset out of the line.
        smoother = (f - smoother) * 0.06f + smoother;
        line.write ((f - smoother) + input);
        // The line is read after this step's write, so a delay of 0 returns the value just
        // written.
        const float w = readBack (line, d, 0);

        // The density tap is read before this step's write: "1 back" is the latest value.
        const float a = readBack (density, densityDelay, 1);
        density.write (a * 0.35f + w);
        float y = a - w * 0.35f;

        for (int i = 0; i < stages; ++i)
        {
            const float t = stageState[(size_t) i] - coeff[(size_t) i] * y;
            stageState[(size_t) i] = t * coeff[(size_t) i] + y;
            y = t;
        }

        lowpass = (1.0f - damping) * (y - lowpass) + lowpass;
        last = portable_math::tanh (lowpass * 1.1f);
        return last;
    }

    void Processor::process (const Settings& s, float* left, float* right, int numSamples)
    {
        const ScopedFlushToZero flushToZero; // as the plugin runs

        // Each semitone of pitch scales delays by 2^(-1/12): pitch 12 gives ratio 0.5, and pitch
        // -12 gives 2.
        const float ratio = portable_math::powerOfTwo (-s.pitch / 12.0f);
        const int stages = (int) clampTo (1.0f, 256.0f, s.numStages);

        for (auto* spring : { &springA, &springB })
        {
            const Table& table = spring == &springA ? tableA : tableB;
            spring->stages = stages;
            spring->damping = clampTo (0.0f, 0.99f, (ratio - 1.0f) * 0.15f + s.damping);
            spring->depth = s.lfoDepth * ratio;
            const float d = ratio - 1.0f;

            for (int i = 0; i < stages; ++i)
            {
                // Stages 0 to stages / 2 get d * 0.08 and the rest get d * 0.10; with 32 stages,
                // indices 0 to 16 form the first group.
                const float tilt = i <= stages / 2 ? d * 0.08f : d * 0.02f + d * 0.08f;
                spring->coeff[(size_t) i] = clampTo (0.0f, 0.985f, tilt + table[(size_t) i]);
            }
        }

        springA.centre = s.width * ratio;
        springB.centre = (s.width * 1.015f) * ratio;
        springA.densityDelay = clampTo (0.0f, 2000.0f, s.densityA * ratio);
        springB.densityDelay = clampTo (0.0f, 2000.0f, s.densityB * ratio);

        const float couplingGain = s.coupling * 0.4f;
        const float feedback = (0.95f - s.coupling * 0.3f) * s.resonance;
        const bool muted = s.muteDry > 0.5f;

        for (int j = 0; j < numSamples; ++j)
        {
            const float l = left[j];
            const float r = right != nullptr ? right[j] : l;
            float x = portable_math::tanh (((l + r) * 0.5f) * 1.5f);
            if (std::isnan (x)) x = 0.0f;

            // Order matters: A hears B's previous output, while B hears the output A has just
            // produced for this sample.
            const float a = springA.step (couplingGain * springB.last + x, feedback, s.lfoRate, sampleRate);
            const float b = springB.step (couplingGain * springA.last + x, feedback, s.lfoRate, sampleRate);

            left[j] = muted ? s.wet * a : s.wet * a + l;
            if (right != nullptr) right[j] = muted ? s.wet * b : s.wet * b + r;
        }
    }
}
