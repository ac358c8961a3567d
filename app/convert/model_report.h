// The model report: the whole bank model as text, for checking what a
// reader put into it (debug mode, F8).
#pragma once
#include <functional>
#include <string>

#include "model/sf2.h"

namespace vrlp::convert {

// The report text, section by section. after_line runs after each data line
// (the window processes its messages there); after_section gets the report
// so far after each section. Every line re-checks the counts, so a model
// that changes meanwhile is never read past its end.
std::string model_report(const SF2& model, const std::function<void()>& after_line = {},
                         const std::function<void(const std::string&)>& after_section = {});

}  // namespace vrlp::convert
