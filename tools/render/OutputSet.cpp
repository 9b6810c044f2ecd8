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

    // While the renames run, a signal only is noted, and acted on once every
    // destination is either new or as it was (see OutputSet::commit).
    volatile std::sig_atomic_t committing = 0, signalWhileCommitting = 0;

    extern "C" void removeTemporariesAndStop (int signalNumber)
    {
        if (committing != 0)
        {
            signalWhileCommitting = signalNumber;
            return;
        }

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

    // A fresh hidden name beside the destination, which `create` makes exclusively
    // (failing with EEXIST when the name is taken), so no other file can be there
    // or take its place between choosing the name and using it.
    template <typename Create>
    juce::File freshNameBeside (const juce::File& destination, const char* tag, Create&& create)
    {
        juce::Random random;

        for (int attempt = 0; attempt < 100; ++attempt)
        {
            const auto name = "." + destination.getFileNameWithoutExtension() + tag
                            + juce::String::toHexString (random.nextInt()) + destination.getFileExtension();
            const auto candidate = destination.getSiblingFile (name);

            if (create (candidate.getFullPathName().toRawUTF8()))
                return candidate;

            if (errno != EEXIST)
                break;
        }

        return {};
    }

    bool createEmpty (const char* path)
    {
        const int fd = ::open (path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        return fd >= 0 && ::close (fd) == 0;
    }

    juce::File createTemporaryBeside (const juce::File& destination)
    {
        return freshNameBeside (destination, "_temp", createEmpty);
    }
}

OutputSet::OutputSet() : OutputSet (FileCalls {})
{
}

OutputSet::OutputSet (FileCalls fileCalls) : calls (std::move (fileCalls))
{
}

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

namespace
{
    // The file a destination held before the commit, kept under a hidden name beside
    // it until every output is in place.
    struct Previous
    {
        juce::File kept;        // empty: the destination did not exist
        bool movedAway = false; // renamed, not linked: the destination is gone meanwhile
    };
}

bool OutputSet::commit (juce::String& error)
{
    committing = 1;
    bool failed = false;
    std::vector<std::pair<const Entry*, Previous>> replaced;

    const auto path = [] (const juce::File& f) { return f.getFullPathName().toRawUTF8(); };

    // A hard link keeps the previous file without the destination ever missing; a
    // file system without hard links (FAT, exFAT) has it renamed aside instead.
    const auto keepAside = [&] (const juce::File& destination, Previous& previous) {
        if (! destination.existsAsFile())
            return true;

        previous.kept = freshNameBeside (destination, "_previous", [&] (const char* name) {
            return calls.link (path (destination), name) == 0;
        });

        if (previous.kept == juce::File() && errno != EEXIST)
        {
            previous.movedAway = true;
            previous.kept = freshNameBeside (destination, "_previous", [&] (const char* name) {
                if (! createEmpty (name))
                    return false;

                if (calls.rename (path (destination), name) == 0)
                    return true;

                const auto reason = errno;
                ::unlink (name);
                errno = reason;
                return false;
            });
        }

        return previous.kept != juce::File();
    };

    // Puts a destination back as it was; "" or what could not be undone.
    const auto restore = [&] (const juce::File& destination, const Previous& previous, bool replacedYet) {
        const bool restored = previous.kept == juce::File() ? ! replacedYet || ::unlink (path (destination)) == 0
                            : replacedYet || previous.movedAway ? calls.rename (path (previous.kept), path (destination)) == 0
                                                                : ::unlink (path (previous.kept)) == 0;
        return restored ? juce::String()
                        : "; " + destination.getFullPathName() + " could not be put back ("
                              + (previous.kept == juce::File() ? juce::String ("remove it") : "its previous file is " + previous.kept.getFileName())
                              + ")";
    };

    for (const auto& entry : entries)
    {
        Previous previous;
        const bool kept = keepAside (entry.destination, previous);

        if (kept && calls.rename (path (entry.temporary), path (entry.destination)) == 0)
        {
            replaced.emplace_back (&entry, previous);
            continue;
        }

        error = entry.destination.getFullPathName() + ": cannot write: "
              + (kept ? "could not replace the file (" : "could not keep the previous file aside (") + juce::String (std::strerror (errno)) + ")";

        if (kept)
            error << restore (entry.destination, previous, false);

        for (auto done = replaced.rbegin(); done != replaced.rend(); ++done)
            error << restore (done->first->destination, done->second, true);

        failed = true;
        break;
    }

    committed = ! failed;

    if (committed)
    {
        for (const auto& [entry, previous] : replaced)
            if (previous.kept != juce::File())
                ::unlink (path (previous.kept));

        pendingCount = 0;
    }

    committing = 0;

    if (const int signalNumber = signalWhileCommitting; signalNumber != 0)
        removeTemporariesAndStop (signalNumber);

    return committed;
}
