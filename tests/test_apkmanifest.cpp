// The shipped package's manifest, read: the binary XML on its own, then whole packages from disk,
// made byte by byte here, by aapt, and the one the build ships.
#include "apkbuilder.h"
#include "apkmanifest.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

// Checks the manifest reader at three depths: documents built in memory go through
// readManifestXml, whole packages written to a temporary folder go through readApkManifest, and
// packages made by aapt are read for comparison with a second tool. Most tests come as a pair, a
// data function that fills rows and a slot of the same name that fetches one row and compares.
// Rows use -1 for a number the reader leaves unset. Failures must carry no values, which
// isEmptyFailure checks for the broken documents, the cuts and the packages alike. The declaration
// here lets a row hold the read result as a column.
Q_DECLARE_METATYPE(ApkManifest::Read)

namespace {

// Goes by the string's length and not by a terminator, so the zero bytes that fill a binary
// manifest survive the conversion.
QByteArray bytes(const std::string& s)
{
    return QByteArray::fromStdString(s);
}

// Starts from the builder's default manifest and lets the caller change only what a row is about.
// With an empty change the document holds com.example.app, version code 1, version name 1.0 and
// minimum level 23, which is why those figures recur in the rows.
QByteArray xmlWith(const std::function<void(testapk::Manifest&)>& change)
{
    testapk::Manifest m;
    change(m);
    return bytes(testapk::manifestXml(m));
}

// A result with no values at all: nothing half-read leaks out of a failure.
bool isEmptyFailure(const ApkManifest& m, ApkManifest::Read read)
{
    // The numbers have to be unset, not zero: a good manifest without a versionCode reads as 0, so
    // a 0 here would be an answer and not a failure.
    return m.read == read && m.packageName.isEmpty() && !m.versionCode && m.versionName.isEmpty() &&
           !m.minSdk && m.minSdkCodename.isEmpty();
}

} // namespace

// QtTest runs the private slots in the order declared and calls a slot's _data partner first,
// pairing them by name alone. A renamed slot without its partner renamed too would run without
// rows, and its QFETCH would fail.
class TestApkManifest : public QObject
{
    Q_OBJECT

private slots:
    void readsTheManifest_data();
    void readsTheManifest();
    void refusesBrokenManifests_data();
    void refusesBrokenManifests();
    void everyCutIsUnreadable_data();
    void everyCutIsUnreadable();
    void readsPackageFiles_data();
    void readsPackageFiles();
    void hostileManifestsTakeLinearTime_data();
    void hostileManifestsTakeLinearTime();
    void agreesWithAapt_data();
    void agreesWithAapt();
    void readsTheShippedPackage();

private:
    // One folder serves all the tests and goes with the test object. Files of different rows
    // therefore lie side by side, so rows take their path from their data tag or truncate the file
    // they reuse.
    QTemporaryDir tmp_;
};

