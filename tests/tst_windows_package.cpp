// The Windows build inputs that can be read on any host: the application manifest, the program
// icon, the CMake presets and the vcpkg manifest.
#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>
#include <QXmlStreamReader>

using namespace Qt::StringLiterals;

namespace {

// Parses the build inputs straight from the source tree, whose root is compiled in as
// ORVAK_PROJECT_SOURCE_DIR, so nothing has to be built for Windows or installed first. Small
// readers turn each file into Qt containers: JSON objects, a hash of manifest elements, and
// presets with their inheritance resolved. The tests then compare single values in them. No state
// is shared; each test reads its files again.
QString projectFile(const QString &relative) {
    return QStringLiteral(ORVAK_PROJECT_SOURCE_DIR) + u'/' + relative;
}

// Returns an empty object when the file can't be opened, doesn't parse or has no object at its
// root. Callers notice this through an isEmpty check or an expected entry count; a parse error
// also logs its offset.
QJsonObject readJson(const QString &relative) {
    QFile file(projectFile(relative));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError)
        qWarning() << relative << "does not parse:" << error.errorString() << "at" << error.offset;
    return document.object();
}

// Element name -> text and attributes, for every element of the manifest.
struct ManifestElement {
    // Part of an element's identity: the DPI settings are checked together with the namespace they
    // are declared in.
    QString namespaceUri;
    // Filled only for dpiAware and dpiAwareness; empty for other elements, even if they have text.
    QString text;
    QXmlStreamAttributes attributes;
};

// Keyed by local name, without prefix. A multi-hash is needed because names such as
// assemblyIdentity can occur several times. The error string is written only on failure, so
// callers must pass in an empty one.
QMultiHash<QString, ManifestElement> readManifest(QString *error) {
    QFile file(projectFile(u"assets/windows/OrvakProxySetup.manifest"_s));
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return {};
    }
    QMultiHash<QString, ManifestElement> elements;
    QXmlStreamReader reader(&file);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        // Namespace and attributes are copied before readElementText below, which moves the reader
        // on to the end tag, where the attributes are gone.
        ManifestElement element{reader.namespaceUri().toString(), {}, reader.attributes()};
        const QString name = reader.name().toString();
        // Limited to these two text-only elements: by default readElementText raises an error on a
        // child element, so calling it on a container would end the parse.
        if (name == u"dpiAware" || name == u"dpiAwareness")
            element.text = reader.readElementText();
        elements.insert(name, element);
    }
    // atEnd is also true after a parse error, so the loop ends the same way in both cases and only
    // hasError tells them apart.
    if (reader.hasError())
        *error = reader.errorString() + u" at line "_s + QString::number(reader.lineNumber());
    return elements;
}

// A configure preset with what it inherits folded in (own values first).
QJsonObject resolvedPreset(const QJsonArray &presets, const QString &name) {
    for (const QJsonValue &value : presets) {
        QJsonObject preset = value.toObject();
        if (preset[u"name"_s].toString() != name)
            continue;
        // CMake accepts a single name or an array here. Without the key, toArray gives an empty
        // array and the preset is returned as it stands.
        QJsonArray parents = preset[u"inherits"_s].isString() ? QJsonArray{preset[u"inherits"_s]}
                                                              : preset[u"inherits"_s].toArray();
        for (const QJsonValue &parentName : parents) {
            // The recursion returns the parent with its own ancestors already folded in, so one
            // level of merging is enough here.
            const QJsonObject parent = resolvedPreset(presets, parentName.toString());
            for (auto it = parent.begin(); it != parent.end(); ++it) {
                if (it.key() == u"cacheVariables") {
                    // Cache variables merge key by key instead of being replaced as a block. A
                    // parent with A=1, B=2 and a preset with B=3 give A=1, B=3. Values from
                    // earlier parents already count as own, so they win over later parents.
                    QJsonObject merged = it.value().toObject();
                    const QJsonObject own = preset[u"cacheVariables"_s].toObject();
                    for (auto own_it = own.begin(); own_it != own.end(); ++own_it)
                        merged[own_it.key()] = own_it.value();
                    preset[u"cacheVariables"_s] = merged;
                } else if (!preset.contains(it.key()) && it.key() != u"hidden") {
                    // Keys already present stay, so an earlier parent wins over a later one. The
                    // hidden flag is not passed on, so a preset based on a hidden one doesn't
                    // count as hidden itself.
                    preset[it.key()] = it.value();
                }
            }
        }
        return preset;
    }
    // An unknown name gives an empty object; as a parent it simply adds nothing.
    return {};
}

} // namespace

