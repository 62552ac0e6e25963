// The plain functions under the host operations: where programs come from, how Windows paths map
// onto a development host, and how the install service builds its paths.
#include "features/installer/data/host/paths.h"
#include "features/installer/data/host/program_resolution.h"
#include "features/installer/data/install_service.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace orvak;
using namespace Qt::StringLiterals;

// Checks five free functions with tables of inputs and expected strings: resolveProgram,
// systemFolderOf, toHostPath, joinPath and payloadSourceDirFor. Qt Test runs initTestCase before
// the other slots and each _data slot before its test, so the tables can name the folders that
// initTestCase has filled. The platform, the system root and the PATH reach the functions as
// arguments, so Windows rules can be tested on another host. The program lookups are the tests
// that need real files, since a match depends on a file and its permissions.
class TestHostSupport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void resolvesPrograms_data();
    void resolvesPrograms();
    void systemProgramsComeFromTheReportedSystemFolder_data();
    void systemProgramsComeFromTheReportedSystemFolder();
    void mapsWindowsPathsOntoTheHost_data();
    void mapsWindowsPathsOntoTheHost();
    void joinsWithTheFoldersSeparator_data();
    void joinsWithTheFoldersSeparator();
    void findsPayloadBesideTheExecutable_data();
    void findsPayloadBesideTheExecutable();

private:
    // Returns the path of the new file, or a null string if it cannot be opened for writing, so
    // callers test isEmpty.
    QString makeProgram(const QString &folder, const QString &name, bool executable);

    // Owns the folders below and deletes them with the test object; the three paths mean nothing
    // before initTestCase fills them.
    QTemporaryDir m_root;
    QString m_first;  // holds powershell.exe, net and tool
    QString m_second; // holds powershell.exe and a program that is not executable
    // Exists on disk but stays without files, so a search has to go past it.
    QString m_empty;
};

QString TestHostSupport::makeProgram(const QString &folder, const QString &name, bool executable) {
    QFile file(folder + u'/' + name);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write("#!/bin/sh\nexit 0\n");
    file.close();
    // setPermissions replaces the whole set, so starting from read and write leaves the execute
    // bit to the argument alone.
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (executable)
        permissions |= QFile::ExeOwner;
    file.setPermissions(permissions);
    return file.fileName();
}

void TestHostSupport::initTestCase() {
    // A failure here makes Qt Test skip the test functions, which could not find their programs
    // without these folders.
    QVERIFY(m_root.isValid());
    m_first = m_root.filePath(u"first"_s);
    m_second = m_root.filePath(u"second"_s);
    m_empty = m_root.filePath(u"empty"_s);
    for (const QString &folder : {m_first, m_second, m_empty})
        QVERIFY(QDir().mkpath(folder));
    QVERIFY(!makeProgram(m_first, u"powershell.exe"_s, true).isEmpty());
    QVERIFY(!makeProgram(m_first, u"net"_s, true).isEmpty());
    QVERIFY(!makeProgram(m_first, u"tool"_s, true).isEmpty());
    // The same name as in the first folder, so only the order of the PATH decides which copy is
    // found.
    QVERIFY(!makeProgram(m_second, u"powershell.exe"_s, true).isEmpty());
    // Lacks the execute bit, so a lookup that only asks whether the file exists would wrongly
    // accept it.
    QVERIFY(!makeProgram(m_second, u"readable-only"_s, false).isEmpty());
}

