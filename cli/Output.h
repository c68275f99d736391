// What a command reports: localised messages, its result in text or as one JSON document, and
// the exit status.
#pragma once

#include "JsonText.h"
#include "Message.h"

#include <string>

namespace cli {

using qorfmt::TJson;

enum ExitStatus : int {
    ExitOk = 0,
    ExitFailed = 1,   // the operation failed; its message is on stderr
    ExitUsage = 2,    // the command line was wrong
    ExitNoDongle = 3, // no dongle answered
};

class TOutput {
public:
    TOutput(bool json, int language);

    bool Json() const { return JsonMode; }
    int Language() const { return LanguageNumber; }

    // An entry of the text table in the chosen language.
    std::string Text(TText entry) const;

    // A message of the operations, in the table's words (MessageText). Failures go to stderr,
    // results to stdout (text mode); in JSON it is listed under its entry number. A failure
    // that carries a result code is followed by what it means and what to do (`hint`).
    void Report(const TMessage& message);
    // A failure of the command line's own, worded by an entry of the table (filled in by the
    // caller); listed in JSON under that entry.
    void ReportFailure(TText entry, const std::string& text);
    // A message of the command line's own (entry 0 in JSON).
    void ReportText(const std::string& text, bool isError);
    bool Failed() const { return AnyError; }

    // A line of the text result on stdout; nothing in JSON mode.
    void Print(const std::string& line = {});
    // The command's data for the JSON document (an object).
    TJson& Data() { return Result; }

    // A usage error: the reason and a pointer to the help on stderr. Returns ExitUsage; the
    // caller still finishes.
    int Usage(const std::string& command, const std::string& reason);
    // Writes the JSON document (JSON mode) and returns the status.
    int Finish(const std::string& command, int status);
    // JSON lines instead of one document: each Line() is a JSON object on a line of its own,
    // and Finish writes the closing document on one line.
    void StreamJson() { JsonLines = true; }
    void Line(const TJson& object);

private:
    void Add(int entry, const std::string& text, bool isError, TText hint = TText::None);

    bool JsonMode;
    int LanguageNumber;
    bool AnyError = false;
    bool JsonLines = false;
    TJson Messages = TJson::array();
    TJson Result = TJson::object();
};

// Writes UTF-8 text as it stands. A write to stdout that fails is remembered.
void WriteOut(const std::string& text);
void WriteErr(const std::string& text);
// Flushes stdout; `status`, or ExitFailed (with the reason on stderr) when the output could not
// all be written, as to a full disk. Every run ends through it.
int CheckOutputWritten(int status);

} // namespace cli
