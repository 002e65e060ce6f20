#include "database/dbprogress.h"

#include "core/errors.h"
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

QString CancelledText() { return TranslateOr("sql_cancelled", "The statement was cancelled."); }
} // namespace

void RunWithProgress(QWidget *parent, TDmDatabase &database, const std::function<void()> &work)
{
    database.ResetCancel();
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
    const bool canCancel = database.CanCancel();
    std::unique_ptr<QProgressDialog> box;
    QElapsedTimer timer;
    timer.start();
    while (!done) {
        if (!box && timer.elapsed() >= kShowAfterMs) {
            box = std::make_unique<QProgressDialog>(
                canCancel ? TranslateOr("sql_running", "Running SQL...")
                          : TranslateOr("sql_running_nocancel",
                                        "Running SQL... This database driver cannot stop a "
                                        "running statement: the window waits for its end."),
                canCancel ? TranslateOr("cancel", "Cancel") : QString(), 0, 0, parent);
            box->setWindowModality(Qt::ApplicationModal);
            box->setMinimumDuration(0);
            box->setAutoReset(false);
            box->setAutoClose(false);
            QObject::connect(box.get(), &QProgressDialog::canceled, box.get(), [&database, &box] {
                // The box hides itself on cancel; it stays up until the statement has ended,
                // so nothing else reaches the connection meanwhile.
                const bool asked = database.CancelRunning();
                box->setCancelButtonText(QString());
                box->setLabelText(
                    asked ? TranslateOr("sql_cancelling", "Cancelling...")
                          : TranslateOr("sql_cancel_refused",
                                        "The server did not take the cancel request; the window "
                                        "waits for the statement to end."));
                box->show();
            });
            box->show();
        }
        // Without the modal box up, input waits: the window must not start more work on the
        // connection this statement uses.
        QCoreApplication::processEvents(
            box && box->isVisible() ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents,
            20);
        QThread::msleep(5);
    }
    worker.join();
    box.reset();
    const bool cancelled = database.CancelRequested();
    if (error) {
        if (!cancelled)
            std::rethrow_exception(error);
        try {
            std::rethrow_exception(error);
        } catch (const VelmoraError &e) {
            throw VelmoraError(CancelledText() + QLatin1Char('\n') + e.message());
        }
    }
    // A statement may end on its own just as the request arrives, and MySQL's SLEEP() ends
    // without an error when killed: what the user stopped is not reported as done.
    if (cancelled)
        throw VelmoraError(CancelledText());
}
