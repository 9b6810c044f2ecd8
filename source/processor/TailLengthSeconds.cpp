#include "processor/TarrowinAudioProcessor.h"

#include "dsp/TailLength.h"
#include "processor/SpringMapping.h"

// Working the bound out takes tens to hundreds of microseconds (more with more
// stages), too long for the audio thread, where CLAP lets hosts ask and some
// ask every block. So it is worked out once per change on the message thread
// and kept; the query only reads what was kept.
//
// A query that comes before the message thread has caught up with a change (a
// host asking straight after a state restore or an activation, or on its audio
// thread while a parameter moves) sees that the kept length belongs to other
// settings. On any thread but the one that runs the blocks (unless that is the
// message thread too) it works the length out there and then and keeps it:
// hosts ask from their own main thread (which, for a VST3 on Linux, need not be
// the framework's message thread) and may keep the answer for good, so it must
// be the settings' own and not merely safe. On the thread that runs the blocks
// it answers infinite, the only answer never shorter than whatever the new
// settings ring for, and that lasts only until the message thread has been
// round (the CLAP wrapper then asks again and tells the host the tail changed).

// Any thread but one that runs the blocks and is not also the message thread
// (an offline render may run both on one). Not isThisTheMessageThread, which
// takes a mutex: the message thread's id is set when the message manager comes
// up and read here as it is; a program without one has no one else to ask.
bool TarrowinAudioProcessor::mayWorkTailOutHere() const noexcept
{
    const auto caller = juce::Thread::getCurrentThreadId();

    if (caller != blockThread.load (std::memory_order_relaxed))
        return true;

    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager == nullptr || messageManager->getCurrentMessageThread() == caller;
}

double TarrowinAudioProcessor::getTailLengthSeconds() const
{
    KeptTail::Inputs now;
    now.values = parameterValues.read();
    now.sampleRate = preparedSampleRate.load (std::memory_order_relaxed);
    now.tables = coefficientSnapshot.publications();

    double seconds = 0.0;

    if (keptTail.find (now, seconds))
        return seconds;

    return mayWorkTailOutHere() ? workTailOut() : TailLength::infinite;
}

// The one place that hears that the tail's inputs may have moved: a parameter,
// the sample rate, the tables. Posting to the message thread takes its queue's
// lock and makes a system call, which the thread running the blocks must not
// (a host's parameter changes reach the listeners there); a change made there
// is worked out at the next query on the message thread or the next change
// seen anywhere else, and queries meanwhile see that it is not kept yet.
void TarrowinAudioProcessor::tailInputsChanged()
{
    if (juce::Thread::getCurrentThreadId() != blockThread.load (std::memory_order_relaxed))
        triggerAsyncUpdate();
}

void TarrowinAudioProcessor::handleAsyncUpdate() { (void) getTailLengthSeconds(); }

void TarrowinAudioProcessor::parameterValueChanged (int, float) { tailInputsChanged(); }
void TarrowinAudioProcessor::parameterGestureChanged (int, bool) {}

// From the parameters' current values and the latest tables, through the same
// mapping a block uses; allocates nothing and takes no lock but the keeper's,
// and only tries that one.
double TarrowinAudioProcessor::workTailOut() const
{
    KeptTail::Inputs from;
    from.values = parameterValues.read();
    from.sampleRate = preparedSampleRate.load (std::memory_order_relaxed);

    CoefficientSnapshot::Table tableA, tableB;

    // Tables that kept changing while we read them: the largest coefficient a
    // block can run gives the longest ring, so it bounds whatever they become.
    // That length belongs to no one pair of tables and is not kept.
    const bool tablesRead = coefficientSnapshot.read (tableA, tableB, from.tables);

    if (! tablesRead)
    {
        tableA.fill (SpringMapping::largestStageCoeff);
        tableB.fill (SpringMapping::largestStageCoeff);
    }

    std::array<float, SpringLine::maxStages> stagesA, stagesB;
    const auto settings = SpringMapping::fromParameters (from.values, tableA, tableB, stagesA.data(), stagesB.data());

    const auto spring = [&settings] (const SpringMapping::Spring& s, const float* stages) {
        SpringTailSettings t;
        t.baseDelay = s.baseDelay;
        t.modDepth = s.modDepth;
        t.densityDelay = s.densityDelay;
        t.dampingCoeff = s.dampingCoeff;
        t.stageCoeffs = stages;
        t.stages = settings.stageCount;
        return t;
    };

    SpringPairTailSettings pair;
    pair.a = spring (settings.a, stagesA.data());
    pair.b = spring (settings.b, stagesB.data());
    pair.feedbackGain = settings.feedbackGain;
    pair.couplingGain = settings.couplingGain;
    pair.lfoRate = settings.lfoRate;
    pair.sampleRate = from.sampleRate;

    const double seconds = TailLength::inSeconds (pair);

    // Two threads may both find nothing kept: one keeps its answer, the other
    // just returns its own, which is as right.
    if (tablesRead)
    {
        const juce::SpinLock::ScopedTryLockType writing (tailWriter);

        if (writing.isLocked())
            keptTail.keep (from, seconds);
    }

    return seconds;
}
