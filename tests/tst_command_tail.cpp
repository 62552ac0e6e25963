// What the console launcher passes on to Setup: the caller's arguments exactly as written.
#include "launcher/command_tail.h"

#include <QTest>

using namespace Qt::StringLiterals;

class CommandTailTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void argumentsAreKeptAsWritten_data() {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<QString>("tail");
        QTest::newRow("bare name, no arguments") << u"OrvakProxySetup"_s << QString();
        QTest::newRow("quoted name, no arguments")
            << u"\"C:\\Program Files\\Orvak\\x.com\""_s << QString();
        QTest::newRow("bare name") << u"OrvakProxySetup --silent"_s << u" --silent"_s;
        QTest::newRow("quoted name with blanks")
            << u"\"C:\\Program Files\\Orvak Proxy\\OrvakProxySetup.com\" --log \"C:\\a b\\s.log\""_s
            << u" --log \"C:\\a b\\s.log\""_s;
        QTest::newRow("blanks, a tab and quotes kept")
            << u"x.com   --silent\t \"a\"\"b\" \\\"q\\\"  "_s
            << u"   --silent\t \"a\"\"b\" \\\"q\\\"  "_s;
        QTest::newRow("quotes inside the name") << u"C:\\\"Program Files\"\\x.com -a"_s << u" -a"_s;
        QTest::newRow("name ends at a tab") << u"x.com\t--help"_s << u"\t--help"_s;
        QTest::newRow("unclosed quote takes the rest as the name")
            << u"\"C:\\x.com --silent"_s << QString();
        QTest::newRow("non-ASCII kept")
            << u"x.com --log C:\\Jörg\\ログ.log"_s << u" --log C:\\Jörg\\ログ.log"_s;
    }
    void argumentsAreKeptAsWritten() {
        QFETCH(QString, commandLine);
        QFETCH(QString, tail);
        const std::wstring line = commandLine.toStdWString();
        QCOMPARE(QString::fromStdWString(std::wstring(orvak::launcher::commandTail(line))), tail);
    }
};

QTEST_GUILESS_MAIN(CommandTailTest)
#include "tst_command_tail.moc"
