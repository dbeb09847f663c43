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
        previous_ = qInstallMessageHandler(&ModelCheck::handle);
        previousHandler() = previous_;
        tester_ = std::make_unique<QAbstractItemModelTester>(
            model, QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    ~ModelCheck() {
        tester_.reset();
        qInstallMessageHandler(previous_);
        previousHandler() = previous_;
    }
    ModelCheck(const ModelCheck&) = delete;
    ModelCheck& operator=(const ModelCheck&) = delete;

private:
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

    QtMessageHandler previous_ = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester_;
};

} // namespace tevra::test
