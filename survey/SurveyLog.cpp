#include "SurveyLog.h"

#include <algorithm>

TSurveyLog::TSurveyLog(std::int32_t hopThreshold) : Scans(hopThreshold) {}

void TSurveyLog::AddScan(const TScanValues& values) {
    Scans.Add(values);
    if (Rows.size() == WaterfallRows) Rows.pop_front();
    Rows.push_back(values);
}

void TSurveyLog::ClearScans() {
    Scans.Clear();
    Failed = 0;
    Rows.clear();
}

void TSurveyLog::AddLinkSample(const TLinkSample& sample) {
    if (sample.Channel >= 0) Present = sample.Channel;
    if (sample.Connected) {
        Link.QualityMin =
            Link.ConnectedTicks == 0 ? sample.Quality : std::min(Link.QualityMin, sample.Quality);
        Link.QualityMax =
            Link.ConnectedTicks == 0 ? sample.Quality : std::max(Link.QualityMax, sample.Quality);
        QualitySum += sample.Quality;
        ++Link.ConnectedTicks;
        Link.QualityMean = QualitySum / static_cast<double>(Link.ConnectedTicks);
    }
    const bool kept = Link.Ticks % Stride == 0;
    ++Link.Ticks;
    if (!kept) return;
    if (Samples.size() == LinkSamplesMax) {
        std::size_t out = 0;
        for (std::size_t in = 0; in < Samples.size(); in += 2)
            Samples[out++] = Samples[in];
        Samples.resize(out);
        Stride *= 2;
        // This tick's place in the coarser step decides whether it stays.
        if ((Link.Ticks - 1) % Stride != 0) return;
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
    if (!Away.empty() && Away.back().ToMs < 0) return;
    if (Away.size() == AwayMax) Away.erase(Away.begin());
    Away.push_back({ms, -1});
}

void TSurveyLog::DongleBack(std::int64_t ms) {
    if (!Away.empty() && Away.back().ToMs < 0) Away.back().ToMs = ms;
}

TChannelAdvice TSurveyLog::Advice(std::int64_t nowMs) const {
    return RecommendChannel(Scans.Channels(), Scans.Scans(), Present,
                            ChannelsLeftForNoise(HopList, nowMs));
}
