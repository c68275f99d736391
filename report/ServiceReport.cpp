#include "ServiceReport.h"

#include "Ansi.h"
#include "EnergyPalette.h"
#include "PanelOps.h"
#include "PortList.h"
#include "QorFtdi.h"
#include "QorkivVersion.h"

#include <QFile>
#include <QJsonArray>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace {

// Channels and scan values of the pictures: the analyzer chart's scale.
constexpr int ChartTop = EnergyPaletteTop;

QString Esc(const QString& text) {
    return text.toHtmlEscaped();
}

QString Number(double value, int decimals = 1) {
    return QString::number(value, 'f', decimals);
}

QString NameOf(const char (&name)[10]) {
    return QString::fromStdString(Utf8FromAnsiField(name, sizeof name));
}

QString PowerText(std::uint8_t index) {
    return QString::fromLatin1(PowerChoiceText(PowerChoiceOfIndex(index)));
}

QString Clock(std::int64_t ms) {
    return QString("%1:%2.%3")
        .arg(ms / 60000)
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 100 % 10);
}

QString DataUri(const QString& svg) {
    return QStringLiteral("data:image/svg+xml;base64,") +
           QString::fromLatin1(svg.toUtf8().toBase64());
}

QString Colour(std::uint32_t rgb) {
    return QString("#%1").arg(rgb, 6, 16, QLatin1Char('0'));
}

// One device's settings as label and value rows.
struct TDeviceRows {
    QList<std::pair<QString, QString>> Rows;
};

// The rows both records have, around the rows of the device's own kind.
template <typename TDevice>
TDeviceRows DeviceRows(const TDevice& d, const QList<std::pair<QString, QString>>& own) {
    TDeviceRows rows{{{"Name", NameOf(d.Name)},
                      {"Version", QString::fromStdString(VersionText(d))},
                      {"Address", QString::number(d.Address)},
                      {"Power", PowerText(d.PowerIndex)},
                      {"Channel", QString::number(d.Channel)}}};
    rows.Rows.append(own);
    rows.Rows.append(std::pair<QString, QString>("PIN protected", d.PinFlag != 0 ? "yes" : "no"));
    return rows;
}

TDeviceRows LocalRows(const TLocalDevice& d) {
    return DeviceRows(d, {{"Bound address", QString::number(d.BoundAddress)},
                          {"Link", d.Linked == 1 ? "up" : "down"}});
}

TDeviceRows RemoteRows(const TRemoteDevice& d) {
    return DeviceRows(d, {{"Partner address", QString::number(d.PartnerAddress)},
                          {"Connected", d.Connected == 1 ? "yes" : "no"}});
}

QJsonObject RowsJson(const TDeviceRows& rows) {
    QJsonObject object;
    for (const auto& [label, value] : rows.Rows) {
        QString key = label.toLower();
        key.replace(' ', '_');
        object[key] = value;
    }
    return object;
}

QString RuleText(std::int32_t hopThreshold) {
    return QString(
               "Each channel's load is twice its mean plus the means of the two channels beside "
               "it, over four (a channel at either end counts itself for the missing neighbour). "
               "The channel of least load is recommended; on equal loads the lower share of "
               "scans at or above the hop level (scan value %1, energy %2 dBm), then the lower "
               "peak, then the lower channel. A channel the pair hopped off in the last %3 "
               "minutes is never recommended.")
        .arg(ScanHopValue(hopThreshold))
        .arg(hopThreshold + NoiseFloor)
        .arg(LeftForNoiseWindowMs / 60000);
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

} // namespace

QString ChannelNote(const TChannelAdvice& advice, int channel) {
    QStringList notes;
    if (channel == advice.Present) notes << "present";
    if (channel == advice.Recommended) notes << "recommended";
    if (advice.Excluded[static_cast<std::size_t>(channel - ChannelFirst)])
        notes << "left for noise";
    return notes.join(", ");
}

QJsonObject StatisticsJson(const TScanStatistics& statistics, const TChannelAdvice& advice) {
    QJsonArray channels;
    for (int i = 0; i < ChannelCount; ++i) {
        const TChannelStats s = statistics.Channel(i);
        channels.append(QJsonObject{{"channel", ChannelFirst + i},
                                    {"min", s.Min},
                                    {"mean", s.Mean},
                                    {"max", s.Max},
                                    {"busyShare", s.BusyShare},
                                    {"load", advice.Load[static_cast<std::size_t>(i)]},
                                    {"excluded", advice.Excluded[static_cast<std::size_t>(i)]}});
    }
    return {{"scans", static_cast<qint64>(statistics.Scans())},
            {"hopValue", ScanHopValue(statistics.HopThreshold())},
            {"channels", channels},
            {"present", advice.Present},
            {"recommended", advice.Recommended}};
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
            {"qualityMin", link.QualityMin},
            {"qualityMean", link.QualityMean},
            {"qualityMax", link.QualityMax}};
}

