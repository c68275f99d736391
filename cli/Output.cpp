#include "Output.h"

#include "Texts.h"

#include <QJsonDocument>

#include <cstdio>

namespace cli {

namespace {

constexpr const char* Program = "qorkiv-cli";

void Write(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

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
    Add(static_cast<int>(message.Entry), MessageText(message, LanguageNumber), message.IsError);
}

void TOutput::ReportText(const QString& text, bool isError) {
    Add(0, text, isError);
}

void TOutput::Add(int entry, const QString& text, bool isError) {
    AnyError = AnyError || isError;
    Messages.append(QJsonObject{{"entry", entry}, {"text", text}, {"error", isError}});
    if (isError)
        WriteErr(text + QLatin1Char('\n'));
    else if (!JsonMode)
        WriteOut(text + QLatin1Char('\n'));
}

void TOutput::Print(const QString& line) {
    if (!JsonMode) WriteOut(line + QLatin1Char('\n'));
}

int TOutput::Usage(const QString& command, const QString& reason) {
    const QString help = command.isEmpty() ? QString("%1 --help").arg(Program)
                                           : QString("%1 %2 --help").arg(Program, command);
    WriteErr(QString("%1: %2\nTry '%3'.\n").arg(Program, reason, help));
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
        WriteOut(QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Indented)));
    }
    return status;
}

} // namespace cli
