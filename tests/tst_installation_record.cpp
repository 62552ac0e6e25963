// The record a successful install leaves, on real files: Setup's own entry and copy, or, when the
// MSI owns the Apps & features entry, neither, with what an earlier install left removed.
#include "features/installer/data/lifecycle/installation_record.h"
#include "support/real_host.h"
#include "support/test_files.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace orvak;
using namespace orvak::testing;

namespace {

class StepList : public SetupReport {
public:
    void step(const QString &text) override { steps.append(text); }
    QStringList steps;
};

// The files inside `folder` and its subfolders, relative to it, sorted; links are not followed.
QStringList filesBelow(const QString &folder) {
    QStringList files;
    QDirIterator walk(folder, QDir::Files | QDir::Hidden | QDir::System,
                      QDirIterator::Subdirectories);
    while (walk.hasNext())
        files.append(QDir(folder).relativeFilePath(walk.next()));
    files.sort();
    return files;
}

} // namespace

class TestInstallationRecord : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void setupKeepsItsEntryAndCopy();
    void setupFolderKeepsOnlyTheCurrentCopy_data();
    void setupFolderKeepsOnlyTheCurrentCopy();
    void msiOwnedEntryLeavesNeither();
    void msiOwnedEntryRemovesWhatAnEarlierInstallLeft();

private:
    InstallationRecord recordFor(EntryOwner owner);

    std::unique_ptr<QTemporaryDir> m_temp;
    QString m_installDir;
    QString m_program;
    std::shared_ptr<HostInFolder> m_host;
    std::shared_ptr<FileProductRegistration> m_registration;
    std::shared_ptr<StepList> m_steps;
};

void TestInstallationRecord::init() {
    m_temp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_temp->isValid());
    m_installDir = m_temp->filePath(u"OrvakProxy"_s);
    QVERIFY(writeFile(m_installDir + u"/sipproxy.exe"_s, QByteArray(4096, 'x')));
    m_program = m_temp->filePath(u"Program Files/Orvak Proxy Setup/OrvakProxySetup.exe"_s);
    QVERIFY(writeFile(m_program, "program", true));
    QVERIFY(writeFile(folderOf(m_program) + u"/Qt6Core.dll"_s, "library"));
    m_host = std::make_shared<HostInFolder>(m_program);
    m_registration =
        std::make_shared<FileProductRegistration>(m_temp->filePath(u"entry/OrvakProxy.ini"_s));
    m_steps = std::make_shared<StepList>();
}

InstallationRecord TestInstallationRecord::recordFor(EntryOwner owner) {
    InstallationRecord record(m_host, m_registration, m_installDir, u"2.1.0"_s, owner);
    record.setReport(m_steps);
    return record;
}

void TestInstallationRecord::setupKeepsItsEntryAndCopy() {
    InstallationRecord record = recordFor(EntryOwner::setup);
    QCOMPARE(record.record(), std::nullopt);
    QVERIFY(QFile::exists(m_installDir + u"/setup/OrvakProxySetup.exe"_s));
    const std::optional<ProductEntry> entry = m_registration->read();
    QVERIFY(entry);
    QCOMPARE(entry->displayVersion, u"2.1.0"_s);
}

void TestInstallationRecord::setupFolderKeepsOnlyTheCurrentCopy_data() {
    QTest::addColumn<QStringList>("earlier"); // what an earlier install left in setup/
    QTest::addColumn<QStringList>("removed"); // of it, what goes
    QTest::addColumn<bool>("fileList");       // the program's files named by setup-files.txt
    QTest::newRow("the same name")
        << QStringList{u"OrvakProxySetup.exe"_s, u"Qt6Core.dll"_s} << QStringList{} << false;
    QTest::newRow("another name") << QStringList{u"OrvakProxySetup-2.0.exe"_s, u"Qt6Core.dll"_s}
                                  << QStringList{u"OrvakProxySetup-2.0.exe"_s} << false;
    const QStringList more{u"OrvakProxySetup.exe"_s, u"Qt5Core.dll"_s, u"platforms/qminimal.dll"_s,
                           u"styles/qoldstyle.dll"_s};
    const QStringList moreGoes{u"Qt5Core.dll"_s, u"platforms/qminimal.dll"_s,
                               u"styles/qoldstyle.dll"_s, u"styles"_s};
    QTest::newRow("files and a folder this copy has not") << more << moreGoes << false;
    QTest::newRow("another name, from the file list")
        << QStringList{u"OrvakProxySetup-2.0.exe"_s} << QStringList{u"OrvakProxySetup-2.0.exe"_s}
        << true;
    QTest::newRow("files and a folder the file list has not") << more << moreGoes << true;
}

