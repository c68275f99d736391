/*
 * Builds a channel survey's service report and renders it three ways. CollectServiceReport gathers
 * into a TServiceReport the tool's name and version, the FTDI devices and serial ports seen, the
 * dongle's local and remote records and the survey log. ServiceReportHtml turns that into one
 * standalone page whose SVG pictures are embedded as base64 data URIs. ServiceReportJson gives the
 * same figures as JSON, and SaveServiceReport writes the HTML to a file. The HTML and the JSON
 * each call log.Advice(report.DurationMs, report.Present), so one report gives both the same
 * advice. Several text entries hold labels separated by tabs, and enums here pick those labels by
 * position.
 */
#include "ServiceReport.h"

#include "Ansi.h"
#include "EnergyPalette.h"
#include "OutputFile.h"
#include "PanelOps.h"
#include "PortList.h"
#include "QorFtdi.h"
#include "QorkivVersion.h"
#include "TextFormat.h"
#include "TextTable.h"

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

// Short local names for the formatting and text helpers that every picture and table below uses.
std::string Esc(const std::string& text) {
    return qorfmt::HtmlEscaped(text);
}

std::string Number(double value, int decimals = 1) {
    return qorfmt::Fixed(value, decimals);
}

std::string Text(TText entry, int language) {
    return qortext::LoadText(entry, language);
}

template <typename... T> std::string Arg(const std::string& pattern, const T&... args) {
    return qorfmt::Arg(pattern, args...);
}

// One cell of an entry that lists labels separated by tabs; empty past its end.
std::string Cell(TText entry, int index, int language) {
    // Splits the entry's whole text on every call. With the text "a\tb", index 1 gives "b" and
    // index 2 gives an empty string.
    const std::vector<std::string> cells = qorfmt::Split(Text(entry, language), '\t');
    return index < static_cast<int>(cells.size()) ? cells[static_cast<std::size_t>(index)]
                                                  : std::string();
}

std::vector<std::string> Cells(TText entry, int language) {
    return qorfmt::Split(Text(entry, language), '\t');
}

// The cells of ReportWords.
enum TWord { WordYes, WordNo, WordUp, WordDown, WordNone, WordNotRead, WordNoise };
// A TWord's value is its cell index, so the enum order must follow the label order of ReportWords.
// For example, WordNotRead reads the sixth cell, index 5.
std::string Word(TWord word, int language) {
    return Cell(TText::ReportWords, word, language);
}

// Passes the whole ten-byte field size, so the conversion is bounded by the array itself.
std::string NameOf(const char (&name)[10]) {
    return Utf8FromAnsiField(name, sizeof name);
}

// The stored power index is first mapped to its power choice, and that choice gives the text.
std::string PowerText(std::uint8_t index) {
    return PowerChoiceText(PowerChoiceOfIndex(index));
}

// A time of the log as the clock showed it.
std::string ClockAt(std::int64_t startedEpochMs, std::int64_t ms) {
    return qorfmt::LocalTime(startedEpochMs + ms, "%H:%M:%S");
}