QString ToolVersion() {
    return QString::fromLatin1(QorkivVersion);
}

TServiceReport CollectServiceReport(const QString& tool, TQorKiv& dongle, const TSurveyLog& log,
                                    std::int64_t durationMs) {
    TServiceReport report;
    report.Tool = tool;
    report.Version = ToolVersion();
    report.Created = QDateTime::currentDateTime();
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
    if (dongle.RemoteConnected()) report.Remote = *dongle.Current;
    report.DurationMs = durationMs;
    report.Log = log;
    return report;
}

QString StatisticsSvg(const TScanStatistics& statistics, const TChannelAdvice& advice) {
    constexpr int W = 640, H = 300, left = 40, right = 10, top = 24, bottom = 40;
    constexpr double plotW = W - left - right, plotH = H - top - bottom;
    const double col = plotW / ChannelCount;
    auto y = [&](double v) {
        return top + plotH - std::min(v, double(ChartTop)) * plotH / ChartTop;
    };
    QString svg = SvgOpen(W, H, "Channel statistics");
    for (int v = 0; v <= ChartTop; v += 10)
        svg += QString("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"#dddddd\"/>"
                       "<text x=\"%4\" y=\"%5\" text-anchor=\"end\">%6</text>")
                   .arg(left)
                   .arg(y(v))
                   .arg(W - right)
                   .arg(left - 4)
                   .arg(y(v) + 4)
                   .arg(v);
    const TChannelTable channels = statistics.Channels();
    for (int i = 0; i < ChannelCount; ++i) {
        const TChannelStats& s = channels[static_cast<std::size_t>(i)];
        const double x = left + i * col;
        const int channel = ChannelFirst + i;
        if (channel == advice.Recommended)
            svg += QString("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"#d8f5d0\"/>")
                       .arg(x)
                       .arg(top)
                       .arg(col)
                       .arg(plotH);
        if (channel == advice.Present)
            svg += QString("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"none\" "
                           "stroke=\"#000000\" stroke-dasharray=\"3,2\"/>")
                       .arg(x + 1)
                       .arg(top + 1)
                       .arg(col - 2)
                       .arg(plotH - 2);
        if (statistics.Scans() > 0) {
            // min..max as a pale band, the mean as a bar, the peak as a line.
            svg += QString("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"#b8c8f0\"/>")
                       .arg(x + col * 0.2)
                       .arg(y(s.Max))
                       .arg(col * 0.6)
                       .arg(std::max(1.0, y(s.Min) - y(s.Max)));
            svg += QString("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"#2040c0\"/>")
                       .arg(x + col * 0.35)
                       .arg(y(s.Mean))
                       .arg(col * 0.3)
                       .arg(y(0) - y(s.Mean));
            svg += QString("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"#c00000\" "
                           "stroke-width=\"2\"/>")
                       .arg(x + col * 0.15)
                       .arg(y(s.Max))
                       .arg(x + col * 0.85);
        }
        svg += QString("<text x=\"%1\" y=\"%2\" text-anchor=\"middle\">%3</text>")
                   .arg(x + col / 2)
                   .arg(H - bottom + 14)
                   .arg(channel);
        if (channel == advice.Recommended || channel == advice.Present)
            svg +=
                QString("<text x=\"%1\" y=\"%2\" text-anchor=\"middle\" font-weight=\"bold\">"
                        "%3</text>")
                    .arg(x + col / 2)
                    .arg(H - bottom + 28)
                    .arg(channel == advice.Recommended ? (channel == advice.Present ? "R P" : "R")
                                                       : "P");
    }
    const int hop = ScanHopValue(statistics.HopThreshold());
    svg += QString("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"#e06000\" "
                   "stroke-dasharray=\"6,3\"/><text x=\"%3\" y=\"%4\" text-anchor=\"end\" "
                   "fill=\"#e06000\">hop level %5</text>")
               .arg(left)
               .arg(y(hop))
               .arg(W - right)
               .arg(y(hop) - 3)
               .arg(hop);
    svg += QString("<text x=\"%1\" y=\"14\">mean (bar), min to max (band), peak hold (red); "
                   "R recommended, P present channel; %2 scans</text>")
               .arg(left)
               .arg(statistics.Scans());
    return svg + "</svg>";
}

QString WaterfallSvg(const std::deque<TScanValues>& rows) {
    constexpr int left = 40, top = 20, cell = 24, bottom = 24;
    const int rowH = rows.size() > 150 ? 1 : 2;
    const int plotH = std::max<int>(static_cast<int>(rows.size()) * rowH, 1);
    const int W = left + cell * ChannelCount + 10, H = top + plotH + bottom;
    QString svg = SvgOpen(W, H, "Waterfall");
    svg += QString("<text x=\"%1\" y=\"14\">one row a scan, newest at the top; %2 scans</text>")
               .arg(left)
               .arg(rows.size());
    // Newest first; a run of equal colours in a row is one rectangle.
    int r = 0;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it, ++r) {
        int i = 0;
        while (i < ChannelCount) {
            const std::uint32_t rgb = EnergyColour((*it)[static_cast<std::size_t>(i)]);
            int j = i + 1;
            while (j < ChannelCount && EnergyColour((*it)[static_cast<std::size_t>(j)]) == rgb)
                ++j;
            svg += QString("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"%5\"/>")
                       .arg(left + i * cell)
                       .arg(top + r * rowH)
                       .arg((j - i) * cell)
                       .arg(rowH)
                       .arg(Colour(rgb));
            i = j;
        }
    }
    for (int i = 0; i < ChannelCount; ++i)
        svg += QString("<text x=\"%1\" y=\"%2\" text-anchor=\"middle\">%3</text>")
                   .arg(left + i * cell + cell / 2)
                   .arg(top + plotH + 14)
                   .arg(ChannelFirst + i);
    svg += QString("<text x=\"%1\" y=\"%2\" text-anchor=\"end\">now</text>")
               .arg(left - 4)
               .arg(top + 8);
    return svg + "</svg>";
}

QString LinkQualitySvg(const std::vector<TLinkSample>& samples, const std::vector<THopEvent>& hops,
                       std::int64_t durationMs) {
    constexpr int W = 640, H = 220, left = 40, right = 10, top = 24, bottom = 30;
    constexpr double plotW = W - left - right, plotH = H - top - bottom;
    int yTop = 60;
    for (const TLinkSample& s : samples)
        yTop = std::max({yTop, s.Quality, s.Energy});
    yTop = (yTop + 9) / 10 * 10;
    const double span = std::max<std::int64_t>(durationMs, 1);
    auto x = [&](std::int64_t ms) { return left + std::clamp(ms / span, 0.0, 1.0) * plotW; };
    auto y = [&](double v) {
        return top + plotH - std::clamp(v, 0.0, double(yTop)) * plotH / yTop;
    };
    QString svg = SvgOpen(W, H, "Link quality");
    for (int v = 0; v <= yTop; v += 10)
        svg += QString("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"#dddddd\"/>"
                       "<text x=\"%4\" y=\"%5\" text-anchor=\"end\">%6</text>")
                   .arg(left)
                   .arg(y(v))
                   .arg(W - right)
                   .arg(left - 4)
                   .arg(y(v) + 4)
                   .arg(v);
    for (const THopEvent& hop : hops)
        svg += QString("<line x1=\"%1\" y1=\"%2\" x2=\"%1\" y2=\"%3\" stroke=\"#e06000\" "
                       "stroke-dasharray=\"4,2\"/><text x=\"%4\" y=\"%5\" fill=\"#e06000\">"
                       "%6&#8594;%7</text>")
                   .arg(x(hop.Ms))
                   .arg(top)
                   .arg(top + plotH)
                   .arg(x(hop.Ms) + 2)
                   .arg(top + 10)
                   .arg(hop.From)
                   .arg(hop.To);
    // Quality only while connected: a gap where the link was down.
    QString quality, energy;
    bool open = false;
    for (const TLinkSample& s : samples) {
        energy += QString("%1,%2 ").arg(x(s.Ms)).arg(y(s.Energy));
        if (!s.Connected) {
            open = false;
            continue;
        }
        quality += QString(open ? "L%1,%2 " : "M%1,%2 ").arg(x(s.Ms)).arg(y(s.Quality));
        open = true;
    }
    if (!energy.isEmpty())
        svg += QString("<polyline points=\"%1\" fill=\"none\" stroke=\"#909090\"/>").arg(energy);
    if (!quality.isEmpty())
        svg += QString("<path d=\"%1\" fill=\"none\" stroke=\"#008000\" stroke-width=\"1.5\"/>")
                   .arg(quality);
    svg += QString("<text x=\"%1\" y=\"14\">quality (green) and energy (grey) above the noise "
                   "floor; channel changes (orange)</text>")
               .arg(left);
    svg += QString("<text x=\"%1\" y=\"%2\">0 s</text><text x=\"%3\" y=\"%2\" "
                   "text-anchor=\"end\">%4 s</text>")
               .arg(left)
               .arg(H - 10)
               .arg(W - right)
               .arg(Number(durationMs / 1000.0));
    return svg + "</svg>";
}

QString ServiceReportHtml(const TServiceReport& report) {
    const TSurveyLog& log = report.Log;
    const TScanStatistics& statistics = log.Statistics();
    const TChannelAdvice advice = log.Advice(report.DurationMs);
    const TLinkSummary link = log.LinkSummary();
    auto channelText = [](std::int32_t c) {
        return c < 0 ? QStringLiteral("none") : QString::number(c);
    };

    QString h;
    h += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    h += "<title>Service report " + Esc(report.Created.toString(Qt::ISODate)) + "</title>\n";
    h += "<style>body{font-family:sans-serif;margin:2em;color:#202020}"
         "table{border-collapse:collapse;margin:0.5em 0}td,th{border:1px solid #c0c0c0;"
         "padding:2px 8px;text-align:left}th{background:#f0f0f0}.big{font-size:1.4em}"
         "img{display:block;margin:0.5em 0;border:1px solid #e0e0e0}</style>\n</head>\n<body>\n";
    h += "<h1>Service report</h1>\n";

    h += "<section id=\"summary\"><table>\n";
    const QList<std::pair<QString, QString>> summary = {
        {"Tool", report.Tool + " " + report.Version},
        {"Date", report.Created.toString(Qt::ISODate)},
        {"Survey", QString("%1 s%2").arg(Number(report.DurationMs / 1000.0),
                                         report.Interrupted ? " (stopped early)" : "")},
        {"Present channel", channelText(advice.Present)},
        {"Recommended channel", channelText(advice.Recommended)},
    };
    for (const auto& [label, value] : summary)
        h += "<tr><th>" + Esc(label) + "</th><td>" + Esc(value) + "</td></tr>\n";
    h += "</table></section>\n";

    h += "<section id=\"ports\"><h2>Ports seen</h2>\n<ul>\n";
    if (report.Ports.isEmpty()) h += "<li>none</li>\n";
    for (const QString& port : report.Ports)
        h += "<li>" + Esc(port) + "</li>\n";
    h += "</ul></section>\n";

    h += "<section id=\"devices\"><h2>Devices</h2>\n";
    auto deviceTable = [&](const QString& title, const std::optional<TDeviceRows>& rows) {
        h += "<h3>" + Esc(title) + "</h3>\n";
        if (!rows) {
            h += "<p>not read</p>\n";
            return;
        }
        h += "<table>\n";
        for (const auto& [label, value] : rows->Rows)
            h += "<tr><th>" + Esc(label) + "</th><td>" + Esc(value) + "</td></tr>\n";
        h += "</table>\n";
    };
    deviceTable("Local device (dongle)",
                report.Local ? std::optional(LocalRows(*report.Local)) : std::nullopt);
    deviceTable("Remote device",
                report.Remote ? std::optional(RemoteRows(*report.Remote)) : std::nullopt);
    h += "</section>\n";

    h += "<section id=\"link\"><h2>Link quality</h2>\n";
    if (link.ConnectedTicks > 0)
        h += QString("<p>%1 ticks, %2 with the remote device connected; quality min %3, mean %4, "
                     "max %5 (above the noise floor of %6 dBm).</p>\n")
                 .arg(link.Ticks)
                 .arg(link.ConnectedTicks)
                 .arg(link.QualityMin)
                 .arg(Number(link.QualityMean))
                 .arg(link.QualityMax)
                 .arg(NoiseFloor);
    else
        h += QString("<p>%1 ticks; the remote device was never connected.</p>\n").arg(link.Ticks);
    for (const TDongleAway& away : log.DongleAway())
        h += QString("<p class=\"dongle-away\">The dongle was away (unplugged) from %1 s %2; "
                     "those ticks got no answer.</p>\n")
                 .arg(Number(away.FromMs / 1000.0),
                      away.ToMs < 0 ? QStringLiteral("to the end of the survey")
                                    : QString("until %1 s").arg(Number(away.ToMs / 1000.0)));
    h += "<img id=\"link-picture\" alt=\"Link quality over the run\" src=\"" +
         DataUri(LinkQualitySvg(log.LinkSamples(), log.Hops(), report.DurationMs)) + "\">\n";
    h += "</section>\n";

    h += "<section id=\"statistics\"><h2>Channel statistics</h2>\n";
    h += QString("<p>%1 energy scans, %2 failed. Scan values: 95 plus the energy in dBm (the noise "
                 "floor reads 1); the supervision hops from %3.</p>\n")
             .arg(statistics.Scans())
             .arg(log.FailedScans())
             .arg(ScanHopValue(statistics.HopThreshold()));
    h += "<img id=\"statistics-picture\" alt=\"Channel statistics\" src=\"" +
         DataUri(StatisticsSvg(statistics, advice)) + "\">\n";
    h += "<table>\n<tr><th>Channel</th><th>Min</th><th>Mean</th><th>Max</th><th>At or above hop "
         "level</th><th>Load</th><th></th></tr>\n";
    for (int i = 0; i < ChannelCount; ++i) {
        const TChannelStats s = statistics.Channel(i);
        h += QString("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5 %</td><td>%6</td>"
                     "<td>%7</td></tr>\n")
                 .arg(ChannelFirst + i)
                 .arg(s.Min)
                 .arg(Number(s.Mean))
                 .arg(s.Max)
                 .arg(Number(100 * s.BusyShare))
                 .arg(Number(advice.Load[static_cast<std::size_t>(i)]))
                 .arg(Esc(ChannelNote(advice, ChannelFirst + i)));
    }
    h += "</table></section>\n";

    h += "<section id=\"waterfall\"><h2>Waterfall</h2>\n";
    h += "<img id=\"waterfall-picture\" alt=\"Waterfall of the last scans\" src=\"" +
         DataUri(WaterfallSvg(log.Waterfall())) + "\">\n</section>\n";

    h += "<section id=\"hops\"><h2>Hop log</h2>\n";
    if (log.Hops().empty())
        h += "<p>No channel changes.</p>\n";
    else {
        h += "<table>\n<tr><th>Time</th><th>Hop</th><th>From</th><th>To</th><th>Energy "
             "before</th><th>Energy after</th><th>Quality</th><th>Reason</th></tr>\n";
        for (const THopEvent& hop : log.Hops())
            h += QString("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td><td>%6</td>"
                         "<td>%7</td><td>noise</td></tr>\n")
                     .arg(Clock(hop.Ms))
                     .arg(hop.HopCount)
                     .arg(hop.From)
                     .arg(hop.To)
                     .arg(hop.EnergyBefore)
                     .arg(hop.EnergyAfter)
                     .arg(hop.Quality);
        h += "</table>\n";
    }
    h += "</section>\n";

    h += "<section id=\"recommendation\"><h2>Recommended channel</h2>\n";
    h += "<p class=\"big\">" +
         (advice.Recommended < 0 ? QStringLiteral("No recommendation: no scans.")
                                 : QString("Channel %1").arg(advice.Recommended)) +
         (advice.Present >= 0 ? QString(" (the pair is on channel %1)").arg(advice.Present)
                              : QString()) +
         "</p>\n<p>" + Esc(RuleText(statistics.HopThreshold())) + "</p>\n</section>\n";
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
    const TChannelAdvice advice = log.Advice(report.DurationMs);
    const TLinkSummary link = log.LinkSummary();
    QJsonObject statisticsJson = StatisticsJson(statistics, advice);
    statisticsJson["failedScans"] = static_cast<qint64>(log.FailedScans());
    QJsonArray ports;
    for (const QString& port : report.Ports)
        ports.append(port);
    return {
        {"tool", report.Tool},
        {"version", report.Version},
        {"created", report.Created.toString(Qt::ISODate)},
        {"durationMs", static_cast<qint64>(report.DurationMs)},
        {"interrupted", report.Interrupted},
        {"ports", ports},
        {"local", report.Local ? QJsonValue(RowsJson(LocalRows(*report.Local))) : QJsonValue()},
        {"remote", report.Remote ? QJsonValue(RowsJson(RemoteRows(*report.Remote))) : QJsonValue()},
        {"link", LinkSummaryJson(link)},
        {"statistics", statisticsJson},
        {"waterfallRows", static_cast<qint64>(log.Waterfall().size())},
        {"hops", HopsJson(log.Hops())},
        {"dongleAway", DongleAwayJson(log.DongleAway())},
        {"recommended", advice.Recommended},
        {"present", advice.Present},
        {"rule", RuleText(statistics.HopThreshold())},
    };
}

bool SaveServiceReport(const TServiceReport& report, const QString& path, QString* error) {
    // A half-written page never replaces a good one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(ServiceReportHtml(report).toUtf8()) < 0 || !file.commit()) {
        if (error) *error = file.errorString();
        return false;
    }
    return true;
}
