// Reports. The trial report and the statistics are not laid out yet: the trial only
// plans, and the statistics print nothing.
#include "frontend/reports.h"

#include "frontend/driver.h"
#include "sortengine/planning.h"

void ShowTrialReport() {
  SortPlan plan;
  SortResult = PlanSort(LineCount, 256, plan);
}

void ShowStatistics() {}