// "4.2 s", "3:07", "1:02:09".
std::string Duration(std::int64_t ms) {
    // Under a minute the result shows seconds with one decimal: 4200 ms gives "4.2 s". For 187000
    // ms, s is 187, giving 3 minutes and "07" seconds, so "3:07". Hours are added only from 3600 s
    // upwards.
    if (ms < 60'000) return Number(ms / 1000.0) + " s";
    const std::int64_t s = ms / 1000;
    const std::string minutesSeconds = Arg("%1:%2", s / 60 % 60, qorfmt::Padded(s % 60, 2));
    if (s < 3600) return minutesSeconds;
    // The minutes are not padded in minutesSeconds, so zeros are added in front until it has five
    // characters. For 3729000 ms, minutesSeconds is "2:09", one zero is added, and the result is
    // "1:02:09".
    const std::size_t pad = 5 - std::min<std::size_t>(5, minutesSeconds.size());
    return Arg("%1:%2", s / 3600, std::string(pad, '0') + minutesSeconds);
}

// "+02:00": the offset from UTC at a time.
std::string OffsetText(std::int64_t epochMs) {
    // The sign is taken from the offset, and its absolute value is split into hours and minutes.
    // An offset of -5400 s gives 90 minutes and so "-01:30".
    const int offset = qorfmt::UtcOffsetSeconds(epochMs);
    const int minutes = std::abs(offset) / 60;
    return Arg("%1%2:%3", offset < 0 ? '-' : '+', qorfmt::Padded(minutes / 60, 2),
               qorfmt::Padded(minutes % 60, 2));
}

// The date with its offset from UTC, as ISO 8601 has it.
std::string IsoDate(std::int64_t epochMs) {
    // Local time without fractions, followed by the numeric offset, so a reader can recover UTC
    // without knowing the zone.
    return qorfmt::LocalTime(epochMs, "%Y-%m-%dT%H:%M:%S") + OffsetText(epochMs);
}

// Base64 lets the SVG stand in an img src attribute without any escaping of its quotes or angle
// brackets.
std::string DataUri(const std::string& svg) {
    return "data:image/svg+xml;base64," + qorfmt::Base64(svg);
}

std::string Colour(std::uint32_t rgb) {
    // The low 24 bits are written as six hex digits, padded with zeros, so 0x00ff00 gives
    // "#00ff00".
    return "#" + qorfmt::Padded(rgb, 6, '0', 16);
}

std::string ChannelOrNone(std::int32_t channel, int language) {
    // A negative channel means no channel is known, and it shows as the localized "none" word.
    return channel < 0 ? Word(WordNone, language) : std::to_string(channel);
}

// One device's settings as label and value rows; the labels are cells of ReportDeviceRows.
enum TDeviceRow {
    // The values index the cells of ReportDeviceRows, so their order must follow that entry's
    // label order.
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
using TRows = std::vector<std::pair<std::string, std::string>>;

// The rows both records have, around the rows of the device's own kind.
template <typename TDevice>
TRows DeviceRows(const TDevice& d, const std::vector<std::pair<TDeviceRow, std::string>>& own,
                 int language) {
    // Looks each label up by its enum value in the device row labels of the report's language.
    auto label = [language](TDeviceRow row) {
        return Cell(TText::ReportDeviceRows, row, language);
    };
    // Name, version, address, power and channel come first for both kinds of device. The kind's
    // own rows follow, and the PIN row always comes last. TDevice needs the fields Name, Address,
    // PowerIndex, Channel and PinFlag, and a VersionText overload.
    TRows rows{{label(RowName), NameOf(d.Name)},
               {label(RowVersion), VersionText(d)},
               {label(RowAddress), std::to_string(d.Address)},
               {label(RowPower), PowerText(d.PowerIndex)},
               {label(RowChannel), std::to_string(d.Channel)}};
    for (const auto& [row, value] : own)
        rows.emplace_back(label(row), value);
    rows.emplace_back(label(RowPinSet), Word(d.PinFlag != 0 ? WordYes : WordNo, language));
    return rows;
}

TRows LocalRows(const TLocalDevice& d, int language) {
    // Only a Linked value of 1 reads as up; any other value reads as down.
    return DeviceRows(d,
                      {{RowBoundAddress, std::to_string(d.BoundAddress)},
                       {RowLink, Word(d.Linked == 1 ? WordUp : WordDown, language)}},
                      language);
}

TRows RemoteRows(const TRemoteDevice& d, int language) {
    // Only a Connected value of 1 reads as yes; any other value reads as no.
    return DeviceRows(d,
                      {{RowPartnerAddress, std::to_string(d.PartnerAddress)},
                       {RowConnected, Word(d.Connected == 1 ? WordYes : WordNo, language)}},
                      language);
}

// These are the JSON names of the reasons for giving no advice. None maps to nullptr, which
// StatisticsJson writes as null.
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
    // Reached only for a value outside the enumerators, which is then also treated as no reason.
    return nullptr;
}

// Common frame of the pictures.
std::string SvgOpen(int width, int height, const std::string& title) {
    // %1 and %2 are used both for the size and for the viewBox, so one user unit is one pixel. The
    // title is escaped, and a white rectangle keeps the background opaque in any viewer.
    return Arg("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" "
               "viewBox=\"0 0 %1 %2\" font-family=\"sans-serif\" font-size=\"11\">"
               "<title>%3</title><rect width=\"%1\" height=\"%2\" fill=\"#ffffff\"/>",
               width, height, Esc(title));
}

std::string SvgText(double x, double y, const std::string& text,
                    const std::string& attributes = {}) {
    // The text is escaped, but the attributes are inserted as given, so callers must pass
    // well-formed attribute text.
    return Arg("<text x=\"%1\" y=\"%2\"%3>%4</text>", x, y,
               attributes.empty() ? std::string() : " " + attributes, Esc(text));
}

// A picture's caption over at most two lines of about `width` pixels, broken between words.
// Lengths count characters, not bytes.
std::string SvgCaption(double x, double y, double width, const std::string& text) {
    // perLine is the width divided by the average glyph width. A width of 590 gives 95 characters.
    constexpr double CharWidth = 6.2; // of the pictures' 11-pixel sans-serif, on average
    const auto perLine = static_cast<std::size_t>(width / CharWidth);
    std::vector<std::size_t> starts; // of each character
    // A byte opens a character unless it is a UTF-8 continuation byte (10xxxxxx), so starts holds
    // the byte offset of each character.
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    std::string first = text, second;
    if (starts.size() > perLine) {
        // The search runs backwards from character index perLine down to 1, looking for a space;
        // starts[perLine] exists because there are more characters than perLine. If no space is
        // found, cut ends at 0 and the text stays on one line. The second line is never broken
        // again, so any further text runs on past the width.
        std::size_t cut = perLine + 1;
        while (cut-- > 1)
            if (text[starts[cut]] == ' ') break;
        if (cut > 0) {
            // The break space is dropped: the first line ends before it and the second line starts
            // after it.
            first = text.substr(0, starts[cut]);
            second = text.substr(starts[cut] + 1);
        }
    }
    // The second line sits 13 px below the first, a little more than the 11-pixel font.
    return SvgText(x, y, first) + (second.empty() ? std::string() : SvgText(x, y + 13, second));
}

// A time on a picture's axis: the clock for the first mark and for long spans; for a span under
// a minute the clock would repeat itself, so the later marks count seconds from the first.
std::string AxisTime(std::int64_t startedEpochMs, std::int64_t firstMs, std::int64_t ms,
                     std::int64_t spanMs) {
    // With a 30 s span starting at first = 1000 ms, the mark at 8500 ms reads "+7.5 s". Spans of a
    // minute or more show the clock at every mark.
    if (ms == firstMs || spanMs >= 60'000) return ClockAt(startedEpochMs, ms);
    return "+" + Number((ms - firstMs) / 1000.0) + " s";
}

std::string SvgRect(double x, double y, double w, double h, const std::string& fill) {
    return Arg("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"%5\"/>", x, y, w, h,
               fill);
}

// A table of the HTML page: a header row from a list entry's cells, then the rows.
std::string HtmlTable(const std::vector<std::string>& header,
                      const std::vector<std::vector<std::string>>& rows) {
    // Every header cell and body cell is escaped. The rows need not have as many cells as the
    // header.
    std::string h = "<table>\n<tr>";
    for (const std::string& cell : header)
        h += "<th>" + Esc(cell) + "</th>";
    h += "</tr>\n";
    for (const auto& row : rows) {
        h += "<tr>";
        for (const std::string& cell : row)
            h += "<td>" + Esc(cell) + "</td>";
        h += "</tr>\n";
    }
    return h + "</table>\n";
}

// A channel's row of the statistics: channel, min, mean, max, busy share, load, note.
std::vector<std::string> StatisticsRow(const TScanStatistics& statistics,
                                       const TChannelAdvice& advice, int channel, int language) {
    // Channels are numbered from ChannelFirst, while the statistics and advice arrays are indexed
    // from zero. The channel must therefore lie between ChannelFirst and ChannelLast.
    const auto i = static_cast<std::size_t>(channel - ChannelFirst);
    const TChannelStats s = statistics.Channel(channel - ChannelFirst);
    return {std::to_string(channel),
            std::to_string(s.Min),
            Number(s.Mean),
            std::to_string(s.Max),
            Number(100 * s.BusyShare) + " %",
            Number(advice.Load[i]),
            ChannelNote(advice, channel, language)};
}

} // namespace

// The notes come in a fixed order: present, recommended, excluded, too busy. They are cells 0 to 3
// of ReportNotes, joined by ", ", and a channel with none of them gets an empty string.
std::string ChannelNote(const TChannelAdvice& advice, int channel, int language) {
    const auto i = static_cast<std::size_t>(channel - ChannelFirst);
    std::vector<std::string> notes;
    if (channel == advice.Present) notes.push_back(Cell(TText::ReportNotes, 0, language));
    if (channel == advice.Recommended) notes.push_back(Cell(TText::ReportNotes, 1, language));
    if (advice.Excluded[i]) notes.push_back(Cell(TText::ReportNotes, 2, language));
    if (advice.TooBusy[i]) notes.push_back(Cell(TText::ReportNotes, 3, language));
    return qorfmt::Join(notes, ", ");
}

std::string AdviceText(const TChannelAdvice& advice, int language) {
    // A reason for no advice wins over everything else. Only TNoAdvice::None falls through to
    // keep, use or move. For the AllLeftForNoise text the window is shown in whole minutes by
    // integer division, so 90000 ms would show as 1.
    switch (advice.Why) {
    case TNoAdvice::NoScans:
        return Text(TText::AdviceNoScans, language);
    case TNoAdvice::AllBusy:
        return Arg(Text(TText::AdviceAllBusy, language), Number(100 * UsableBusyShareMax, 0));
    case TNoAdvice::AllLeftForNoise:
        return Arg(Text(TText::AdviceAllLeft, language), LeftForNoiseWindowMs / 60000);
    case TNoAdvice::None:
        break;
    }
    // Keep is tested before Present, so keeping the channel never names a move. A Present below
    // zero means no present channel is known, so the text offers a channel to use rather than a
    // move.
    if (advice.Keep) return Arg(Text(TText::AdviceKeep, language), advice.Recommended);
    if (advice.Present < 0) return Arg(Text(TText::AdviceUse, language), advice.Recommended);
    return Arg(Text(TText::AdviceMove, language), advice.Recommended, advice.Present);
}

std::string RuleText(std::int32_t hopThreshold, int language) {
    // Three rule sentences are joined with single spaces. The hop threshold appears twice: once as
    // a scan value and once as the threshold plus NoiseFloor.
    return Arg(Text(TText::RuleUsable, language), LeftForNoiseWindowMs / 60000,
               ScanHopValue(hopThreshold), hopThreshold + NoiseFloor,
               Number(100 * UsableBusyShareMax, 0)) +
           ' ' + Arg(Text(TText::RuleRank, language), Number(100 * BusyShareMargin)) + ' ' +
           Arg(Text(TText::RuleKeep, language), Number(LoadMargin, 0));
}

qorfmt::TJson StatisticsJson(const TScanStatistics& statistics, const TChannelAdvice& advice) {
    // Takes a zero-based channel index, not a channel number, which is why Best's channel numbers
    // are converted below.
    auto channelJson = [&](int i) {
        const TChannelStats s = statistics.Channel(i);
        const auto index = static_cast<std::size_t>(i);
        return qorfmt::TJson{{"channel", ChannelFirst + i},
                             {"min", s.Min},
                             {"mean", s.Mean},
                             {"max", s.Max},
                             {"busyShare", s.BusyShare},
                             {"load", advice.Load[index]},
                             {"excluded", static_cast<bool>(advice.Excluded[index])},
                             {"tooBusy", static_cast<bool>(advice.TooBusy[index])}};
    };
    qorfmt::TJson channels = qorfmt::TJson::array();
    for (int i = 0; i < ChannelCount; ++i)
        channels.push_back(channelJson(i));
    qorfmt::TJson best = qorfmt::TJson::array();
    // Each best channel repeats its full channel object rather than only its number.
    for (const std::int32_t channel : advice.Best)
        best.push_back(channelJson(channel - ChannelFirst));
    // "why" is null whenever advice was given, and the reason's name otherwise.
    const char* why = WhyName(advice.Why);
    return {{"scans", static_cast<std::int64_t>(statistics.Scans())},
            {"hopValue", ScanHopValue(statistics.HopThreshold())},
            {"channels", channels},
            {"present", advice.Present},
            {"recommended", advice.Recommended},
            {"keep", advice.Keep},
            {"why", why != nullptr ? qorfmt::TJson(why) : qorfmt::TJson()},
            {"best", best}};
}

// Every hop is written with the reason "noise", just as the HTML hop table shows the noise word in
// every row.
qorfmt::TJson HopsJson(const std::vector<THopEvent>& hops) {
    qorfmt::TJson list = qorfmt::TJson::array();
    for (const THopEvent& hop : hops)
        list.push_back(qorfmt::TJson{{"ms", static_cast<std::int64_t>(hop.Ms)},
                                     {"hopCount", hop.HopCount},
                                     {"from", hop.From},
                                     {"to", hop.To},
                                     {"energyBefore", hop.EnergyBefore},
                                     {"energyAfter", hop.EnergyAfter},
                                     {"quality", hop.Quality},
                                     {"reason", "noise"}});
    return list;
}

qorfmt::TJson LinkSummaryJson(const TLinkSummary& link) {
    return {{"ticks", link.Ticks},
            {"connectedTicks", link.ConnectedTicks},
            {"unansweredTicks", link.UnansweredTicks},
            {"qualityMin", link.QualityMin},
            {"qualityMean", link.QualityMean},
            {"qualityMax", link.QualityMax},
            {"firstMs", link.FirstMs},
            {"lastMs", link.LastMs},
            {"measuredMs", link.MeasuredMs}};
}

std::string ToolVersion() {
    return QorkivVersion;
}

TServiceReport CollectServiceReport(const std::string& tool, TQorKiv& dongle, const TSurveyLog& log,
                                    std::int64_t durationMs, int language) {
    // The creation time is taken when the report is collected, not when it is rendered, so the
    // HTML and the JSON show the same time.
    TServiceReport report;
    report.Tool = tool;
    report.Version = ToolVersion();
    report.CreatedEpochMs = qorfmt::NowEpochMs();
    report.Language = language;
    const TFtdiDeviceList ftdi = TQorFtdi::ListDevices();
    // FTDI devices are listed first, marked when they are already opened, and the serial ports
    // follow.
    for (const auto& device : ftdi.Devices)
        report.Ports.push_back(Arg("FTDI %1: %2, serial %3%4", device.Index, device.Description,
                                   device.Serial, device.Opened() ? " (in use)" : ""));
    for (const auto& port : qorline::ListSerialPorts())
        report.Ports.push_back(Arg("COM%1: %2, %3", port.ComNumber, port.Path, port.Description));
    // The local record is taken only from an open dongle. Otherwise it stays empty, and the page
    // shows "not read" for it.
    if (dongle.IsOpen()) report.Local = dongle.Local;
    // A connected remote is taken to mean that Current holds a record. Present is the dongle's
    // local channel, set only in this case; otherwise Present keeps the report's default.
    if (dongle.RemoteConnected()) {
        report.Remote = *dongle.Current;
        report.Present = static_cast<std::int32_t>(dongle.Local.Channel);
    }
    report.DurationMs = durationMs;
    report.Log = log;
    return report;
}

std::string StatisticsSvg(const TScanStatistics& statistics, const TChannelAdvice& advice,
                          int language) {
    // The plot area is 590 by 240 px inside the margins, with one column per channel.
    constexpr int W = 640, H = 304, left = 40, right = 10, top = 38, bottom = 26;
    constexpr double plotW = W - left - right, plotH = H - top - bottom;
    const double col = plotW / ChannelCount;
    // Maps a scan value from 0..ChartTop onto the plot, bottom to top. Values above ChartTop are
    // drawn at the top edge.
    auto y = [&](double v) {
        return top + plotH - std::min(v, double(ChartTop)) * plotH / ChartTop;
    };
    std::string svg = SvgOpen(W, H, Text(TText::ReportStatistics, language));
    // A grid line and a label are drawn every 10 scan values, from 0 to ChartTop.
    for (int v = 0; v <= ChartTop; v += 10)
        svg += Arg("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"#dddddd\"/>", left, y(v),
                   W - right) +
               SvgText(left - 4, y(v) + 4, std::to_string(v), "text-anchor=\"end\"");
    const TChannelTable channels = statistics.Channels();
    for (int i = 0; i < ChannelCount; ++i) {
        const TChannelStats& s = channels[static_cast<std::size_t>(i)];
        const double x = left + i * col;
        const int channel = ChannelFirst + i;
        // The recommended channel's fill is drawn before its bars so that the bars lie on top of
        // it. The present channel gets a dashed outline inset by 1 px, so the two marks stay
        // distinguishable on one channel.
        if (channel == advice.Recommended) svg += SvgRect(x, top, col, plotH, RecommendedFill);
        if (channel == advice.Present)
            svg += Arg("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"none\" "
                       "stroke=\"#000000\" stroke-dasharray=\"3,2\"/>",
                       x + 1, top + 1, col - 2, plotH - 2);
        // With no scans the statistics hold nothing to draw, so only the frame, labels and hop
        // line appear.
        if (statistics.Scans() > 0) {
            // min..max as a pale band, the mean as a bar, the peak as a line.
            svg += SvgRect(x + col * 0.2, y(s.Max), col * 0.6, std::max(1.0, y(s.Min) - y(s.Max)),
                           "#b8c8f0");
            svg += SvgRect(x + col * 0.35, y(s.Mean), col * 0.3, y(0) - y(s.Mean), "#2040c0");
            svg += Arg("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"#c00000\" "
                       "stroke-width=\"2\"/>",
                       x + col * 0.15, y(s.Max), x + col * 0.85);
        }
        svg += SvgText(x + col / 2, H - bottom + 14, std::to_string(channel),
                       "text-anchor=\"middle\"");
    }
    // The dashed line marks the scan value at which the supervision hops, with its value written
    // at the right end.
    const int hop = ScanHopValue(statistics.HopThreshold());
    svg += Arg("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"%4\" "
               "stroke-dasharray=\"6,3\"/>",
               left, y(hop), W - right, HopColour) +
           SvgText(W - right, y(hop) - 3,
                   Text(TText::PictureHopLevel, language) + ' ' + std::to_string(hop),
                   Arg("text-anchor=\"end\" fill=\"%1\"", HopColour));
    svg += SvgCaption(left, 14, W - left - right, Text(TText::PictureStatisticsLegend, language));
    return svg + "</svg>";
}

std::string WaterfallSvg(const std::vector<TWaterfallRow>& rows, std::int64_t startedEpochMs,
                         std::int32_t hopThreshold, int language) {
    // The plot is 24 px per channel wide and always 320 px tall, whatever the number of rows.
    constexpr int left = 64, top = 20, cell = 24, plotH = 320, legendTop = top + plotH + 40;
    constexpr int plotW = cell * ChannelCount, W = left + plotW + 16, H = legendTop + 44;
    std::string svg = SvgOpen(W, H, Text(TText::ChartViewWaterfall, language));
    // The whole plot is first painted in value 0's colour, so an empty log still shows a filled
    // area.
    svg += SvgRect(left, top, plotW, plotH, Colour(EnergyColour(0)));
    // Rows share the fixed height, so 640 rows give 0.5 px each. Without rows, rowH is never used
    // for drawing.
    const double rowH = rows.empty() ? plotH : static_cast<double>(plotH) / rows.size();
    // Newest at the top; a run of equal colours in a row is one rectangle.
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // Row r on screen is rows[size-1-r], so the last row stored is drawn at the top. The axis
        // below likewise takes rows.front() as the oldest and rows.back() as the newest.
        const TScanValues& values = rows[rows.size() - 1 - r].Values;
        const double y = top + r * rowH;
        int i = 0;
        while (i < ChannelCount) {
            const std::uint32_t rgb = EnergyColour(values[static_cast<std::size_t>(i)]);
            int j = i + 1;
            // Neighbouring channels with the same palette colour are merged into one rectangle,
            // which keeps the SVG small.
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
            // Each mark takes the row at its height. With 10 rows, k = 2 gives r = 5, which is
            // rows[4]. The min keeps k = 4 on the last drawn row, r = rows-1.
            const auto r =
                std::min(rows.size() - 1, static_cast<std::size_t>(k / 4.0 * rows.size()));
            const TWaterfallRow& row = rows[rows.size() - 1 - r];
            // A row's top edge is its newest time, so the marks above the bottom use LastMs. The
            // bottom mark, k = 4, is the oldest row's start, Ms.
            const std::int64_t ms = k == 4 ? row.Ms : row.LastMs;
            svg += Arg("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"#404040\"/>",
                       left - 4, y, left) +
                   SvgText(left - 6, y + 4,
                           AxisTime(startedEpochMs, rows.front().Ms, ms,
                                    rows.back().LastMs - rows.front().Ms),
                           "text-anchor=\"end\"");
        }
    }
    for (int i = 0; i < ChannelCount; ++i)
        svg += SvgText(left + i * cell + cell / 2.0, top + plotH + 14,
                       std::to_string(ChannelFirst + i), "text-anchor=\"middle\"");
    // The legend: every value's colour, and where the supervision hops.
    const double step = static_cast<double>(plotW) / (EnergyPaletteTop + 1);
    for (int v = 0; v <= EnergyPaletteTop; ++v)
        svg += SvgRect(left + v * step, legendTop, step + 0.3, 10, Colour(EnergyColour(v)));
    for (int v = 0; v <= EnergyPaletteTop; v += 10)
        svg += SvgText(left + (v + 0.5) * step, legendTop + 22, std::to_string(v),
                       "text-anchor=\"middle\"");
    const int hop = ScanHopValue(hopThreshold);
    // The hop marker is drawn only when its value falls inside the palette, since otherwise it
    // would land off the legend.
    if (hop >= 0 && hop <= EnergyPaletteTop)
        svg += Arg("<line x1=\"%1\" y1=\"%2\" x2=\"%1\" y2=\"%3\" stroke=\"%4\" "
                   "stroke-width=\"2\"/>",
                   left + (hop + 0.5) * step, legendTop - 4, legendTop + 12, HopColour) +
               SvgText(left + (hop + 0.5) * step, legendTop + 34,
                       Text(TText::PictureHopLevel, language),
                       Arg("text-anchor=\"middle\" fill=\"%1\"", HopColour));
    svg += SvgText(left, legendTop - 6, Text(TText::PictureEnergyLegend, language));
    return svg + "</svg>";
}

