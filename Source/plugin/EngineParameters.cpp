#include "EngineParameters.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Kestrin
{
namespace
{
// A parameter's place in the values, found while compiling: an ID the table lacks does not build.
constexpr std::size_t at (std::string_view id)
{
    const auto index = Parameters::indexOf (id);
    return index >= 0 ? (std::size_t) index : throw std::logic_error ("not a parameter ID");
}

namespace ID = Parameters::ID;
constexpr auto drive = at (ID::drive), warmth = at (ID::warmth), saturationType = at (ID::saturationType), mix = at (ID::mix),
               outputGain = at (ID::outputGain), highCut = at (ID::highCut), lowCut = at (ID::lowCut),
               subProtection = at (ID::subProtection), bypass = at (ID::bypass), quality = at (ID::quality),
               autoGain = at (ID::autoGain), renderQuality = at (ID::renderQuality);
} // namespace

void applyToEngine (const ParameterValues& values, KestrinEngine& engine) noexcept
{
    engine.setDrive (values[drive]);
    engine.setWarmth (values[warmth]);

    // NaN from a misbehaving host would make the truncation undefined; the type then stays.
    if (const auto type = values[saturationType]; ! std::isnan (type))
        engine.setSaturationType (static_cast<SaturationType> ((int) std::clamp (type, 0.0f, (float) (numSaturationTypes - 1))));

    engine.setMix (values[mix]);
    engine.setOutputGain (values[outputGain]);
    engine.setHighCut (values[highCut]);
    engine.setLowCut (values[lowCut]);
    engine.setSubProtection (values[subProtection] > 0.5f);
    engine.setAutoGain (values[autoGain] > 0.5f);

    // Not a number: the quality as it was.
    if (! std::isnan (values[quality]))
        engine.setQuality (Qualities::liveQualityOf (values[quality]));

    if (! std::isnan (values[renderQuality]))
        engine.setRenderQuality (RenderQualities::resolve (values[renderQuality], engine.getLiveQuality()));

    // With the others, so that a start in bypass begins bypassed.
    engine.setBypass (values[bypass] > 0.5f);
}

Quality liveQualityOf (const ParameterValues& values) noexcept
{
    return Qualities::liveQualityOf (values[quality]);
}

Quality renderedQualityOf (const ParameterValues& values) noexcept
{
    return RenderQualities::resolve (values[renderQuality], liveQualityOf (values));
}
} // namespace Kestrin
