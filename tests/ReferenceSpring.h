#pragma once

#include <array>
#include <cstddef>
#include <vector>

// A second, deliberately naive reading of the reverb's signal path, written
// without the plugin's code or the framework's delay line, to check the plugin
// against sample for sample.
namespace reference
{
    struct Settings
    {
        float width, resonance, coupling, damping, lfoRate, lfoDepth, wet, muteDry, densityA, densityB,
            numStages, pitch;
    };

    using Table = std::array<float, 256>;

    // Remembers every value ever written, so a read d samples back is a plain look-up.
    struct History
    {
        explicit History (std::size_t size) : values (size, 0.0f) {}

        void write (float x) { values[(std::size_t) (written++ % (long long) values.size())] = x; }

        // The value written `back` writes ago (0 = the latest); zero before the first write.
        float ago (long long back) const
        {
            const long long index = written - 1 - back;
            return index < 0 ? 0.0f : values[(std::size_t) (index % (long long) values.size())];
        }

        std::vector<float> values;
        long long written = 0;
    };

    struct Spring
    {
        Spring() : line (1 << 18), density (4096) {}

        History line, density;
        std::array<float, 256> stageState {}, coeff {};
        int stages = 1;
        float phase = 0, lowpass = 0, smoother = 0, last = 0;
        float damping = 0, centre = 0, depth = 0, densityDelay = 0;

        float step (float input, float feedbackGain, float rate, double sampleRate);
    };

    struct Processor
    {
        Processor (double sampleRate, const Table& a, const Table& b)
            : sampleRate (sampleRate), tableA (a), tableB (b) {}

        // Processes one block in place; `right` is null for the mono layout.
        void process (const Settings& settings, float* left, float* right, int numSamples);

        double sampleRate;
        Table tableA, tableB;
        Spring springA, springB;
    };
}
