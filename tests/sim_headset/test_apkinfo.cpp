// How the headset reads a package it is given: the zip, the manifest, the name.
#include "apkinfo.h"
#include "simtest.h"

#include <QtTest>

using namespace sim;
using namespace simtest;

class TestApkInfo : public QObject
{
    Q_OBJECT

private slots:
    void apk_data();
    void apk();
    void truncatedManifestNeverParses();
    void packageNames_data();
    void packageNames();
    void versions_data();
    void versions();
};

void TestApkInfo::apk_data()
{
    QTest::addColumn<QByteArray>("apk");
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("failure");

    auto withShape = [](const std::function<void(testapk::Manifest&)>& change,
                        bool deflate = true) {
        testapk::Manifest shape;
        change(shape);
        return bytes(testapk::zip({{"AndroidManifest.xml", testapk::manifestXml(shape), deflate}}));
    };
    QTest::newRow("deflated, UTF-16 pool")
        << bytes(packageApk("com.example.app")) << "com.example.app"
        << "";
    QTest::newRow("stored") << bytes(packageApk("org.x.Y_1", false)) << "org.x.Y_1"
                            << "";
    QTest::newRow("UTF-8 pool") << withShape([](testapk::Manifest& s) { s.utf8Pool = true; })
                                << "com.example.app"
                                << "";
    QTest::newRow("typed value only")
        << withShape([](testapk::Manifest& s) { s.packageTypedOnly = true; }) << "com.example.app"
        << "";

    const QString notApk = QStringLiteral("INSTALL_PARSE_FAILED_NOT_APK");
    const QString malformed = QStringLiteral("INSTALL_PARSE_FAILED_MANIFEST_MALFORMED");
    QTest::newRow("empty") << QByteArray() << "" << notApk;
    QTest::newRow("text") << QByteArray("Success\n") << "" << notApk;
    QTest::newRow("zip without manifest")
        << bytes(testapk::zip({{"classes.dex", "dex", false}})) << "" << notApk;
    QTest::newRow("manifest in a folder")
        << bytes(testapk::zip({{"res/AndroidManifest.xml", testapk::manifestXml({}), false}})) << ""
        << notApk;
    std::string corrupt = packageApk("com.example.app", false);
    // The first occurrence of the name is in the local header, right before the stored data.
    corrupt[corrupt.find("AndroidManifest.xml") + 19 + 40] ^= 0x20;
    QTest::newRow("crc mismatch") << bytes(corrupt) << "" << notApk;
    const std::string good = packageApk("com.example.app");
    QTest::newRow("cut before the end") << bytes(good.substr(0, good.size() - 1)) << "" << notApk;
    QTest::newRow("text manifest")
        << bytes(testapk::zip({{"AndroidManifest.xml", "<manifest package=\"a.b\"/>", true}})) << ""
        << malformed;
    QTest::newRow("root is not manifest")
        << withShape([](testapk::Manifest& s) { s.root = "application"; }) << "" << malformed;
    QTest::newRow("no package") << withShape([](testapk::Manifest& s) { s.omitPackage = true; })
                                << "" << malformed;
    QTest::newRow("package in a namespace")
        << withShape([](testapk::Manifest& s) { s.packageInAndroidNamespace = true; }) << ""
        << malformed;
    QTest::newRow("string index out of range")
        << withShape([](testapk::Manifest& s) { s.packageIndex = 99; }) << "" << malformed;
    QTest::newRow("bad package name")
        << withShape([](testapk::Manifest& s) { s.package = "nodots"; }) << ""
        << "INSTALL_PARSE_FAILED_BAD_PACKAGE_NAME";
}

void TestApkInfo::apk()
{
    QFETCH(QByteArray, apk);
    QFETCH(QString, package);
    QFETCH(QString, failure);

    const ApkCheck check = checkApk(apk.toStdString());
    QCOMPARE(QString::fromStdString(check.packageName), package);
    if (failure.isEmpty()) {
        QCOMPARE(QString::fromStdString(check.failure), QString());
    } else {
        QVERIFY2(QString::fromStdString(check.failure).startsWith(failure + ':'),
                 check.failure.c_str());
    }
}

