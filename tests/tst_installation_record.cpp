// The record a successful install leaves, on real files: Setup's own entry and copy, or, when the
// MSI owns the Apps & features entry, neither, with what an earlier install left removed.
#include "features/installer/data/lifecycle/installation_record.h"
#include "support/real_host.h"
#include "support/test_files.h"

#include <QDir>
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

} // namespace

class TestInstallationRecord : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void setupKeepsItsEntryAndCopy();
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
