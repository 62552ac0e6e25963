// The installer model: validation, line classification, the immutable state and its log.
#include "core/text/white_space.h"
#include "features/installer/domain/install_config.h"
#include "features/installer/domain/install_state.h"

#include <QTest>

using namespace orvak;
using namespace Qt::StringLiterals;

// Checks the rules the installer model keeps without any host or service. The validators return an
// optional message, which the tests turn into an empty string when the value is accepted. Output
// lines are classified by their leading tag, and the white space rules are tested apart because
// the validators trim before they judge. The last two tests treat states and logs as values: a
// changed copy or a longer log must leave the one it came from as it was.
class TestInstallModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void domainValidation_data();
    void domainValidation();
    void authKeyValidation_data();
    void authKeyValidation();
    void lineClassification_data();
    void lineClassification();
    void trimUsesTheWizardsWhiteSpaceSet();
    void copyWithKeepsEveryFieldNotGiven();
    void publishedLogNeverChangesWhenLaterStatesAppend();
};

void TestInstallModel::domainValidation_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    const QString format = QStringLiteral("Enter a valid domain, e.g. yourcompany.orvak.cloud");
    const QString required = QStringLiteral("PBX Domain is required");
    QTest::newRow("mixed case") << "Example.COM" << QString();
    QTest::newRow("sub-domain") << "acme.orvak.cloud" << QString();
    // White space is trimmed before the check, so a pasted value with blanks around it passes.
    QTest::newRow("surrounding spaces") << "  acme.example\t" << QString();
    QTest::newRow("inner hyphen") << "a-b.example" << QString();
    // At least two labels are needed; a bare host name is refused.
    QTest::newRow("one label") << "example" << format;
    QTest::newRow("leading hyphen") << "-a.example" << format;
    QTest::newRow("trailing hyphen") << "a-.example" << format;
    QTest::newRow("empty label") << "a..example" << format;
    QTest::newRow("trailing dot") << "a.example." << format;
    QTest::newRow("port") << "a.example:5060" << format;
    QTest::newRow("scheme") << "https://a.example" << format;
    // The Kelvin sign lower-cases to an ordinary k, so a case-insensitive match could let it
    // through. The long s and the dotless i in the next rows have similar case mappings to ASCII
    // letters.
    QTest::newRow("kelvin sign") << u"\u212Aorvak.cloud"_s << format;
    QTest::newRow("long s") << u"\u017Fip.orvak.cloud"_s << format;
    QTest::newRow("dotless i") << u"s\u0131p.orvak.cloud"_s << format;
    const QString unpassable =
        QStringLiteral("PBX Domain contains a line break or control character");
    // A control character gets its own message, not the general one about the format.
    QTest::newRow("inner line feed") << "a.exa\nmple" << unpassable;
    // The _s literal knows its length and keeps the embedded NUL; built from a plain char pointer
    // the string would end at "acme".
    QTest::newRow("inner NUL") << u"acme\0.orvak.cloud"_s << unpassable;
    QTest::newRow("line separator") << u"acme.orvak\u2028.cloud"_s << unpassable;
    const QString label63 = QString(63, u'a');
    // Three labels of 63, one of 61 and three dots make 189 + 61 + 3 = 253 characters.
    const QString longest = QStringList{label63, label63, label63, QString(61, u'b')}.join(u'.');
    QTest::newRow("253 characters") << longest << QString();
    // The extra letter makes the last label 62 long, which is still allowed, so only the total of
    // 254 can be the reason.
    QTest::newRow("254 characters")
        << longest + u'b' << QString::fromUtf8("PBX Domain is too long — at most 253 characters");
    QTest::newRow("empty") << "" << required;
    QTest::newRow("spaces only") << "   " << required;
    // U+FEFF counts as white space here, so nothing is left after trimming and the value is
    // treated as missing.
    QTest::newRow("byte-order mark only") << QString(QChar(0xFEFF)) << required;
}

void TestInstallModel::domainValidation() {
    QFETCH(QString, value);
    QFETCH(QString, message);
    QCOMPARE(InstallConfig::validateDomain(value).value_or(QString()), message);
}

void TestInstallModel::authKeyValidation_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    const QString tooShort = QString::fromUtf8("Auth key looks too short — paste the full key");
    QTest::newRow("empty") << ""
                           << "Tunnel Auth Key is required";
    // U+3000, the ideographic space, is trimmed like an ordinary one.
    QTest::newRow("blank") << " \u3000 "
                           << "Tunnel Auth Key is required";
    QTest::newRow("seven") << "1234567" << tooShort;
    // The length is taken after trimming: these 11 characters leave 7, one short of the minimum of
    // 8 that the next row just meets.
    QTest::newRow("seven after trim") << "  1234567  " << tooShort;
    QTest::newRow("eight with spaces") << " 12345678 " << QString();
    // Beyond length and control characters nothing is restricted; quotes, dollar signs and
    // brackets are accepted.
    QTest::newRow("anything goes") << "-x7Kq9mZ2'$()" << QString();
    const QString unpassable = QString::fromUtf8(
        "Auth key contains a line break or control character — paste the key again");
    QTest::newRow("inner NUL") << u"abcdefgh\0ijklmnop"_s << unpassable;
    QTest::newRow("inner line break") << u"abcdefgh\r\nijklmnop"_s << unpassable;
    // A tab is refused inside the key, though at either end it would simply be trimmed.
    QTest::newRow("inner tab") << u"abcd\tefgh"_s << unpassable;
    // The hex escape takes as many hex digits as follow it, and the bracket ends it after 1b.
    QTest::newRow("escape") << u"abcd\x1b[0mefgh"_s << unpassable;
    QTest::newRow("next line") << u"abcd\u0085efgh"_s << unpassable;
    QTest::newRow("paragraph separator") << u"abcd\u2029efgh"_s << unpassable;
    QTest::newRow("line breaks around are trimmed") << u"\r\nabcdefgh\r\n"_s << QString();
    QTest::newRow("longest") << QString(4096, u'k') << QString();
    QTest::newRow("one too long") << QString(4097, u'k')
                                  << QString::fromUtf8(
                                         "Auth key is too long — at most 4096 characters");
    // 1 << 20 is 1,048,576 characters, far past the limit, and still gets the same short message.
    QTest::newRow("pasted mebibyte")
        << QString(1 << 20, u'k')
        << QString::fromUtf8("Auth key is too long — at most 4096 characters");
}

