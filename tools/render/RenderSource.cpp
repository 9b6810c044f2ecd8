#include "RenderSource.h"

bool RenderSource::read (juce::AudioBuffer<float>& block, juce::int64 position) const
{
    if (file.has_value())
        return file->reader->read (&block, 0, block.getNumSamples(), position, true, true);

    if (position == 0)
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            block.setSample (ch, 0, 1.0f);

    return true;
}

std::optional<RenderSource> openSource (const RenderOptions& options, juce::String& error, juce::String& warning)
{
    RenderSource source;

    if (options.impulseOutput != juce::File())
    {
        source.sampleRate = options.impulseSampleRate;
        source.length = (juce::int64) std::ceil (options.impulseSeconds * source.sampleRate);
        return source;
    }

    source.file = openInputFile (options.input, error, warning);

    if (! source.file.has_value())
        return std::nullopt;

    source.length = source.file->length;
    source.sampleRate = source.file->sampleRate;
    source.channels = source.file->channels;
    return source;
}
