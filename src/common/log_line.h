// One line on stderr, with its level. Under the service manager, whose
// journal reads stderr (JOURNAL_STREAM names that stream), each line starts
// with its level as the journal takes it ("<4>warning: ..."), so that
// `journalctl -p warning` finds the warnings and errors; on a terminal, in
// a file or a pipe the lines read as they always did.
#pragma once

#include <string>

enum class log_level { error = 3, warning = 4, info = 6 };

// `text` may hold several lines; each is written whole, so lines of two
// threads never mix.
void log_line(log_level level, const std::string& text);

// Whether stderr is the journal's stream, asked afresh each time (a test
// may point stderr elsewhere).
bool stderr_is_journal();
