// Database work that may take long runs on a worker thread while the window stays painted; after
// a moment a progress box offers to cancel where the driver allows it. The window's own
// input waits meanwhile, so nothing else uses the connection.
#pragma once
#include <functional>

class QWidget;
class TDmDatabase;

// Runs Work to its end; an error it raises is raised here again.
void RunWithProgress(QWidget *parent, TDmDatabase &database, const std::function<void()> &work);