class TestWindowsPackage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void manifestAsksForNoElevationAndPerMonitorDpi();
    void iconHoldsTheWindowsSizes();
    void windowsPresetsTakeQtFromVcpkg_data();
    void windowsPresetsTakeQtFromVcpkg();
    void releasePresetsPackageAZipWithTheVendorBinaries();
    void vcpkgManifestAsksOnlyForWhatTheWizardUses();
};

void TestWindowsPackage::manifestAsksForNoElevationAndPerMonitorDpi() {
    QString error;
    const QMultiHash<QString, ManifestElement> elements = readManifest(&error);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // The wizard elevates itself by relaunching; the manifest must not force the prompt.
    QCOMPARE(elements.count(u"requestedExecutionLevel"_s), 1);
    // value returns just one entry per name; the count check before it ensures there is no second,
    // conflicting level.
    QCOMPARE(elements.value(u"requestedExecutionLevel"_s).attributes.value(u"level"_s),
             u"asInvoker");
    QCOMPARE(elements.value(u"dpiAwareness"_s).text, u"PerMonitorV2");
    QCOMPARE(elements.value(u"dpiAwareness"_s).namespaceUri,
             u"http://schemas.microsoft.com/SMI/2016/WindowsSettings");
    // The fallback for Windows versions that don't know dpiAwareness; newer ones prefer that
    // element and ignore this one.
    QCOMPARE(elements.value(u"dpiAware"_s).text, u"true/pm");
    QCOMPARE(elements.value(u"dpiAware"_s).namespaceUri,
             u"http://schemas.microsoft.com/SMI/2005/WindowsSettings");
    // Windows 10 and 11 share one compatibility id.
    QCOMPARE(elements.value(u"supportedOS"_s).attributes.value(u"Id"_s),
             u"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}");

    // There may be several assemblyIdentity elements, such as the application's own and those of
    // its dependencies, so all are searched. Name, version and token must match within the same
    // element.
    bool commonControls6 = false;
    const QList<ManifestElement> identities = elements.values(u"assemblyIdentity"_s);
    for (const ManifestElement &identity : identities) {
        commonControls6 |=
            identity.attributes.value(u"name"_s) == u"Microsoft.Windows.Common-Controls" &&
            identity.attributes.value(u"version"_s) == u"6.0.0.0" &&
            identity.attributes.value(u"publicKeyToken"_s) == u"6595b64144ccf1df";
    }
    QVERIFY(commonControls6);
}

void TestWindowsPackage::iconHoldsTheWindowsSizes() {
    QImageReader reader(projectFile(u"assets/windows/orvak.ico"_s), "ico");
    QVERIFY2(reader.canRead(), qPrintable(reader.errorString()));
    QSet<int> sizes;
    for (int i = 0; i < reader.imageCount(); ++i) {
        // An icon file holds several images; each index is selected explicitly before it is read.
        QVERIFY(reader.jumpToImage(i));
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        // With every image square, the width alone can stand for its size in the set. Sizes beyond
        // the four required ones are accepted.
        QCOMPARE(image.width(), image.height());
        QVERIFY(image.hasAlphaChannel());
        sizes.insert(image.width());
    }
    for (const int size : {16, 32, 48, 256})
        QVERIFY2(sizes.contains(size), qPrintable(u"no %1 px image"_s.arg(size)));
}

void TestWindowsPackage::windowsPresetsTakeQtFromVcpkg_data() {
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QString>("triplet");
    QTest::addColumn<bool>("release");
    QTest::newRow("windows-msvc") << u"windows-msvc"_s << u"x64-windows"_s << false;
    QTest::newRow("windows-mingw") << u"windows-mingw"_s << u"x64-mingw-dynamic"_s << false;
    // The release rows repeat the triplets of the plain ones; only the ORVAK_RELEASE expectation
    // differs.
    QTest::newRow("windows-msvc-release") << u"windows-msvc-release"_s << u"x64-windows"_s << true;
    QTest::newRow("windows-mingw-release")
        << u"windows-mingw-release"_s << u"x64-mingw-dynamic"_s << true;
}