// Each row is a document and the five values it must give. Exactly one of minSdk and codename is
// meaningful: a codename row has -1 for the level, a level row has an empty codename.
void TestApkManifest::readsTheManifest_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("package");
    QTest::addColumn<qint64>("versionCode"); // -1: unknown
    QTest::addColumn<QString>("versionName");
    QTest::addColumn<int>("minSdk"); // -1: a codename instead
    QTest::addColumn<QString>("codename");

    using M = testapk::Manifest;
    QTest::newRow("first version")
        << xmlWith([](M&) {}) << "com.example.app" << qint64(1) << "1.0" << 23 << "";
    QTest::newRow("a later one, UTF-8 pool") << xmlWith([](M& m) {
        m.versionCode = 42;
        m.versionName = "2.3.1";
        m.minSdk = 29;
        m.utf8Pool = true;
    }) << "com.example.app" << qint64(42) << "2.3.1"
                                             << 29 << "";
    // 0xffffffff is 4294967295 as unsigned and -1 as a signed 32-bit number. The column is 64 bits
    // wide, so a reader that sign-extends gives -1 and fails here, also when the value is typed as
    // hexadecimal.
    QTest::newRow("largest 32-bit code, in hex") << xmlWith([](M& m) {
        m.versionCode = 0xffffffffu;
        m.versionCodeHex = true;
    }) << "com.example.app" << qint64(0xffffffffu)
                                                 << "1.0" << 23 << "";
    // The major part fills the upper 32 bits: 2 * 4294967296 + 5 = 8589934597. The parentheses
    // around the expected value keep its shift apart from the stream operators that fill the row.
    QTest::newRow("versionCodeMajor on top") << xmlWith([](M& m) {
        m.versionCode = 5;
        m.versionCodeMajor = 2;
    }) << "com.example.app" << (qint64(2) << 32 | 5)
                                             << "1.0" << 23 << "";
    // 304 characters. A UTF-8 pool stores a length in one byte up to 127 and in two above that, so
    // 304 (0x130) becomes 0x81 0x30, and a reader that takes one byte finds the wrong length and
    // start.
    const std::string longName = "1.0-" + std::string(300, 'x');
    QTest::newRow("long versionName, UTF-8 pool: two-byte lengths") << xmlWith([&](M& m) {
        m.versionName = longName;
        m.utf8Pool = true;
    }) << "com.example.app" << qint64(1) << QString::fromStdString(longName)
                                                                    << 23 << "";
    // A UTF-16 pool stores a length in one 16-bit unit up to 32767. 40000 is past that, so its top
    // bit no longer fits beside the marker bit and a second unit is needed.
    const std::string longer = std::string(40000, '9');
    QTest::newRow("longer versionName, UTF-16 pool: two-unit lengths")
        << xmlWith([&](M& m) { m.versionName = longer; }) << "com.example.app" << qint64(1)
        << QString::fromStdString(longer) << 23 << "";
    // Characters of two, three and four UTF-8 bytes. The last needs a surrogate pair in UTF-16, so
    // the text has 15 bytes but 10 units, and the two lengths that a UTF-8 pool stores for a
    // string differ.
    const std::string wide = "1.0 \xce\xb2 \xe2\x9c\x93 \xf0\x9f\x98\x80";
    QTest::newRow("beyond ASCII, UTF-16 pool")
        << xmlWith([&](M& m) { m.versionName = wide; }) << "com.example.app" << qint64(1)
        << QString::fromUtf8(wide.c_str()) << 23 << "";
    // The same text in the other pool has to give the same QString. Mixing up the length in units
    // with the length in bytes would cut it after 10 of its 15 bytes.
    QTest::newRow("beyond ASCII, UTF-8 pool") << xmlWith([&](M& m) {
        m.versionName = wide;
        m.utf8Pool = true;
    }) << "com.example.app" << qint64(1) << QString::fromUtf8(wide.c_str())
                                              << 23 << "";
    // The uses-sdk element is there but lacks the attribute. That counts as level 1, a known
    // value, and not as unset.
    QTest::newRow("no minSdkVersion: level 1")
        << xmlWith([](M& m) { m.minSdk.reset(); }) << "com.example.app" << qint64(1) << "1.0" << 1
        << "";
    QTest::newRow("no uses-sdk: level 1") << xmlWith([](M& m) { m.usesSdk = false; })
                                          << "com.example.app" << qint64(1) << "1.0" << 1 << "";
    QTest::newRow("preview codename") << xmlWith([](M& m) { m.minSdkCodename = "Q"; })
                                      << "com.example.app" << qint64(1) << "1.0" << -1 << "Q";
    // The type of the value decides, not its look: "23" stored as a string leaves minSdk unset and
    // goes to minSdkCodename, whereas the number 23 sets minSdk.
    QTest::newRow("a string is a codename, digits or not")
        << xmlWith([](M& m) { m.minSdkCodename = "23"; }) << "com.example.app" << qint64(1) << "1.0"
        << -1 << "23";
    // The absent code is a known 0 here and must not come back unset, which the comparison would
    // show as -1.
    QTest::newRow("no versionCode: 0, no versionName: empty") << xmlWith([](M& m) {
        m.versionCode.reset();
        m.versionName.reset();
    }) << "com.example.app" << qint64(0) << "" << 23 << "";
    // Only the resource ids can tell the attributes apart here. The next row is the opposite case,
    // where the ids are gone and the names have to do; together they hold the reader to both ways.
    QTest::newRow("names blanked, ids kept") << xmlWith([](M& m) {
        m.obfuscatedNames = true;
        m.versionCode = 7;
    }) << "com.example.app" << qint64(7) << "1.0"
                                             << 23 << "";
    QTest::newRow("no resource map: by name") << xmlWith([](M& m) {
        m.resourceMap = false;
        m.versionCode = 8;
    }) << "com.example.app" << qint64(8) << "1.0"
                                              << 23 << "";
    // An attribute can carry its text twice, as a raw string index and as a typed value. With the
    // raw one left out, the package name has to come from the typed one.
    QTest::newRow("package only in the typed slot")
        << xmlWith([](M& m) { m.packageTypedOnly = true; }) << "com.example.app" << qint64(1)
        << "1.0" << 23 << "";
    // The document's own size field ends it, so 13 stray bytes behind it are no error. The
    // opposite, a size field larger than the data, is refused in refusesBrokenManifests.
    QTest::newRow("trailing bytes after the document")
        << xmlWith([](M&) {}) + QByteArray(13, '\xff') << "com.example.app" << qint64(1) << "1.0"
        << 23 << "";
}

