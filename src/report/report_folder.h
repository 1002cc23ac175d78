// A report written into a folder: report.html with its PNG charts (drawn by
// gnuplot, from the CSV tables beside them, by the charts.gp left there to
// draw them again) and the tables for spreadsheets. spaces.csv begins with
// the columns of the monitor's --utilisation file, so that both read alike.
#pragma once

#include <string>
#include <vector>

#include "report/usage_tally.h"

struct report_span {
  std::string from, to;  // as given, "" for the files' own span
  std::string zone;      // the local clock's name, for the hours
};

void write_report(const std::string& folder, const std::vector<camera_usage>& cameras,
                  const lot_usage& lot, const report_span& span);
