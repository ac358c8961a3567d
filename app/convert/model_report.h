// The model report: the whole bank model as text, for checking what a
// reader put into it (debug mode, F8).
#pragma once
#include <array>
#include <functional>
#include <string>

#include "model/bank_model.h"

namespace vrlp::convert {

// The report text, section by section. after_line runs after each data line
// (the window processes its messages there); after_section gets the report
// so far after each section. Every line re-checks the counts, so a model
// that changes meanwhile is never read past its end.
std::string model_report(const SF2& model, const std::function<void()>& after_line = {},
                         const std::function<void(const std::string&)>& after_section = {});

// Where the report view lies over the main window's client area: 40 pixels
// in from every side.
struct ReportBounds {
  int left, top, width, height;
};
ReportBounds model_report_bounds(int client_width, int client_height);
// The view's tab stops, in points.
constexpr std::array<int, 10> kModelReportTabStops = {25, 150, 180, 210, 240, 280, 320, 360, 400, 440};

}  // namespace vrlp::convert
