// The simulated headset's pieces without the adb client: shell parsing, storage confinement,
// package parsing, the package manager and the wire protocol as a host would see it.
#include "adbdevice.h"
#include "apkinfo.h"
#include "headset.h"
#include "shellparse.h"
#include "shellsession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>

#define ZLIB_CONST
#include <zlib.h>

using namespace sim;

namespace {

// Tests the simulator from its small parts up to the socket: shell parser, storage commands,
// package check, package store, installs, and the adb wire protocol. The helpers build their input
// byte by byte: little-endian numbers make up a string pool and attributes, these a binary
// manifest, and that goes into a ZIP as an APK. SessionRun runs a line in process, while WireHost
// plays the host on a local TCP socket. On the wire a test sends CNXN and takes the reply before
// it opens a stream, and it answers the device's WRTE with OKAY to get more. Waiting goes through
// waitFor, which processes Qt events so that sockets and timers can proceed.
std::string le16(uint32_t v)
{
    return {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)};
}

// The low half goes first, and so does the low byte within each half: 0x04034b50 becomes the bytes
// 50 4b 03 04.
std::string le32(uint32_t v)
{
    return le16(v & 0xffff) + le16(v >> 16);
}

// The defaults describe a manifest that has to be accepted. A test changes one field at a time, so
// that a refusal can be put down to that field.
struct ManifestShape
{
    std::string root = "manifest";
    std::string package = "com.example.app";
    bool utf8Pool = false;
    bool typedValue = false;       // value only in the typed slot, raw index unset
    bool androidNamespace = false; // package attribute put in the android namespace
    bool omitPackage = false;
    uint32_t valueIndex = 2; // index of the package string; out of range tests bounds
};

// Builds the string pool chunk. An offset is noted before its string is appended and counts from
// the start of the string data: in UTF-16 "manifest" takes 2 + 16 + 2 bytes, so the second string
// starts at 20.
std::string stringPool(const std::vector<std::string>& strings, bool utf8)
{
    std::string offsets;
    std::string data;
    for (const std::string& s : strings) {
        offsets += le32(static_cast<uint32_t>(data.size()));
        if (utf8) {
            // A UTF-8 entry starts with two lengths, in characters and in bytes, which are equal
            // for ASCII text. One byte each is enough only up to 127; longer strings would need
            // the two-byte form.
            data += static_cast<char>(s.size());
            data += static_cast<char>(s.size());
            data += s;
            data += '\0';
        } else {
            data += le16(static_cast<uint32_t>(s.size()));
            for (const char c : s) {
                // The cast to an unsigned byte keeps a character above 0x7f from being
                // sign-extended into the upper byte of its UTF-16 unit.
                data += le16(static_cast<uint8_t>(c));
            }
            data += le16(0);
        }
    }
    // Chunks have to start on a four-byte boundary. The padding is added before the size is
    // computed, so it counts as part of this chunk.
    while (data.size() % 4 != 0) {
        data += '\0';
    }
    // The header is 28 bytes: two 16-bit fields, the chunk size and five more 32-bit fields.
    const uint32_t header = 28;
    const auto count = static_cast<uint32_t>(strings.size());
    const auto size = static_cast<uint32_t>(header + offsets.size() + data.size());
    // The strings start behind the header and the offset table, for six strings at 28 + 24 = 52.
    // The flag 0x100 marks the pool as UTF-8; the style count and the style offset stay 0.
    return le16(0x0001) + le16(header) + le32(size) + le32(count) + le32(0) +
           le32(utf8 ? 0x100 : 0) + le32(header + 4 * count) + le32(0) + offsets + data;
}

// One attribute record of 20 bytes: namespace, name and raw string index, then the typed value
// with its own size 8, a zero byte, the type and the data. makeManifest() writes the same 20 as
// the record size, so the two must change together.
std::string attribute(uint32_t ns, uint32_t name, uint32_t raw, uint8_t type, uint32_t data)
{
    return le32(ns) + le32(name) + le32(raw) + le16(8) + std::string(1, '\0') +
           std::string(1, static_cast<char>(type)) + le32(data);
}

// A binary XML document shaped like aapt's output: string pool, namespace, root element.
std::string makeManifest(const ManifestShape& shape)
{
    // As a string index this value means "no string".
    const uint32_t none = 0xffffffffu;
    // The numbers used below are positions in this list: 0 root, 1 "package", 2 the package name,
    // 3 the prefix, 4 the namespace address and 5 "versionCode". A new string has to go at the
    // end.
    const std::vector<std::string> strings = {shape.root,
                                              "package",
                                              shape.package,
                                              "android",
                                              "http://schemas.android.com/apk/res/android",
                                              "versionCode"};
    std::string attributes = attribute(4, 5, none, 0x10, 1); // android:versionCode="1"
    uint16_t count = 1;
    if (!shape.omitPackage) {
        // With namespace 4 the attribute becomes android:package, which a reader must not take for
        // the plain package attribute.
        const uint32_t ns = shape.androidNamespace ? 4 : none;
        // Type 0x03 is a string whose index sits in the data slot. With typedValue the raw index
        // is unset, so a reader that looks only there finds no name.
        attributes += shape.typedValue ? attribute(ns, 1, none, 0x03, shape.valueIndex)
                                       : attribute(ns, 1, shape.valueIndex, 0x03, shape.valueIndex);
        // The count is written into the element header and has to agree with the records appended;
        // it starts at 1 for versionCode.
        ++count;
    }
    const std::string nsChunk =
        le16(0x0100) + le16(16) + le32(24) + le32(1) + le32(none) + le32(3) + le32(4);
    // The first 20 is the distance from the start of this block to the attributes, which is also
    // the block's own length; the second is the size of one attribute record.
    const std::string ext =
        le32(none) + le32(0) + le16(20) + le16(20) + le16(count) + le16(0) + le16(0) + le16(0);
    // The size covers the 16-byte node header, the 20-byte block above and the attributes: with
    // two of them 16 + 20 + 40 = 76.
    const std::string element = le16(0x0102) + le16(16) +
                                le32(static_cast<uint32_t>(16 + ext.size() + attributes.size())) +
                                le32(1) + le32(none) + ext + attributes;
    const std::string endElement =
        le16(0x0103) + le16(16) + le32(24) + le32(1) + le32(none) + le32(none) + le32(0);
    const std::string body = stringPool(strings, shape.utf8Pool) + nsChunk + element + endElement;
    // The document header counts itself, so the total is 8 bytes more than the body.
    return le16(0x0003) + le16(8) + le32(static_cast<uint32_t>(8 + body.size())) + body;
}

// Compresses without a zlib header or trailer, the form a ZIP entry with method 8 holds. The
// negative window bits ask for that.
std::string rawDeflate(const std::string& in)
{
    z_stream zs{};
    deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound() gives the largest size the result can have, so one deflate() call with
    // Z_FINISH completes the stream and no output loop is needed.
    std::string out(deflateBound(&zs, static_cast<uLong>(in.size())), '\0');
    zs.next_in = reinterpret_cast<const Bytef*>(in.data());
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    // Cuts the buffer from the upper bound down to the bytes really written; leftover zeros would
    // become part of the entry and of its recorded size.
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

struct ZipItem
{
    std::string name;
    std::string data;
    bool deflate = false;
};

// Writes the entries one after another and collects the central directory beside them, since the
// directory has to follow the last entry and needs each entry's position.
std::string makeZip(const std::vector<ZipItem>& items)
{
    std::string zip;
    std::string directory;
    for (const ZipItem& item : items) {
        const std::string stored = item.deflate ? rawDeflate(item.data) : item.data;
        // The checksum is taken over the uncompressed data, also for a deflated entry.
        const auto crc =
            static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(item.data.data()),
                                        static_cast<uInt>(item.data.size())));
        // This run of fields, from the flags to the name length, is the same in the local header
        // and in the directory record. The packed size comes before the unpacked one.
        const std::string common = le16(0) + le16(item.deflate ? 8 : 0) + le32(0) + le32(crc) +
                                   le32(static_cast<uint32_t>(stored.size())) +
                                   le32(static_cast<uint32_t>(item.data.size())) +
                                   le16(static_cast<uint32_t>(item.name.size()));
        // This has to run before the entry is appended: zip.size() is at this moment the position
        // of its local header. After a "classes.dex" of 64 bytes the next entry starts at 30 + 11
        // + 64 = 105.
        directory += le32(0x02014b50) + le16(20) + le16(20) + common + le16(0) + le16(0) + le16(0) +
                     le16(0) + le32(0) + le32(static_cast<uint32_t>(zip.size())) + item.name;
        zip += le32(0x04034b50) + le16(20) + common + le16(0) + item.name + stored;
    }
    const auto count = static_cast<uint32_t>(items.size());
    // The end record closes the archive with the entry count given twice, the directory's size and
    // its position, which is the length of the entries before it. Its last field is a comment
    // length of 0.
    return zip + directory + le32(0x06054b50) + le32(0) + le16(count) + le16(count) +
           le32(static_cast<uint32_t>(directory.size())) + le32(static_cast<uint32_t>(zip.size())) +
           le16(0);
}

