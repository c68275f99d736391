/*
 * Sends a command's text and JSON to stdout and stderr, and remembers the first failed write to
 * stdout so that the run can still end in failure. TOutput::Add is where Report, ReportFailure and
 * ReportText meet. Each message is listed for the JSON document. Errors go to stderr in both
 * modes, and other messages go to stdout only in text mode. Finish writes the listed messages
 * together with the command's Data(), and CheckOutputWritten is the last step of a run.
 */
#include "Output.h"

#include "Hints.h"
#include "TextFormat.h"
#include "TextTable.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace cli {

namespace {

constexpr const char* Program = "qorkiv-cli";

// The first errno of a failed write to stdout; 0 while all went out.
int StdoutError = 0;

void Write(std::FILE* stream, const std::string& text) {
    const bool ok =
        std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
    // Only the first failure is kept, and a failed write that leaves errno at 0 still counts, as
    // EIO.
    if (!ok && stream == stdout && StdoutError == 0) StdoutError = errno != 0 ? errno : EIO;
}

} // namespace

int CheckOutputWritten(int status) {
    if (std::fflush(stdout) != 0 && StdoutError == 0) StdoutError = errno != 0 ? errno : EIO;
    if (StdoutError == 0) return status;
    WriteErr(qorfmt::Arg("%1: cannot write the output: %2\n", Program, std::strerror(StdoutError)));
    // A status that already reports a failure is kept: ExitOk (0) becomes ExitFailed (1), while
    // ExitUsage (2) stays 2.
    return status == ExitOk ? ExitFailed : status;
}

void WriteOut(const std::string& text) {
    Write(stdout, text);
}

void WriteErr(const std::string& text) {
    Write(stderr, text);
}

TOutput::TOutput(bool json, int language) : JsonMode(json), LanguageNumber(language) {}

std::string TOutput::Text(TText entry) const {
    return qortext::LoadText(entry, LanguageNumber);
}

void TOutput::Report(const TMessage& message) {
    if (!message) return;
    Add(static_cast<int>(message.Entry), qortext::MessageText(message, LanguageNumber),
        message.IsError, HintOf(message));
}

void TOutput::ReportFailure(TText entry, const std::string& text) {
    Add(static_cast<int>(entry), text, true);
}

void TOutput::ReportText(const std::string& text, bool isError) {
    Add(0, text, isError);
}

void TOutput::Add(int entry, const std::string& text, bool isError, TText hint) {
    AnyError = AnyError || isError;
    TJson listed{{"entry", entry}, {"text", text}, {"error", isError}};
    // The hint is listed and printed only when an entry is given and its text in the chosen
    // language is not empty.
    const std::string hintText = hint == TText::None ? std::string() : Text(hint);
    if (!hintText.empty()) listed["hint"] = hintText;
    Messages.push_back(listed);
    if (isError)
        WriteErr(text + '\n' + (hintText.empty() ? std::string() : hintText + '\n'));
    else if (!JsonMode)
        WriteOut(text + '\n');
}

void TOutput::Print(const std::string& line) {
    if (!JsonMode) WriteOut(line + '\n');
}

int TOutput::Usage(const std::string& command, const std::string& reason) {
    // With a command word the pointer names that command's help; with an empty one it names the
    // program's own help.
    const std::string help = command.empty() ? qorfmt::Arg("%1 --help", Program)
                                             : qorfmt::Arg("%1 %2 --help", Program, command);
    WriteErr(
        qorfmt::Arg("%1: %2\n%3\n", Program, reason, qorfmt::Arg(Text(TText::UsageTryHelp), help)));
    Messages.push_back(TJson{{"entry", 0}, {"text", reason}, {"error", true}});
    return ExitUsage;
}

int TOutput::Finish(const std::string& command, int status) {
    if (JsonMode) {
        TJson document = Result;
        document["command"] = command;
        document["status"] = status;
        document["ok"] = status == ExitOk;
        document["language"] = qortext::LanguageCode(LanguageNumber);
        // The listed messages replace any "messages" key the command may have put into Data().
        document["messages"] = Messages;
        // In JSON lines mode the closing document follows the lines written by Line(), on one line
        // ended by a newline.
        WriteOut(qorfmt::JsonText(document, !JsonLines) + (JsonLines ? "\n" : ""));
    }
    return status;
}

void TOutput::Line(const TJson& object) {
    // Written whatever JsonMode says, so it is meant for JSON lines mode only.
    WriteOut(qorfmt::JsonText(object, false) + '\n');
}

} // namespace cli
