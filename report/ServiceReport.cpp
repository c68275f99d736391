#include "ServiceReport.h"

#include "Ansi.h"
#include "EnergyPalette.h"
#include "OutputFile.h"
#include "PanelOps.h"
#include "PortList.h"
#include "QorFtdi.h"
#include "QorkivVersion.h"
#include "Texts.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace {

// Channels and scan values of the pictures: the analyzer chart's scale.
constexpr int ChartTop = EnergyPaletteTop;
// Past this many hops the link picture marks them without their channels: the labels would
// cover each other.
constexpr std::size_t HopLabelsMax = 20;
// Each picture's colours. Green marks the recommended channel and nothing else.
constexpr const char* RecommendedFill = "#d8f5d0";
constexpr const char* QualityColour = "#1f5fd0";
constexpr const char* EnergyColourLine = "#909090";
constexpr const char* HopColour = "#e06000";
constexpr const char* GapFill = "#ececec";

QString Esc(const QString& text) {
    return text.toHtmlEscaped();
}

QString Number(double value, int decimals = 1) {
    return QString::number(value, 'f', decimals);
}

QString Text(TText entry, int language) {
    return LoadText(entry, language);
}

// One cell of an entry that lists labels separated by tabs; empty past its end.
QString Cell(TText entry, int index, int language) {
    const QStringList cells = LoadText(entry, language).split(QLatin1Char('\t'));
    return index < cells.size() ? cells[index] : QString();
}

// The cells of ReportWords.
enum TWord { WordYes, WordNo, WordUp, WordDown, WordNone, WordNotRead, WordNoise };
QString Word(TWord word, int language) {
    return Cell(TText::ReportWords, word, language);
}

QString NameOf(const char (&name)[10]) {
    return QString::fromStdString(Utf8FromAnsiField(name, sizeof name));
}

QString PowerText(std::uint8_t index) {
    return QString::fromLatin1(PowerChoiceText(PowerChoiceOfIndex(index)));
}

// A time of the log as the clock showed it.
QString ClockAt(std::int64_t startedEpochMs, std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(startedEpochMs + ms).toString(QStringLiteral("HH:mm:ss"));
}

