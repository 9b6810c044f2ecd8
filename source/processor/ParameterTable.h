#pragma once

#include "dsp/DispersionStages.h"

#include <cstddef>
#include <iterator>
#include <stdexcept>
#include <string_view>

// The plugin's parameters, once, in the order the processor creates them and
// hosts list them. The framework's parameter layout, the audio thread's reads,
// the saved state, the LV2 ports and the renderer's parameter list are all made
// from this table.
//
// Every field but the display name is a stored format: saved states, host
// sessions and automation refer to the ids, LV2 hosts keep the port index (the
// row) and symbol (the id), and presets hold values in these ranges. Change
// nothing here that is released; a new parameter only ever goes after the last.
namespace ParameterTable
{
    enum class Kind
    {
        continuous, // any value in the range, linear
        stepped,    // a multiple of the interval, on a skewed range where skew is not 1
        integer,    // whole numbers
        toggle      // 0 (off) or 1 (on)
    };

    // The unit block processing uses a value in; gains and coefficients are plain factors.
    enum class Unit
    {
        none,
        frames,
        coefficient,
        hertz,
        semitones
    };

    struct Parameter
    {
        const char* id;
        const char* name;
        float start, end;
        float interval; // 0 for a continuous range
        float skew;     // 1 for a linear range
        float defaultValue;
        Unit unit;
        Kind kind;
    };

    // The ranges are written out as the processor needs them: "Feedback" ends at
    // 1.2001 and "Mod Rate" at 100.0001 so that 1.2 and 100 lie inside.
    inline constexpr Parameter parameters[] = {
        { "width",     "Size",              0.001f, 50000.0f,  0.0f,  1.0f, 500.0f,  Unit::frames,      Kind::continuous },
        { "resonance", "Feedback",          0.0f,   1.2001f,   0.0f,  1.0f, 0.65f,   Unit::coefficient, Kind::continuous },
        { "coupling",  "Coupling",          0.0f,   3.001f,    0.0f,  1.0f, 0.2f,    Unit::coefficient, Kind::continuous },
        { "damping",   "Damping",           0.0f,   1.0f,      0.0f,  1.0f, 0.4f,    Unit::coefficient, Kind::continuous },
        { "lfoRate",   "Mod Rate",          0.0f,   100.0001f, 0.0f,  1.0f, 0.1f,    Unit::hertz,       Kind::continuous },
        { "lfoDepth",  "Mod Depth",         0.0f,   50.0f,     0.01f, 0.3f, 0.2f,    Unit::frames,      Kind::stepped },
        { "wet",       "Wet Gain",          0.0f,   1.0f,      0.0f,  1.0f, 0.5f,    Unit::coefficient, Kind::continuous },
        { "muteDry",   "Mute Dry",          0.0f,   1.0f,      1.0f,  1.0f, 0.0f,    Unit::none,        Kind::toggle },
        { "densityA",  "Density A",         50.0f,  1000.0f,   0.0f,  1.0f, 223.0f,  Unit::frames,      Kind::continuous },
        { "densityB",  "Density B",         50.0f,  1000.0f,   0.0f,  1.0f, 307.0f,  Unit::frames,      Kind::continuous },
        { "numStages", "Dispersion Stages", 1.0f,   (float) DispersionStages::largest, 1.0f,  1.0f, 32.0f,   Unit::none,        Kind::integer },
        { "pitch",     "Pitch",             -24.0f, 12.0f,     0.01f, 1.0f, 0.0f,    Unit::semitones,   Kind::stepped },
    };

    inline constexpr std::size_t count = std::size (parameters);

    // The row of the parameter with this id. Where code names a parameter it
    // asks for the row in a constant expression (a template argument, a
    // constexpr value): an id that is not in the table then does not compile.
    constexpr std::size_t indexOf (std::string_view id)
    {
        for (std::size_t i = 0; i < count; ++i)
            if (id == parameters[i].id)
                return i;

        throw std::logic_error ("no parameter has this id");
    }

    // The id as the table spells it, for the framework's lookups by name.
    constexpr const char* idOf (std::string_view id) { return parameters[indexOf (id)].id; }

    namespace checks
    {
        constexpr bool idsAreUnique()
        {
            for (std::size_t i = 0; i < count; ++i)
                if (indexOf (parameters[i].id) != i)
                    return false;

            return true;
        }

        constexpr bool isWhole (float value) { return value == (float) (long long) value; }

        constexpr bool rowIsConsistent (const Parameter& p)
        {
            const bool ranged = p.start < p.end && p.start <= p.defaultValue && p.defaultValue <= p.end && p.skew > 0.0f;

            switch (p.kind)
            {
                case Kind::continuous: return ranged && p.interval == 0.0f && p.skew == 1.0f;
                case Kind::stepped:    return ranged && p.interval > 0.0f;
                case Kind::integer:    return ranged && p.interval == 1.0f && isWhole (p.start) && isWhole (p.end) && isWhole (p.defaultValue);
                case Kind::toggle:     return p.start == 0.0f && p.end == 1.0f && p.interval == 1.0f && isWhole (p.defaultValue);
            }

            return false;
        }

        constexpr bool rowsAreConsistent()
        {
            for (const auto& p : parameters)
                if (! rowIsConsistent (p))
                    return false;

            return true;
        }
    }

    static_assert (checks::idsAreUnique(), "two parameters share an id");
    static_assert (checks::rowsAreConsistent(), "a parameter's range, default or interval does not fit its kind");
}