std::string LinkQualitySvg(const std::vector<TLinkSample>& samples,
                           const std::vector<THopEvent>& hops, std::int64_t startedEpochMs,
                           int language) {
    constexpr int W = 640, H = 234, left = 40, right = 10, top = 38, bottom = 30;
    constexpr double plotW = W - left - right, plotH = H - top - bottom;
    // The scale is at least 60, is raised to the largest quality or energy sampled, and is rounded
    // up to a multiple of 10: a peak of 73 gives 80.
    int yTop = 60;
    for (const TLinkSample& s : samples)
        yTop = std::max({yTop, s.Quality, s.Energy});
    yTop = (yTop + 9) / 10 * 10;
    const std::int64_t first = samples.empty() ? 0 : samples.front().Ms;
    const std::int64_t last = samples.empty() ? 0 : samples.back().Ms;
    // The span is at least 1 ms, so one sample, or samples all at the same time, cannot cause a
    // division by zero. Those samples sit at the left edge.
    const double span = std::max<std::int64_t>(last - first, 1);
    auto x = [&](std::int64_t ms) {
        return left + std::clamp((ms - first) / span, 0.0, 1.0) * plotW;
    };
    auto y = [&](double v) {
        return top + plotH - std::clamp(v, 0.0, double(yTop)) * plotH / yTop;
    };
    std::string svg = SvgOpen(W, H, Text(TText::ReportLinkQuality, language));
    // Where nothing was measured: a grey band, and no line across it.
    for (std::size_t i = 1; i < samples.size(); ++i)
        if (!LinkJoined(samples[i - 1], samples[i]))
            svg += SvgRect(x(samples[i - 1].Ms), top, x(samples[i].Ms) - x(samples[i - 1].Ms),
                           plotH, GapFill);
    for (int v = 0; v <= yTop; v += 10)
        svg += Arg("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"#dddddd\"/>", left, y(v),
                   W - right) +
               SvgText(left - 4, y(v) + 4, std::to_string(v), "text-anchor=\"end\"");
    // Hops are labelled only when there are at most 20; past that, each hop is a dashed line
    // without its channels.
    const bool labelled = hops.size() <= HopLabelsMax;
    for (const THopEvent& hop : hops) {
        svg += Arg("<line x1=\"%1\" y1=\"%2\" x2=\"%1\" y2=\"%3\" stroke=\"%4\" "
                   "stroke-dasharray=\"4,2\"/>",
                   x(hop.Ms), top, top + plotH, HopColour);
        if (labelled)
            svg += SvgText(x(hop.Ms) + 2, top + 10, Arg("%1\u2192%2", hop.From, hop.To),
                           Arg("fill=\"%1\"", HopColour));
    }
    std::string quality, energy;
    // Each answered sample adds to the energy line, and only samples that are also connected add
    // to the quality line. An "M" starts a new piece wherever the sample does not join the one
    // before, which leaves the lines broken across gaps.
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const TLinkSample& s = samples[i];
        if (!s.Answered) continue;
        const bool joined = i > 0 && LinkJoined(samples[i - 1], s);
        energy += Arg(joined ? "L%1,%2 " : "M%1,%2 ", x(s.Ms), y(s.Energy));
        if (!s.Connected) continue;
        const bool qualityJoined = i > 0 && QualityJoined(samples[i - 1], s);
        quality += Arg(qualityJoined ? "L%1,%2 " : "M%1,%2 ", x(s.Ms), y(s.Quality));
    }
    if (!energy.empty())
        svg += Arg("<path d=\"%1\" fill=\"none\" stroke=\"%2\"/>", energy, EnergyColourLine);
    if (!quality.empty())
        svg += Arg("<path d=\"%1\" fill=\"none\" stroke=\"%2\" stroke-width=\"1.5\"/>", quality,
                   QualityColour);
    svg += SvgCaption(left, 14, W - left - right, Text(TText::PictureLinkLegend, language));
    // Five marks are spread evenly over the sample span. The first is anchored at its start and
    // the last at its end, so neither runs past the plot.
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

