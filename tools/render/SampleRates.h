#pragma once

// The sample rates the renderer works at, for files and impulse responses alike.
// 8 kHz to 384 kHz is every rate the output formats can store (the highest that
// WAV and FLAC take is 384 kHz) and the range the processor has been run over;
// anything outside it in a file's header is damage, not music.
namespace SampleRates
{
    inline constexpr double lowest = 8000.0;
    inline constexpr double highest = 384000.0;
}