// The manifest is the second entry, so a reader has to look it up by name instead of taking the
// first one. The flag concerns only the manifest; classes.dex is stored.
std::string makeApk(const std::string& package, bool deflate = true)
{
    ManifestShape shape;
    shape.package = package;
    return makeZip({{"classes.dex", std::string(64, 'x'), false},
                    {"AndroidManifest.xml", makeManifest(shape), deflate}});
}

QByteArray bytes(const std::string& s)
{
    return QByteArray::fromStdString(s);
}

// A std::set is walked in order, so the list comes out sorted without a sort of its own.
QStringList sorted(const std::set<std::string>& names)
{
    QStringList list;
    for (const std::string& n : names) {
        list << QString::fromStdString(n);
    }
    return list;
}

// Runs a session to its end (or until `ceilingMs`) and keeps what it said.
struct SessionRun
{
    QByteArray out;
    QByteArray err;
    // Stays at -1 until the finished callback runs, which lets a test tell "still waiting" from
    // the statuses it expects.
    int exitCode = -1;
    bool dropped = false;
    // Declared last and therefore destroyed first: the callbacks write to the fields above, which
    // have to exist for as long as the session does.
    std::unique_ptr<ShellSession> session;

    SessionRun(Headset& headset, const QByteArray& line)
    {
        ShellSession::Callbacks callbacks;
        // The callbacks hold a pointer to this object, so a SessionRun must stay where it was
        // built. Text for descriptor 2 goes to err and everything else to out.
        callbacks.output = [this](int fd, const std::string& text) {
            (fd == 2 ? err : out) += bytes(text);
        };
        callbacks.finished = [this](int code) { exitCode = code; };
        callbacks.dropConnection = [this] { dropped = true; };
        session = std::make_unique<ShellSession>(headset, line.toStdString(), callbacks);
        // A line that needs no input may run to its end in here, so the fields can hold the full
        // result as soon as the constructor returns.
        session->start();
    }
};

// Plain files and folders with links that point out of the storage folder.
struct StorageTree
{
    QTemporaryDir tmp;
    QString store() const { return tmp.path() + QStringLiteral("/store"); }
    QString path(const QString& relative) const { return tmp.path() + '/' + relative; }

    StorageTree()
    {
        QDir root(tmp.path());
        // mkpath() creates the parents as well, so "store/d/e" also makes "store" and "store/d".
        for (const char* dir : {"store/d/e", "store/empty", "outside/sub"}) {
            root.mkpath(QString::fromLatin1(dir));
        }
        // "store.txt" lies next to the storage folder and shares its beginning, so a confinement
        // check that only compares text prefixes would let it through.
        for (const char* file : {"store/a.txt", "store/d/x.txt", "store/d/e/y.txt",
                                 "outside/keep.txt", "outside/sub/z.txt", "store.txt"}) {
            QFile f(path(QString::fromLatin1(file)));
            f.open(QIODevice::WriteOnly);
            f.write("data");
        }
        // Both links in the storage folder lead outside, one to a folder and one to a file. The
        // third is two folders deep, where only a recursive command comes across it.
        QFile::link(path(QStringLiteral("outside")), path(QStringLiteral("store/link_out")));
        QFile::link(path(QStringLiteral("outside/keep.txt")),
                    path(QStringLiteral("store/link_file")));
        QFile::link(path(QStringLiteral("outside/sub")), path(QStringLiteral("store/d/e/link_in")));
    }

    bool exists(const QString& relative) const
    {
        // exists() follows a link and is false when the target is gone, so the link itself has to
        // be asked for as well.
        return QFileInfo(path(relative)).exists() || QFileInfo(path(relative)).isSymLink();
    }
};

// Polls the condition and processes events in between. A condition that already holds returns at
// once, and the ceiling matters only on failure, so a generous value does not slow a passing test.
bool waitFor(const std::function<bool()>& condition, int ceilingMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ceilingMs) {
            return false;
        }
        QTest::qWait(2);
    }
    return true;
}

// The header fields a test looks at, and the payload. Length, checksum and magic are not kept.
struct Message
{
    uint32_t command = 0;
    uint32_t arg0 = 0;
    uint32_t arg1 = 0;
    QByteArray data;
};

// The host's side of the wire, for checks that the real client cannot make.
class WireHost
{
public:
    // connectToHost() only starts the connection. What is sent right afterwards waits in the
    // socket's buffer until the connection stands.
    explicit WireHost(quint16 port) { socket_.connectToHost(QHostAddress::LocalHost, port); }

    // Builds the 24-byte header: command, two arguments, payload length, checksum and the command
    // with its bits inverted as the magic.
    void send(uint32_t command, uint32_t arg0, uint32_t arg1, const QByteArray& data = {})
    {
        uint32_t sum = 0;
        for (const char c : data) {
            // The checksum is a plain sum of unsigned bytes; without the cast, bytes above 0x7f
            // would be added as negative numbers.
            sum += static_cast<uint8_t>(c);
        }
        const std::string header = le32(command) + le32(arg0) + le32(arg1) +
                                   le32(static_cast<uint32_t>(data.size())) + le32(sum) +
                                   le32(command ^ 0xffffffffu);
        socket_.write(header.data(), static_cast<qint64>(header.size()));
        socket_.write(data);
    }

    // Bypasses send() and its correct header, which is how wireRefusals() gets a wrong magic onto
    // the wire.
    void sendRaw(const QByteArray& raw) { socket_.write(raw); }

    // Takes exactly one message out of the buffer. Bytes of the next one stay there for the next
    // call, since TCP keeps no message boundaries. On a timeout it returns false and leaves the
    // buffered bytes in place.
    bool read(Message& message)
    {
        const bool complete = waitFor([this] {
            buffer_ += socket_.readAll();
            // The length sits at offset 12 and may be read only once the header is in, so the
            // order of the two conditions matters.
            return buffer_.size() >= 24 && buffer_.size() >= 24 + static_cast<int>(u32(12));
        });
        if (!complete) {
            return false;
        }
        message.command = u32(0);
        message.arg0 = u32(4);
        message.arg1 = u32(8);
        const int length = static_cast<int>(u32(12));
        message.data = buffer_.mid(24, length);
        buffer_.remove(0, 24 + length);
        return true;
    }

    // Keeps reading while it waits, so leftover data is dropped, and returns false if the device
    // has not closed the connection within waitFor's ceiling.
    bool disconnected()
    {
        return waitFor([this] {
            socket_.readAll();
            return socket_.state() == QAbstractSocket::UnconnectedState;
        });
    }

private:
    // Reads a little-endian number from its highest byte down: the bytes 04 01 00 00 give 0x104,
    // or 260. The caller has to make sure that four bytes are there.
    uint32_t u32(int at) const
    {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) {
            v = (v << 8) | static_cast<uint8_t>(buffer_[at + i]);
        }
        return v;
    }

    QTcpSocket socket_;
    QByteArray buffer_;
};

// One packet of the shell protocol: an id byte, a four-byte little-endian length and the data, so
// 5 bytes come before the content.
QByteArray shellPacket(char id, const QByteArray& data)
{
    return QByteArray(1, id) + bytes(le32(static_cast<uint32_t>(data.size()))) + data;
}

} // namespace

// The slots share no state: a test that needs a headset, a temporary folder or a listening device
// builds its own, so one can be run alone or moved. Tests whose names start with "wire" go through
// the socket, the others call the simulator directly.
class TestSimHeadset : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void commands_data();
    void commands();
    void storage_data();
    void storage();
    void storageWithoutFolder();
    void apk_data();
    void apk();
    void truncatedManifestNeverParses();
    void packageNames_data();
    void packageNames();
    void install_data();
    void install();
    void installFromStorage();
    void installStallsThenAnswers();
    void installDropsConnection();
    void packagesFile();
    void wireFlowControl();
    void wireStreamedInstall();
    void wireShellInput_data();
    void wireShellInput();
    void wireRefusals();
    void wireUnauthorized();
};