void TestInstallModel::authKeyValidation() {
    QFETCH(QString, value);
    QFETCH(QString, message);
    QCOMPARE(InstallConfig::validateAuthKey(value).value_or(QString()), message);
}

void TestInstallModel::lineClassification_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<LogLevel>("level");
    // No space is needed after the tag, but it must be in capitals and at the very start of the
    // line; otherwise the line is plain.
    QTest::newRow("ok joined") << "[OK]done" << LogLevel::ok;
    QTest::newRow("ok spaced") << "[OK] done" << LogLevel::ok;
    QTest::newRow("fail alone") << "[FAIL]" << LogLevel::fail;
    QTest::newRow("info") << "[INFO] Copying" << LogLevel::info;
    QTest::newRow("leading space") << " [OK] done" << LogLevel::plain;
    QTest::newRow("lower case") << "[ok] done" << LogLevel::plain;
    QTest::newRow("untagged") << "Working" << LogLevel::plain;
}

void TestInstallModel::lineClassification() {
    QFETCH(QString, line);
    QFETCH(LogLevel, level);
    const InstallLogLine parsed = InstallLogLine::parse(line);
    QCOMPARE(parsed.level(), level);
    // Parsing sets the level only; the text keeps its tag, so the log shows what the script wrote.
    QCOMPARE(parsed.text(), line);
}

void TestInstallModel::trimUsesTheWizardsWhiteSpaceSet() {
    // Mixes white space from several Unicode ranges around the text; the blank between a and b
    // must survive.
    const QString padded = QString(QChar(0xFEFF)) + u"\u00A0\u2028 a b\u205F\u000B"_s;
    QCOMPARE(trimWhiteSpace(padded), QStringLiteral("a b"));
    // U+200B (zero width space) is not white space here.
    QCOMPARE(trimWhiteSpace(u"\u200Bx"_s), u"\u200Bx"_s);
    // Trims the end only, so the indentation of a line is kept.
    QCOMPARE(trimWhiteSpaceEnd(u"  step\t \u3000"_s), QStringLiteral("  step"));
}

void TestInstallModel::copyWithKeepsEveryFieldNotGiven() {
    // Every field is given a value of its own here, so one that copyWith dropped would show up
    // below.
    const InstallState failed(InstallPhase::failure,
                              InstallLog().appended(InstallLogLine::parse(u"x"_s)), 0.4,
                              u"Installation failed"_s, u"Port in use"_s, 3);
    const InstallState copy = failed.copyWith({.statusText = u"other"_s});
    QCOMPARE(copy.phase(), InstallPhase::failure);
    QCOMPARE(copy.log(), failed.log());
    QCOMPARE(copy.progress(), 0.4);
    QCOMPARE(copy.errorMessage(), std::optional<QString>(u"Port in use"_s));
    QCOMPARE(copy.exitCode(), std::optional<int>(3));
    QCOMPARE(copy.statusText(), u"other"_s);
    // Setting a field to the value it already has gives an equal state, so equality goes by
    // content.
    QCOMPARE(failed.copyWith({.statusText = u"Installation failed"_s}), failed);

    QCOMPARE(InstallState::initial().statusText(), QString::fromUtf8("Preparing…"));
    QCOMPARE(InstallState::staging().statusText(), QString::fromUtf8("Copying files…"));
    QCOMPARE(InstallState::staging().progress(), 0.05);
}

void TestInstallModel::publishedLogNeverChangesWhenLaterStatesAppend() {
    InstallLog a = InstallLog().appended(InstallLogLine::parse(u"[INFO] one"_s));
    const InstallLog b = a.appended(InstallLogLine::parse(u"[OK] two"_s));
    const InstallLog c = b.appended(InstallLogLine::parse(u"three"_s));
    // Appending to an older, shorter log branches off without touching the newer ones.
    const InstallLog branch = a.appended(InstallLogLine::parse(u"[FAIL] other"_s));
    // The sizes are read after the branch was made, so a log that shared and changed its storage
    // would be caught here.
    QCOMPARE(a.size(), 1);
    QCOMPARE(b.size(), 2);
    QCOMPARE(c.size(), 3);
    QCOMPARE(c[2].text(), u"three"_s);
    QCOMPARE(branch.size(), 2);
    QCOMPARE(branch[1].text(), u"[FAIL] other"_s);
    // The branch has its own second line; if it had written into shared storage, this entry would
    // now read [FAIL] other.
    QCOMPARE(b[1].text(), u"[OK] two"_s);
    QCOMPARE(c.lastOfLevel(LogLevel::ok)->text(), u"[OK] two"_s);
    // The [FAIL] line went to the branch alone, and a level that does not occur gives an empty
    // result.
    QVERIFY(!c.lastOfLevel(LogLevel::fail));
}

QTEST_GUILESS_MAIN(TestInstallModel)
#include "tst_install_model.moc"
