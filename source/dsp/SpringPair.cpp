/*
 * Runs the two coupled springs one frame per sample, feeding both the saturated left-plus-right
 * sum and mixing spring A into left and, in stereo, spring B into right.
 */
#include "dsp/SpringPair.h"

void processSpringPairPerSample (SpringLine& a, SpringLine& b, const SpringPairSettings& settings,
                                 float* left, float* right, int numSamples) noexcept
{
    for (int j = 0; j < numSamples; ++j)
    {
        const float l = left[j];
        const float r = right != nullptr ? right[j] : l;
        float outA, outB;
        stepSpringPair (a, b, settings, saturatedSpringInput (l + r), outA, outB);
        left[j] = mixedOutput (settings, outA, l);

        if (right != nullptr)
            right[j] = mixedOutput (settings, outB, r);
    }
}
