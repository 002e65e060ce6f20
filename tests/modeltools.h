// Item models under Qt's model tester, and whole-model comparisons that print a readable
// difference.
#pragma once
#include <QAbstractItemModel>
#include <QAbstractItemModelTester>
#include <QLoggingCategory>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

// Qt's model tester on a model for the checker's lifetime. It reports in Warning mode: Fatal
// would abort every test of the binary, QtTest needs a QTest test function. Its warnings are
// kept for KeptTheRules() instead of printed; checkers alive at the same time share them.
class TModelChecker {
public:
    explicit TModelChecker(QAbstractItemModel *model)
    {
        if (s_live++ == 0) {
            problems().clear();
            s_previous = qInstallMessageHandler(&TModelChecker::handler);
        }
        m_tester = std::make_unique<QAbstractItemModelTester>(
            model, QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    ~TModelChecker()
    {
        m_tester.reset();
        if (--s_live == 0)
            qInstallMessageHandler(s_previous);
    }
    TModelChecker(const TModelChecker &) = delete;
    TModelChecker &operator=(const TModelChecker &) = delete;

    // Success when the tester found nothing; else its messages, one a line.
    ::testing::AssertionResult KeptTheRules() const
    {
        if (problems().isEmpty())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the model tester found:\n"
                                             << problems().join(QLatin1Char('\n')).toStdString();
    }

private:
    static QStringList &problems()
    {
        static QStringList list;
        return list;
    }
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (type != QtDebugMsg && type != QtInfoMsg
            && qstrcmp(context.category, "qt.modeltest") == 0) {
            problems() << text;
            return;
        }
        if (s_previous)
            s_previous(type, context, text);
    }

    static inline QtMessageHandler s_previous = nullptr;
    static inline int s_live = 0;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

// The display texts of one column, top to bottom.
inline QStringList columnTexts(const QAbstractItemModel *model, int column = 0)
{
    QStringList out;
    for (int row = 0; row < model->rowCount(); ++row)
        out << model->index(row, column).data().toString();
    return out;
}

// Compares a model's column as a whole; on a difference names the first row that differs and
// lists both columns, numbered.
inline ::testing::AssertionResult sameRows(const QStringList &expected, const QStringList &actual)
{
    if (expected == actual)
        return ::testing::AssertionSuccess();
    qsizetype first = 0;
    while (first < expected.size() && first < actual.size() && expected[first] == actual[first])
        ++first;
    auto listing = [](const QStringList &rows) {
        std::string out;
        for (qsizetype i = 0; i < rows.size(); ++i)
            out += "  " + std::to_string(i) + ": " + rows[i].toStdString() + "\n";
        return out.empty() ? std::string("  (no rows)\n") : out;
    };
    return ::testing::AssertionFailure()
           << expected.size() << " rows expected, " << actual.size() << " shown; first difference"
           << " at row " << first << "\nexpected:\n"
           << listing(expected) << "shown:\n"
           << listing(actual);
}