void TestApkManifest::readsTheManifest()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, package);
    QFETCH(qint64, versionCode);
    QFETCH(QString, versionName);
    QFETCH(int, minSdk);
    QFETCH(QString, codename);

    // The bytes go straight to the document reader, with no zip and no file, so a failure in this
    // test lies in the XML reading alone.
    const ApkManifest m = readManifestXml(xml);
    QCOMPARE(m.read, ApkManifest::Read::Ok);
    QCOMPARE(m.packageName, package);
    // value_or(-1) turns an unset optional into the mark the rows use; no document can give -1
    // itself, as the codes are unsigned.
    QCOMPARE(m.versionCode.value_or(-1), versionCode);
    QCOMPARE(m.versionName, versionName);
    QCOMPARE(m.minSdk.value_or(-1), minSdk);
    QCOMPARE(m.minSdkCodename, codename);
}

// Rows that must fail as a whole. The first ones are wrong in what they say, the patched ones
// further down are wrong in how they are laid out.
void TestApkManifest::refusesBrokenManifests_data()
{
    QTest::addColumn<QByteArray>("xml");

    using M = testapk::Manifest;
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("text XML") << QByteArray("<manifest package=\"a.b\"/>");
    QTest::newRow("root is not manifest") << xmlWith([](M& m) { m.root = "application"; });
    QTest::newRow("no package") << xmlWith([](M& m) { m.omitPackage = true; });
    // The real package attribute has no namespace. One of the same name within the android
    // namespace must not be taken for it, so this document counts as having no package.
    QTest::newRow("package in the android namespace")
        << xmlWith([](M& m) { m.packageInAndroidNamespace = true; });
    QTest::newRow("empty package") << xmlWith([](M& m) { m.package.clear(); });
    // A little past a small pool, then the largest signed 32-bit number. The second also catches
    // arithmetic: an index times the four bytes of a pool offset no longer fits 32 bits.
    QTest::newRow("string index out of range") << xmlWith([](M& m) { m.packageIndex = 999; });
    QTest::newRow("string index far out") << xmlWith([](M& m) { m.packageIndex = 0x7fffffff; });

    // Counts and sizes that point past their chunk, each on an otherwise good document.
    const QByteArray good = xmlWith([](M&) {});
    // Overwrites four bytes with a little-endian number in a copy of the good document. The length
    // stays the same, so nothing but that one field is wrong.
    auto patched = [&](int at, uint32_t value) {
        QByteArray xml = good;
        xml.replace(at, 4, bytes(testapk::le32(value)));
        return xml;
    };
    // Offset 4 is the size in the document's header. One byte too many is the smallest overrun
    // there is, so an off-by-one in the bounds check shows here.
    QTest::newRow("document larger than the bytes") << patched(4, uint32_t(good.size()) + 1);
    // The string pool's chunk starts at 8, right after the document's header, so its size is at
    // 12, its string count at 16 and the start of its strings at 28. 0x7ffffff0 lies 15 below the
    // largest signed 32-bit number, so adding 16 or more to it in an int overflows.
    QTest::newRow("pool chunk past the document") << patched(12, 0x7ffffff0);
    // 0x40000000 strings times four bytes per offset is 0x100000000, which is 0 in 32 bits. A
    // bounds check done in 32 bits would let this count pass.
    QTest::newRow("pool claims a huge count") << patched(16, 0x40000000);
    QTest::newRow("pool strings start past the chunk") << patched(28, 0x7ffffff0);
    // Looks for the first start-element chunk by its type, 0x0102, followed by its header size of
    // 16, and so finds the root element. The fields patched below follow that header: 8 bytes in
    // is where the attributes start, at 10 the size of one, at 12 their count.
    const int element = good.indexOf(bytes(testapk::le16(0x0102) + testapk::le16(16)));
    // indexOf gives -1 when nothing matches; the patches would then land in the string pool and
    // the rows would fail for another reason than their names say.
    QVERIFY(element > 0);
    QByteArray attributes = good;
    attributes.replace(element + 16 + 12, 2, bytes(testapk::le16(0xffff)));
    QTest::newRow("more attributes than the element holds") << attributes;
    QByteArray stride = good;
    // An attribute takes 20 bytes. With a step of 4 the reader would take overlapping fields for
    // attributes, and the last ones would reach past the data.
    stride.replace(element + 16 + 10, 2, bytes(testapk::le16(4)));
    QTest::newRow("attribute stride too small") << stride;
    QByteArray start = good;
    start.replace(element + 16 + 8, 2, bytes(testapk::le16(0xfff0)));
    QTest::newRow("attributes start past the element") << start;
}

