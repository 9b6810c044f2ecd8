#include "RenderOptions.h"

#include "SampleRates.h"

namespace
{
    bool parsePositive (const juce::String& text, double& value)
    {
        const auto trimmed = text.trim();

        if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.eE+-"))
            return false;

        value = trimmed.getDoubleValue();
        return std::isfinite (value) && value >= 0.0;
    }
}

juce::String usageText()
{
    return "usage: tarrowin-render [options] IN OUT\n"
           "       tarrowin-render [options] --impulse OUT.wav [--seconds S] [--rate HZ]\n"
           "       tarrowin-render --list-params | --list-presets | --help\n"
           "\n"
           "Runs audio through the Tarrowin spring reverb.\n"
           "IN: any audio file libsndfile reads (WAV, RF64, W64, AIFF, CAF, FLAC, Ogg Vorbis, Opus,\n"
           "MP3 and more), mono or stereo, processed at its own sample rate.\n"
           "OUT: written in the format its extension names: .wav (RF64 past 4 GB), .aiff, .caf,\n"
           ".w64 and .rf64 as 32-bit float, .flac as 24-bit, .ogg as Vorbis, .opus, .mp3. Every\n"
           "output is written to a temporary file beside it and renamed only when all of them\n"
           "succeeded; no output may be an input or an existing folder or symbolic link.\n"
           "\n"
           "  --param ID=VALUE     set a parameter in its own units (repeatable; see --list-params)\n"
           "  --state FILE         load a saved Tarrowin state (as the plugin saves it)\n"
           "  --preset NAME        start from a factory preset (name in any letter case; see\n"
           "                       --list-presets); --param settings apply on top of it\n"
           "  --save-state FILE    write the state that was used, to repeat a render exactly\n"
           "  --tail SECONDS       silence appended after IN so the reverb rings out; by default\n"
           "                       the render goes on until the output has stayed below -90 dBFS\n"
           "                       for a quarter of a second (at most the settings' computed tail\n"
           "                       plus that quarter second, and 30 s), so short settings\n"
           "                       get no padding and long ones are not cut off\n"
           "  --block-size N       samples per processing block (default 512)\n"
           "  --bits 16|24|32f     sample format of OUT (not for .ogg, .opus, .mp3); 16 and 24 bits\n"
           "                       are dithered (TPDF, the same noise every run)\n"
           "  --no-dither          round 16- and 24-bit samples without dither\n"
           "  --impulse OUT.wav    render the stereo impulse response of the settings\n"
           "  --seconds S          length of the impulse response (default 4)\n"
           "  --rate HZ            sample rate of the impulse response (default 48000)\n"
           "  --spectrogram PNG    draw a spectrogram of what was rendered\n"
           "  --spectrogram-size WxH  its size in pixels (default 1200x600)\n"
           "  --list-presets       the factory presets: names, what each is for, settings\n"
           "  --skip-existing      render nothing, and succeed, when every output of the run (OUT\n"
           "                       or the --impulse file, the --save-state and --spectrogram\n"
           "                       files) already exists: outputs only ever appear whole, so\n"
           "                       a rerun of a batch resumes where an interrupted one stopped;\n"
           "                       if any is missing, all are written\n"
           "  --quiet              no progress bar\n";
}

