// The words of a refusal, the same on every system; each system's half is OutputFile*.cpp.
#include "OutputFile.h"

namespace qorline {

std::string OutputRefusalText(const TOutputCheck& check) {
    // A link adds its prefix to the kind refused: a link to a FIFO reads "it is a symbolic link to
    // a FIFO, not a regular file".
    const std::string it = check.ThroughLink ? "it is a symbolic link to " : "it is ";
    switch (check.Refusal) {
    case TOutputRefusal::None:
        return {};
    case TOutputRefusal::NoName:
        return "no file name was given";
    case TOutputRefusal::Directory:
        return it + "a folder, not a regular file";
    case TOutputRefusal::DeviceNode:
        return it + "a device node, not a regular file";
    case TOutputRefusal::Fifo:
        return it + "a FIFO, not a regular file";
    case TOutputRefusal::Socket:
        return it + "a socket, not a regular file";
    case TOutputRefusal::OtherKind:
        return it + "not a regular file";
    // These refusals ignore ThroughLink, and System takes the system's own words for Errno.
    case TOutputRefusal::DanglingLink:
        return "it is a symbolic link to a file that does not exist";
    case TOutputRefusal::NoFolder:
        return "the folder it would be in does not exist";
    case TOutputRefusal::System:
        return SystemErrorText(check.Errno);
    }
    // Reached only by a value outside the enumerators, which gives empty text.
    return {};
}

} // namespace qorline