void TestApkManifest::refusesBrokenManifests()
{
    QFETCH(QByteArray, xml);
    // All rows expect the same result, so a new broken document needs only a row with its bytes.
    QVERIFY(isEmptyFailure(readManifestXml(xml), ApkManifest::Read::ManifestUnreadable));
}

void TestApkManifest::everyCutIsUnreadable_data()
{
    QTest::addColumn<bool>("utf8");
    QTest::newRow("UTF-16 pool") << false;
    QTest::newRow("UTF-8 pool") << true;
}

void TestApkManifest::everyCutIsUnreadable()
{
    QFETCH(bool, utf8);
    testapk::Manifest m;
    m.utf8Pool = utf8;
    const QByteArray xml = bytes(testapk::manifestXml(m));
    // The whole document has to be good first; otherwise each cut below would fail for a reason
    // that has nothing to do with the cut.
    QCOMPARE(readManifestXml(xml).read, ApkManifest::Read::Ok);
    // Tries each length from 0 to one byte short of the whole. The size that fails is printed,
    // which points at the field the reader did not check.
    for (int size = 0; size < xml.size(); ++size) {
        QVERIFY2(
            isEmptyFailure(readManifestXml(xml.left(size)), ApkManifest::Read::ManifestUnreadable),
            qPrintable(QString::number(size)));
    }
}

