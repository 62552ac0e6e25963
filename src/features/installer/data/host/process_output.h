// The output of a running process on its way from bytes to the line handlers.
#pragma once

#include "features/installer/data/host/host_operations.h"
#include "features/installer/data/host/line_splitter.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <utility>

namespace orvak {

// Splits standard output and standard error apart, each as it arrives, and hands every line to
// its handler; lines that come before anyone listens wait, in order.
class ProcessOutput {
public:
    explicit ProcessOutput(const QByteArray &codePage = QByteArray(),
                           qsizetype lineCap = LineSplitter::defaultLineCap);

    void listen(ProcessHandle::LineHandler stdoutLine, ProcessHandle::LineHandler stderrLine);
    // One read from one of the two streams.
    void feed(bool fromStdout, QByteArrayView bytes);
    // Both streams have closed: their last lines, when they had no line end.
    void finish();

private:
    void deliver(bool toStdout, const QString &line);

    LineSplitter m_stdoutSplitter;
    LineSplitter m_stderrSplitter;
    ProcessHandle::LineHandler m_stdoutHandler;
    ProcessHandle::LineHandler m_stderrHandler;
    bool m_listening = false;
    QList<std::pair<bool, QString>> m_pending;
};

} // namespace orvak
