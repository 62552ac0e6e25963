// The one folder walk and its three uses (copy, measure, remove): every item once, in the order
// its use needs, and never what a link leads to.
#include "features/installer/data/host/folder_walk.h"
#include "features/installer/data/host/qt_host_operations.h"
#include "support/fake_host.h"
#include "support/real_host.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace orvak;
using namespace orvak::testing;

class TestFolderWalk : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void walkGivesEachItemOnceInItsOrderAndNeverEntersALink();
    void rootThatIsNoFolderIsTheOnlyItem_data();
    void rootThatIsNoFolderIsTheOnlyItem();
    void copyAndMeasureLeaveOutWhatLinksLeadTo();
    void removalTakesALinkAsItselfAndNothingOutside();
    void removalKeepsTheFoldersAroundWhatStays();

private:
    // root/a.txt, root/sub/b.txt, root/sub/out (a link to the folder outside, which holds a file)
    void makeTree();

    std::optional<QTemporaryDir> m_temp;
    QString m_root;
    QString m_outside;
};

void TestFolderWalk::init() {
    m_temp.emplace();
    QVERIFY(m_temp->isValid());
    m_root = m_temp->filePath(u"root"_s);
    m_outside = m_temp->filePath(u"outside"_s);
}

void TestFolderWalk::cleanup() {
    m_temp.reset();
}

void TestFolderWalk::makeTree() {
    QVERIFY(writeFile(m_root + u"/a.txt"_s, "aaaa"));
    QVERIFY(writeFile(m_root + u"/sub/b.txt"_s, "bb"));
    QVERIFY(writeFile(m_outside + u"/big.bin"_s, QByteArray(4096, 'x')));
    QVERIFY(QFile::link(m_outside, m_root + u"/sub/out"_s));
}

void TestFolderWalk::walkGivesEachItemOnceInItsOrderAndNeverEntersALink() {
    makeTree();
    QtHostOperations host;
    const auto listed = [&](WalkOrder order) {
        QStringList items;
        for (const WalkItem &item : walkFolder(host, m_root, order)) {
            const QString kind = item.kind == PathKind::directory ? u"dir"_s
                                 : item.kind == PathKind::link    ? u"link"_s
                                                                  : u"file"_s;
            items.append(kind + u' ' + QDir(m_temp->path()).relativeFilePath(item.path));
        }
        return items;
    };

    QCOMPARE(listed(WalkOrder::foldersFirst),
             (QStringList{u"dir root"_s, u"file root/a.txt"_s, u"dir root/sub"_s,
                          u"file root/sub/b.txt"_s, u"link root/sub/out"_s}));
    QCOMPARE(listed(WalkOrder::contentsFirst),
             (QStringList{u"file root/a.txt"_s, u"file root/sub/b.txt"_s, u"link root/sub/out"_s,
                          u"dir root/sub"_s, u"dir root"_s}));
}

void TestFolderWalk::rootThatIsNoFolderIsTheOnlyItem_data() {
    QTest::addColumn<QString>("made");
    QTest::addColumn<int>("kind");
    QTest::newRow("nothing") << QString() << int(PathKind::missing);
    QTest::newRow("a file") << u"file"_s << int(PathKind::file);
    QTest::newRow("a link to a folder") << u"link"_s << int(PathKind::link);
}

void TestFolderWalk::rootThatIsNoFolderIsTheOnlyItem() {
    QFETCH(QString, made);
    QFETCH(int, kind);
    QVERIFY(writeFile(m_outside + u"/inside.txt"_s, "x"));
    if (made == u"file"_s)
        QVERIFY(writeFile(m_root, "x"));
    else if (made == u"link"_s)
        QVERIFY(QFile::link(m_outside, m_root));
    QtHostOperations host;

    for (const WalkOrder order : {WalkOrder::foldersFirst, WalkOrder::contentsFirst}) {
        const QList<WalkItem> items = walkFolder(host, m_root, order);
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().path, m_root);
        QCOMPARE(int(items.first().kind), kind);
    }
}

void TestFolderWalk::copyAndMeasureLeaveOutWhatLinksLeadTo() {
    makeTree();
    QtHostOperations host;
    const QString copy = m_temp->filePath(u"copy"_s);

    copyFolderTree(host, m_root, copy);

    QCOMPARE(readFile(copy + u"/a.txt"_s), QByteArray("aaaa"));
    QCOMPARE(readFile(copy + u"/sub/b.txt"_s), QByteArray("bb"));
    QVERIFY(!QFileInfo::exists(copy + u"/sub/out"_s));
    QVERIFY(!QFileInfo(copy + u"/sub/out"_s).isSymLink());
    QCOMPARE(folderBytes(host, m_root), qint64(4 + 2));
    QCOMPARE(folderBytes(host, copy), qint64(4 + 2));
}

void TestFolderWalk::removalTakesALinkAsItselfAndNothingOutside() {
    makeTree();
    QtHostOperations host;

    QVERIFY(removeFolderTree(host, m_root));

    QVERIFY(!QFileInfo::exists(m_root));
    QCOMPARE(readFile(m_outside + u"/big.bin"_s), QByteArray(4096, 'x'));
}

void TestFolderWalk::removalKeepsTheFoldersAroundWhatStays() {
    FakeHost host;
    const QString root = u"C:\\OrvakProxy"_s;
    host.directories = {root, root + u"\\held"_s, root + u"\\other"_s};
    host.files = {{root + u"\\held\\sipproxy.exe"_s, "running"},
                  {root + u"\\held\\nssm.exe"_s, "n"},
                  {root + u"\\other\\x.txt"_s, "x"}};
    host.lockedFiles = {root + u"\\held\\sipproxy.exe"_s};

    QVERIFY(!removeFolderTree(host, root));

    // Everything else went; the held file's folder and the root were not even tried.
    QCOMPARE(host.files.keys(), QStringList{root + u"\\held\\sipproxy.exe"_s});
    QCOMPARE(QStringList(host.directories.begin(), host.directories.end()).size(), 2);
    QVERIFY(host.directories.contains(root + u"\\held"_s));
    QVERIFY(!host.calls.contains(u"remove "_s + root + u"\\held"_s));
    QVERIFY(!host.calls.contains(u"remove "_s + root));
}

QTEST_GUILESS_MAIN(TestFolderWalk)
#include "tst_folder_walk.moc"