void TestApkManifest::readsPackageFiles_data()
{
    // Written as the package; "<none>": no file at all, "<folder>": a folder in its place.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<ApkManifest::Read>("read");
    QTest::addColumn<qint64>("versionCode");

    testapk::Manifest v3;
    v3.versionCode = 3;
    v3.versionName = "3.0";
    const QByteArray apk = bytes(testapk::apk(v3));
    QTest::newRow("deflated") << apk << ApkManifest::Read::Ok << qint64(3);
    // The false asks for a manifest stored without compression, so both ways a zip holds an entry
    // are read.
    QTest::newRow("stored") << bytes(testapk::apk(v3, false)) << ApkManifest::Read::Ok << qint64(3);
    QTest::newRow("missing") << QByteArray("<none>") << ApkManifest::Read::NoFile << qint64(-1);
    QTest::newRow("a folder") << QByteArray("<folder>") << ApkManifest::Read::NoFile << qint64(-1);
    QTest::newRow("empty") << QByteArray() << ApkManifest::Read::NotZip << qint64(-1);
    QTest::newRow("not a zip") << QByteArray("Success\n").repeated(100) << ApkManifest::Read::NotZip
                               << qint64(-1);
    // A zip without a comment ends in a 22-byte record that leads to its directory. Taking off 30
    // bytes removes that record whole, so the file no longer counts as a zip, though its entries
    // are still there.
    QTest::newRow("cut short") << apk.left(apk.size() - 30) << ApkManifest::Read::NotZip
                               << qint64(-1);
    QTest::newRow("cut in half") << apk.left(apk.size() / 2) << ApkManifest::Read::NotZip
                                 << qint64(-1);
    QTest::newRow("no manifest") << bytes(testapk::zip({{"classes.dex", "dex", false}}))
                                 << ApkManifest::Read::NoManifest << qint64(-1);
    // The entry has to match by its full name. A manifest in a folder is another file, and the
    // package is then one without a manifest.
    QTest::newRow("manifest in a folder")
        << bytes(testapk::zip({{"res/AndroidManifest.xml", testapk::manifestXml({}), false}}))
        << ApkManifest::Read::NoManifest << qint64(-1);
    QTest::newRow("manifest not binary XML")
        << bytes(testapk::zip({{"AndroidManifest.xml", "<manifest package=\"a.b\"/>", true}}))
        << ApkManifest::Read::ManifestUnreadable << qint64(-1);
    // Stored, not deflated, so the changed byte reaches the checksum as it is and does not break
    // the decompression before it.
    QByteArray corrupt = bytes(testapk::apk(v3, false));
    // In the stored manifest, right after its name in the local header.
    const int flipped = corrupt.indexOf("AndroidManifest.xml") + 19 + 40;
    // Flipping one bit always changes the byte, and no length changes, so the zip's structure
    // still holds and only the checksum can tell.
    corrupt[flipped] = static_cast<char>(corrupt[flipped] ^ 0x20);
    QTest::newRow("manifest fails its CRC")
        << corrupt << ApkManifest::Read::ManifestUnreadable << qint64(-1);
}

void TestApkManifest::readsPackageFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(ApkManifest::Read, read);
    QFETCH(qint64, versionCode);

    // The data tag makes the path unique, so the row without a file finds nothing left there by
    // another row.
    const QString path = tmp_.filePath(QString::fromLatin1(QTest::currentDataTag()) + ".apk");
    if (file == "<folder>") {
        QVERIFY(QDir().mkpath(path));
    } else if (file != "<none>") {
        // The file is closed, and its buffered bytes written, when this block ends; the read below
        // relies on that.
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
    }
    const ApkManifest m = readApkManifest(path);
    if (read != ApkManifest::Read::Ok) {
        QVERIFY(isEmptyFailure(m, read));
        return;
    }
    QCOMPARE(m.read, read);
    QCOMPARE(m.packageName, QStringLiteral("com.example.app"));
    QCOMPARE(m.versionCode.value_or(-1), versionCode);
    QCOMPARE(m.versionName, QStringLiteral("3.0"));
}

void TestApkManifest::hostileManifestsTakeLinearTime_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("versionName");

    // Each name, element or value that points at the long string once cost a decoding of all of
    // it: minutes for the first row, hours for the 16 MiB one.
    const std::string longText(1000000, 'n');
    // 60 000 attributes naming a string of 1 000 000 characters make 60 billion characters if the
    // name is decoded for each, against one million if it is decoded once.
    QTest::newRow("1 M-character name, 60 000 attributes") << xmlWith([&](testapk::Manifest& m) {
        m.longString = longText;
        m.attributesNamedLong = 60000;
    }) << "1.0";
    QTest::newRow("the package's limit: 1 M-character name, 100 000 attributes")
        << xmlWith([&](testapk::Manifest& m) {
               m.longString = longText;
               m.attributesNamedLong = 100000;
           })
        << "1.0";
    // Past what a package may hold, but the reader of the document alone has no limit.
    QTest::newRow("16 MiB: 4 M-character name, 400 000 attributes")
        << xmlWith([&](testapk::Manifest& m) {
               m.longString = std::string(4000000, 'n');
               m.attributesNamedLong = 400000;
           })
        << "1.0";
    QTest::newRow("1 M-character name, 100 000 elements") << xmlWith([&](testapk::Manifest& m) {
        m.longString = longText;
        m.elementsNamedLong = 100000;
    }) << "1.0";
    // Here the long string is a value that is wanted, so skipping it is no way out: it must be
    // decoded and given back whole, yet not once for each time it appears.
    QTest::newRow("1 M-character versionName, given 60 000 times")
        << xmlWith([&](testapk::Manifest& m) {
               m.longString = longText;
               m.versionNamesLong = 60000;
           })
        << QString::fromStdString(longText);
}

