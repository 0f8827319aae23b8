// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "report_table.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vorn::bench {
namespace {

// Three significant digits at most, never an exponent.
std::string formatted(double value) {
  char text[32];
  const double magnitude = value < 0 ? -value : value;
  // The number of decimals shrinks as the value grows: 123.4 prints as 123, 12.34 as 12.3, 1.234
  // as 1.23 and 0.1234 as 0.123.
  const int decimals = magnitude >= 100 ? 0 : magnitude >= 10 ? 1 : magnitude >= 1 ? 2 : 3;
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace

Figure Figure::latency(std::string label, const SampleSet& samples, std::string note) {
  return Figure{std::move(label), samples.median() / 1e3, samples.p99() / 1e3, "us",
                samples.size(),   std::move(note)};
}

Figure Figure::scaled(std::string label, const SampleSet& samples, double scale, std::string unit,
                      std::string note) {
  return Figure{std::move(label), samples.median() / scale, samples.p99() / scale,
                std::move(unit),  samples.size(),           std::move(note)};
}

Figure Figure::rate(std::string label, const SampleSet& samples, double amount, double scale,
                    std::string unit, std::string note) {
  const auto perSecond = [&](double nanoseconds) {
    return nanoseconds <= 0 ? 0 : amount / (nanoseconds / 1e9) / scale;
  };
  return Figure{std::move(label),         perSecond(samples.median()),
                perSecond(samples.p99()), std::move(unit),
                samples.size(),           std::move(note)};
}

Figure Figure::single(std::string label, double value, std::string unit, std::string note) {
  // The single value fills both columns, with a sample count of 1.
  return Figure{std::move(label), value, value, std::move(unit), 1, std::move(note)};
}

// Sections and figures share one list, so they print in the order of the calls, and a section
// covers the figures added after it.
void ReportTable::section(std::string title) { rows_.push_back(Row{true, std::move(title), {}}); }

void ReportTable::add(Figure figure) { rows_.push_back(Row{false, {}, std::move(figure)}); }

// Dividing by a zero figure gives infinity or NaN, and a zero numerator gives 0; these are
// dropped, as are negative values.
void ReportTable::ratio(std::string name, double value) {
  // A ratio over a figure that was not measured (a section left out) says nothing.
  if (std::isfinite(value) && value > 0) ratios_.emplace_back(std::move(name), value);
}

void ReportTable::note(std::string text) { notes_.push_back(std::move(text)); }

void ReportTable::print(std::FILE* out) const {
  size_t labelWidth = 6;
  for (const Row& row : rows_) {
    if (!row.isSection) labelWidth = std::max(labelWidth, row.figure.label.size());
  }
  const int width = static_cast<int>(labelWidth);
  std::fprintf(out, "%-*s %10s %10s  %-9s %7s  %s\n", width, "figure", "median", "p99", "unit", "n", "note");
  for (const Row& row : rows_) {
    if (row.isSection) {
      std::fprintf(out, "-- %s\n", row.title.c_str());
      continue;
    }
    const Figure& f = row.figure;
    std::fprintf(out, "%-*s %10s %10s  %-9s %7zu  %s\n", width, f.label.c_str(), formatted(f.median).c_str(),
                 formatted(f.p99).c_str(), f.unit.c_str(), f.samples, f.note.c_str());
  }
  std::fprintf(out, "\n");
  for (const auto& [name, value] : ratios_)
    std::fprintf(out, "ratio %s: %s\n", name.c_str(), formatted(value).c_str());
  for (const std::string& text : notes_) std::fprintf(out, "%s\n", text.c_str());
  std::fflush(out);
}

}  // namespace vorn::bench