// "4.2 s", "3:07", "1:02:09".
QString Duration(std::int64_t ms) {
    if (ms < 60'000) return Number(ms / 1000.0) + QStringLiteral(" s");
    const std::int64_t s = ms / 1000;
    const QString minutesSeconds =
        QString("%1:%2").arg(s / 60 % 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    if (s < 3600) return minutesSeconds;
    return QString("%1:%2").arg(s / 3600).arg(minutesSeconds.rightJustified(5, QLatin1Char('0')));
}

// "+02:00": the offset from UTC of a date.
QString OffsetText(const QDateTime& date) {
    const int offset = date.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return QString("%1%2:%3")
        .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// The date with its offset from UTC, as ISO 8601 has it.
QString IsoDate(const QDateTime& date) {
    return date.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + OffsetText(date);
}

QString DataUri(const QString& svg) {
    return QStringLiteral("data:image/svg+xml;base64,") +
           QString::fromLatin1(svg.toUtf8().toBase64());
}

QString Colour(std::uint32_t rgb) {
    return QString("#%1").arg(rgb, 6, 16, QLatin1Char('0'));
}

QString ChannelOrNone(std::int32_t channel, int language) {
    return channel < 0 ? Word(WordNone, language) : QString::number(channel);
}

// One device's settings as label and value rows; the labels are cells of ReportDeviceRows.
enum TDeviceRow {
    RowName,
    RowVersion,
    RowAddress,
    RowPower,
    RowChannel,
    RowBoundAddress,
    RowLink,
    RowPartnerAddress,
    RowConnected,
    RowPinSet
};
using TRows = QList<std::pair<QString, QString>>;

// The rows both records have, around the rows of the device's own kind.
template <typename TDevice>
TRows DeviceRows(const TDevice& d, const QList<std::pair<TDeviceRow, QString>>& own, int language) {
    auto label = [language](TDeviceRow row) {
        return Cell(TText::ReportDeviceRows, row, language);
    };
    TRows rows{{label(RowName), NameOf(d.Name)},
               {label(RowVersion), QString::fromStdString(VersionText(d))},
               {label(RowAddress), QString::number(d.Address)},
               {label(RowPower), PowerText(d.PowerIndex)},
               {label(RowChannel), QString::number(d.Channel)}};
    for (const auto& [row, value] : own)
        rows.append({label(row), value});
    rows.append({label(RowPinSet), Word(d.PinFlag != 0 ? WordYes : WordNo, language)});
    return rows;
}

TRows LocalRows(const TLocalDevice& d, int language) {
    return DeviceRows(d,
                      {{RowBoundAddress, QString::number(d.BoundAddress)},
                       {RowLink, Word(d.Linked == 1 ? WordUp : WordDown, language)}},
                      language);
}

TRows RemoteRows(const TRemoteDevice& d, int language) {
    return DeviceRows(d,
                      {{RowPartnerAddress, QString::number(d.PartnerAddress)},
                       {RowConnected, Word(d.Connected == 1 ? WordYes : WordNo, language)}},
                      language);
}

const char* WhyName(TNoAdvice why) {
    switch (why) {
    case TNoAdvice::None:
        return nullptr;
    case TNoAdvice::NoScans:
        return "noScans";
    case TNoAdvice::AllBusy:
        return "allBusy";
    case TNoAdvice::AllLeftForNoise:
        return "allLeftForNoise";
    }
    return nullptr;
}

// Common frame of the pictures.
QString SvgOpen(int width, int height, const QString& title) {
    return QString("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" "
                   "viewBox=\"0 0 %1 %2\" font-family=\"sans-serif\" font-size=\"11\">"
                   "<title>%3</title><rect width=\"%1\" height=\"%2\" fill=\"#ffffff\"/>")
        .arg(width)
        .arg(height)
        .arg(Esc(title));
}

QString SvgText(double x, double y, const QString& text, const QString& attributes = {}) {
    return QString("<text x=\"%1\" y=\"%2\"%3>%4</text>")
        .arg(x)
        .arg(y)
        .arg(attributes.isEmpty() ? QString() : QLatin1Char(' ') + attributes)
        .arg(Esc(text));
}

// A picture's caption over at most two lines of about `width` pixels, broken between words.
QString SvgCaption(double x, double y, double width, const QString& text) {
    constexpr double CharWidth = 6.2; // of the pictures' 11-pixel sans-serif, on average
    const auto perLine = static_cast<qsizetype>(width / CharWidth);
    QString first = text, second;
    if (text.size() > perLine) {
        const qsizetype cut = text.lastIndexOf(QLatin1Char(' '), perLine);
        if (cut > 0) {
            first = text.left(cut);
            second = text.mid(cut + 1);
        }
    }
    return SvgText(x, y, first) + (second.isEmpty() ? QString() : SvgText(x, y + 13, second));
}

// A time on a picture's axis: the clock for the first mark and for long spans; for a span under
// a minute the clock would repeat itself, so the later marks count seconds from the first.
QString AxisTime(std::int64_t startedEpochMs, std::int64_t firstMs, std::int64_t ms,
                 std::int64_t spanMs) {
    if (ms == firstMs || spanMs >= 60'000) return ClockAt(startedEpochMs, ms);
    return QStringLiteral("+") + Number((ms - firstMs) / 1000.0) + QStringLiteral(" s");
}

QString SvgRect(double x, double y, double w, double h, const QString& fill) {
    return QString("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"%5\"/>")
        .arg(x)
        .arg(y)
        .arg(w)
        .arg(h)
        .arg(fill);
}

// A table of the HTML page: a header row from a list entry's cells, then the rows.
QString HtmlTable(const QStringList& header, const QList<QStringList>& rows) {
    QString h = "<table>\n<tr>";
    for (const QString& cell : header)
        h += "<th>" + Esc(cell) + "</th>";
    h += "</tr>\n";
    for (const QStringList& row : rows) {
        h += "<tr>";
        for (const QString& cell : row)
            h += "<td>" + Esc(cell) + "</td>";
        h += "</tr>\n";
    }
    return h + "</table>\n";
}

// A channel's row of the statistics: channel, min, mean, max, busy share, load, note.
QStringList StatisticsRow(const TScanStatistics& statistics, const TChannelAdvice& advice,
                          int channel, int language) {
    const auto i = static_cast<std::size_t>(channel - ChannelFirst);
    const TChannelStats s = statistics.Channel(channel - ChannelFirst);
    return {QString::number(channel),
            QString::number(s.Min),
            Number(s.Mean),
            QString::number(s.Max),
            Number(100 * s.BusyShare) + QStringLiteral(" %"),
            Number(advice.Load[i]),
            ChannelNote(advice, channel, language)};
}

} // namespace

QString ChannelNote(const TChannelAdvice& advice, int channel, int language) {
    const auto i = static_cast<std::size_t>(channel - ChannelFirst);
    QStringList notes;
    if (channel == advice.Present) notes << Cell(TText::ReportNotes, 0, language);
    if (channel == advice.Recommended) notes << Cell(TText::ReportNotes, 1, language);
    if (advice.Excluded[i]) notes << Cell(TText::ReportNotes, 2, language);
    if (advice.TooBusy[i]) notes << Cell(TText::ReportNotes, 3, language);
    return notes.join(QStringLiteral(", "));
}

QString AdviceText(const TChannelAdvice& advice, int language) {
    switch (advice.Why) {
    case TNoAdvice::NoScans:
        return Text(TText::AdviceNoScans, language);
    case TNoAdvice::AllBusy:
        return Text(TText::AdviceAllBusy, language).arg(Number(100 * UsableBusyShareMax, 0));
    case TNoAdvice::AllLeftForNoise:
        return Text(TText::AdviceAllLeft, language).arg(LeftForNoiseWindowMs / 60000);
    case TNoAdvice::None:
        break;
    }
    if (advice.Keep) return Text(TText::AdviceKeep, language).arg(advice.Recommended);
    if (advice.Present < 0) return Text(TText::AdviceUse, language).arg(advice.Recommended);
    return Text(TText::AdviceMove, language).arg(advice.Recommended).arg(advice.Present);
}

QString RuleText(std::int32_t hopThreshold, int language) {
    return Text(TText::RuleUsable, language)
               .arg(LeftForNoiseWindowMs / 60000)
               .arg(ScanHopValue(hopThreshold))
               .arg(hopThreshold + NoiseFloor)
               .arg(Number(100 * UsableBusyShareMax, 0)) +
           QLatin1Char(' ') + Text(TText::RuleRank, language).arg(Number(100 * BusyShareMargin)) +
           QLatin1Char(' ') + Text(TText::RuleKeep, language).arg(Number(LoadMargin, 0));
}

QJsonObject StatisticsJson(const TScanStatistics& statistics, const TChannelAdvice& advice) {
    auto channelJson = [&](int i) {
        const TChannelStats s = statistics.Channel(i);
        const auto index = static_cast<std::size_t>(i);
        return QJsonObject{{"channel", ChannelFirst + i},
                           {"min", s.Min},
                           {"mean", s.Mean},
                           {"max", s.Max},
                           {"busyShare", s.BusyShare},
                           {"load", advice.Load[index]},
                           {"excluded", advice.Excluded[index]},
                           {"tooBusy", advice.TooBusy[index]}};
    };
    QJsonArray channels;
    for (int i = 0; i < ChannelCount; ++i)
        channels.append(channelJson(i));
    QJsonArray best;
    for (const std::int32_t channel : advice.Best)
        best.append(channelJson(channel - ChannelFirst));
    const char* why = WhyName(advice.Why);
    return {{"scans", static_cast<qint64>(statistics.Scans())},
            {"hopValue", ScanHopValue(statistics.HopThreshold())},
            {"channels", channels},
            {"present", advice.Present},
            {"recommended", advice.Recommended},
            {"keep", advice.Keep},
            {"why", why != nullptr ? QJsonValue(QLatin1String(why)) : QJsonValue()},
            {"best", best}};
}

QJsonArray HopsJson(const std::vector<THopEvent>& hops) {
    QJsonArray list;
    for (const THopEvent& hop : hops)
        list.append(QJsonObject{{"ms", static_cast<qint64>(hop.Ms)},
                                {"hopCount", hop.HopCount},
                                {"from", hop.From},
                                {"to", hop.To},
                                {"energyBefore", hop.EnergyBefore},
                                {"energyAfter", hop.EnergyAfter},
                                {"quality", hop.Quality},
                                {"reason", "noise"}});
    return list;
}

QJsonObject LinkSummaryJson(const TLinkSummary& link) {
    return {{"ticks", static_cast<qint64>(link.Ticks)},
            {"connectedTicks", static_cast<qint64>(link.ConnectedTicks)},
            {"unansweredTicks", static_cast<qint64>(link.UnansweredTicks)},
            {"qualityMin", link.QualityMin},
            {"qualityMean", link.QualityMean},
            {"qualityMax", link.QualityMax},
            {"firstMs", static_cast<qint64>(link.FirstMs)},
            {"lastMs", static_cast<qint64>(link.LastMs)},
            {"measuredMs", static_cast<qint64>(link.MeasuredMs)}};
}

QString ToolVersion() {
    return QString::fromLatin1(QorkivVersion);
}

TServiceReport CollectServiceReport(const QString& tool, TQorKiv& dongle, const TSurveyLog& log,
                                    std::int64_t durationMs, int language) {
    TServiceReport report;
    report.Tool = tool;
    report.Version = ToolVersion();
    report.Created = QDateTime::currentDateTime();
    report.Language = language;
    const TFtdiDeviceList ftdi = TQorFtdi::ListDevices();
    for (const auto& device : ftdi.Devices)
        report.Ports << QString("FTDI %1: %2, serial %3%4")
                            .arg(device.Index)
                            .arg(QString::fromStdString(device.Description),
                                 QString::fromStdString(device.Serial),
                                 device.Opened() ? QStringLiteral(" (in use)") : QString());
    for (const auto& port : qorline::ListSerialPorts())
        report.Ports << QString("COM%1: %2, %3")
                            .arg(port.ComNumber)
                            .arg(QString::fromStdString(port.Path),
                                 QString::fromStdString(port.Description));
    if (dongle.IsOpen()) report.Local = dongle.Local;
    if (dongle.RemoteConnected()) {
        report.Remote = *dongle.Current;
        report.Present = static_cast<std::int32_t>(dongle.Local.Channel);
    }
    report.DurationMs = durationMs;
    report.Log = log;
    return report;
}

QString StatisticsSvg(const TScanStatistics& statistics, const TChannelAdvice& advice,
                      int language) {
    constexpr int W = 640, H = 304, left = 40, right = 10, top = 38, bottom = 26;
    constexpr double plotW = W - left - right, plotH = H - top - bottom;
    const double col = plotW / ChannelCount;
    auto y = [&](double v) {
        return top + plotH - std::min(v, double(ChartTop)) * plotH / ChartTop;
    };
    QString svg = SvgOpen(W, H, Text(TText::ReportStatistics, language));
    for (int v = 0; v <= ChartTop; v += 10)
        svg += QString("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"#dddddd\"/>")
                   .arg(left)
                   .arg(y(v))
                   .arg(W - right) +
               SvgText(left - 4, y(v) + 4, QString::number(v), "text-anchor=\"end\"");
    const TChannelTable channels = statistics.Channels();
    for (int i = 0; i < ChannelCount; ++i) {
        const TChannelStats& s = channels[static_cast<std::size_t>(i)];
        const double x = left + i * col;
        const int channel = ChannelFirst + i;
        if (channel == advice.Recommended) svg += SvgRect(x, top, col, plotH, RecommendedFill);
        if (channel == advice.Present)
            svg += QString("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"none\" "
                           "stroke=\"#000000\" stroke-dasharray=\"3,2\"/>")
                       .arg(x + 1)
                       .arg(top + 1)
                       .arg(col - 2)
                       .arg(plotH - 2);
        if (statistics.Scans() > 0) {
            // min..max as a pale band, the mean as a bar, the peak as a line.
            svg += SvgRect(x + col * 0.2, y(s.Max), col * 0.6, std::max(1.0, y(s.Min) - y(s.Max)),
                           "#b8c8f0");
            svg += SvgRect(x + col * 0.35, y(s.Mean), col * 0.3, y(0) - y(s.Mean), "#2040c0");
            svg += QString("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"#c00000\" "
                           "stroke-width=\"2\"/>")
                       .arg(x + col * 0.15)
                       .arg(y(s.Max))
                       .arg(x + col * 0.85);
        }
        svg += SvgText(x + col / 2, H - bottom + 14, QString::number(channel),
                       "text-anchor=\"middle\"");
    }
    const int hop = ScanHopValue(statistics.HopThreshold());
    svg += QString("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"%4\" "
                   "stroke-dasharray=\"6,3\"/>")
               .arg(left)
               .arg(y(hop))
               .arg(W - right)
               .arg(HopColour) +
           SvgText(W - right, y(hop) - 3,
                   Text(TText::PictureHopLevel, language) + QLatin1Char(' ') + QString::number(hop),
                   QString("text-anchor=\"end\" fill=\"%1\"").arg(HopColour));
    svg += SvgCaption(left, 14, W - left - right, Text(TText::PictureStatisticsLegend, language));
    return svg + "</svg>";
}

QString WaterfallSvg(const std::vector<TWaterfallRow>& rows, std::int64_t startedEpochMs,
                     std::int32_t hopThreshold, int language) {
    constexpr int left = 64, top = 20, cell = 24, plotH = 320, legendTop = top + plotH + 40;
    constexpr int plotW = cell * ChannelCount, W = left + plotW + 16, H = legendTop + 44;
    QString svg = SvgOpen(W, H, LoadText(TText::ChartViewWaterfall, language));
    svg += SvgRect(left, top, plotW, plotH, Colour(EnergyColour(0)));
    const double rowH = rows.empty() ? plotH : static_cast<double>(plotH) / rows.size();
    // Newest at the top; a run of equal colours in a row is one rectangle.
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const TScanValues& values = rows[rows.size() - 1 - r].Values;
        const double y = top + r * rowH;
        int i = 0;
        while (i < ChannelCount) {
            const std::uint32_t rgb = EnergyColour(values[static_cast<std::size_t>(i)]);
            int j = i + 1;
            while (j < ChannelCount && EnergyColour(values[static_cast<std::size_t>(j)]) == rgb)
                ++j;
            // A hair taller than the row, so that rows join without seams where they are scaled.
            svg += SvgRect(left + i * cell, y, (j - i) * cell, rowH + 0.3, Colour(rgb));
            i = j;
        }
    }
    // The time axis: the clock at the top and bottom of the picture and at three points between.
    if (!rows.empty()) {
        for (int k = 0; k <= 4; ++k) {
            const double y = top + plotH * k / 4.0;
            const auto r =
                std::min(rows.size() - 1, static_cast<std::size_t>(k / 4.0 * rows.size()));
            const TWaterfallRow& row = rows[rows.size() - 1 - r];
            const std::int64_t ms = k == 4 ? row.Ms : row.LastMs;
            svg += QString("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"#404040\"/>")
                       .arg(left - 4)
                       .arg(y)
                       .arg(left) +
                   SvgText(left - 6, y + 4,
                           AxisTime(startedEpochMs, rows.front().Ms, ms,
                                    rows.back().LastMs - rows.front().Ms),
                           "text-anchor=\"end\"");
        }
    }
    for (int i = 0; i < ChannelCount; ++i)
        svg += SvgText(left + i * cell + cell / 2.0, top + plotH + 14,
                       QString::number(ChannelFirst + i), "text-anchor=\"middle\"");
    // The legend: every value's colour, and where the supervision hops.
    const double step = static_cast<double>(plotW) / (EnergyPaletteTop + 1);
    for (int v = 0; v <= EnergyPaletteTop; ++v)
        svg += SvgRect(left + v * step, legendTop, step + 0.3, 10, Colour(EnergyColour(v)));
    for (int v = 0; v <= EnergyPaletteTop; v += 10)
        svg += SvgText(left + (v + 0.5) * step, legendTop + 22, QString::number(v),
                       "text-anchor=\"middle\"");
    const int hop = ScanHopValue(hopThreshold);
    if (hop >= 0 && hop <= EnergyPaletteTop)
        svg += QString("<line x1=\"%1\" y1=\"%2\" x2=\"%1\" y2=\"%3\" stroke=\"%4\" "
                       "stroke-width=\"2\"/>")
                   .arg(left + (hop + 0.5) * step)
                   .arg(legendTop - 4)
                   .arg(legendTop + 12)
                   .arg(HopColour) +
               SvgText(left + (hop + 0.5) * step, legendTop + 34,
                       Text(TText::PictureHopLevel, language),
                       QString("text-anchor=\"middle\" fill=\"%1\"").arg(HopColour));
    svg += SvgText(left, legendTop - 6, Text(TText::PictureEnergyLegend, language));
    return svg + "</svg>";
}

QString LinkQualitySvg(const std::vector<TLinkSample>& samples, const std::vector<THopEvent>& hops,
                       std::int64_t startedEpochMs, int language) {
    constexpr int W = 640, H = 234, left = 40, right = 10, top = 38, bottom = 30;
    constexpr double plotW = W - left - right, plotH = H - top - bottom;
    int yTop = 60;
    for (const TLinkSample& s : samples)
        yTop = std::max({yTop, s.Quality, s.Energy});
    yTop = (yTop + 9) / 10 * 10;
    const std::int64_t first = samples.empty() ? 0 : samples.front().Ms;
    const std::int64_t last = samples.empty() ? 0 : samples.back().Ms;
    const double span = std::max<std::int64_t>(last - first, 1);
    auto x = [&](std::int64_t ms) {
        return left + std::clamp((ms - first) / span, 0.0, 1.0) * plotW;
    };
    auto y = [&](double v) {
        return top + plotH - std::clamp(v, 0.0, double(yTop)) * plotH / yTop;
    };
    QString svg = SvgOpen(W, H, Text(TText::ReportLinkQuality, language));
    // Where nothing was measured: a grey band, and no line across it.
    for (std::size_t i = 1; i < samples.size(); ++i)
        if (!LinkJoined(samples[i - 1], samples[i]))
            svg += SvgRect(x(samples[i - 1].Ms), top, x(samples[i].Ms) - x(samples[i - 1].Ms),
                           plotH, GapFill);
    for (int v = 0; v <= yTop; v += 10)
        svg += QString("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"#dddddd\"/>")
                   .arg(left)
                   .arg(y(v))
                   .arg(W - right) +
               SvgText(left - 4, y(v) + 4, QString::number(v), "text-anchor=\"end\"");
    const bool labelled = hops.size() <= HopLabelsMax;
    for (const THopEvent& hop : hops) {
        svg += QString("<line x1=\"%1\" y1=\"%2\" x2=\"%1\" y2=\"%3\" stroke=\"%4\" "
                       "stroke-dasharray=\"4,2\"/>")
                   .arg(x(hop.Ms))
                   .arg(top)
                   .arg(top + plotH)
                   .arg(HopColour);
        if (labelled)
            svg += SvgText(x(hop.Ms) + 2, top + 10, QString("%1\u2192%2").arg(hop.From).arg(hop.To),
                           QString("fill=\"%1\"").arg(HopColour));
    }
    QString quality, energy;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const TLinkSample& s = samples[i];
        if (!s.Answered) continue;
        const bool joined = i > 0 && LinkJoined(samples[i - 1], s);
        energy += QString(joined ? "L%1,%2 " : "M%1,%2 ").arg(x(s.Ms)).arg(y(s.Energy));
        if (!s.Connected) continue;
        const bool qualityJoined = i > 0 && QualityJoined(samples[i - 1], s);
        quality += QString(qualityJoined ? "L%1,%2 " : "M%1,%2 ").arg(x(s.Ms)).arg(y(s.Quality));
    }
    if (!energy.isEmpty())
        svg +=
            QString("<path d=\"%1\" fill=\"none\" stroke=\"%2\"/>").arg(energy, EnergyColourLine);
    if (!quality.isEmpty())
        svg += QString("<path d=\"%1\" fill=\"none\" stroke=\"%2\" stroke-width=\"1.5\"/>")
                   .arg(quality, QualityColour);
    svg += SvgCaption(left, 14, W - left - right, Text(TText::PictureLinkLegend, language));
    if (!samples.empty())
        for (int k = 0; k <= 4; ++k) {
            const std::int64_t ms = first + (last - first) * k / 4;
            svg += SvgText(x(ms), H - 10, AxisTime(startedEpochMs, first, ms, last - first),
                           k == 0   ? "text-anchor=\"start\""
                           : k == 4 ? "text-anchor=\"end\""
                                    : "text-anchor=\"middle\"");
        }
    return svg + "</svg>";
}

QString ServiceReportHtml(const TServiceReport& report) {
    const int language = report.Language;
    const TSurveyLog& log = report.Log;
    const TScanStatistics& statistics = log.Statistics();
    const TChannelAdvice advice = log.Advice(report.DurationMs, report.Present);
    const TLinkSummary link = log.LinkSummary();
    const std::int64_t started = log.StartedEpochMs;
    auto clock = [started](std::int64_t ms) { return ClockAt(started, ms); };
    const bool scanned = log.FirstScanMs() >= 0;

    QString h;
    h += QString("<!DOCTYPE html>\n<html lang=\"%1\">\n<head>\n<meta charset=\"utf-8\">\n")
             .arg(LanguageCode(language));
    h += "<title>" + Esc(Text(TText::ReportTitle, language)) + " " +
         Esc(report.Created.toString(QStringLiteral("yyyy-MM-dd HH:mm"))) + "</title>\n";
    h += "<style>body{font-family:sans-serif;margin:2em;color:#202020}"
         "table{border-collapse:collapse;margin:0.5em 0}td,th{border:1px solid #c0c0c0;"
         "padding:2px 8px;text-align:left}th{background:#f0f0f0}.big{font-size:1.4em}"
         "img{display:block;margin:0.5em 0;border:1px solid #e0e0e0}</style>\n</head>\n<body>\n";
    h += "<h1>" + Esc(Text(TText::ReportTitle, language)) + "</h1>\n";

    // The summary: which time each part of the report covers.
    const QString none = Word(WordNone, language);
    QString scans = none;
    if (scanned)
        scans = Text(TText::ReportSpan, language)
                    .arg(clock(log.FirstScanMs()), clock(log.LastScanMs()),
                         Duration(log.LastScanMs() - log.FirstScanMs()));
    if (report.Interrupted) scans += ", " + Text(TText::ReportStoppedEarly, language);
    const QString watched = link.Ticks == 0 ? none
                                            : Text(TText::ReportSpan, language)
                                                  .arg(clock(link.FirstMs), clock(link.LastMs),
                                                       Duration(link.MeasuredMs));
    const QStringList summary = {report.Tool + " " + report.Version,
                                 report.Created.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                                     " UTC" + OffsetText(report.Created),
                                 watched,
                                 scans,
                                 ChannelOrNone(advice.Present, language),
                                 ChannelOrNone(advice.Recommended, language)};
    h += "<section id=\"summary\"><table>\n";
    for (int i = 0; i < summary.size(); ++i)
        h += "<tr><th>" + Esc(Cell(TText::ReportSummaryRows, i, language)) + "</th><td>" +
             Esc(summary[i]) + "</td></tr>\n";
    h += "</table></section>\n";

    h += "<section id=\"ports\"><h2>" + Esc(Text(TText::ReportPortsSeen, language)) +
         "</h2>\n<ul>\n";
    if (report.Ports.isEmpty()) h += "<li>" + Esc(none) + "</li>\n";
    for (const QString& port : report.Ports)
        h += "<li>" + Esc(port) + "</li>\n";
    h += "</ul></section>\n";

    h += "<section id=\"devices\"><h2>" + Esc(Text(TText::ReportDevices, language)) + "</h2>\n";
    auto deviceTable = [&](TText title, const std::optional<TRows>& rows) {
        h += "<h3>" + Esc(Text(title, language)) + "</h3>\n";
        if (!rows) {
            h += "<p>" + Esc(Word(WordNotRead, language)) + "</p>\n";
            return;
        }
        h += "<table>\n";
        for (const auto& [label, value] : *rows)
            h += "<tr><th>" + Esc(label) + "</th><td>" + Esc(value) + "</td></tr>\n";
        h += "</table>\n";
    };
    deviceTable(TText::CaptionLocalDevice,
                report.Local ? std::optional(LocalRows(*report.Local, language)) : std::nullopt);
    deviceTable(TText::CaptionRemoteDevice,
                report.Remote ? std::optional(RemoteRows(*report.Remote, language)) : std::nullopt);
    h += "</section>\n";

    h += "<section id=\"link\"><h2>" + Esc(Text(TText::ReportLinkQuality, language)) + "</h2>\n";
    if (link.Ticks == 0) {
        h += "<p>" + Esc(Text(TText::ReportNoTicks, language)) + "</p>\n";
    } else {
        h += "<p>" +
             Esc(Text(TText::ReportLinkSpan, language)
                     .arg(clock(link.FirstMs), clock(link.LastMs), Duration(link.MeasuredMs))
                     .arg(link.Ticks)) +
             "</p>\n<p>";
        if (link.ConnectedTicks > 0)
            h += Esc(Text(TText::ReportLinkFigures, language)
                         .arg(link.ConnectedTicks)
                         .arg(link.UnansweredTicks)
                         .arg(link.QualityMin)
                         .arg(Number(link.QualityMean))
                         .arg(link.QualityMax));
        else
            h += Esc(Text(TText::ReportNeverConnected, language)
                         .arg(link.Ticks)
                         .arg(link.UnansweredTicks));
        h += "</p>\n";
    }
    for (const TDongleAway& away : log.DongleAway())
        h += "<p class=\"dongle-away\">" +
             Esc(Text(TText::ReportDongleAway, language)
                     .arg(Number(away.FromMs / 1000.0),
                          away.ToMs < 0 ? Text(TText::ReportAwayToEnd, language)
                                        : Text(TText::ReportAwayUntil, language)
                                              .arg(Number(away.ToMs / 1000.0)))) +
             "</p>\n";
    h += "<img id=\"link-picture\" alt=\"" + Esc(Text(TText::ReportLinkQuality, language)) +
         "\" src=\"" + DataUri(LinkQualitySvg(log.LinkSamples(), log.Hops(), started, language)) +
         "\">\n</section>\n";

    h += "<section id=\"statistics\"><h2>" + Esc(Text(TText::ReportStatistics, language)) +
         "</h2>\n<p>";
    if (scanned)
        h += Esc(Text(TText::ReportScanSpan, language)
                     .arg(statistics.Scans())
                     .arg(clock(log.FirstScanMs()), clock(log.LastScanMs()),
                          Duration(log.LastScanMs() - log.FirstScanMs()))
                     .arg(log.FailedScans())) +
             " ";
    else
        h += Esc(Text(TText::ReportNoScans, language)) + " ";
    h += Esc(Text(TText::ReportScanValues, language).arg(ScanHopValue(statistics.HopThreshold()))) +
         "</p>\n";
    h += "<img id=\"statistics-picture\" alt=\"" + Esc(Text(TText::ReportStatistics, language)) +
         "\" src=\"" + DataUri(StatisticsSvg(statistics, advice, language)) + "\">\n";
    QList<QStringList> rows;
    for (int channel = ChannelFirst; channel <= ChannelLast; ++channel)
        rows << StatisticsRow(statistics, advice, channel, language);
    h += HtmlTable(LoadText(TText::ReportStatisticsColumns, language).split(QLatin1Char('\t')),
                   rows) +
         "</section>\n";

    h += "<section id=\"waterfall\"><h2>" + Esc(Text(TText::ChartViewWaterfall, language)) +
         "</h2>\n<p>" + Esc(Text(TText::ReportWaterfallCaption, language)) + "</p>\n";
    h += "<img id=\"waterfall-picture\" alt=\"" + Esc(Text(TText::ChartViewWaterfall, language)) +
         "\" src=\"" +
         DataUri(WaterfallSvg(log.Waterfall(), started, statistics.HopThreshold(), language)) +
         "\">\n</section>\n";

    h += "<section id=\"hops\"><h2>" + Esc(Text(TText::ReportHops, language)) + "</h2>\n";
    if (log.Hops().empty()) {
        h += "<p>" + Esc(Text(TText::ReportNoHops, language)) + "</p>\n";
    } else {
        QList<QStringList> hops;
        for (const THopEvent& hop : log.Hops())
            hops << QStringList{clock(hop.Ms),
                                QString::number(hop.HopCount),
                                QString::number(hop.From),
                                QString::number(hop.To),
                                QString::number(hop.EnergyBefore),
                                QString::number(hop.EnergyAfter),
                                QString::number(hop.Quality),
                                Word(WordNoise, language)};
        h += HtmlTable(LoadText(TText::ReportHopColumns, language).split(QLatin1Char('\t')), hops);
    }
    h += "</section>\n";

    h += "<section id=\"recommendation\"><h2>" + Esc(Text(TText::ReportRecommendation, language)) +
         "</h2>\n";
    h += "<p class=\"big\">" + Esc(AdviceText(advice, language)) + "</p>\n";
    if (!advice.Best.empty()) {
        QList<QStringList> best;
        for (const std::int32_t channel : advice.Best)
            best << StatisticsRow(statistics, advice, channel, language);
        h += "<h3>" + Esc(Text(TText::ReportBestChannels, language)) + "</h3>\n" +
             HtmlTable(LoadText(TText::ReportStatisticsColumns, language).split(QLatin1Char('\t')),
                       best);
    }
    h += "<p>" + Esc(RuleText(statistics.HopThreshold(), language)) + "</p>\n</section>\n";
    h += "</body>\n</html>\n";
    return h;
}

namespace {

QJsonArray DongleAwayJson(const std::vector<TDongleAway>& times) {
    QJsonArray list;
    for (const TDongleAway& away : times)
        list.append(QJsonObject{
            {"fromMs", static_cast<qint64>(away.FromMs)},
            {"toMs", away.ToMs < 0 ? QJsonValue() : QJsonValue(static_cast<qint64>(away.ToMs))}});
    return list;
}

} // namespace

QJsonObject ServiceReportJson(const TServiceReport& report) {
    const TSurveyLog& log = report.Log;
    const TScanStatistics& statistics = log.Statistics();
    const TChannelAdvice advice = log.Advice(report.DurationMs, report.Present);
    QJsonObject statisticsJson = StatisticsJson(statistics, advice);
    statisticsJson["failedScans"] = static_cast<qint64>(log.FailedScans());
    statisticsJson["firstMs"] = static_cast<qint64>(log.FirstScanMs());
    statisticsJson["lastMs"] = static_cast<qint64>(log.LastScanMs());
    QJsonArray ports;
    for (const QString& port : report.Ports)
        ports.append(port);
    return {
        {"tool", report.Tool},
        {"version", report.Version},
        {"created", IsoDate(report.Created)},
        {"language", LanguageCode(report.Language)},
        {"durationMs", static_cast<qint64>(report.DurationMs)},
        {"interrupted", report.Interrupted},
        {"ports", ports},
        {"link", LinkSummaryJson(log.LinkSummary())},
        {"statistics", statisticsJson},
        {"waterfallRows", static_cast<qint64>(log.Waterfall().size())},
        {"hops", HopsJson(log.Hops())},
        {"dongleAway", DongleAwayJson(log.DongleAway())},
        {"recommended", advice.Recommended},
        {"present", advice.Present},
        {"keep", advice.Keep},
        {"advice", AdviceText(advice, report.Language)},
        {"rule", RuleText(statistics.HopThreshold(), report.Language)},
    };
}

bool SaveServiceReport(const TServiceReport& report, const std::string& path, QString* error) {
    const qorline::TOutputCheck written =
        qorline::WriteWholeFile(path, ServiceReportHtml(report).toUtf8().toStdString());
    if (!written && error != nullptr)
        *error = QString::fromLocal8Bit(qorline::OutputRefusalText(written).c_str());
    return static_cast<bool>(written);
}