// Fields of each command as [a|b], joined by blanks; && and || prefix their command.
void TestSimHeadset::parse_data()
{
    // An "expected" text that starts with "error: " asks for a syntax error containing the rest;
    // anything else is the bracket notation described above.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("storage");
    QTest::addColumn<QString>("expected");

    const QString sd = QStringLiteral("/sdcard");
    QTest::newRow("plain variable") << "echo $EXTERNAL_STORAGE" << sd << "[echo|/sdcard]";
    QTest::newRow("braced variable") << "echo ${EXTERNAL_STORAGE}/x" << sd << "[echo|/sdcard/x]";
    // The longest possible name is taken, so this asks for EXTERNAL_STORAGEx. That is unset, and
    // the unquoted word vanishes.
    QTest::newRow("longer name is another variable") << "echo $EXTERNAL_STORAGEx" << sd << "[echo]";
    QTest::newRow("quoted whole line is one word")
        << "\"echo $EXTERNAL_STORAGE\"" << sd << "[echo /sdcard]";
    QTest::newRow("single quotes keep $")
        << "echo '$EXTERNAL_STORAGE'" << sd << "[echo|$EXTERNAL_STORAGE]";
    QTest::newRow("backslash keeps $")
        << "echo \\$EXTERNAL_STORAGE" << sd << "[echo|$EXTERNAL_STORAGE]";
    // The value is split at its blanks and the text behind it sticks to the last part: "/my  dir"
    // followed by "/a" gives the words "/my" and "dir/a".
    QTest::newRow("unquoted expansion splits") << "rm $EXTERNAL_STORAGE/a"
                                               << "/my  dir"
                                               << "[rm|/my|dir/a]";
    // Inside double quotes the value is not split, and both of its blanks survive.
    QTest::newRow("quoted expansion stays whole") << "rm \"$EXTERNAL_STORAGE/a\""
                                                  << "/my  dir"
                                                  << "[rm|/my  dir/a]";
    // Quotes, dollars and semicolons that come out of a variable are plain text. If the result
    // were parsed again, a folder name could start a command of its own.
    QTest::newRow("expansion is not parsed again") << "echo \"$EXTERNAL_STORAGE\""
                                                   << "/a'b\"c$EXTERNAL_STORAGE;d"
                                                   << "[echo|/a'b\"c$EXTERNAL_STORAGE;d]";
    QTest::newRow("blank-only value vanishes unquoted") << "echo $EXTERNAL_STORAGE x"
                                                        << "  "
                                                        << "[echo|x]";
    QTest::newRow("unset variable vanishes") << "echo $UNSET x" << sd << "[echo|x]";
    // Quotes make a word even when nothing is in it, so an empty field appears between the two
    // bars; the unquoted form in the row above leaves none.
    QTest::newRow("quoted unset is an empty word") << "echo \"$UNSET\" x" << sd << "[echo||x]";
    QTest::newRow("empty quotes are a word") << "echo '' \"\"" << sd << "[echo||]";
    QTest::newRow("quotes join into one word") << "a'b'\"c\"\\d" << sd << "[abcd]";
    // Within double quotes a backslash is dropped only before a character it can escape: the
    // quote, the dollar and the backslash lose theirs, while "\\e" keeps it.
    QTest::newRow("escapes inside double quotes")
        << "echo \"a\\\"b\\$c\\\\d\\e\"" << sd << "[echo|a\"b$c\\d\\e]";
    QTest::newRow("backslash is literal in single quotes") << "echo 'a\\b'" << sd << "[echo|a\\b]";
    QTest::newRow("tabs separate") << "echo\ta\t\tb" << sd << "[echo|a|b]";
    QTest::newRow("semicolons") << "echo a;echo b ; echo c;" << sd << "[echo|a] [echo|b] [echo|c]";
    QTest::newRow("line breaks") << "echo a\n\necho b\n" << sd << "[echo|a] [echo|b]";
    QTest::newRow("and, or") << "a && b || c" << sd << "[a] &&[b] ||[c]";
    QTest::newRow("operator continues on the next line") << "a &&\nb" << sd << "[a] &&[b]";
    // Quoting takes away the meaning of an operator. The last word is a single "|", which next to
    // the closing bracket of the notation reads as "&&||]".
    QTest::newRow("quoted operators are words") << "echo ';' '&&' \\|" << sd << "[echo|;|&&||]";
    QTest::newRow("comment") << "echo a # rm -rf x" << sd << "[echo|a]";
    QTest::newRow("hash inside a word") << "echo a#b" << sd << "[echo|a#b]";
    // The backslash and the line break both vanish, so the two halves join into one word.
    QTest::newRow("line continuation") << "echo a\\\nb" << sd << "[echo|ab]";
    // A dollar that no name follows is kept as a character.
    QTest::newRow("lone dollar") << "echo $ a$" << sd << "[echo|$|a$]";
    QTest::newRow("exit status variable") << "echo $?" << sd << "[echo|0]";
    QTest::newRow("empty line") << "   " << sd << "";

    QTest::newRow("command substitution")
        << "echo $(rm -rf /)" << sd << "error: command substitution";
    // Double quotes do not protect against substitution, so it has to be refused there too.
    QTest::newRow("substitution in quotes")
        << "\"echo $(id)\"" << sd << "error: command substitution";
    QTest::newRow("backquotes") << "echo `id`" << sd << "error: command substitution";
    QTest::newRow("unterminated single") << "echo 'abc" << sd << "error: unterminated";
    QTest::newRow("unterminated double") << "echo \"abc" << sd << "error: unterminated";
    QTest::newRow("substitution forms") << "echo ${A:-b}" << sd << "error: bad substitution";
    QTest::newRow("unclosed brace") << "echo ${EXTERNAL_STORAGE" << sd << "error: missing '}'";
    QTest::newRow("leading semicolon") << "; echo" << sd << "error: ';' unexpected";
    QTest::newRow("double semicolon") << "echo a;;" << sd << "error: ';;' unexpected";
    QTest::newRow("dangling and") << "echo a &&" << sd << "error: unexpected end";
    // Operators this shell does not carry out are errors and not ordinary words; otherwise "rm -rf
    // x &" would run with "&" as one more path.
    QTest::newRow("pipe") << "echo a | sh" << sd << "error: '|'";
    QTest::newRow("redirection") << "echo a > f" << sd << "error: '>'";
    QTest::newRow("background") << "rm -rf x &" << sd << "error: '&'";
    QTest::newRow("subshell") << "(echo a)" << sd << "error: '('";
}

// Checks the two stages together: parseShellLine() splits the line without knowing any values, and
// expandWords() later puts the variables in. The split is what lets a session expand $? with the
// status of the command before.
void TestSimHeadset::parse()
{
    QFETCH(QString, line);
    QFETCH(QString, storage);
    QFETCH(QString, expected);

    const ParsedLine parsed = parseShellLine(line.toStdString());
    if (expected.startsWith(QLatin1String("error: "))) {
        QVERIFY2(!parsed.error.empty(), "a syntax error was expected");
        // An error must come without commands, so that a caller can't run the part of the line
        // ahead of it.
        QVERIFY(parsed.commands.empty());
        // mid(7) skips the seven characters of "error: " and leaves the fragment the message has
        // to contain.
        QVERIFY2(QString::fromStdString(parsed.error).contains(expected.mid(7)),
                 parsed.error.c_str());
        return;
    }
    QVERIFY2(parsed.error.empty(), parsed.error.c_str());
    // The exit status is handed over like any other variable, under the name "?".
    const std::map<std::string, std::string> variables{{"EXTERNAL_STORAGE", storage.toStdString()},
                                                       {"?", "0"}};
    QStringList shown;
    for (const ParsedCommand& command : parsed.commands) {
        QStringList fields;
        for (const std::string& field : expandWords(command.words, variables)) {
            fields << QString::fromStdString(field);
        }
        const QString prefix = command.connector == Connector::IfSuccess   ? QStringLiteral("&&")
                               : command.connector == Connector::IfFailure ? QStringLiteral("||")
                                                                           : QString();
        // Joining with a bar makes empty fields visible: the words "echo", "" and "x" give
        // [echo||x].
        shown << prefix + '[' + fields.join('|') + ']';
    }
    QCOMPARE(shown.join(' '), expected);
}

