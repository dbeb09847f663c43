#pragma once

// Qt's model tester over a model for as long as the check lives: every signal the model sends
// is checked against what it then reports, and whatever the tester finds fails the running
// test. Needs Qt6::Test.

#include <QAbstractItemModelTester>
#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace tevra::test {

class ModelCheck {
public:
    explicit ModelCheck(QAbstractItemModel* model) {
        // One handler however many checks run at once; the first installs it, the last removes it.
        if (active()++ == 0)
            previousHandler() = qInstallMessageHandler(&ModelCheck::handle);
        tester_ = std::make_unique<QAbstractItemModelTester>(
            model, QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    ~ModelCheck() {
        tester_.reset();
        if (--active() == 0)
            qInstallMessageHandler(previousHandler());
    }
    ModelCheck(const ModelCheck&) = delete;
    ModelCheck& operator=(const ModelCheck&) = delete;

private:
    static int& active() {
        static int count = 0;
        return count;
    }
    static QtMessageHandler& previousHandler() {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (type != QtDebugMsg && type != QtInfoMsg && context.category &&
            qstrcmp(context.category, "qt.modeltest") == 0) {
            ADD_FAILURE() << "model tester: " << message.toStdString();
            return;
        }
        if (QtMessageHandler previous = previousHandler())
            previous(type, context, message);
        else
            std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    }

    std::unique_ptr<QAbstractItemModelTester> tester_;
};

} // namespace tevra::test
