#include "Output.h"

#include "Hints.h"
#include "Texts.h"

#include <QJsonDocument>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace cli {

namespace {

constexpr const char* Program = "qorkiv-cli";

// The first errno of a failed write to stdout; 0 while all went out.
int StdoutError = 0;

void Write(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    const std::size_t size = static_cast<std::size_t>(bytes.size());
    const bool ok =
        std::fwrite(bytes.constData(), 1, size, stream) == size && std::fflush(stream) == 0;
    if (!ok && stream == stdout && StdoutError == 0) StdoutError = errno != 0 ? errno : EIO;
}

} // namespace

int CheckOutputWritten(int status) {
    if (std::fflush(stdout) != 0 && StdoutError == 0) StdoutError = errno != 0 ? errno : EIO;
    if (StdoutError == 0) return status;
    WriteErr(QString("%1: cannot write the output: %2\n")
                 .arg(Program, QString::fromLocal8Bit(std::strerror(StdoutError))));
    return status == ExitOk ? ExitFailed : status;
}

void WriteOut(const QString& text) {
    Write(stdout, text);
}

void WriteErr(const QString& text) {
    Write(stderr, text);
}

TOutput::TOutput(bool json, int language) : JsonMode(json), LanguageNumber(language) {}

QString TOutput::Text(TText entry) const {
    return LoadText(entry, LanguageNumber);
}

void TOutput::Report(const TMessage& message) {
    if (!message) return;
    Add(static_cast<int>(message.Entry), MessageText(message, LanguageNumber), message.IsError,
        HintOf(message));
}

void TOutput::ReportFailure(TText entry, const QString& text) {
    Add(static_cast<int>(entry), text, true);
}

void TOutput::ReportText(const QString& text, bool isError) {
    Add(0, text, isError);
}

void TOutput::Add(int entry, const QString& text, bool isError, TText hint) {
    AnyError = AnyError || isError;
    QJsonObject listed{{"entry", entry}, {"text", text}, {"error", isError}};
    const QString hintText = hint == TText::None ? QString() : Text(hint);
    if (!hintText.isEmpty()) listed["hint"] = hintText;
    Messages.append(listed);
    if (isError)
        WriteErr(text + QLatin1Char('\n') +
                 (hintText.isEmpty() ? QString() : hintText + QLatin1Char('\n')));
    else if (!JsonMode)
        WriteOut(text + QLatin1Char('\n'));
}

void TOutput::Print(const QString& line) {
    if (!JsonMode) WriteOut(line + QLatin1Char('\n'));
}

int TOutput::Usage(const QString& command, const QString& reason) {
    const QString help = command.isEmpty() ? QString("%1 --help").arg(Program)
                                           : QString("%1 %2 --help").arg(Program, command);
    WriteErr(QString("%1: %2\n%3\n").arg(Program, reason, Text(TText::UsageTryHelp).arg(help)));
    Messages.append(QJsonObject{{"entry", 0}, {"text", reason}, {"error", true}});
    return ExitUsage;
}

int TOutput::Finish(const QString& command, int status) {
    if (JsonMode) {
        QJsonObject document = Result;
        document["command"] = command;
        document["status"] = status;
        document["ok"] = status == ExitOk;
        document["language"] = LanguageCode(LanguageNumber);
        document["messages"] = Messages;
        WriteOut(QString::fromUtf8(QJsonDocument(document).toJson(
                     JsonLines ? QJsonDocument::Compact : QJsonDocument::Indented)) +
                 (JsonLines ? QStringLiteral("\n") : QString()));
    }
    return status;
}

void TOutput::Line(const QJsonObject& object) {
    WriteOut(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) +
             QLatin1Char('\n'));
}

} // namespace cli
