// What the benchmarks judge their goals on: the median of repeated runs (a
// best run flatters, a median is what a user meets most), and a verdict that
// says MISSED unless the work was done and its figure met the goal. A figure
// of nothing measured is NaN, which meets no goal.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

inline constexpr double nothing_measured = std::numeric_limits<double>::quiet_NaN();

// The median of the figures; NaN for none.
inline double median_of(std::vector<double> figures) {
  if (figures.empty()) return nothing_measured;
  std::sort(figures.begin(), figures.end());
  return figures[figures.size() / 2];
}

// The median of one figure over the runs.
template <typename Run, typename Get>
double median_over(const std::vector<Run>& runs, Get get) {
  std::vector<double> figures;
  for (const Run& r : runs) figures.push_back(double(get(r)));
  return median_of(std::move(figures));
}

// The median wall time of repeated runs of `work`, in milliseconds.
inline double median_ms(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return median_of(std::move(times));
}

// part / whole; NaN when the whole is not above zero (nothing was measured).
inline double ratio_of(double part, double whole) { return whole > 0 ? part / whole : nothing_measured; }

// The goals' comparisons; a figure that is not finite meets none.
inline bool at_most(double figure, double goal) { return std::isfinite(figure) && figure <= goal; }
inline bool under(double figure, double goal) { return std::isfinite(figure) && figure < goal; }

// The goals this process has missed so far.
inline int& goals_missed() {
  static int missed = 0;
  return missed;
}

// "met" only when the work was done and the figure met its goal; a miss is
// counted, for bench_exit.
inline const char* verdict(bool met) {
  if (!met) ++goals_missed();
  return met ? "met" : "MISSED";
}

// What a benchmark's main returns: 1 once any goal was missed, so that
// `make bench` names the benchmark.
inline int bench_exit() { return goals_missed() > 0 ? 1 : 0; }
