/*
 * Gathers a survey into bounded histories. Each scan feeds the running statistics and a waterfall
 * of per-channel peak rows. Each link tick feeds a summary over all ticks and a thinned sample
 * history, while hops and dongle absences go into capped lists. When the waterfall or the sample
 * history reaches its limit, neighbours are merged pairwise and the step doubles for later
 * entries. Advice combines the scan statistics with the hops in the recent window.
 */
#include "SurveyLog.h"

#include <algorithm>

namespace {

// The row keeps the first row's Ms and each channel's peak, and takes the second row's LastMs.
void Merge(TWaterfallRow& into, const TWaterfallRow& row) {
    for (std::size_t i = 0; i < into.Values.size(); ++i)
        into.Values[i] = std::max(into.Values[i], row.Values[i]);
    into.LastMs = row.LastMs;
    into.Scans += row.Scans;
}

} // namespace

TSurveyLog::TSurveyLog(std::int32_t hopThreshold) : Scans(hopThreshold) {}

void TSurveyLog::AddScan(std::int64_t ms, const TScanValues& values) {
    Scans.Add(values);
    if (FirstScan < 0) FirstScan = ms;
    LastScan = ms;
    const TWaterfallRow row{ms, ms, 1, values};
    // A row fills until it holds RowScans scans, which is 2 after one thinning, 4 after two.
    if (!Rows.empty() && Rows.back().Scans < RowScans) {
        Merge(Rows.back(), row);
        return;
    }
    // When full, 512 rows become 256, RowScans doubles and Revision grows before the new row is
    // added.
    if (Rows.size() == WaterfallRowsMax) {
        std::size_t out = 0;
        for (std::size_t in = 0; in < Rows.size(); in += 2) {
            TWaterfallRow merged = Rows[in];
            if (in + 1 < Rows.size()) Merge(merged, Rows[in + 1]);
            Rows[out++] = merged;
        }
        Rows.resize(out);
        RowScans *= 2;
        ++Revision;
    }
    Rows.push_back(row);
}

void TSurveyLog::ClearScans() {
    Scans.Clear();
    Failed = 0;
    FirstScan = LastScan = -1;
    Rows.clear();
    RowScans = 1;
    ++Revision;
}

void TSurveyLog::AddLinkSample(const TLinkSample& given) {
    TLinkSample sample = given;
    // A tick more than LinkGapMs after the last one, say 1500 ms, starts a new stretch. The first
    // tick never does.
    sample.AfterGap = Link.Ticks > 0 && sample.Ms - Link.LastMs > LinkGapMs;
    if (sample.Channel >= 0) Present = sample.Channel;
    if (Link.Ticks == 0)
        Link.FirstMs = sample.Ms;
    else if (!sample.AfterGap)
        Link.MeasuredMs += sample.Ms - Link.LastMs;
    Link.LastMs = sample.Ms;
    if (!sample.Answered) {
        ++Link.UnansweredTicks;
    } else if (sample.Connected) {
        Link.QualityMin =
            Link.ConnectedTicks == 0 ? sample.Quality : std::min(Link.QualityMin, sample.Quality);
        Link.QualityMax =
            Link.ConnectedTicks == 0 ? sample.Quality : std::max(Link.QualityMax, sample.Quality);
        QualitySum += sample.Quality;
        ++Link.ConnectedTicks;
        Link.QualityMean = QualitySum / static_cast<double>(Link.ConnectedTicks);
    }
    // The decision uses the tick index before it grows: with Stride 2, ticks 0, 2 and 4 are kept.
    const bool kept = Link.Ticks % Stride == 0;
    ++Link.Ticks;
    // A gap before a tick left out lies before the next one kept.
    sample.AfterGap = sample.AfterGap || GapPending;
    GapPending = !kept && sample.AfterGap;
    if (!kept) return;
    if (Samples.size() == LinkSamplesMax) {
        std::size_t out = 0;
        for (std::size_t in = 0; in < Samples.size(); in += 2) {
            TLinkSample keep = Samples[in];
            // When a dropped odd sample followed a gap, its flag moves to the even sample kept
            // next.
            if (in > 0 && Samples[in - 1].AfterGap) keep.AfterGap = true;
            Samples[out++] = keep;
        }
        // A dropped last sample has no kept sample after it, so its gap goes to this tick.
        const bool lastGap = Samples.size() % 2 == 0 && Samples.back().AfterGap;
        Samples.resize(out);
        Stride *= 2;
        // This tick's place in the coarser step decides whether it stays.
        if ((Link.Ticks - 1) % Stride != 0) {
            // Under the new stride this tick is dropped, so its gap waits for the next kept tick.
            GapPending = sample.AfterGap || lastGap;
            return;
        }
        sample.AfterGap = sample.AfterGap || lastGap;
    }
    Samples.push_back(sample);
}

void TSurveyLog::AddHop(const THopEvent& hop) {
    if (HopList.size() == HopsMax) {
        HopList.erase(HopList.begin());
        ++DroppedHops;
    }
    HopList.push_back(hop);
}

void TSurveyLog::DongleGone(std::int64_t ms) {
    // A second DongleGone while a stretch is still open is ignored, so at most one stretch is open
    // at a time.
    if (!Away.empty() && Away.back().ToMs < 0) return;
    if (Away.size() == AwayMax) Away.erase(Away.begin());
    Away.push_back({ms, -1});
}

void TSurveyLog::DongleBack(std::int64_t ms) {
    // DongleBack with no open stretch does nothing.
    if (!Away.empty() && Away.back().ToMs < 0) Away.back().ToMs = ms;
}

TChannelAdvice TSurveyLog::Advice(std::int64_t nowMs, std::int32_t present) const {
    // Uses the default LeftForNoiseWindowMs window for the hops.
    return RecommendChannel(Scans.Channels(), Scans.Scans(), present,
                            ChannelsLeftForNoise(HopList, nowMs));
}
