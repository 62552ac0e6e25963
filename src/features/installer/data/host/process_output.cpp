#include "features/installer/data/host/process_output.h"

namespace orvak {

ProcessOutput::ProcessOutput(const QByteArray &codePage, qsizetype lineCap)
    : m_stdoutSplitter(codePage, lineCap), m_stderrSplitter(codePage, lineCap) {}

void ProcessOutput::listen(ProcessHandle::LineHandler stdoutLine,
                           ProcessHandle::LineHandler stderrLine) {
    m_stdoutHandler = std::move(stdoutLine);
    m_stderrHandler = std::move(stderrLine);
    m_listening = true;
    for (const auto &[toStdout, line] : std::exchange(m_pending, {}))
        deliver(toStdout, line);
}

void ProcessOutput::feed(bool fromStdout, QByteArrayView bytes) {
    LineSplitter &splitter = fromStdout ? m_stdoutSplitter : m_stderrSplitter;
    for (const QString &line : splitter.feed(bytes))
        deliver(fromStdout, line);
}

void ProcessOutput::finish() {
    for (const QString &line : m_stdoutSplitter.finish())
        deliver(true, line);
    for (const QString &line : m_stderrSplitter.finish())
        deliver(false, line);
}

void ProcessOutput::deliver(bool toStdout, const QString &line) {
    if (!m_listening) {
        m_pending.append({toStdout, line});
        return;
    }
    const ProcessHandle::LineHandler &handler = toStdout ? m_stdoutHandler : m_stderrHandler;
    if (handler)
        handler(line);
}

} // namespace orvak