void TestApkManifest::hostileManifestsTakeLinearTime()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, versionName);
    QVERIFY(xml.size() <= 16 << 20);

    // Far above what a linear read takes on a slow machine under the sanitizers, far below what
    // a decoding per attribute took.
    constexpr qint64 limitMs = 30000;
    QElapsedTimer clock;
    clock.start();
    const ApkManifest m = readManifestXml(xml);
    const qint64 xmlMs = clock.elapsed();
    // Speed alone proves nothing, as a reader that gives up early is fast too. The values must be
    // right before the time counts.
    QCOMPARE(m.read, ApkManifest::Read::Ok);
    QCOMPARE(m.packageName, QStringLiteral("com.example.app"));
    QCOMPARE(m.versionName, versionName);
    QCOMPARE(m.minSdk.value_or(-1), 23);
    QVERIFY2(xmlMs < limitMs, qPrintable(QString::number(xmlMs)));

    // The same as a package file, which the file watcher reads on the window's thread.
    const QString path = tmp_.filePath("hostile.apk");
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(bytes(testapk::zip({{"AndroidManifest.xml", xml.toStdString(), true}})));
    // Closed before the read, so that the whole package is on disk, and before the clock restarts,
    // so that writing it is not measured.
    out.close();
    clock.start();
    const ApkManifest fromFile = readApkManifest(path);
    const qint64 fileMs = clock.elapsed();
    // The limit is on the manifest as unpacked, not on the package, and a document of exactly that
    // size is still read. One byte more makes the package unreadable although the same bytes were
    // read well above.
    if (xml.size() > apkManifestLimitBytes) {
        QVERIFY(isEmptyFailure(fromFile, ApkManifest::Read::ManifestUnreadable));
    } else {
        QCOMPARE(fromFile.read, ApkManifest::Read::Ok);
        QCOMPARE(fromFile.versionName, versionName);
    }
    QVERIFY2(fileMs < limitMs, qPrintable(QString::number(fileMs)));
    qInfo("%s: %lld bytes, %lld ms as XML, %lld ms as a %lld-byte package", QTest::currentDataTag(),
          static_cast<long long>(xml.size()), static_cast<long long>(xmlMs),
          static_cast<long long>(fileMs), static_cast<long long>(QFileInfo(path).size()));
}

// Rows are pieces of manifest text and the values expected after aapt has compiled them. An empty
// usesSdk leaves the element out, which gives level 1 as in the built documents.
void TestApkManifest::agreesWithAapt_data()
{
    QTest::addColumn<QString>("attributes"); // on <manifest>
    QTest::addColumn<QString>("usesSdk");
    QTest::addColumn<qint64>("versionCode");
    QTest::addColumn<QString>("versionName");
    QTest::addColumn<int>("minSdk");
    QTest::addColumn<QString>("codename");

    QTest::newRow("usual") << "android:versionCode=\"12\" android:versionName=\"1.2\""
                           << "android:minSdkVersion=\"23\" android:targetSdkVersion=\"29\""
                           << qint64(12) << "1.2" << 23 << "";
    // 2147483647 is the largest signed 32-bit number. The name of 200 characters is past the 127
    // that a one-byte length can hold.
    QTest::newRow("no uses-sdk, long name")
        << "android:versionCode=\"2147483647\" android:versionName=\"" + QString(200, 'n') + "\""
        << "" << qint64(2147483647) << QString(200, 'n') << 1 << "";
    QTest::newRow("codename") << "android:versionCode=\"3\""
                              << "android:minSdkVersion=\"R\"" << qint64(3) << "" << -1 << "R";
}

