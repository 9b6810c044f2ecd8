#include "editor/TarrowinAudioProcessorEditor.h"

#include "processor/TarrowinAudioProcessor.h"

TarrowinAudioProcessorEditor::TarrowinAudioProcessorEditor (TarrowinAudioProcessor& processor)
    : AudioProcessorEditor (processor), audioProcessor (processor)
{
    setSize (620, 320);
}

TarrowinAudioProcessorEditor::~TarrowinAudioProcessorEditor() = default;
