#include "lv2/Lv2PortLayout.h"

#include <lv2/units/units.h>

namespace
{
    // LV2 names units the parameters do not carry; these are the units the block
    // processing uses them in. Gains and coefficients are plain factors.
    const char* unitUri (ParameterTable::Unit unit)
    {
        using Unit = ParameterTable::Unit;

        switch (unit)
        {
            case Unit::frames:      return LV2_UNITS__frame;
            case Unit::coefficient: return LV2_UNITS__coef;
            case Unit::hertz:       return LV2_UNITS__hz;
            case Unit::semitones:   return LV2_UNITS__semitone12TET;
            case Unit::none:        break;
        }

        return nullptr;
    }
}

std::vector<Lv2PortLayout::ControlPort> Lv2PortLayout::describeControls()
{
    using Kind = ParameterTable::Kind;
    std::vector<ControlPort> ports;

    for (const auto& p : ParameterTable::parameters)
        ports.push_back ({ firstControl + (uint32_t) ports.size(), p.id, p.name, p.start, p.end, p.defaultValue,
                           p.kind == Kind::integer, p.kind == Kind::toggle, unitUri (p.unit) });

    return ports;
}