// The rows need no storage folder and no package bytes. Where a row has several commands, its
// status column holds that of the last one that ran.
void TestSimHeadset::commands_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("echo") << QByteArray("echo a  b") << QByteArray("a b\n") << QByteArray() << 0;
    QTest::newRow("echo -n") << QByteArray("echo -n a") << QByteArray("a") << QByteArray() << 0;
    QTest::newRow("full path") << QByteArray("/system/bin/echo a") << QByteArray("a\n")
                               << QByteArray() << 0;
    QTest::newRow("unknown command") << QByteArray("nosuch a b") << QByteArray()
                                     << QByteArray("/system/bin/sh: nosuch: not found\n") << 127;
    // Status 127 goes with an unknown command, and the message quotes the word after expansion, so
    // a host that quotes a whole line can see what the shell made of it.
    QTest::newRow("quoted line names the whole word")
        << QByteArray("\"echo $EXTERNAL_STORAGE\"") << QByteArray()
        << QByteArray("/system/bin/sh: echo /sdcard: not found\n") << 127;
    QTest::newRow("status of the previous command")
        << QByteArray("nosuch; echo $?") << QByteArray("127\n")
        << QByteArray("/system/bin/sh: nosuch: not found\n") << 0;
    QTest::newRow("last command gives the status")
        << QByteArray("false; true") << QByteArray() << QByteArray() << 0;
    // After the skipped echo the status is still the 1 of false, which is what || has to look at.
    QTest::newRow("and skips after failure, or runs")
        << QByteArray("false && echo no || echo yes") << QByteArray("yes\n") << QByteArray() << 0;
    QTest::newRow("skipped command keeps the status")
        << QByteArray("false || false && echo no") << QByteArray() << QByteArray() << 1;
    // exit sets the status and ends the line, so the last echo prints nothing.
    QTest::newRow("exit stops the line")
        << QByteArray("echo a; exit 3; echo b") << QByteArray("a\n") << QByteArray() << 3;
    // Status 2 marks a line that could not be parsed, as opposed to 127 for an unknown command.
    QTest::newRow("a syntax error runs nothing")
        << QByteArray("echo before; echo $(id)") << QByteArray()
        << QByteArray("/system/bin/sh: syntax error: command substitution is not supported\n") << 2;
    QTest::newRow("list packages")
        << QByteArray("pm list packages") << QByteArray("package:com.a.one\npackage:com.b.two\n")
        << QByteArray() << 0;
    // "cmd package" and "pm" lead to the same package commands; the rows use both spellings.
    QTest::newRow("list packages filtered")
        << QByteArray("cmd package list packages -3 two") << QByteArray("package:com.b.two\n")
        << QByteArray() << 0;
    QTest::newRow("list packages, no match")
        << QByteArray("pm list packages zzz") << QByteArray() << QByteArray() << 0;
    QTest::newRow("uninstall twice")
        << QByteArray("cmd package 'uninstall' 'com.a.one'; pm uninstall com.a.one")
        << QByteArray("Success\nFailure [DELETE_FAILED_INTERNAL_ERROR]\n") << QByteArray() << 1;
    QTest::newRow("uninstall, no name") << QByteArray("pm uninstall") << QByteArray()
                                        << QByteArray("Error: no package name given\n") << 1;
    // The service name is checked before its arguments, and an unknown one gives status 20.
    QTest::newRow("other service") << QByteArray("cmd activity start") << QByteArray()
                                   << QByteArray("cmd: Can't find service: activity\n") << 20;
    QTest::newRow("package path") << QByteArray("pm path com.b.two")
                                  << QByteArray("package:/data/app/com.b.two-1/base.apk\n")
                                  << QByteArray() << 0;
    QTest::newRow("install needs a source")
        << QByteArray("cmd package install -r") << QByteArray()
        << QByteArray("Error: give a package size (-S) or an APK file\n") << 1;
    // The size has to be a number; "x" is refused straight away instead of being read as 0.
    QTest::newRow("install, bad size") << QByteArray("cmd package install -S x") << QByteArray()
                                       << QByteArray("Error: -S needs a size in bytes\n") << 1;
}

void TestSimHeadset::commands()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(int, exitCode);

    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("packages.txt"));
    QFile seed(file);
    QVERIFY(seed.open(QIODevice::WriteOnly));
    // The names are stored out of order on purpose: a listing that followed the file would fail
    // the first "list packages" row.
    seed.write("com.b.two\ncom.a.one\n");
    seed.close();
    HeadsetConfig config;
    config.packagesFile = file.toStdString();
    Headset headset(config);

    SessionRun run(headset, line);
    QCOMPARE(run.out, out);
    QCOMPARE(run.err, err);
    QCOMPARE(run.exitCode, exitCode);
}

// "root" is the path the shell knows the storage by, while the files lie in a temporary folder.
// "gone" names what the line has to remove; a folder stands for everything below it.
void TestSimHeadset::storage_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("gone");

    // Every row also checks that everything outside store/ and everything not in `gone` is there.
    const QString sd = QStringLiteral("/sdcard");
    QTest::newRow("file") << sd << QByteArray("rm /sdcard/a.txt") << QByteArray() << QByteArray()
                          << 0 << QStringList{"store/a.txt"};
    QTest::newRow("folder needs -r")
        << sd << QByteArray("rm /sdcard/d") << QByteArray()
        << QByteArray("rm: /sdcard/d: Is a directory\n") << 1 << QStringList();
    // store/d holds a link to outside/sub further down. The recursive delete has to remove the
    // link and leave the files behind it.
    QTest::newRow("folder with a link out") << sd << QByteArray("rm -r /sdcard/d") << QByteArray()
                                            << QByteArray() << 0 << QStringList{"store/d"};
    // One bad path does not stop the command: the second file is still removed, but the status
    // stays 1.
    QTest::newRow("missing path, the rest goes on")
        << sd << QByteArray("rm -r /sdcard/nope \"$EXTERNAL_STORAGE/a.txt\"") << QByteArray()
        << QByteArray("rm: /sdcard/nope: No such file or directory\n") << 1
        << QStringList{"store/a.txt"};
    // -f silences only paths that do not exist. The rows below show that a refusal is still
    // reported with it.
    QTest::newRow("-f hides missing paths")
        << sd << QByteArray("rm -rf /sdcard/nope /sdcard/empty") << QByteArray() << QByteArray()
        << 0 << QStringList{"store/empty"};
    // Relative paths start at "/", so "sdcard/./d/../a.txt" is resolved to /sdcard/a.txt.
    QTest::newRow("relative to /") << sd << QByteArray("rm sdcard/./d/../a.txt") << QByteArray()
                                   << QByteArray() << 0 << QStringList{"store/a.txt"};
    QTest::newRow("dot-dot out of the root")
        << sd << QByteArray("rm -rf /sdcard/../outside /sdcard/d/../../store.txt") << QByteArray()
        << QByteArray("rm: /sdcard/../outside: Permission denied\n"
                      "rm: /sdcard/d/../../store.txt: Permission denied\n")
        << 1 << QStringList();
    // Both spellings resolve to the root itself. Removing it would take the whole storage folder
    // away, so it is refused like a path outside.
    QTest::newRow("the root itself stays")
        << sd << QByteArray("rm -rf /sdcard/ /sdcard/d/..") << QByteArray()
        << QByteArray("rm: /sdcard/: Permission denied\nrm: /sdcard/d/..: Permission denied\n") << 1
        << QStringList();
    QTest::newRow("path outside") << sd << QByteArray("rm -rf /data /") << QByteArray()
                                  << QByteArray("rm: /data: Permission denied\n"
                                                "rm: /: Permission denied\n")
                                  << 1 << QStringList();
    // A link as the last part of the path is removed itself; its target has to survive, which the
    // check of the outside files covers.
    QTest::newRow("a link is removed, not followed")
        << sd << QByteArray("rm -r /sdcard/link_out /sdcard/link_file") << QByteArray()
        << QByteArray() << 0 << QStringList{"store/link_out", "store/link_file"};
    // A link in the middle of the path is not followed, although the target exists on disk;
    // otherwise rm would reach files outside the storage folder.
    QTest::newRow("no way through a link")
        << sd << QByteArray("rm -rf /sdcard/link_out/keep.txt /sdcard/link_out/sub") << QByteArray()
        << QByteArray("rm: /sdcard/link_out/keep.txt: Permission denied\n"
                      "rm: /sdcard/link_out/sub: Permission denied\n")
        << 1 << QStringList();
    QTest::newRow("through a file")
        << sd << QByteArray("rm /sdcard/a.txt/x") << QByteArray()
        << QByteArray("rm: /sdcard/a.txt/x: Not a directory\n") << 1 << QStringList();
    // Unquoted, "/my storage/a.txt" falls apart into "/my" and "storage/a.txt". Neither lies below
    // the root, and the file must stay.
    QTest::newRow("root with blanks, unquoted splits")
        << QStringLiteral("/my storage") << QByteArray("rm $EXTERNAL_STORAGE/a.txt") << QByteArray()
        << QByteArray("rm: /my: Permission denied\nrm: storage/a.txt: Permission denied\n") << 1
        << QStringList();
    QTest::newRow("root with blanks, quoted")
        << QStringLiteral("/my storage") << QByteArray("rm \"$EXTERNAL_STORAGE/a.txt\"")
        << QByteArray() << QByteArray() << 0 << QStringList{"store/a.txt"};
    // The configured root is cleaned up as well: "/sdcard/../storage/./emulated/0/" is the same as
    // /storage/emulated/0.
    QTest::newRow("root is normalised")
        << QStringLiteral("/sdcard/../storage/./emulated/0/")
        << QByteArray("rm /storage/emulated/0/a.txt") << QByteArray() << QByteArray() << 0
        << QStringList{"store/a.txt"};
    // The root is /x'$y". In the second path the single quotes are closed, a quote is added with a
    // backslash, and they are opened again, which yields the same root without a variable.
    QTest::newRow("root with quotes and dollars")
        << QStringLiteral("/x'$y\"")
        << QByteArray("rm \"$EXTERNAL_STORAGE\"/a.txt '/x'\\''$y\"/d/x.txt'") << QByteArray()
        << QByteArray() << 0 << QStringList{"store/a.txt", "store/d/x.txt"};
    // A single folder is listed without a heading, in sorted order, and links appear under their
    // own names.
    QTest::newRow("list a folder")
        << sd << QByteArray("ls /sdcard") << QByteArray("a.txt\nd\nempty\nlink_file\nlink_out\n")
        << QByteArray() << 0 << QStringList();
    // With several paths, those that are not folders come first and a folder gets a heading. The
    // link counts as a plain entry, since its target must not be opened.
    QTest::newRow("list a link, not its target")
        << sd << QByteArray("ls /sdcard/link_out /sdcard/d/e")
        << QByteArray("/sdcard/link_out\n/sdcard/d/e:\nlink_in\ny.txt\n") << QByteArray() << 0
        << QStringList();
    QTest::newRow("list outside") << sd << QByteArray("ls /etc") << QByteArray()
                                  << QByteArray("ls: /etc: Permission denied\n") << 1
                                  << QStringList();
}

