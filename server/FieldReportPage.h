#pragma once
// The field report (FieldReport.h) as one self-contained HTML page: UTF-8, its style inline, one
// section per application with three inline SVG charts (data-chart "copies": copies seen in the
// last 1, 7 and 30 days; "versions": the share of each version; "spread": the copies of each
// release by the day since its first check-in). The page names no other resource, and its
// content security policy forbids fetching any, so it shows the same offline, from a mail or
// from a file share.

#include <string>

#include "server/FieldReport.h"

namespace pellmar {

std::string FieldReportPage(const FieldReport& report);

}  // namespace pellmar
