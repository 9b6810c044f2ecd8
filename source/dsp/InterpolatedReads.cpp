// Compiled once per instruction set by Highway's foreach_target; the code
// below the namespace opening is repeated for each of them.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "dsp/InterpolatedReads.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "dsp/InterpolatedReads.h"

HWY_BEFORE_NAMESPACE();
namespace interpolated_reads
{
namespace HWY_NAMESPACE
{
    namespace hn = hwy::HWY_NAMESPACE;

    using DF = hn::ScalableTag<float>;
    using DI = hn::RebindToSigned<DF>;

    // LinearDelayLine::popSample for one frame, for the frames after the last
    // whole register.
    HWY_INLINE float readOne (const float* slots, int size, int position, float delay)
    {
        const int whole = (int) delay;
        const float fraction = delay - (float) whole;
        int index1 = position + whole;
        index1 = index1 >= size ? index1 - size : index1;
        const int index2 = index1 + 1 >= size ? index1 + 1 - size : index1 + 1;
        const float value1 = slots[index1];
        return value1 + fraction * (slots[index2] - value1);
    }

    // The same a register of frames at a time: the delays are never negative,
    // so conversion by truncation is the line's floor. A plain multiply and
    // add, never fused, as in the scalar line.
    template <bool oneDelay>
    void Read (const float* slots, int size, int firstPosition, const float* delays, float* out, int count)
    {
        const DF df;
        const DI di;
        const int lanes = (int) hn::Lanes (df);
        const auto sizes = hn::Set (di, size);
        const auto one = hn::Set (di, 1);
        const auto backwards = hn::Sub (hn::Zero (di), hn::Iota (di, 0));
        int j = 0;

        for (; j + lanes <= count; j += lanes)
        {
            const auto delay = oneDelay ? hn::Set (df, delays[0]) : hn::LoadU (df, delays + j);
            const auto whole = hn::ConvertTo (di, delay);
            const auto fraction = hn::Sub (delay, hn::ConvertTo (df, whole));
            auto index1 = hn::Add (hn::Add (hn::Set (di, firstPosition - j), backwards), whole);
            index1 = hn::IfThenElse (hn::Lt (index1, sizes), index1, hn::Sub (index1, sizes));
            auto index2 = hn::Add (index1, one);
            index2 = hn::IfThenElse (hn::Lt (index2, sizes), index2, hn::Sub (index2, sizes));
            hn::Vec<DF> value1, value2;

            // Mostly the register's reads are one run of slots counting down
            // (the delay moves by less than a sample over it): two loads then do
            // the work of two gathers, which cost several times as much.
            const int top = hn::GetLane (index1);

            if (top + 1 < size && hn::AllTrue (di, hn::Eq (index1, hn::Add (hn::Set (di, top), backwards))))
            {
                value1 = hn::Reverse (df, hn::LoadU (df, slots + top - (lanes - 1)));
                value2 = hn::Reverse (df, hn::LoadU (df, slots + top - (lanes - 2)));
            }
            else
            {
                value1 = hn::GatherIndex (df, slots, index1);
                value2 = hn::GatherIndex (df, slots, index2);
            }

            hn::StoreU (hn::Add (value1, hn::Mul (fraction, hn::Sub (value2, value1))), df, out + j);
        }

        for (; j < count; ++j)
            out[j] = readOne (slots, size, firstPosition - j, delays[oneDelay ? 0 : j]);
    }

    void ReadRing (const float* slots, int size, int firstPosition, const float* delays, float* out, int count)
    {
        Read<false> (slots, size, firstPosition, delays, out, count);
    }

    void ReadRingAt (const float* slots, int size, int firstPosition, float delay, float* out, int count)
    {
        Read<true> (slots, size, firstPosition, &delay, out, count);
    }
} // namespace HWY_NAMESPACE
} // namespace interpolated_reads
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace interpolated_reads
{
    HWY_EXPORT (ReadRing);
    HWY_EXPORT (ReadRingAt);

    void readRing (const float* slots, int size, int firstPosition, const float* delays, float* out,
                   int count) noexcept
    {
        HWY_DYNAMIC_DISPATCH (ReadRing) (slots, size, firstPosition, delays, out, count);
    }

    void readRingAt (const float* slots, int size, int firstPosition, float delay, float* out, int count) noexcept
    {
        HWY_DYNAMIC_DISPATCH (ReadRingAt) (slots, size, firstPosition, delay, out, count);
    }
}
#endif