// aapt compiles the manifest from text: the real binary layout, not this test's builder.
void TestApkManifest::agreesWithAapt()
{
    QFETCH(QString, attributes);
    QFETCH(QString, usesSdk);
    QFETCH(qint64, versionCode);
    QFETCH(QString, versionName);
    QFETCH(int, minSdk);
    QFETCH(QString, codename);

    const QString dir = tmp_.filePath(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(dir));
    QFile manifest(dir + "/AndroidManifest.xml");
    QVERIFY(manifest.open(QIODevice::WriteOnly));
    manifest.write(("<manifest xmlns:android=\"http://schemas.android.com/apk/res/android\"\n"
                    "    package=\"org.example.built\" " +
                    attributes + ">\n" +
                    (usesSdk.isEmpty() ? QString() : "  <uses-sdk " + usesSdk + "/>\n") +
                    "</manifest>\n")
                       .toUtf8());
    manifest.close();
    QProcess aapt;
    // AAPT and FRAMEWORK_RES have to be string literals defined by the build. The framework
    // package lets aapt resolve the android attributes to their ids and types.
    aapt.start(QStringLiteral(AAPT), {"package", "-f", "-M", manifest.fileName(), "-I",
                                      QStringLiteral(FRAMEWORK_RES), "-F", dir + "/built.apk"});
    QVERIFY(aapt.waitForFinished(60000));
    // Checked before the package is read, so that a manifest aapt refuses fails with aapt's own
    // message and not as a missing file.
    QVERIFY2(aapt.exitCode() == 0, aapt.readAllStandardError().constData());

    const ApkManifest m = readApkManifest(dir + "/built.apk");
    QCOMPARE(m.read, ApkManifest::Read::Ok);
    QCOMPARE(m.packageName, QStringLiteral("org.example.built"));
    QCOMPARE(m.versionCode.value_or(-1), versionCode);
    QCOMPARE(m.versionName, versionName);
    QCOMPARE(m.minSdk.value_or(-1), minSdk);
    QCOMPARE(m.minSdkCodename, codename);
}

void TestApkManifest::readsTheShippedPackage()
{
    const ApkManifest m = readApkManifest(QStringLiteral(VIEWER_APK));
    QCOMPARE(m.read, ApkManifest::Read::Ok);
    QCOMPARE(m.packageName, QStringLiteral("com.Vormix.VormixViewer"));

    // The same figures as aapt reads them from the same file.
    QProcess aapt;
    aapt.start(QStringLiteral(AAPT), {"dump", "badging", QStringLiteral(VIEWER_APK)});
    QVERIFY(aapt.waitForFinished(60000));
    const QString badging = QString::fromUtf8(aapt.readAllStandardOutput());
    // The badging is many lines, so the multiline option is needed for ^ to match at the start of
    // the package line wherever it stands.
    const QRegularExpressionMatch package =
        QRegularExpression("^package: name='([^']*)' versionCode='(\\d+)' versionName='([^']*)'",
                           QRegularExpression::MultilineOption)
            .match(badging);
    QVERIFY2(package.hasMatch(), qPrintable(badging));
    QCOMPARE(m.packageName, package.captured(1));
    QCOMPARE(m.versionCode.value_or(-1), package.captured(2).toLongLong());
    QCOMPARE(m.versionName, package.captured(3));
    // Takes digits only: if the package asked for a codename there would be no match, and the test
    // would stop with the whole badging as its message.
    const QRegularExpressionMatch sdk =
        QRegularExpression("^sdkVersion:'(\\d+)'", QRegularExpression::MultilineOption)
            .match(badging);
    QVERIFY2(sdk.hasMatch(), qPrintable(badging));
    QCOMPARE(m.minSdk.value_or(-1), sdk.captured(1).toInt());
}

// Gives the tests a QCoreApplication without a GUI, so they run without a display.
QTEST_GUILESS_MAIN(TestApkManifest)
#include "test_apkmanifest.moc"
