#pragma once

// Parameter identifiers are a stored format: saved states and host automation
// refer to them, so they must never change.
namespace ParameterIds
{
    inline constexpr const char* width = "width";
    inline constexpr const char* resonance = "resonance";
    inline constexpr const char* coupling = "coupling";
    inline constexpr const char* damping = "damping";
    inline constexpr const char* lfoRate = "lfoRate";
    inline constexpr const char* lfoDepth = "lfoDepth";
    inline constexpr const char* wet = "wet";
    inline constexpr const char* muteDry = "muteDry";
    inline constexpr const char* densityA = "densityA";
    inline constexpr const char* densityB = "densityB";
    inline constexpr const char* numStages = "numStages";
    inline constexpr const char* pitch = "pitch";
}

namespace ParameterDefaults
{
    inline constexpr float width = 500.0f;
    inline constexpr float resonance = 0.65f;
    inline constexpr float coupling = 0.2f;
    inline constexpr float damping = 0.4f;
    inline constexpr float lfoRate = 0.1f;
    inline constexpr float lfoDepth = 0.2f;
    inline constexpr float wet = 0.5f;
    inline constexpr bool muteDry = false;
    inline constexpr float densityA = 223.0f;
    inline constexpr float densityB = 307.0f;
    inline constexpr int numStages = 32;
    inline constexpr float pitch = 0.0f;
}