std::string ServiceReportHtml(const TServiceReport& report) {
    const int language = report.Language;
    const TSurveyLog& log = report.Log;
    // The advice is computed once, and the summary, the bar chart, the tables and the
    // recommendation all use that same advice.
    const TScanStatistics& statistics = log.Statistics();
    const TChannelAdvice advice = log.Advice(report.DurationMs, report.Present);
    const TLinkSummary link = log.LinkSummary();
    const std::int64_t started = log.StartedEpochMs;
    auto clock = [started](std::int64_t ms) { return ClockAt(started, ms); };
    // A negative first scan time means no scan was made.
    const bool scanned = log.FirstScanMs() >= 0;

    std::string h;
    h += Arg("<!DOCTYPE html>\n<html lang=\"%1\">\n<head>\n<meta charset=\"utf-8\">\n",
             qortext::LanguageCode(language));
    h += "<title>" + Esc(Text(TText::ReportTitle, language)) + " " +
         Esc(qorfmt::LocalTime(report.CreatedEpochMs, "%Y-%m-%d %H:%M")) + "</title>\n";
    h += "<style>body{font-family:sans-serif;margin:2em;color:#202020}"
         "table{border-collapse:collapse;margin:0.5em 0}td,th{border:1px solid #c0c0c0;"
         "padding:2px 8px;text-align:left}th{background:#f0f0f0}.big{font-size:1.4em}"
         "img{display:block;margin:0.5em 0;border:1px solid #e0e0e0}</style>\n</head>\n<body>\n";
    h += "<h1>" + Esc(Text(TText::ReportTitle, language)) + "</h1>\n";

    // The summary: which time each part of the report covers.
    const std::string none = Word(WordNone, language);
    std::string scans = none;
    if (scanned)
        scans = Arg(Text(TText::ReportSpan, language), clock(log.FirstScanMs()),
                    clock(log.LastScanMs()), Duration(log.LastScanMs() - log.FirstScanMs()));
    // A stopped survey is noted after the scan span, even when that span is the "none" word.
    if (report.Interrupted) scans += ", " + Text(TText::ReportStoppedEarly, language);
    const std::string watched = link.Ticks == 0
                                    ? none
                                    : Arg(Text(TText::ReportSpan, language), clock(link.FirstMs),
                                          clock(link.LastMs), Duration(link.MeasuredMs));
    // The six values must follow the order of the ReportSummaryRows cells, which label them by
    // index in the loop below. The creation time is local time followed by "UTC" and the offset.
    const std::vector<std::string> summary = {
        report.Tool + " " + report.Version,
        qorfmt::LocalTime(report.CreatedEpochMs, "%Y-%m-%d %H:%M:%S") + " UTC" +
            OffsetText(report.CreatedEpochMs),
        watched,
        scans,
        ChannelOrNone(advice.Present, language),
        ChannelOrNone(advice.Recommended, language)};
    h += "<section id=\"summary\"><table>\n";
    for (std::size_t i = 0; i < summary.size(); ++i)
        h += "<tr><th>" + Esc(Cell(TText::ReportSummaryRows, static_cast<int>(i), language)) +
             "</th><td>" + Esc(summary[i]) + "</td></tr>\n";
    h += "</table></section>\n";

    h += "<section id=\"ports\"><h2>" + Esc(Text(TText::ReportPortsSeen, language)) +
         "</h2>\n<ul>\n";
    if (report.Ports.empty()) h += "<li>" + Esc(none) + "</li>\n";
    for (const std::string& port : report.Ports)
        h += "<li>" + Esc(port) + "</li>\n";
    h += "</ul></section>\n";

    h += "<section id=\"devices\"><h2>" + Esc(Text(TText::ReportDevices, language)) + "</h2>\n";
    // A missing record shows a "not read" paragraph instead of a table.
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
             Esc(Arg(Text(TText::ReportLinkSpan, language), clock(link.FirstMs), clock(link.LastMs),
                     Duration(link.MeasuredMs), link.Ticks)) +
             "</p>\n<p>";
        // Quality figures exist only for connected ticks. If there were none, the ticks are
        // reported as never connected, with the count of ticks that went unanswered.
        if (link.ConnectedTicks > 0)
            h += Esc(Arg(Text(TText::ReportLinkFigures, language), link.ConnectedTicks,
                         link.UnansweredTicks, link.QualityMin, Number(link.QualityMean),
                         link.QualityMax));
        else
            h += Esc(
                Arg(Text(TText::ReportNeverConnected, language), link.Ticks, link.UnansweredTicks));
        h += "</p>\n";
    }
    // Times are written as seconds with one decimal. A negative ToMs means the dongle stayed away
    // until the end.
    for (const TDongleAway& away : log.DongleAway())
        h += "<p class=\"dongle-away\">" +
             Esc(Arg(Text(TText::ReportDongleAway, language), Number(away.FromMs / 1000.0),
                     away.ToMs < 0 ? Text(TText::ReportAwayToEnd, language)
                                   : Arg(Text(TText::ReportAwayUntil, language),
                                         Number(away.ToMs / 1000.0)))) +
             "</p>\n";
    h += "<img id=\"link-picture\" alt=\"" + Esc(Text(TText::ReportLinkQuality, language)) +
         "\" src=\"" + DataUri(LinkQualitySvg(log.LinkSamples(), log.Hops(), started, language)) +
         "\">\n</section>\n";

    h += "<section id=\"statistics\"><h2>" + Esc(Text(TText::ReportStatistics, language)) +
         "</h2>\n<p>";
    if (scanned)
        h += Esc(Arg(Text(TText::ReportScanSpan, language), statistics.Scans(),
                     clock(log.FirstScanMs()), clock(log.LastScanMs()),
                     Duration(log.LastScanMs() - log.FirstScanMs()), log.FailedScans())) +
             " ";
    else
        h += Esc(Text(TText::ReportNoScans, language)) + " ";
    h +=
        Esc(Arg(Text(TText::ReportScanValues, language), ScanHopValue(statistics.HopThreshold()))) +
        "</p>\n";
    h += "<img id=\"statistics-picture\" alt=\"" + Esc(Text(TText::ReportStatistics, language)) +
         "\" src=\"" + DataUri(StatisticsSvg(statistics, advice, language)) + "\">\n";
    std::vector<std::vector<std::string>> rows;
    // Every channel gets a row, whether scanned or not, and each row carries the same notes as the
    // advice.
    for (int channel = ChannelFirst; channel <= ChannelLast; ++channel)
        rows.push_back(StatisticsRow(statistics, advice, channel, language));
    h += HtmlTable(Cells(TText::ReportStatisticsColumns, language), rows) + "</section>\n";

    h += "<section id=\"waterfall\"><h2>" + Esc(Text(TText::ChartViewWaterfall, language)) +
         "</h2>\n<p>" + Esc(Text(TText::ReportWaterfallCaption, language)) + "</p>\n";
    h += "<img id=\"waterfall-picture\" alt=\"" + Esc(Text(TText::ChartViewWaterfall, language)) +
         "\" src=\"" +
         DataUri(WaterfallSvg(log.Waterfall(), started, statistics.HopThreshold(), language)) +
         "\">\n</section>\n";

    h += "<section id=\"hops\"><h2>" + Esc(Text(TText::ReportHops, language)) + "</h2>\n";
    // The hop table's eight cells per row must follow the order of the ReportHopColumns cells.
    if (log.Hops().empty()) {
        h += "<p>" + Esc(Text(TText::ReportNoHops, language)) + "</p>\n";
    } else {
        std::vector<std::vector<std::string>> hops;
        for (const THopEvent& hop : log.Hops())
            hops.push_back({clock(hop.Ms), std::to_string(hop.HopCount), std::to_string(hop.From),
                            std::to_string(hop.To), std::to_string(hop.EnergyBefore),
                            std::to_string(hop.EnergyAfter), std::to_string(hop.Quality),
                            Word(WordNoise, language)});
        h += HtmlTable(Cells(TText::ReportHopColumns, language), hops);
    }
    h += "</section>\n";

    h += "<section id=\"recommendation\"><h2>" + Esc(Text(TText::ReportRecommendation, language)) +
         "</h2>\n";
    h += "<p class=\"big\">" + Esc(AdviceText(advice, language)) + "</p>\n";
    // The best channels' table appears only when the advice names any; its rows repeat those of
    // the full table.
    if (!advice.Best.empty()) {
        std::vector<std::vector<std::string>> best;
        for (const std::int32_t channel : advice.Best)
            best.push_back(StatisticsRow(statistics, advice, channel, language));
        h += "<h3>" + Esc(Text(TText::ReportBestChannels, language)) + "</h3>\n" +
             HtmlTable(Cells(TText::ReportStatisticsColumns, language), best);
    }
    // The rule text explains the recommendation, using the same hop threshold as the charts.
    h += "<p>" + Esc(RuleText(statistics.HopThreshold(), language)) + "</p>\n</section>\n";
    h += "</body>\n</html>\n";
    return h;
}