void TestInstallationRecord::setupFolderKeepsOnlyTheCurrentCopy() {
    QFETCH(QStringList, earlier);
    QFETCH(QStringList, removed);
    QFETCH(bool, fileList);
    QVERIFY(writeFile(folderOf(m_program) + u"/platforms/qwindows.dll"_s, "plugin"));
    if (fileList)
        QVERIFY(writeFile(folderOf(m_program) + u"/setup-files.txt"_s,
                          "OrvakProxySetup.exe\nQt6Core.dll\nplatforms/qwindows.dll\n"));
    // What the copy weighs alone, from a folder without anything earlier.
    const QString setupFolder = m_installDir + u"/setup"_s;
    QCOMPARE(recordFor(EntryOwner::setup).record(), std::nullopt);
    const QStringList copy = filesBelow(setupFolder);
    const quint32 size = m_registration->read().value().estimatedSizeKiB;
    QVERIFY(QDir(setupFolder).removeRecursively());
    for (const QString &name : earlier)
        QVERIFY(writeFile(setupFolder + u'/' + name, QByteArray(64 * 1024, 'e')));
    // A link left inside goes as itself; what it leads to stays.
    const QString outside = m_temp->filePath(u"outside/keep.txt"_s);
    QVERIFY(writeFile(outside, "not Setup's"));
    QVERIFY(QFile::link(QFileInfo(outside).absolutePath(), setupFolder + u"/linked"_s));
    m_steps->steps.clear();

    QCOMPARE(recordFor(EntryOwner::setup).record(), std::nullopt);
    QCOMPARE(filesBelow(setupFolder), copy);
    QVERIFY(!QFileInfo(setupFolder + u"/linked"_s).isSymLink());
    QCOMPARE(readFile(outside), QByteArray("not Setup's"));
    QCOMPARE(readFile(setupFolder + u"/OrvakProxySetup.exe"_s), QByteArray("program"));
    QCOMPARE(m_registration->read().value().estimatedSizeKiB, size);
    const QString log = m_steps->steps.join(u'\n');
    for (const QString &name : removed + QStringList{u"linked"_s})
        QVERIFY2(log.contains(setupFolder + u'/' + name), qPrintable(log));
    QVERIFY2(!log.contains(u"Left in place"_s), qPrintable(log));
}

void TestInstallationRecord::msiOwnedEntryLeavesNeither() {
    InstallationRecord record = recordFor(EntryOwner::msi);
    QCOMPARE(record.record(), std::nullopt);
    QCOMPARE(m_registration->read(), std::nullopt);
    QVERIFY(!QFileInfo::exists(m_installDir + u"/setup"_s));
    // The MSI's files stay where the MSI put them.
    QVERIFY(QFile::exists(m_program));
    QVERIFY(m_steps->steps.join(u'\n').contains(u"The MSI keeps the Apps & features entry"_s));
}

void TestInstallationRecord::msiOwnedEntryRemovesWhatAnEarlierInstallLeft() {
    {
        InstallationRecord earlier = recordFor(EntryOwner::setup);
        QCOMPARE(earlier.record(), std::nullopt);
    }
    QVERIFY(m_registration->read());
    m_steps->steps.clear();

    InstallationRecord record = recordFor(EntryOwner::msi);
    QCOMPARE(record.record(), std::nullopt);
    QCOMPARE(m_registration->read(), std::nullopt);
    QVERIFY(!QFileInfo::exists(m_installDir + u"/setup"_s));
    // The proxy's own files are not the copy's.
    QVERIFY(QFile::exists(m_installDir + u"/sipproxy.exe"_s));
    const QString log = m_steps->steps.join(u'\n');
    QVERIFY2(
        log.contains(u"Removed Setup's own Apps & features entry "_s + m_registration->location()),
        qPrintable(log));
    QVERIFY2(log.contains(u"Removed the copy of Setup in "_s), qPrintable(log));
}

QTEST_GUILESS_MAIN(TestInstallationRecord)
#include "tst_installation_record.moc"