// Runs one line on a fresh tree and then looks at the whole tree, so a file removed by mistake is
// noticed even when the texts and the status are right.
void TestSimHeadset::storage()
{
    QFETCH(QString, root);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(int, exitCode);
    QFETCH(QStringList, gone);

    StorageTree tree;
    QVERIFY(tree.tmp.isValid());
    // Includes files outside the storage folder and the links themselves. A path added to
    // StorageTree needs an entry here, or its loss would go unnoticed.
    const QStringList all = {"store/a.txt",       "store/d",           "store/d/x.txt",
                             "store/d/e/y.txt",   "store/empty",       "store/link_out",
                             "store/link_file",   "store/d/e/link_in", "outside/keep.txt",
                             "outside/sub/z.txt", "store.txt"};
    HeadsetConfig config;
    config.externalStorage = root.toStdString();
    config.storageDir = tree.store().toStdString();
    Headset headset(config);

    SessionRun run(headset, line);
    QCOMPARE(run.out, out);
    QCOMPARE(run.err, err);
    QCOMPARE(run.exitCode, exitCode);
    for (const QString& path : all) {
        // A path counts as removed if it is named in "gone" or lies below a name in it. The added
        // slash keeps "store/d" from also covering something like "store/dx".
        const bool removed = std::any_of(gone.begin(), gone.end(), [&](const QString& g) {
            return path == g || path.startsWith(g + '/');
        });
        // The inequality works in both directions: what should be gone must not exist, and the
        // rest must.
        QVERIFY2(tree.exists(path) != removed, qPrintable(path));
    }
}

// Without a storage folder the root is treated as not existing, not as forbidden. The second rm is
// silent because of -f, so only two of the three commands leave a message.
void TestSimHeadset::storageWithoutFolder()
{
    Headset headset(HeadsetConfig{});
    SessionRun run(headset, "rm -r /sdcard/x; rm -f /sdcard/x; ls /sdcard");
    QCOMPARE(run.err, QByteArray("rm: /sdcard/x: No such file or directory\n"
                                 "ls: /sdcard: No such file or directory\n"));
    QCOMPARE(run.exitCode, 1);
}

// An empty "failure" means that the package is accepted; otherwise "package" is empty and
// "failure" holds the code the message starts with.
void TestSimHeadset::apk_data()
{
    QTest::addColumn<QByteArray>("apk");
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("failure");

    // Applies one change to a valid manifest and packs it as the only entry, which is all the
    // check needs.
    auto withShape = [](const std::function<void(ManifestShape&)>& change, bool deflate = true) {
        ManifestShape shape;
        change(shape);
        return bytes(makeZip({{"AndroidManifest.xml", makeManifest(shape), deflate}}));
    };
    QTest::newRow("deflated, UTF-16 pool") << bytes(makeApk("com.example.app")) << "com.example.app"
                                           << "";
    QTest::newRow("stored") << bytes(makeApk("org.x.Y_1", false)) << "org.x.Y_1"
                            << "";
    QTest::newRow("UTF-8 pool") << withShape([](ManifestShape& s) { s.utf8Pool = true; })
                                << "com.example.app"
                                << "";
    // The name can be found only through the typed value here, since the raw index is unset.
    QTest::newRow("typed value only")
        << withShape([](ManifestShape& s) { s.typedValue = true; }) << "com.example.app"
        << "";

    const QString notApk = QStringLiteral("INSTALL_PARSE_FAILED_NOT_APK");
    const QString malformed = QStringLiteral("INSTALL_PARSE_FAILED_MANIFEST_MALFORMED");
    QTest::newRow("empty") << QByteArray() << "" << notApk;
    QTest::newRow("text") << QByteArray("Success\n") << "" << notApk;
    QTest::newRow("zip without manifest")
        << bytes(makeZip({{"classes.dex", "dex", false}})) << "" << notApk;
    // The entry name has to match in full; the same file name inside a folder does not make an
    // APK.
    QTest::newRow("manifest in a folder")
        << bytes(makeZip({{"res/AndroidManifest.xml", makeManifest({}), false}})) << "" << notApk;
    // Stored rather than deflated, so that the byte flipped below reaches the content directly and
    // only the recorded checksum can give it away.
    std::string corrupt = makeApk("com.example.app", false);
    // The first occurrence of the name is in the local header, right before the stored data.
    corrupt[corrupt.find("AndroidManifest.xml") + 19 + 40] ^= 0x20;
    QTest::newRow("crc mismatch") << bytes(corrupt) << "" << notApk;
    const std::string good = makeApk("com.example.app");
    // The missing byte belongs to the end record at the very end, so the archive can no longer be
    // recognised as complete.
    QTest::newRow("cut before the end") << bytes(good.substr(0, good.size() - 1)) << "" << notApk;
    // A manifest as readable XML is refused: inside an APK it has to be in the binary form.
    QTest::newRow("text manifest")
        << bytes(makeZip({{"AndroidManifest.xml", "<manifest package=\"a.b\"/>", true}})) << ""
        << malformed;
    QTest::newRow("root is not manifest")
        << withShape([](ManifestShape& s) { s.root = "application"; }) << "" << malformed;
    QTest::newRow("no package") << withShape([](ManifestShape& s) { s.omitPackage = true; }) << ""
                                << malformed;
    QTest::newRow("package in a namespace")
        << withShape([](ManifestShape& s) { s.androidNamespace = true; }) << "" << malformed;
    // The pool has six strings, so index 99 must be caught before the offset table is read.
    QTest::newRow("string index out of range")
        << withShape([](ManifestShape& s) { s.valueIndex = 99; }) << "" << malformed;
    // The manifest is well formed and the name can be read; it is refused for having only one
    // segment, hence the different code.
    QTest::newRow("bad package name")
        << withShape([](ManifestShape& s) { s.package = "nodots"; }) << ""
        << "INSTALL_PARSE_FAILED_BAD_PACKAGE_NAME";
}

void TestSimHeadset::apk()
{
    QFETCH(QByteArray, apk);
    QFETCH(QString, package);
    QFETCH(QString, failure);

    const ApkCheck check = checkApk(apk.toStdString());
    // Also compared for the failing rows: a refused package must not leave a name that a caller
    // could go on to use.
    QCOMPARE(QString::fromStdString(check.packageName), package);
    if (failure.isEmpty()) {
        QCOMPARE(QString::fromStdString(check.failure), QString());
    } else {
        // The colon makes sure that the code is complete and not just the beginning of a longer
        // one.
        QVERIFY2(QString::fromStdString(check.failure).startsWith(failure + ':'),
                 check.failure.c_str());
    }
}