ParsedCommandLine parseCommandLine (const juce::StringArray& arguments)
{
    RenderOptions options;
    juce::StringArray positional;
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    const auto failure = [] (const juce::String& message) { return ParsedCommandLine { std::nullopt, message }; };

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        const auto takesValue = juce::StringArray { "--param", "--state", "--preset", "--save-state", "--tail", "--block-size",
                                                    "--impulse", "--seconds", "--rate", "--spectrogram",
                                                    "--spectrogram-size", "--bits" }.contains (argument);

        if (takesValue && i + 1 >= arguments.size())
            return failure (argument + " needs a value");

        const auto value = takesValue ? arguments[++i] : juce::String();
        double number = 0.0;

        if (argument == "--help" || argument == "-h")
            options.showHelp = true;
        else if (argument == "--list-params")
            options.listParameters = true;
        else if (argument == "--list-presets")
            options.listPresets = true;
        else if (argument == "--quiet")
            options.quiet = true;
        else if (argument == "--skip-existing")
            options.skipExisting = true;
        else if (argument == "--param")
        {
            if (! value.containsChar ('='))
                return failure ("--param takes ID=VALUE, not \"" + value + "\"");

            const auto id = value.upToFirstOccurrenceOf ("=", false, false).trim();
            options.parameters.emplace_back (id, value.fromFirstOccurrenceOf ("=", false, false).trim());
        }
        else if (argument == "--state")
            options.stateFile = cwd.getChildFile (value);
        else if (argument == "--preset")
            options.presetName = value;
        else if (argument == "--save-state")
            options.saveStateFile = cwd.getChildFile (value);
        else if (argument == "--tail")
        {
            if (! parsePositive (value, number) || number > 3600.0)
                return failure ("--tail takes a number of seconds from 0 to 3600, not \"" + value + "\"");

            options.tailSeconds = number;
        }
        else if (argument == "--block-size")
        {
            if (! parsePositive (value, number) || number < 1.0 || number > 65536.0 || number != std::floor (number))
                return failure ("--block-size takes a whole number from 1 to 65536, not \"" + value + "\"");

            options.blockSize = (int) number;
        }
        else if (argument == "--bits")
        {
            if (! juce::StringArray { "16", "24", "32f" }.contains (value))
                return failure ("--bits takes 16, 24 or 32f, not \"" + value + "\"");

            options.bits = value.getIntValue();
        }
        else if (argument == "--no-dither")
            options.dither = false;
        else if (argument == "--impulse")
            options.impulseOutput = cwd.getChildFile (value);
        else if (argument == "--seconds")
        {
            if (! parsePositive (value, number) || number <= 0.0 || number > 600.0)
                return failure ("--seconds takes a number of seconds above 0 and up to 600, not \"" + value + "\"");

            options.impulseSeconds = number;
        }
        else if (argument == "--rate")
        {
            if (! parsePositive (value, number) || number < SampleRates::lowest || number > SampleRates::highest)
                return failure ("--rate takes a sample rate from " + juce::String ((int) SampleRates::lowest) + " to "
                                + juce::String ((int) SampleRates::highest) + " Hz, not \"" + value + "\"");

            options.impulseSampleRate = number;
        }
        else if (argument == "--spectrogram")
            options.spectrogramFile = cwd.getChildFile (value);
        else if (argument == "--spectrogram-size")
        {
            const auto w = value.upToFirstOccurrenceOf ("x", false, true).getIntValue();
            const auto h = value.fromFirstOccurrenceOf ("x", false, true).getIntValue();

            if (! value.containsOnly ("0123456789xX") || w < 320 || h < 200 || w > 8000 || h > 8000)
                return failure ("--spectrogram-size takes WIDTHxHEIGHT from 320x200 to 8000x8000, not \"" + value + "\"");

            options.spectrogramWidth = w;
            options.spectrogramHeight = h;
        }
        else if (argument.startsWith ("-") && argument.length() > 1)
            return failure ("unknown option " + argument);
        else
            positional.add (argument);
    }

    if (options.listParameters || options.listPresets || options.showHelp)
        return { options, {} };

    if (options.presetName.isNotEmpty() && options.stateFile != juce::File())
        return failure ("--preset and --state each give the whole state: use one of them");

    if (options.impulseOutput != juce::File())
    {
        if (! positional.isEmpty())
            return failure ("--impulse takes no IN and OUT files");

        if (options.tailSeconds >= 0.0)
            return failure ("--tail applies to rendering a file; use --seconds with --impulse");

        return { options, {} };
    }

    if (positional.size() != 2)
        return failure ("expected IN and OUT files");

    options.input = cwd.getChildFile (positional[0]);
    options.output = cwd.getChildFile (positional[1]);
    return { options, {} };
}
