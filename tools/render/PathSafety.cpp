#include "PathSafety.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace PathSafety
{
    namespace
    {
        std::string pathOf (const juce::File& file) { return file.getFullPathName().toStdString(); }

        // The path with every symbolic link in its folder resolved; the file's own
        // name is kept, as an output need not exist yet.
        juce::String realLocation (const juce::File& file)
        {
            char resolved[PATH_MAX];

            if (::realpath (pathOf (file.getParentDirectory()).c_str(), resolved) == nullptr)
                return file.getFullPathName();

            return juce::File (juce::String::fromUTF8 (resolved)).getChildFile (file.getFileName()).getFullPathName();
        }

        // The file a path finally leads to (links followed), or "" if it leads nowhere.
        juce::String realTarget (const juce::File& file)
        {
            char resolved[PATH_MAX];
            return ::realpath (pathOf (file).c_str(), resolved) != nullptr ? juce::String::fromUTF8 (resolved) : juce::String();
        }

        bool sameInode (const juce::File& a, const juce::File& b)
        {
            struct stat sa {}, sb {};
            return ::stat (pathOf (a).c_str(), &sa) == 0 && ::stat (pathOf (b).c_str(), &sb) == 0
                && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
        }

        bool sameFile (const juce::File& a, const juce::File& b)
        {
            if (a == b || realLocation (a) == realLocation (b))
                return true;

            const auto target = realTarget (a);
            return (target.isNotEmpty() && target == realTarget (b)) || sameInode (a, b);
        }

        juce::String whyNotWritable (const juce::File& file)
        {
            struct stat info {};

            if (::lstat (pathOf (file).c_str(), &info) == 0)
            {
                if (S_ISLNK (info.st_mode))
                    return "cannot write: it is a symbolic link (name the file it points to, or remove the link)";

                if (S_ISDIR (info.st_mode))
                    return "cannot write: it is a folder";

                if (! S_ISREG (info.st_mode))
                    return "cannot write: it is not a regular file";
            }

            if (! file.getParentDirectory().isDirectory())
                return "cannot write: its folder does not exist";

            return {};
        }
    }

    juce::String checkOutputs (const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs)
    {
        for (size_t i = 0; i < outputs.size(); ++i)
        {
            const auto& output = outputs[i];
            const auto named = [&] (const juce::String& reason) { return output.file.getFullPathName() + ": " + reason; };

            if (const auto reason = whyNotWritable (output.file); reason.isNotEmpty())
                return named (reason);

            for (const auto& input : inputs)
                if (sameFile (output.file, input.file))
                    return named ("cannot write: it is the same file as " + input.role);

            for (size_t j = 0; j < i; ++j)
                if (sameFile (output.file, outputs[j].file))
                    return named ("cannot write: it is the same file as " + outputs[j].role);
        }

        return {};
    }

    juce::String whyNotReadable (const juce::File& file)
    {
        struct stat info {};

        if (::stat (pathOf (file).c_str(), &info) != 0)
            return "cannot read: no such file";

        if (S_ISDIR (info.st_mode))
            return "cannot read: it is a folder";

        if (! S_ISREG (info.st_mode))
            return "cannot read: it is not a regular file";

        return {};
    }
}
