// The workbench in force.
#include "gui/workbench.h"

namespace {
TWorkbench *g_workbench = nullptr;
} // namespace

TWorkbench *Workbench() { return g_workbench; }

void SetWorkbench(TWorkbench *workbench) { g_workbench = workbench; }