namespace {

// A negative ToMs, meaning the dongle was away until the end, becomes null.
qorfmt::TJson DongleAwayJson(const std::vector<TDongleAway>& times) {
    qorfmt::TJson list = qorfmt::TJson::array();
    for (const TDongleAway& away : times)
        list.push_back(
            qorfmt::TJson{{"fromMs", away.FromMs},
                          {"toMs", away.ToMs < 0 ? qorfmt::TJson() : qorfmt::TJson(away.ToMs)}});
    return list;
}

} // namespace

qorfmt::TJson ServiceReportJson(const TServiceReport& report) {
    const TSurveyLog& log = report.Log;
    const TScanStatistics& statistics = log.Statistics();
    // Computed exactly as in ServiceReportHtml, so both outputs of one report carry the same
    // recommended and present channels.
    const TChannelAdvice advice = log.Advice(report.DurationMs, report.Present);
    qorfmt::TJson statisticsJson = StatisticsJson(statistics, advice);
    statisticsJson["failedScans"] = static_cast<std::int64_t>(log.FailedScans());
    // firstMs stays negative when no scan was made, and the HTML uses that same test to decide
    // whether anything was scanned.
    statisticsJson["firstMs"] = static_cast<std::int64_t>(log.FirstScanMs());
    statisticsJson["lastMs"] = static_cast<std::int64_t>(log.LastScanMs());
    // Only the number of waterfall rows is given, not their values. "advice" and "rule" are
    // localized text in the report's language.
    return {
        {"tool", report.Tool},
        {"version", report.Version},
        {"created", IsoDate(report.CreatedEpochMs)},
        {"language", qortext::LanguageCode(report.Language)},
        {"durationMs", report.DurationMs},
        {"interrupted", report.Interrupted},
        {"ports", report.Ports},
        {"link", LinkSummaryJson(log.LinkSummary())},
        {"statistics", statisticsJson},
        {"waterfallRows", static_cast<std::int64_t>(log.Waterfall().size())},
        {"hops", HopsJson(log.Hops())},
        {"dongleAway", DongleAwayJson(log.DongleAway())},
        {"recommended", advice.Recommended},
        {"present", advice.Present},
        {"keep", advice.Keep},
        {"advice", AdviceText(advice, report.Language)},
        {"rule", RuleText(statistics.HopThreshold(), report.Language)},
    };
}

bool SaveServiceReport(const TServiceReport& report, const std::string& path, std::string* error) {
    // The page is built in full before anything is written. The refusal text is filled in only
    // when the caller passes a place for it.
    const qorline::TOutputCheck written = qorline::WriteWholeFile(path, ServiceReportHtml(report));
    if (!written && error != nullptr) *error = qorline::OutputRefusalText(written);
    return static_cast<bool>(written);
}
