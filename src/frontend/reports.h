// Reports on the error stream: the trial report of /I and the end-of-run statistics.
#pragma once

void ShowTrialReport();  // plans the sort and prints the plan; sets SortResult
void ShowStatistics();   // the run's files, sizes, memory, record count and time