// Cuts a valid manifest at every possible length, in both string encodings. The package name comes
// early in the element, so a reader that stops there would accept many of the cuts.
void TestSimHeadset::truncatedManifestNeverParses()
{
    for (const bool utf8 : {false, true}) {
        ManifestShape shape;
        shape.utf8Pool = utf8;
        const std::string xml = makeManifest(shape);
        std::string error;
        // The complete manifest has to parse first; otherwise the refusals in the loop would prove
        // nothing.
        QCOMPARE(manifestPackage(xml, error).value_or(""), std::string("com.example.app"));
        // Runs from the empty text up to one byte less than the whole.
        for (size_t size = 0; size < xml.size(); ++size) {
            QVERIFY2(!manifestPackage(xml.substr(0, size), error),
                     qPrintable(QString::number(size)));
        }
    }
}

// The rows describe the rule: at least two segments joined by dots, each starting with a letter
// and going on with letters, digits or underscores.
void TestSimHeadset::packageNames_data()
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
    // The package file holds one name per line, so a name with a line break would come back as two
    // packages.
    QTest::newRow("line break") << "a.b\nc.d" << false;
}

void TestSimHeadset::packageNames()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QCOMPARE(isValidPackageName(name.toStdString()), valid);
}

// Rows that install a package feed generated bytes whose count takes the place of SIZE in the
// line. "after" is the sorted list expected both in memory and in the file.
void TestSimHeadset::install_data()
{
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QString>("refuse");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("endEarly");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("after");

    const QByteArray apk = bytes(makeApk("com.example.app"));
    QTest::newRow("new") << QStringList() << QString()
                         << QByteArray("cmd package 'install' '-r' -S SIZE") << apk << false
                         << QByteArray("Success\n") << 0 << QStringList{"com.example.app"};
    // com.other.one is there to prove that replacing one package leaves the others in the list,
    // and that the replaced one is not listed twice.
    QTest::newRow("replace") << QStringList{"com.example.app", "com.other.one"} << QString()
                             << QByteArray("cmd package install -r -S SIZE") << apk << false
                             << QByteArray("Success\n") << 0
                             << QStringList{"com.example.app", "com.other.one"};
    QTest::newRow("exists without -r")
        << QStringList{"com.example.app"} << QString() << QByteArray("cmd package install -S SIZE")
        << apk << false
        << QByteArray("Failure [INSTALL_FAILED_ALREADY_EXISTS: Attempt to re-install "
                      "com.example.app without first uninstalling.]\n")
        << 1 << QStringList{"com.example.app"};
    QTest::newRow("not a package")
        << QStringList() << QString() << QByteArray("pm install -r -S SIZE")
        << QByteArray(5000, 'z') << false
        << QByteArray("Failure [INSTALL_PARSE_FAILED_NOT_APK: Failed to parse "
                      "/data/app/vmdl.tmp/base.apk: not a zip archive]\n")
        << 1 << QStringList();
    // The configured reason appears in the brackets just as given, although the package itself is
    // valid.
    QTest::newRow("refused") << QStringList()
                             << QStringLiteral("INSTALL_FAILED_VERIFICATION_FAILURE")
                             << QByteArray("cmd package install -r -S SIZE") << apk << false
                             << QByteArray("Failure [INSTALL_FAILED_VERIFICATION_FAILURE]\n") << 1
                             << QStringList();
    // One byte is held back. Only the beginning of the message is compared, because the count
    // after it follows the size of the archive.
    QTest::newRow("stream ends early")
        << QStringList() << QString() << QByteArray("cmd package install -S SIZE") << apk << true
        << QByteArray("Failure [INSTALL_FAILED_INVALID_APK: the stream ended after ") << 1
        << QStringList();
    // Neither the listing nor the echo may run while the install still waits; the printed 0 is the
    // status of the listing.
    QTest::newRow("later commands wait for the package")
        << QStringList() << QString()
        << QByteArray("cmd package install -S SIZE && pm list packages; echo $?") << apk << false
        << QByteArray("Success\npackage:com.example.app\n0\n") << 0
        << QStringList{"com.example.app"};
    QTest::newRow("two packages back to back")
        << QStringList() << QString()
        << QByteArray("cmd package install -S SIZE; cmd package install -r -S SIZE") << apk << false
        << QByteArray("Success\nSuccess\n") << 0 << QStringList{"com.example.app"};
}

void TestSimHeadset::install()
{
    QFETCH(QStringList, installed);
    QFETCH(QString, refuse);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, payload);
    QFETCH(bool, endEarly);
    QFETCH(QByteArray, out);
    QFETCH(int, exitCode);
    QFETCH(QStringList, after);

    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("packages.txt"));
    QFile seed(file);
    QVERIFY(seed.open(QIODevice::WriteOnly));
    seed.write(installed.join('\n').toUtf8());
    seed.close();
    HeadsetConfig config;
    config.packagesFile = file.toStdString();
    // An empty column leaves the setting at its default, so the headset refuses nothing on its
    // own.
    if (!refuse.isEmpty()) {
        config.refuseInstall = refuse.toStdString();
    }
    Headset headset(config);

    // Two SIZE words mean two installs and therefore two copies of the payload in one stream.
    const int packages = line.count("SIZE");
    SessionRun run(headset, QByteArray(line).replace("SIZE", QByteArray::number(payload.size())));
    QCOMPARE(run.out, QByteArray()); // nothing before the bytes are in
    // The session must be waiting now. A finished run would mean that the install answered before
    // it had its package.
    QCOMPARE(run.exitCode, -1);
    QByteArray all;
    for (int i = 0; i < packages; ++i) {
        all += payload;
    }
    if (endEarly) {
        all.chop(1);
    }
    // Uneven pieces, as the host's WRTEs would cut them.
    const int first = 1;
    // Half the total plus three never falls on the border between two packages, so in the row with
    // two of them one piece carries bytes of both.
    const int second = all.size() / 2 + 3;
    run.session->feedInput(all.left(first).toStdString());
    run.session->feedInput(all.mid(first, second).toStdString());
    run.session->feedInput(all.mid(first + second).toStdString());
    if (endEarly) {
        // With a byte missing the session may not give up by itself; endInput() is what makes it
        // report the short stream.
        QCOMPARE(run.exitCode, -1);
        run.session->endInput();
    }
    QVERIFY2(run.out.startsWith(out), run.out.constData());
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(sorted(headset.packages.names()), after);
    // Reads the list back from disk, because a change kept only in memory would be lost for the
    // next run.
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(saved.readAll()).split('\n', Qt::SkipEmptyParts), after);
}

// The APK is read from the storage folder, so the rules for paths and links have to hold for
// install just as they do for rm and ls.
void TestSimHeadset::installFromStorage()
{
    StorageTree tree;
    QFile apk(tree.path(QStringLiteral("store/app.apk")));
    QVERIFY(apk.open(QIODevice::WriteOnly));
    apk.write(bytes(makeApk("com.example.app")));
    apk.close();
    // This one carries another package name, so if the link were followed it would turn up in the
    // list at the end.
    QFile outside(tree.path(QStringLiteral("outside/app.apk")));
    QVERIFY(outside.open(QIODevice::WriteOnly));
    outside.write(bytes(makeApk("com.outside.app")));
    outside.close();
    HeadsetConfig config;
    config.storageDir = tree.store().toStdString();
    Headset headset(config);

    SessionRun run(headset,
                   "pm install /sdcard/link_out/app.apk; pm install $EXTERNAL_STORAGE/app.apk");
    QCOMPARE(run.out, QByteArray("Failure [INSTALL_FAILED_INVALID_URI: /sdcard/link_out/app.apk: "
                                 "Permission denied]\nSuccess\n"));
    // The refused install does not end the line, and the last command decides the status.
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(sorted(headset.packages.names()), QStringList{"com.example.app"});
}

// Checks that a configured delay postpones both the reply and the change to the package list.
void TestSimHeadset::installStallsThenAnswers()
{
    HeadsetConfig config;
    config.installStallMs = 30;
    Headset headset(config);
    const std::string apk = makeApk("com.example.app");
    // The exact byte count is announced, so the install is complete with the single feedInput
    // below and only the delay remains.
    SessionRun run(headset,
                   "cmd package install -S " + QByteArray::number(static_cast<int>(apk.size())));
    QElapsedTimer clock;
    clock.start();
    run.session->feedInput(apk);
    // The timer cannot have fired: no event has been processed since the bytes came in.
    QCOMPARE(run.out, QByteArray());
    QVERIFY(!headset.packages.contains("com.example.app"));
    // The lambda reads the exit code afresh on each poll; it turns non-negative when the finished
    // callback has run.
    QVERIFY(waitFor([&] { return run.exitCode >= 0; }));
    QVERIFY(clock.elapsed() >= 30); // never early
    QCOMPARE(run.out, QByteArray("Success\n"));
    QCOMPARE(run.exitCode, 0);
}

