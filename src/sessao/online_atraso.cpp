// The play-out delay of each state-frame sender: how late its frames arrive against its own
// stamps, and how far apart it stamps them. Timed remote events (shots, upper-body clips)
// use it to play in step with the sender's interpolated body.
#include <algorithm>
#include <cmath>

#include "sessao/online.hpp"

namespace online {
namespace {

constexpr std::size_t kRing = 90;
constexpr double kFirstDelay = 0.12;
constexpr double kMinTarget = 0.05, kMaxTarget = 0.3;
constexpr double kMargin = 0.012;
constexpr double kEase = 0.1;
constexpr double kMinEventDelay = 0.004, kMaxEventDelay = 0.4;

void push(std::deque<double>& ring, double v) {
    ring.push_back(v);
    while (ring.size() > kRing) ring.pop_front();
}

}  // namespace

double DelayEstimator::percentile(const std::deque<double>& ring, double q) {
    std::vector<double> v(ring.begin(), ring.end());
    std::stable_sort(v.begin(), v.end());
    const double f = std::floor(q * static_cast<double>(v.size()));
    const std::size_t i = f > 0 ? static_cast<std::size_t>(f) : 0;
    return i < v.size() ? v[i] : 0;
}

std::pair<double, double> DelayEstimator::observe(double arrival, double stamp, double rate) {
    if (smoothed == 0) smoothed = kFirstDelay;
    push(offsets, arrival - stamp);
    if (last_stamp > 0 && stamp > last_stamp) push(gaps, stamp - last_stamp);
    last_stamp = stamp;
    const double lo = percentile(offsets, 0);
    const double p75 = percentile(offsets, 0.75);
    const double g = gaps.empty() ? 1000 / rate : percentile(gaps, 0.9);
    min_offset = lo;
    const double target = std::clamp((p75 + g - lo) / 1000 + kMargin, kMinTarget, kMaxTarget);
    smoothed += (target - smoothed) * kEase;
    return {stamp + min_offset, smoothed};
}

float OnlineSession::event_delay(const std::string& sender, double stamp_ms) const {
    const auto it = delays.find(sender);
    if (it == delays.end() || !(stamp_ms > 0)) return 0;
    const DelayEstimator& e = it->second;
    const double d = (stamp_ms + e.min_offset + e.smoothed * 1000 - (t0_ms + static_cast<double>(elapsed()) * 1000)) / 1000;
    return d > kMinEventDelay && d < kMaxEventDelay ? static_cast<float>(d) : 0.0f;
}

}  // namespace online
