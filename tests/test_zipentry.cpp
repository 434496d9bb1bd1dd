#include "apkbuilder.h"
#include "zipentry.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// One entry out of a zip: archives from the test's own builder and from Info-ZIP's zip, in the
// shapes that a zip tool writes besides the usual one.
class TestZipEntry : public QObject
{
    Q_OBJECT

private slots:
    void readsEntries_data();
    void readsEntries();
    void sizeLimit();

private:
    QTemporaryDir tmp_;
};

namespace {

QByteArray bytes(const std::string& s)
{
    return QByteArray(s.data(), static_cast<int>(s.size()));
}

const QByteArray content = QByteArray("manifest bytes ").repeated(200);

} // namespace

void TestZipEntry::readsEntries_data()
{
    // Either the archive's bytes, or the options of a zip run that makes it from two files,
    // "entry" (the content) and "other".
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QStringList>("zipOptions");
    QTest::addColumn<int>("read");

    const QByteArray usual =
        bytes(testapk::zip({{"other", "x", false}, {"entry", content.toStdString(), true}}));
    QTest::newRow("deflated, second") << usual << QStringList() << int(ZipRead::Ok);
    QTest::newRow("stored") << bytes(testapk::zip({{"entry", content.toStdString(), false}}))
                            << QStringList() << int(ZipRead::Ok);
    QTest::newRow("the same name twice: the first")
        << bytes(testapk::zip({{"entry", content.toStdString(), false}, {"entry", "later", false}}))
        << QStringList() << int(ZipRead::Ok);
    QTest::newRow("only a longer name") << bytes(testapk::zip({{"entry.bak", "x", false}}))
                                        << QStringList() << int(ZipRead::NoEntry);
    QTest::newRow("a comment after the end record")
        << usual << QStringList{"-z"} << int(ZipRead::Ok);
    QTest::newRow("zip: deflated") << QByteArray() << QStringList{"-9"} << int(ZipRead::Ok);
    QTest::newRow("zip: stored") << QByteArray() << QStringList{"-0"} << int(ZipRead::Ok);
    QTest::newRow("zip: zip64") << QByteArray() << QStringList{"-fz"} << int(ZipRead::Ok);
    QTest::newRow("zip: streamed out, with data descriptors")
        << QByteArray() << QStringList{"-"} << int(ZipRead::Ok);
    QTest::newRow("zip: bzip2, not read")
        << QByteArray() << QStringList{"-Z", "bzip2"} << int(ZipRead::Unreadable);
    QTest::newRow("zip: encrypted, not read")
        << QByteArray() << QStringList{"-P", "secret"} << int(ZipRead::Unreadable);
    QByteArray garbled = usual;
    // The directory's first signature.
    garbled[garbled.indexOf(QByteArray("PK\x01\x02", 4))] = 'Q';
    QTest::newRow("a directory that does not read")
        << garbled << QStringList() << int(ZipRead::NotZip);
    QByteArray bent = usual;
    // The deflated data of the entry, after its local header's name.
    const int data = bent.indexOf("entry") + 5;
    bent[data + 3] = static_cast<char>(bent[data + 3] ^ 0x55);
    QTest::newRow("deflated data bent") << bent << QStringList() << int(ZipRead::Unreadable);
}

void TestZipEntry::readsEntries()
{
    QFETCH(QByteArray, archive);
    QFETCH(QStringList, zipOptions);
    QFETCH(int, read);

    const QString path = tmp_.filePath(QString::fromLatin1(QTest::currentDataTag()) + ".zip");
    if (QByteArray(QTest::currentDataTag()).startsWith("zip:")) {
        const QString folder = tmp_.filePath(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(folder));
        for (const auto& [name, data] :
             {std::pair<QString, QByteArray>{"other", "other file"}, {"entry", content}}) {
            QFile file(folder + "/" + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(data);
        }
        QProcess zip;
        zip.setWorkingDirectory(folder);
        QStringList arguments{"-q"};
        // "-": the archive written to a pipe, where zip cannot go back to a local header.
        const bool streamed = zipOptions == QStringList{"-"};
        if (streamed) {
            arguments << "-";
        } else {
            arguments << zipOptions << path;
        }
        zip.start(QStringLiteral("zip"), arguments + QStringList{"other", "entry"});
        QVERIFY(zip.waitForFinished(30000));
        QVERIFY2(zip.exitCode() == 0, zip.readAllStandardError().constData());
        if (streamed) {
            const QByteArray written = zip.readAllStandardOutput();
            QVERIFY(written.contains(QByteArray("PK\x07\x08", 4)));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(written);
        }
        if (zipOptions.contains("-fz")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(file.readAll().contains(QByteArray("PK\x06\x07", 4)));
        }
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(archive);
        file.close();
        if (zipOptions == QStringList{"-z"}) {
            QProcess zip;
            zip.start(QStringLiteral("zip"), {"-q", "-z", path});
            QVERIFY(zip.waitForStarted());
            zip.write("a comment of the archive\n.\n");
            zip.closeWriteChannel();
            QVERIFY(zip.waitForFinished(30000));
            QVERIFY2(zip.exitCode() == 0, zip.readAllStandardError().constData());
        }
    }
    const ZipFile entry = readZipEntry(path, "entry", 1 << 20);
    QCOMPARE(int(entry.read), read);
    QCOMPARE(entry.data, read == int(ZipRead::Ok) ? content : QByteArray());
}

// An entry larger than the caller takes is not inflated at all.
void TestZipEntry::sizeLimit()
{
    const QString path = tmp_.filePath("limit.zip");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes(testapk::zip({{"entry", content.toStdString(), true}})));
    file.close();
    QCOMPARE(int(readZipEntry(path, "entry", quint64(content.size())).read), int(ZipRead::Ok));
    QCOMPARE(int(readZipEntry(path, "entry", quint64(content.size() - 1)).read),
             int(ZipRead::Unreadable));
}

QTEST_GUILESS_MAIN(TestZipEntry)
#include "test_zipentry.moc"
