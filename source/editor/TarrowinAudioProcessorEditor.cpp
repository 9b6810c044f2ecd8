/*
 * Builds the plugin's window: a cyan panel with a haloed title, nine rotary sliders in two rows,
 * two horizontal sliders at the top right and two buttons in the first row's last cell. The
 * constructor styles and shows every control, then binds each to a parameter of the processor's
 * value tree state through an attachment, which sets the control's range and value from then on.
 * resized() splits the area into a title strip and two rows of five cells, each with 20 pixels
 * above the control left free; paint() draws captions into that free space from each control's
 * current bounds, so the two must change together.
 */
#include "editor/TarrowinAudioProcessorEditor.h"

#include "editor/EditorLayout.h"
#include "editor/WindowIcon.h"
#include "processor/TarrowinAudioProcessor.h"

namespace
{
    const juce::String title { "Tarrowin by brelvane" };

    // Vertical drag across 150 pixels covers the full range; the 65 × 15 text box below has a
    // fully transparent outline and black text.
    void styleRotarySlider (juce::Slider& slider)
    {
        slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 65, 15);
        slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
        slider.setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xff000000));
        slider.setMouseDragSensitivity (150);
    }

    // The FontOptions constructor is used only from JUCE 8 on; older versions take the 28-point
    // height directly.
    juce::Font titleFont()
    {
       #if JUCE_MAJOR_VERSION >= 8
        return juce::Font (juce::FontOptions().withHeight (28.0f)).boldened();
       #else
        return juce::Font (28.0f).boldened();
       #endif
    }

    // Leaves the top 20 pixels for the caption, then insets 2 pixels on every side: a 118 × 115
    // cell gives the control 114 × 91.
    void placeBelowLabel (juce::Rectangle<int> cell, juce::Component& control)
    {
        cell.removeFromTop (20);
        control.setBounds (cell.reduced (2));
    }

    // Bottom-centred, so the caption sits right on the slider's top edge; the colour is set here
    // because paint() changes it before calling.
    void drawLabelAbove (juce::Graphics& g, const juce::Component& control, const juce::String& text)
    {
        g.setColour (juce::Colour (0xff000000));
        g.drawText (text, EditorLayout::captionAbove (control.getBounds()), juce::Justification::centredBottom, true);
    }

    // Right-justified, so the text ends next to the slider: for the top-right sliders, whose left
    // edge is x = 427, the caption spans x = 342 to 422.
    void drawLabelLeft (juce::Graphics& g, const juce::Component& control, const juce::String& text)
    {
        g.setColour (juce::Colour (0xff000000));
        g.drawText (text, EditorLayout::captionLeft (control.getBounds()), juce::Justification::centredRight, true);
    }
}

// Controls are configured before any attachment exists, and setSize comes last, so the resized()
// it triggers finds every control in place.
TarrowinAudioProcessorEditor::TarrowinAudioProcessorEditor (TarrowinAudioProcessor& processor)
    : AudioProcessorEditor (processor), audioProcessor (processor)
{
    // Nine pointers in a std::initializer_list; pitch and dispersion are horizontal and set up on
    // their own below.
    const auto rotarySliders = { &widthSlider, &resonanceSlider, &couplingSlider, &dampingSlider, &lfoRateSlider,
                                 &lfoDepthSlider, &wetSlider, &densityASlider, &densityBSlider };

    // All are styled before any is shown, in the same order.
    for (auto* slider : rotarySliders)
        styleRotarySlider (*slider);

    for (auto* slider : rotarySliders)
        addAndMakeVisible (*slider);

    // Its range comes only from its attachment.
    numStagesSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    numStagesSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 60, 15);
    addAndMakeVisible (numStagesSlider);

    // The attachment below replaces this range and skew with the parameter's own.
    pitchSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    pitchSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 60, 15);
    pitchSlider.setRange (-24.0, 12.0, 0.01);
    pitchSlider.setSkewFactorFromMidPoint (-12.0);
    pitchSlider.setColour (juce::Slider::thumbColourId, juce::Colour (0xff00ffff));
    addAndMakeVisible (pitchSlider);

    randomAllpassButton.setButtonText ("Random Allpass");
    addAndMakeVisible (randomAllpassButton);
    // No parameter here: clicking calls straight into the processor from the button's callback.
    randomAllpassButton.onClick = [this] { audioProcessor.randomiseAllpassCoefficients(); };

    wetOnlyToggle.setButtonText ("Wet Only");
    // Each click flips the state, which the muteDry attachment then mirrors.
    wetOnlyToggle.setClickingTogglesState (true);
    wetOnlyToggle.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff00ffff));
    addAndMakeVisible (wetOnlyToggle);

    auto& state = audioProcessor.valueTreeState;
    // The table checks each id: one it does not have throws here rather than
    // attaching a control to nothing.
    using ParameterTable::idOf;
    // Each attachment copies the parameter's range and current value into its control, then keeps
    // the two in step both ways.
    widthAttachment = std::make_unique<SliderAttachment> (state, idOf ("width"), widthSlider);
    resonanceAttachment = std::make_unique<SliderAttachment> (state, idOf ("resonance"), resonanceSlider);
    couplingAttachment = std::make_unique<SliderAttachment> (state, idOf ("coupling"), couplingSlider);
    dampingAttachment = std::make_unique<SliderAttachment> (state, idOf ("damping"), dampingSlider);
    lfoRateAttachment = std::make_unique<SliderAttachment> (state, idOf ("lfoRate"), lfoRateSlider);
    lfoDepthAttachment = std::make_unique<SliderAttachment> (state, idOf ("lfoDepth"), lfoDepthSlider);
    wetAttachment = std::make_unique<SliderAttachment> (state, idOf ("wet"), wetSlider);
    muteDryAttachment = std::make_unique<ButtonAttachment> (state, idOf ("muteDry"), wetOnlyToggle);
    densityAAttachment = std::make_unique<SliderAttachment> (state, idOf ("densityA"), densityASlider);
    densityBAttachment = std::make_unique<SliderAttachment> (state, idOf ("densityB"), densityBSlider);
    numStagesAttachment = std::make_unique<SliderAttachment> (state, idOf ("numStages"), numStagesSlider);
    pitchAttachment = std::make_unique<SliderAttachment> (state, idOf ("pitch"), pitchSlider);

    // With the 15-pixel margin this leaves 590 × 290 for resized() to divide.
    setSize (620, 320);
}

