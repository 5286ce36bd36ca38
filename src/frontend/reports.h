// Reports on the error stream: the trial report of /I and the statistics at the end.
#pragma once

void ShowTrialReport();  // plans the sort and prints the plan; sets SortResult
void ShowStatistics();   // the invocation's files, sizes, memory, record count, time
