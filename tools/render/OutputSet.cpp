#include "OutputSet.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <signal.h>
#include <unistd.h>

namespace
{
    // What the interrupt handler removes. Plain character arrays, filled before the
    // count that makes them visible grows, so the handler reads nothing half-written.
    constexpr size_t mostTemporaries = 8;
    std::array<std::array<char, 4096>, mostTemporaries> pendingPaths {};
    volatile std::sig_atomic_t pendingCount = 0;

    extern "C" void removeTemporariesAndStop (int signalNumber)
    {
        for (std::sig_atomic_t i = 0; i < pendingCount; ++i)
            ::unlink (pendingPaths[(size_t) i].data());

        std::signal (signalNumber, SIG_DFL);
        std::raise (signalNumber);
    }

    constexpr int stoppingSignals[] = { SIGINT, SIGTERM, SIGHUP };
    struct sigaction previousActions[std::size (stoppingSignals)];
    bool watching = false;

    // A signal the caller chose to ignore (nohup, a background job) stays ignored.
    void watchForInterrupts (bool on)
    {
        if (on == watching)
            return;

        for (size_t i = 0; i < std::size (stoppingSignals); ++i)
        {
            if (on)
            {
                struct sigaction action {};
                action.sa_handler = removeTemporariesAndStop;
                sigemptyset (&action.sa_mask);
                sigaction (stoppingSignals[i], nullptr, &previousActions[i]);

                if (previousActions[i].sa_handler != SIG_IGN)
                    sigaction (stoppingSignals[i], &action, nullptr);
            }
            else
            {
                sigaction (stoppingSignals[i], &previousActions[i], nullptr);
            }
        }

        watching = on;
    }

    // A fresh hidden name beside the destination, created exclusively, so no other
    // file can be there or take its place between choosing the name and writing.
    juce::File createTemporaryBeside (const juce::File& destination)
    {
        juce::Random random;

        for (int attempt = 0; attempt < 100; ++attempt)
        {
            const auto name = "." + destination.getFileNameWithoutExtension() + "_temp"
                            + juce::String::toHexString (random.nextInt()) + destination.getFileExtension();
            const auto candidate = destination.getSiblingFile (name);
            const int fd = ::open (candidate.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);

            if (fd >= 0)
            {
                ::close (fd);
                return candidate;
            }

            if (errno != EEXIST)
                break;
        }

        return {};
    }
}

OutputSet::OutputSet() = default;

OutputSet::~OutputSet()
{
    pendingCount = 0;
    watchForInterrupts (false);

    if (! committed)
        for (const auto& entry : entries)
            entry.temporary.deleteFile();
}

juce::File OutputSet::add (const juce::File& destination, juce::String& error)
{
    const auto path = destination.getFullPathName();

    if (entries.size() >= mostTemporaries || (size_t) path.getNumBytesAsUTF8() + 64 >= pendingPaths[0].size())
    {
        error = path + ": cannot write: the path is too long";
        return {};
    }

    const auto temporary = createTemporaryBeside (destination);

    if (temporary == juce::File())
    {
        error = path + ": cannot write: " + (destination.getParentDirectory().hasWriteAccess() ? juce::String (std::strerror (errno))
                                                                                              : juce::String ("permission denied"));
        return {};
    }

    entries.push_back ({ destination, temporary });

    auto& slot = pendingPaths[(size_t) pendingCount];
    temporary.getFullPathName().copyToUTF8 (slot.data(), slot.size());
    pendingCount = pendingCount + 1;
    watchForInterrupts (true);
    return temporary;
}

bool OutputSet::commit (juce::String& error)
{
    for (const auto& entry : entries)
    {
        if (::rename (entry.temporary.getFullPathName().toRawUTF8(), entry.destination.getFullPathName().toRawUTF8()) != 0)
        {
            error = entry.destination.getFullPathName() + ": cannot write: could not replace the file ("
                  + juce::String (std::strerror (errno)) + ")";
            return false;
        }
    }

    committed = true;
    return true;
}