TarrowinAudioProcessorEditor::~TarrowinAudioProcessorEditor() = default;

// In the standalone app this editor fills the app's window, which gets its native
// window only after the editor is placed in it: each change of the editor's
// surroundings is the chance to hand that window the app's icon.
void TarrowinAudioProcessorEditor::parentHierarchyChanged()
{
    // processor is the base class's reference; only the standalone wrapper gets the icon, so
    // windows a host owns are left alone.
    if (processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        showAppIconOnWindow (*this);
}

void TarrowinAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff00ffff));

    // A faint white halo: the title drawn 24 times around its place, then once on top.
    g.setFont (titleFont());
    // Alpha 31 of 255, about 12%, so the overlapping copies build only a faint glow.
    g.setColour (juce::Colour (0xffffffff).withAlpha ((juce::uint8) 31));

    // x from 48 to 52 and y from 8 to 12 give a 5 × 5 grid of offsets; skipping the centre (50,
    // 10) leaves 24 copies.
    for (int x = 48; x <= 52; ++x)
        for (int y = 8; y <= 12; ++y)
            if (x != 50 || y != 10)
                g.drawText (title, x, y, 300, 40, juce::Justification::centredLeft, true);

    g.setColour (juce::Colour (0xffffffff));
    g.drawText (title, 50, 10, 300, 40, juce::Justification::centredLeft, true);

    // Captions follow wherever resized() last put each control.
    g.setFont (12.0f);
    drawLabelAbove (g, widthSlider, "Width / Time");
    drawLabelAbove (g, resonanceSlider, "Resonance");
    drawLabelAbove (g, couplingSlider, "Coupling");
    drawLabelAbove (g, dampingSlider, "Damping");
    drawLabelAbove (g, lfoRateSlider, "Mod Rate");
    drawLabelAbove (g, lfoDepthSlider, "Mod Depth");
    drawLabelAbove (g, wetSlider, "Wet Gain");
    drawLabelAbove (g, densityASlider, "Delay 1");
    drawLabelAbove (g, densityBSlider, "Delay 2");
    drawLabelLeft (g, pitchSlider, "Pitch");
    drawLabelLeft (g, numStagesSlider, "Dispersion");
}

void TarrowinAudioProcessorEditor::resized()
{
    // A 15-pixel margin on every side.
    auto area = getLocalBounds().reduced (15);

    auto top = area.removeFromTop (60);
    top.removeFromLeft (350); // the painted title's space
    // The right 180 pixels hold the two horizontal sliders, 28 pixels each and inset by 2, so each
    // is 176 × 24.
    auto rightColumn = top.removeFromRight (180);
    pitchSlider.setBounds (rightColumn.removeFromTop (28).reduced (2));
    numStagesSlider.setBounds (rightColumn.removeFromTop (28).reduced (2));

    // The remaining 230 pixels split into two rows of 115.
    auto row1 = area.removeFromTop (area.getHeight() / 2);
    auto row2 = area;
    // 590 / 5 = 118; integer division leaves any remainder unused at the right.
    const int columnWidth = row1.getWidth() / 5;

    placeBelowLabel (row1.removeFromLeft (columnWidth), widthSlider);
    placeBelowLabel (row1.removeFromLeft (columnWidth), resonanceSlider);
    placeBelowLabel (row1.removeFromLeft (columnWidth), couplingSlider);
    placeBelowLabel (row1.removeFromLeft (columnWidth), dampingSlider);

    // The fifth cell of row 1 has no caption: two 40-pixel buttons with a 10-pixel gap.
    auto buttons = row1.removeFromLeft (columnWidth);
    wetOnlyToggle.setBounds (buttons.removeFromTop (40));
    buttons.removeFromTop (10);
    randomAllpassButton.setBounds (buttons.removeFromTop (40));

    // Row 2 fills all five columns.
    placeBelowLabel (row2.removeFromLeft (columnWidth), lfoRateSlider);
    placeBelowLabel (row2.removeFromLeft (columnWidth), lfoDepthSlider);
    placeBelowLabel (row2.removeFromLeft (columnWidth), wetSlider);
    placeBelowLabel (row2.removeFromLeft (columnWidth), densityASlider);
    placeBelowLabel (row2.removeFromLeft (columnWidth), densityBSlider);
}