void TestHostSupport::resolvesPrograms_data() {
    QTest::addColumn<bool>("isWindows");
    QTest::addColumn<QString>("systemRoot");
    QTest::addColumn<QString>("pathVariable");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("resolved"); // empty: cannot be started

    // The list separator follows the platform the row describes, ':' or ';', not the one the test
    // runs on.
    const QString both = m_first + u':' + m_second;
    const QString bothWindows = m_first + u';' + m_second;
    const QString windows = u"C:\\Windows"_s;

    // On Windows the three system programs never come from the PATH (nor the wizard's folder).
    QTest::newRow("Windows: PowerShell from the system folder")
        << true << windows << bothWindows << u"powershell.exe"_s
        << u"C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"_s;
    // An executable net sits in the first PATH folder, so this row fails as soon as the PATH is
    // consulted for it.
    QTest::newRow("Windows: net") << true << windows << bothWindows << u"net"_s
                                  << u"C:\\Windows\\System32\\net.exe"_s;
    QTest::newRow("Windows: taskkill") << true << windows << QString() << u"taskkill"_s
                                       << u"C:\\Windows\\System32\\taskkill.exe"_s;
    // The result has the fixed lower-case name: NET.EXE comes back as net.exe in the system
    // folder.
    QTest::newRow("Windows: any case, with or without .exe")
        << true << windows << QString() << u"NET.EXE"_s << u"C:\\Windows\\System32\\net.exe"_s;
    QTest::newRow("Windows: SystemRoot ending in a backslash")
        << true << u"D:\\WINNT\\"_s << QString() << u"taskkill.exe"_s
        << u"D:\\WINNT\\System32\\taskkill.exe"_s;
    // Without a system folder the answer is empty, although the PATH has a net that could be
    // started.
    QTest::newRow("Windows: no SystemRoot")
        << true << QString() << bothWindows << u"net"_s << QString();
    // The name is matched as it stands, without .exe, and the folder is joined to it with a
    // forward slash.
    QTest::newRow("Windows: other programs from the PATH")
        << true << windows << bothWindows << u"tool"_s << m_first + u"/tool"_s;

    QTest::newRow("POSIX: first PATH folder wins")
        << false << QString() << both << u"powershell.exe"_s << m_first + u"/powershell.exe"_s;
    QTest::newRow("POSIX: later PATH folder")
        << false << QString() << m_empty + u':' + m_second << u"powershell.exe"_s
        << m_second + u"/powershell.exe"_s;
    // The special treatment of net depends on isWindows; here it is an ordinary name found on the
    // PATH.
    QTest::newRow("POSIX: SystemRoot means nothing")
        << false << windows << both << u"net"_s << m_first + u"/net"_s;
    QTest::newRow("POSIX: not on the PATH")
        << false << QString() << both << u"taskkill"_s << QString();
    // The file is in the second folder, so it is the missing execute bit that makes the result
    // empty.
    QTest::newRow("POSIX: not executable")
        << false << QString() << both << u"readable-only"_s << QString();
    // An empty list of folders must not fall back to the PATH of the test process, which has sh.
    QTest::newRow("POSIX: empty PATH") << false << QString() << QString() << u"sh"_s << QString();
    QTest::newRow("POSIX: a path is used as given")
        << false << QString() << QString() << u"/opt/x/tool"_s << u"/opt/x/tool"_s;
}

void TestHostSupport::resolvesPrograms() {
    QFETCH(bool, isWindows);
    QFETCH(QString, systemRoot);
    QFETCH(QString, pathVariable);
    QFETCH(QString, program);
    QFETCH(QString, resolved);
    // systemFolder is left at its default here, so the Windows rows expect paths built from
    // systemRoot.
    const ProgramSearchContext context{
        .isWindows = isWindows, .systemRoot = systemRoot, .pathVariable = pathVariable};
    // QString equality treats null and empty alike, so QString() in a row matches either.
    QCOMPARE(resolveProgram(program, context), resolved);
}

void TestHostSupport::systemProgramsComeFromTheReportedSystemFolder_data() {
    QTest::addColumn<QString>("systemRoot");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("resolved");

    // The folder Windows reports wins over %SystemRoot%, which may be unset or point elsewhere.
    QTest::newRow("SystemRoot elsewhere")
        << u"C:\\Planted"_s << u"net"_s << u"D:\\Win\\system32\\net.exe"_s;
    QTest::newRow("no SystemRoot")
        << QString() << u"powershell"_s
        << u"D:\\Win\\system32\\WindowsPowerShell\\v1.0\\powershell.exe"_s;
    QTest::newRow("other programs still from the PATH")
        << u"C:\\Windows"_s << u"tool"_s << m_first + u"/tool"_s;
}

