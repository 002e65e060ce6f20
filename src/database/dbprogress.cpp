#include "database/dbprogress.h"

#include "core/translate.h"
#include "database/databases.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <atomic>
#include <exception>
#include <memory>
#include <thread>

namespace {
// Shorter runs never show the box, so quick statements do not flicker.
constexpr int kShowAfterMs = 400;
} // namespace

void RunWithProgress(QWidget *parent, TDmDatabase &database, const std::function<void()> &work)
{
    std::atomic<bool> done = false;
    std::exception_ptr error;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    });
    std::unique_ptr<QProgressDialog> box;
    QElapsedTimer timer;
    timer.start();
    while (!done) {
        if (!box && timer.elapsed() >= kShowAfterMs) {
            box = std::make_unique<QProgressDialog>(
                TranslateOr("sql_running", "Running SQL..."),
                database.CanCancel() ? TranslateOr("cancel", "Cancel") : QString(), 0, 0, parent);
            box->setWindowModality(Qt::ApplicationModal);
            box->setMinimumDuration(0);
            QObject::connect(box.get(), &QProgressDialog::canceled, box.get(), [&database, &box] {
                database.CancelRunning();
                box->setLabelText(TranslateOr("sql_cancelling", "Cancelling..."));
            });
            box->show();
        }
        QCoreApplication::processEvents(
            box ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents, 20);
        QThread::msleep(5);
    }
    worker.join();
    box.reset();
    if (error)
        std::rethrow_exception(error);
}