// The first command has to print normally; the connection breaks only once the package is on its
// way.
void TestSimHeadset::installDropsConnection()
{
    HeadsetConfig config;
    config.dropDuringInstall = true;
    Headset headset(config);
    SessionRun run(headset, "echo before; cmd package install -S 100");
    QCOMPARE(run.out, QByteArray("before\n"));
    QVERIFY(!run.dropped);
    // Ten of the 100 announced bytes: the drop must not wait for the whole package.
    run.session->feedInput(std::string(10, 'x'));
    QVERIFY(run.dropped);
    QCOMPARE(run.exitCode, -1);
    QCOMPARE(run.out, QByteArray("before\n"));
}

// Follows the package file through its life: absent, created by the first change, edited by hand,
// and rewritten after a removal.
void TestSimHeadset::packagesFile()
{
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("packages.txt"));
    {
        // A file that does not exist counts as an empty list. Looking at it, or removing a name it
        // lacks, must not create it.
        PackageStore missing(file.toStdString());
        QVERIFY(missing.names().empty());
        QVERIFY(!missing.remove("com.a.one"));
        QVERIFY2(!QFile::exists(file), "nothing changed, nothing written");
        missing.add("com.a.one");
    }
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), QByteArray("com.a.one\n"));
    written.close();

    QVERIFY(written.open(QIODevice::WriteOnly));
    // Blanks around a name, a carriage return, empty lines and a different order all have to be
    // tolerated when the file is read.
    written.write("  com.b.two \r\n\n\ncom.a.one\n");
    written.close();
    PackageStore store(file.toStdString());
    QCOMPARE(sorted(store.names()), (QStringList{"com.a.one", "com.b.two"}));
    // The store is still alive when the file is read next, so remove() has to write the change
    // itself and can't leave it to the destructor. Only clean names are written back.
    QVERIFY(store.remove("com.a.one"));
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), QByteArray("com.b.two\n"));
}

// Checks two rules of the stream: a WRTE is never larger than what the host accepts, and the next
// one waits for the OKAY to the one before.
void TestSimHeadset::wireFlowControl()
{
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("packages.txt"));
    QFile seed(file);
    QVERIFY(seed.open(QIODevice::WriteOnly));
    QByteArray expected;
    // The numbers 1000 to 1149 have four digits each, so file order equals sorted order and
    // "expected" can be built in the same loop.
    for (int i = 0; i < 150; ++i) {
        const QByteArray name = "com.example.p" + QByteArray::number(1000 + i);
        seed.write(name + '\n');
        expected += "package:" + name + '\n';
    }
    seed.close();
    HeadsetConfig config;
    config.packagesFile = file.toStdString();
    // Larger than the host's 100, so the smaller limit has to come from the host's CNXN and not
    // from this setting.
    config.maxPayload = 256;
    Headset headset(config);
    AdbDevice device(headset);
    // Port 0 lets the system pick a free one, so parallel test runs do not collide; port() then
    // tells which it is.
    QVERIFY(device.listen(0));
    WireHost host(device.port());

    const uint32_t hostMax = 100;
    host.send(adb::kCnxn, 0x01000001, hostMax, "host::features=shell_v2,cmd");
    Message m;
    QVERIFY(host.read(m));
    QCOMPARE(m.command, adb::kCnxn);
    QCOMPARE(m.arg0, adb::kVersion);
    // The device announces its own limit, not the host's value sent back.
    QCOMPARE(m.arg1, 256u);
    QCOMPARE(m.data, QByteArray("device::ro.product.name=vr_sim;ro.product.model=Quest;"
                                "ro.product.device=vr_sim;features=shell_v2,cmd"));

    // The service name goes over the wire with a closing zero byte, which has to be added by hand
    // here.
    host.send(adb::kOpen, 7, 0, QByteArray("shell,v2,raw:pm list packages") + '\0');
    QVERIFY(host.read(m));
    QCOMPARE(m.command, adb::kOkay);
    QCOMPARE(m.arg1, 7u);
    const uint32_t deviceId = m.arg0;
    // Zero has a meaning of its own: a refused OPEN is answered with 0 in this place.
    QVERIFY(deviceId != 0);

    QByteArray stream;
    // Ids for the extra streams, well away from the 7 of the real one, so that each refusal can be
    // matched to its request.
    uint32_t probe = 100;
    int writes = 0;
    for (;;) {
        QVERIFY(host.read(m));
        if (m.command == adb::kClse) {
            QCOMPARE(m.arg0, deviceId);
            QCOMPARE(m.arg1, 7u);
            break;
        }
        QCOMPARE(m.command, adb::kWrte);
        QCOMPARE(m.arg0, deviceId);
        QCOMPARE(m.arg1, 7u);
        QVERIFY2(m.data.size() <= static_cast<int>(hostMax),
                 qPrintable(QString::number(m.data.size())));
        stream += m.data;
        ++writes;
        // A refused OPEN answers at once; any WRTE sent before our OKAY would arrive before it.
        host.send(adb::kOpen, ++probe, 0, QByteArray("sync:", 6));
        // The refusal has to be the very next message; a WRTE here would mean that the device went
        // on without waiting.
        QVERIFY(host.read(m));
        QCOMPARE(m.command, adb::kClse);
        QCOMPARE(m.arg0, 0u);
        QCOMPARE(m.arg1, probe);
        // Releases the next piece. Without it the device would hold back and the next read would
        // time out.
        host.send(adb::kOkay, 7, deviceId);
    }
    // One listing line has 26 bytes, so 150 of them make 3900. At 100 bytes a piece this asks for
    // more than 39 writes, which rules out a listing sent in a few large ones.
    QVERIFY(writes > expected.size() / static_cast<int>(hostMax));

    QByteArray out;
    int exitCode = -1;
    // The pieces are joined first and only then cut into shell packets, because a packet may be
    // spread over several WRTEs. Each has a header of 5 bytes.
    while (stream.size() >= 5) {
        const char id = stream[0];
        const QByteArray length = stream.mid(1, 4);
        // Puts the little-endian length together from unsigned bytes. The top byte is widened
        // before the shift, as a set high bit would otherwise end up in the sign of an int.
        const uint32_t size = static_cast<uint8_t>(length[0]) |
                              static_cast<uint8_t>(length[1]) << 8 |
                              static_cast<uint8_t>(length[2]) << 16 |
                              static_cast<uint32_t>(static_cast<uint8_t>(length[3])) << 24;
        QVERIFY(stream.size() >= static_cast<int>(5 + size));
        QCOMPARE(exitCode, -1); // nothing after the exit packet
        if (id == 1) {
            out += stream.mid(5, static_cast<int>(size));
        } else {
            // Id 1 carries standard output and id 3 the exit status in one byte. Anything else,
            // error text included, fails the test.
            QCOMPARE(int(id), 3);
            QCOMPARE(size, 1u);
            exitCode = static_cast<uint8_t>(stream[5]);
        }
        stream.remove(0, static_cast<int>(5 + size));
    }
    // A remainder would be a packet that was cut short.
    QCOMPARE(stream, QByteArray());
    QCOMPARE(out, expected);
    QCOMPARE(exitCode, 0);
}

// Installs the way a host streams a package: the exec service takes the raw bytes, without shell
// packets around them, and answers in plain text.
void TestSimHeadset::wireStreamedInstall()
{
    HeadsetConfig config;
    config.maxPayload = 4096;
    Headset headset(config);
    AdbDevice device(headset);
    QVERIFY(device.listen(0));
    WireHost host(device.port());
    host.send(adb::kCnxn, 0x01000001, 1u << 20, "host::");
    Message m;
    QVERIFY(host.read(m));
    QCOMPARE(m.command, adb::kCnxn);

    // Padded so that it takes several WRTEs.
    const std::string padded = makeZip({{"assets/blob", std::string(10000, 'q'), false},
                                        {"AndroidManifest.xml", makeManifest({}), true}});
    // The size announced here has to be the exact length of the archive, as the device finishes
    // the install once that many bytes are in.
    const QByteArray service =
        "exec:cmd package 'install' '-r' -S " + QByteArray::number(static_cast<int>(padded.size()));
    host.send(adb::kOpen, 3, 0, service + '\0');
    QVERIFY(host.read(m));
    QCOMPARE(m.command, adb::kOkay);
    const uint32_t deviceId = m.arg0;
    // Sends one piece and waits for the answer before the next. With more than 10000 bytes in the
    // archive this takes at least three pieces, at 0, 4096 and 8192.
    for (size_t at = 0; at < padded.size(); at += 4096) {
        host.send(adb::kWrte, 3, deviceId, bytes(padded.substr(at, 4096)));
        QVERIFY(host.read(m));
        // The answer to the last piece is left unchecked here, because it may already be the
        // reply; the loop below sorts it out.
        if (at + 4096 < padded.size()) {
            QCOMPARE(m.command, adb::kOkay);
            QCOMPARE(m.arg0, deviceId);
            QCOMPARE(m.arg1, 3u);
        }
    }
    // The last piece completes the package: the reply may come before or after its OKAY.
    QByteArray reply;
    bool closed = false;
    // The message read after the last piece is still unprocessed, so the loop has to look at it
    // before it reads another.
    do {
        if (m.command == adb::kWrte) {
            reply += m.data;
            // The device's data has to be acknowledged like the host's, or the rest of the reply
            // would not follow.
            host.send(adb::kOkay, 3, deviceId);
        } else if (m.command == adb::kClse) {
            closed = true;
            break;
        }
    } while (host.read(m));
    QVERIFY(closed);
    QCOMPARE(reply, QByteArray("Success\n"));
    QVERIFY(headset.packages.contains("com.example.app"));
    // The host answers the device's CLSE with its own; that id is unknown by now.
    host.send(adb::kClse, 3, deviceId);
    // Opening a stream that works proves that the late CLSE did no harm to the connection. The 14
    // bytes are the 13 characters of the service and its closing zero.
    host.send(adb::kOpen, 4, 0, QByteArray("shell:echo hi", 14));
    QVERIFY(host.read(m));
    QCOMPARE(m.command, adb::kOkay);
    // A fresh id keeps late messages for the finished stream from reaching the new one.
    QVERIFY(m.arg0 != deviceId);
}