void TestHostSupport::systemProgramsComeFromTheReportedSystemFolder() {
    QFETCH(QString, systemRoot);
    QFETCH(QString, program);
    QFETCH(QString, resolved);
    // The reported folder differs from the roots in the rows by drive and by the lower-case
    // system32, so the result shows which source was used.
    const ProgramSearchContext context{.isWindows = true,
                                       .systemRoot = systemRoot,
                                       .pathVariable = m_first,
                                       .systemFolder = u"D:\\Win\\system32"_s};
    QCOMPARE(resolveProgram(program, context), resolved);
    // The reported folder comes back exactly as given, with neither its case changed nor System32
    // added.
    QCOMPARE(systemFolderOf(context), u"D:\\Win\\system32"_s);
}

void TestHostSupport::mapsWindowsPathsOntoTheHost_data() {
    QTest::addColumn<bool>("windowsHost");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("hostPath");

    QTest::newRow("Windows host keeps the path")
        << true << u"C:\\OrvakProxy\\sipproxy.exe"_s << u"C:\\OrvakProxy\\sipproxy.exe"_s;
    // Only the separators change. On a POSIX host C:/OrvakProxy is a relative path whose first
    // folder is named "C:".
    QTest::newRow("install folder under the working directory")
        << false << u"C:\\OrvakProxy"_s << u"C:/OrvakProxy"_s;
    QTest::newRow("file in the install folder")
        << false << u"C:\\OrvakProxy\\logs\\service.log"_s << u"C:/OrvakProxy/logs/service.log"_s;
    // Both leading backslashes go; turned into slashes they would make an absolute path outside
    // the working directory.
    QTest::newRow("rooted path stays under the working directory")
        << false << u"\\\\server\\share\\x.exe"_s << u"server/share/x.exe"_s;
    QTest::newRow("host path unchanged") << false << u"/tmp/x/data"_s << u"/tmp/x/data"_s;
    QTest::newRow("relative host path unchanged") << false << u"a/b"_s << u"a/b"_s;
}

void TestHostSupport::mapsWindowsPathsOntoTheHost() {
    QFETCH(bool, windowsHost);
    QFETCH(QString, path);
    QFETCH(QString, hostPath);
    // The host kind is a parameter, so both branches run on whichever machine builds the tests.
    QCOMPARE(toHostPath(path, windowsHost), hostPath);
}

void TestHostSupport::joinsWithTheFoldersSeparator_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("joined");

    // The separator is taken from the folder text: a backslash in it selects a backslash, and the
    // rows without one expect a slash.
    QTest::newRow("Windows folder") << u"C:\\OrvakProxy"_s << u"C:\\OrvakProxy\\nssm.exe"_s;
    QTest::newRow("drive root") << u"C:\\"_s << u"C:\\nssm.exe"_s;
    QTest::newRow("POSIX folder") << u"/tmp/install"_s << u"/tmp/install/nssm.exe"_s;
    QTest::newRow("trailing slash") << u"/tmp/install/"_s << u"/tmp/install/nssm.exe"_s;
    QTest::newRow("relative folder") << u"install"_s << u"install/nssm.exe"_s;
}

void TestHostSupport::joinsWithTheFoldersSeparator() {
    QFETCH(QString, folder);
    QFETCH(QString, joined);
    QCOMPARE(joinPath(folder, u"nssm.exe"_s), joined);
}

void TestHostSupport::findsPayloadBesideTheExecutable_data() {
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("payloadDir");

    // The executable's name is dropped and the fixed sub-folders are appended with the separator
    // the path already uses.
    QTest::newRow("Windows")
        << u"C:\\Users\\admin\\Downloads\\OrvakProxySetup.exe"_s
        << u"C:\\Users\\admin\\Downloads\\data\\orvak_setup\\assets\\payload"_s;
    QTest::newRow("Windows drive root")
        << u"D:\\OrvakProxySetup.exe"_s << u"D:\\data\\orvak_setup\\assets\\payload"_s;
    QTest::newRow("POSIX") << u"/opt/orvak/OrvakProxySetup"_s
                           << u"/opt/orvak/data/orvak_setup/assets/payload"_s;
}

void TestHostSupport::findsPayloadBesideTheExecutable() {
    QFETCH(QString, executable);
    QFETCH(QString, payloadDir);
    QCOMPARE(payloadSourceDirFor(executable), payloadDir);
}

// Supplies main with a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestHostSupport)
#include "tst_host_support.moc"