void TestApkInfo::truncatedManifestNeverParses()
{
    for (const bool utf8 : {false, true}) {
        testapk::Manifest shape;
        shape.utf8Pool = utf8;
        const std::string xml = testapk::manifestXml(shape);
        std::string error;
        QCOMPARE(manifestPackage(xml, error).value_or(""), std::string("com.example.app"));
        for (size_t size = 0; size < xml.size(); ++size) {
            QVERIFY2(!manifestPackage(xml.substr(0, size), error),
                     qPrintable(QString::number(size)));
        }
    }
}

void TestApkInfo::packageNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("usual") << "com.example.app" << true;
    QTest::newRow("capitals, digits, underscore") << "com.Vormix.Viewer_2" << true;
    QTest::newRow("one segment") << "nodots" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("leading dot") << ".a.b" << false;
    QTest::newRow("trailing dot") << "a.b." << false;
    QTest::newRow("empty segment") << "a..b" << false;
    QTest::newRow("segment starts with a digit") << "a.1b" << false;
    QTest::newRow("dash") << "a.b-c" << false;
    QTest::newRow("line break") << "a.b\nc.d" << false;
}

void TestApkInfo::packageNames()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QCOMPARE(isValidPackageName(name.toStdString()), valid);
}

void TestApkInfo::versions_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<qulonglong>("versionCode");
    QTest::addColumn<QString>("versionName");
    QTest::addColumn<int>("minSdk");
    QTest::addColumn<QString>("codename");
    QTest::addColumn<int>("targetSdk");

    auto xml = [](const std::function<void(testapk::Manifest&)>& change) {
        testapk::Manifest m;
        change(m);
        return bytes(testapk::manifestXml(m));
    };
    QTest::newRow("usual") << xml([](testapk::Manifest&) {}) << qulonglong(1) << "1.0" << 23 << ""
                           << 29;
    QTest::newRow("UTF-8 pool, later version") << xml([](testapk::Manifest& m) {
        m.utf8Pool = true;
        m.versionCode = 12;
        m.versionName = "1.2";
    }) << qulonglong(12) << "1.2" << 23 << "" << 29;
    QTest::newRow("major code on top") << xml([](testapk::Manifest& m) {
        m.versionCode = 5;
        m.versionCodeMajor = 1;
    }) << (qulonglong(1) << 32 | 5) << "1.0"
                                       << 23 << "" << 29;
    QTest::newRow("no uses-sdk: level 1, target the same")
        << xml([](testapk::Manifest& m) { m.usesSdk = false; }) << qulonglong(1) << "1.0" << 1 << ""
        << 1;
    QTest::newRow("no target: the minimum") << xml([](testapk::Manifest& m) {
        m.targetSdk.reset();
        m.minSdk = 26;
    }) << qulonglong(1) << "1.0" << 26 << "" << 26;
    QTest::newRow("codename") << xml([](testapk::Manifest& m) { m.minSdkCodename = "R"; })
                              << qulonglong(1) << "1.0" << 1 << "R" << 29;
    QTest::newRow("no version at all") << xml([](testapk::Manifest& m) {
        m.versionCode.reset();
        m.versionName.reset();
    }) << qulonglong(0) << "" << 23 << ""
                                       << 29;
}

void TestApkInfo::versions()
{
    QFETCH(QByteArray, xml);
    QFETCH(qulonglong, versionCode);
    QFETCH(QString, versionName);
    QFETCH(int, minSdk);
    QFETCH(QString, codename);
    QFETCH(int, targetSdk);

    std::string error;
    const auto info = manifestInfo(xml.toStdString(), error);
    QVERIFY2(info, error.c_str());
    QCOMPARE(info->package, std::string("com.example.app"));
    QCOMPARE(qulonglong(info->versionCode), versionCode);
    QCOMPARE(QString::fromStdString(info->versionName), versionName);
    QCOMPARE(info->minSdk, minSdk);
    QCOMPARE(QString::fromStdString(info->minSdkCodename), codename);
    QCOMPARE(info->targetSdk, targetSdk);
    // Where the installer says the too-high level stood; none without <uses-sdk>.
    QCOMPARE(info->usesSdkLine, uint32_t(minSdk == 1 && codename.isEmpty() ? 0 : 7));
}

QTEST_GUILESS_MAIN(TestApkInfo)
#include "test_apkinfo.moc"