void TestSimHeadset::wireShellInput_data()
{
    QTest::addColumn<bool>("closeEarly");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("whole package") << false << QByteArray("Success\n") << 0;
    // The test then sends only 110 bytes of the package before it closes standard input, so the
    // install has to end with a message of its own instead of waiting on.
    QTest::newRow("stdin closed early")
        << true << QByteArray("Failure [INSTALL_FAILED_INVALID_APK: the stream ended after ") << 1;
}

// Stdin in shell protocol packets whose boundaries do not match the WRTEs'.
void TestSimHeadset::wireShellInput()
{
    QFETCH(bool, closeEarly);
    QFETCH(QByteArray, out);
    QFETCH(int, exitCode);

    Headset headset(HeadsetConfig{});
    AdbDevice device(headset);
    QVERIFY(device.listen(0));
    WireHost host(device.port());
    host.send(adb::kCnxn, 0x01000001, 1u << 20, "host::");
    Message m;
    QVERIFY(host.read(m));

    // The size announced below is that of the full package in both rows; only what is sent
    // differs.
    const QByteArray apk = bytes(makeApk("com.example.app"));
    host.send(adb::kOpen, 5, 0,
              "shell,v2,raw:cmd package install -S " + QByteArray::number(apk.size()) + '\0');
    QVERIFY(host.read(m));
    QCOMPARE(m.command, adb::kOkay);
    const uint32_t deviceId = m.arg0;
    // Id 0 is standard input, id 5 a window size and id 4 the end of input. The window packet sits
    // in the middle of the package, so its text must not be counted as package bytes.
    const QByteArray input = shellPacket(0, apk.left(100)) + shellPacket(5, "24x80,0x0") +
                             shellPacket(0, apk.mid(100, closeEarly ? 10 : -1)) +
                             shellPacket(4, {});
    QByteArray reply;
    bool closed = false;
    // Reads up to the device's OKAY for our last WRTE, or to its CLSE; takes in its WRTEs.
    auto awaitOkay = [&]() -> bool {
        // A message of its own, so that the lambda does not overwrite the one used for the
        // handshake.
        Message next;
        while (host.read(next)) {
            if (next.command == adb::kWrte) {
                reply += next.data;
                host.send(adb::kOkay, 5, deviceId);
            } else if (next.command == adb::kClse) {
                closed = true;
                return false;
            } else {
                // Whatever is neither data nor a close has to be the acknowledgement; another
                // command makes the caller's check fail.
                return next.command == adb::kOkay;
            }
        }
        return false;
    };
    // The first packet takes 105 bytes, so the first WRTE ends inside it and the second holds its
    // last 28 bytes and the whole window packet. The device has to keep an unfinished packet until
    // the rest arrives.
    for (int at = 0; at < input.size() && !closed; at += 77) {
        host.send(adb::kWrte, 5, deviceId, input.mid(at, 77));
        // A close is accepted in place of an OKAY, since the package may be complete while a piece
        // is still being answered.
        QVERIFY(awaitOkay() || closed);
    }
    // Takes in what is left of the reply until the device closes. The loop also ends when nothing
    // more arrives, and the check after it then fails.
    while (!closed && (awaitOkay() || closed)) {
    }
    QVERIFY(closed);
    // The status travels as the data of a packet with id 3, and it has to be the last thing sent.
    const QByteArray expectedEnd = shellPacket(3, QByteArray(1, static_cast<char>(exitCode)));
    QVERIFY2(reply.endsWith(expectedEnd), reply.toHex().constData());
    QCOMPARE(reply.at(0), '\1');
    // Skips the 5-byte header of the first packet, whose id was checked above as standard output.
    QVERIFY2(reply.mid(5).startsWith(out), reply.constData());
}

// Services the simulator does not offer have to be refused one by one while the connection stays
// usable, which the next pass of the loop relies on.
void TestSimHeadset::wireRefusals()
{
    Headset headset(HeadsetConfig{});
    AdbDevice device(headset);
    QVERIFY(device.listen(0));
    WireHost host(device.port());
    host.send(adb::kCnxn, 0x01000001, 1u << 20, "host::");
    Message m;
    QVERIFY(host.read(m));
    uint32_t id = 10;
    // Besides unknown services the list holds a shell without a command, one that asks for a
    // terminal and a misspelt name; only the exact supported forms may open a stream.
    for (const char* service :
         {"sync:", "shell:", "shell,v2,pty:", "reboot:", "shell-v2:echo", "jdwp:1"}) {
        host.send(adb::kOpen, ++id, 0, QByteArray(service) + '\0');
        QVERIFY(host.read(m));
        QCOMPARE(m.command, adb::kClse);
        // The device's id is 0 because no stream was created; the host finds its request by its
        // own id in the other argument.
        QCOMPARE(m.arg0, 0u);
        QCOMPARE(m.arg1, id);
    }
    // A header whose magic does not match ends the connection.
    host.sendRaw(bytes(le32(adb::kOkay) + le32(0) + le32(0) + le32(0) + le32(0) + le32(0)));
    // After a wrong magic the place where the next message starts can't be relied on, so the
    // device has to hang up instead of reading on.
    QVERIFY(host.disconnected());
}

// Plays a headset on which the host's key has not been accepted: whatever the host sends, it gets
// no CNXN.
void TestSimHeadset::wireUnauthorized()
{
    HeadsetConfig config;
    config.unauthorized = true;
    Headset headset(config);
    AdbDevice device(headset);
    QVERIFY(device.listen(0));
    WireHost host(device.port());
    host.send(adb::kCnxn, 0x01000001, 1u << 20, "host::");
    Message first;
    QVERIFY(host.read(first));
    QCOMPARE(first.command, adb::kAuth);
    QCOMPARE(first.arg0, adb::kAuthToken);
    QCOMPARE(first.data.size(), 20);
    // The content is no valid signature, and it does not need to be, since this configuration
    // refuses any.
    host.send(adb::kAuth, adb::kAuthSignature, 0, QByteArray(256, 's'));
    Message second;
    QVERIFY(host.read(second));
    QCOMPARE(second.command, adb::kAuth);
    QCOMPARE(second.arg0, adb::kAuthToken);
    QCOMPARE(second.data.size(), 20);
    // Each attempt gets a new token, so a signature for an earlier one can't be used again.
    QVERIFY(second.data != first.data);
    // Not let in: a stream cannot open, and a signature still gets a new token, not CNXN.
    host.send(adb::kAuth, adb::kAuthPublicKey, 0, QByteArray("key\0", 4));
    // The public key and this OPEN have to remain without an answer: the next message read is the
    // token for the signature sent after them, so an OKAY or CLSE in between would fail the test.
    host.send(adb::kOpen, 1, 0, QByteArray("shell:echo hi", 14));
    host.send(adb::kAuth, adb::kAuthSignature, 0, QByteArray(256, 's'));
    Message third;
    QVERIFY(host.read(third));
    QCOMPARE(third.command, adb::kAuth);
    QCOMPARE(third.arg0, adb::kAuthToken);
}

// An application object without a GUI is enough, but it is needed: the sockets and the stall timer
// work through its event loop.
QTEST_GUILESS_MAIN(TestSimHeadset)
#include "test_sim_headset.moc"