void TestWindowsPackage::windowsPresetsTakeQtFromVcpkg() {
    QFETCH(QString, preset);
    QFETCH(QString, triplet);
    QFETCH(bool, release);
    const QJsonObject presets = readJson(u"CMakePresets.json"_s);
    QVERIFY(!presets.isEmpty());

    const QJsonObject configure = resolvedPreset(presets[u"configurePresets"_s].toArray(), preset);
    QVERIFY2(!configure.isEmpty(), "no such configure preset");
    // Checks the preset's own flag, since inherited ones are dropped. CMake refuses to configure a
    // hidden preset directly.
    QVERIFY(!configure[u"hidden"_s].toBool());
    // Compared as raw text: nothing here expands $env{...}, so VCPKG_ROOT need not be set on the
    // test host.
    QCOMPARE(configure[u"toolchainFile"_s].toString(),
             u"$env{VCPKG_ROOT}/scripts/buildsystems/vcpkg.cmake");
    QCOMPARE(configure[u"generator"_s].toString(), u"Ninja");
    const QJsonObject cache = configure[u"cacheVariables"_s].toObject();
    QCOMPARE(cache[u"VCPKG_TARGET_TRIPLET"_s].toString(), triplet);
    QCOMPARE(cache[u"CMAKE_BUILD_TYPE"_s].toString(), u"Release");
    // A missing key reads as an empty string, so the plain presets have to leave the variable out;
    // an explicit OFF would fail.
    QCOMPARE(cache[u"ORVAK_RELEASE"_s].toString(), release ? u"ON"_s : QString());

    bool hasBuildPreset = false;
    const QJsonArray builds = presets[u"buildPresets"_s].toArray();
    // One build preset must carry the same name and also point to that configure preset, so a
    // single name serves both steps.
    for (const QJsonValue &build : builds)
        hasBuildPreset |= build[u"name"_s] == preset && build[u"configurePreset"_s] == preset;
    QVERIFY(hasBuildPreset);
}

void TestWindowsPackage::releasePresetsPackageAZipWithTheVendorBinaries() {
    const QJsonObject presets = readJson(u"CMakePresets.json"_s);
    const QJsonArray configurePresets = presets[u"configurePresets"_s].toArray();
    const QJsonArray packages = presets[u"packagePresets"_s].toArray();
    // Fixing the count also keeps the loop below from passing on an empty list, which is what an
    // unreadable file would give.
    QCOMPARE(packages.size(), 2);
    for (const QJsonValue &package : packages) {
        QCOMPARE(package[u"generators"_s].toArray(), QJsonArray{u"ZIP"_s});
        // Resolved with inheritance, so the values may come from a parent. A misspelled
        // configurePreset gives an empty object and fails the ORVAK_RELEASE check.
        const QJsonObject configure =
            resolvedPreset(configurePresets, package[u"configurePreset"_s].toString());
        const QJsonObject cache = configure[u"cacheVariables"_s].toObject();
        QCOMPARE(cache[u"ORVAK_RELEASE"_s].toString(), u"ON");
        QCOMPARE(cache[u"ORVAK_VENDOR_BIN_DIR"_s].toString(), u"$env{ORVAK_VENDOR_BIN_DIR}");
    }
}

void TestWindowsPackage::vcpkgManifestAsksOnlyForWhatTheWizardUses() {
    const QJsonObject manifest = readJson(u"vcpkg.json"_s);
    QVERIFY(!manifest.isEmpty());
    QHash<QString, QJsonObject> dependencies;
    const QJsonArray list = manifest[u"dependencies"_s].toArray();
    // A dependency written as a plain string has no name member, so it lands under an empty key
    // and fails the set comparison below.
    for (const QJsonValue &dependency : list)
        dependencies.insert(dependency[u"name"_s].toString(), dependency.toObject());
    QCOMPARE(QSet<QString>(dependencies.keyBegin(), dependencies.keyEnd()),
             (QSet<QString>{u"qtbase"_s, u"qtsvg"_s, u"qcoro"_s}));
    // The flag must be written out as false: a missing key is undefined, which doesn't equal
    // false.
    for (const QJsonObject &dependency : std::as_const(dependencies))
        QCOMPARE(dependency[u"default-features"_s], QJsonValue(false));

    QSet<QString> qtFeatures;
    const QJsonArray features = dependencies[u"qtbase"_s][u"features"_s].toArray();
    for (const QJsonValue &feature : features)
        qtFeatures.insert(feature.toString());
    // Only a lower bound: further qtbase features are accepted, unlike the dependency list above,
    // which must match exactly.
    for (const QString &needed : {u"gui"_s, u"widgets"_s, u"png"_s})
        QVERIFY2(qtFeatures.contains(needed), qPrintable(needed));
    // QCoro's core only: none of its Qt Network, D-Bus, QML or WebSocket parts.
    QVERIFY(dependencies[u"qcoro"_s][u"features"_s].toArray().isEmpty());
}

// Runs on QCoreApplication, so no display is needed; QImageReader and QImage work without a GUI
// application.
QTEST_GUILESS_MAIN(TestWindowsPackage)
#include "tst_windows_package.moc"
