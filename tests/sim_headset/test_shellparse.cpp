// The headset shell's parser: words, quotes, expansions, connectors, and what it refuses.
#include "shellparse.h"
#include "simtest.h"

#include <QtTest>

using namespace sim;
using namespace simtest;

class TestShellParse : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
};

// Fields of each command as [a|b], joined by blanks; && and || prefix their command.
void TestShellParse::parse_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("storage");
    QTest::addColumn<QString>("expected");

    const QString sd = QStringLiteral("/sdcard");
    QTest::newRow("plain variable") << "echo $EXTERNAL_STORAGE" << sd << "[echo|/sdcard]";
    QTest::newRow("braced variable") << "echo ${EXTERNAL_STORAGE}/x" << sd << "[echo|/sdcard/x]";
    QTest::newRow("longer name is another variable") << "echo $EXTERNAL_STORAGEx" << sd << "[echo]";
    QTest::newRow("quoted whole line is one word")
        << "\"echo $EXTERNAL_STORAGE\"" << sd << "[echo /sdcard]";
    QTest::newRow("single quotes keep $")
        << "echo '$EXTERNAL_STORAGE'" << sd << "[echo|$EXTERNAL_STORAGE]";
    QTest::newRow("backslash keeps $")
        << "echo \\$EXTERNAL_STORAGE" << sd << "[echo|$EXTERNAL_STORAGE]";
    QTest::newRow("unquoted expansion splits") << "rm $EXTERNAL_STORAGE/a"
                                               << "/my  dir"
                                               << "[rm|/my|dir/a]";
    QTest::newRow("quoted expansion stays whole") << "rm \"$EXTERNAL_STORAGE/a\""
                                                  << "/my  dir"
                                                  << "[rm|/my  dir/a]";
    QTest::newRow("expansion is not parsed again") << "echo \"$EXTERNAL_STORAGE\""
                                                   << "/a'b\"c$EXTERNAL_STORAGE;d"
                                                   << "[echo|/a'b\"c$EXTERNAL_STORAGE;d]";
    QTest::newRow("blank-only value vanishes unquoted") << "echo $EXTERNAL_STORAGE x"
                                                        << "  "
                                                        << "[echo|x]";
    QTest::newRow("unset variable vanishes") << "echo $UNSET x" << sd << "[echo|x]";
    QTest::newRow("quoted unset is an empty word") << "echo \"$UNSET\" x" << sd << "[echo||x]";
    QTest::newRow("empty quotes are a word") << "echo '' \"\"" << sd << "[echo||]";
    QTest::newRow("quotes join into one word") << "a'b'\"c\"\\d" << sd << "[abcd]";
    QTest::newRow("escapes inside double quotes")
        << "echo \"a\\\"b\\$c\\\\d\\e\"" << sd << "[echo|a\"b$c\\d\\e]";
    QTest::newRow("backslash is literal in single quotes") << "echo 'a\\b'" << sd << "[echo|a\\b]";
    QTest::newRow("tabs separate") << "echo\ta\t\tb" << sd << "[echo|a|b]";
    QTest::newRow("semicolons") << "echo a;echo b ; echo c;" << sd << "[echo|a] [echo|b] [echo|c]";
    QTest::newRow("line breaks") << "echo a\n\necho b\n" << sd << "[echo|a] [echo|b]";
    QTest::newRow("and, or") << "a && b || c" << sd << "[a] &&[b] ||[c]";
    QTest::newRow("operator continues on the next line") << "a &&\nb" << sd << "[a] &&[b]";
    QTest::newRow("quoted operators are words") << "echo ';' '&&' \\|" << sd << "[echo|;|&&||]";
    QTest::newRow("comment") << "echo a # rm -rf x" << sd << "[echo|a]";
    QTest::newRow("hash inside a word") << "echo a#b" << sd << "[echo|a#b]";
    QTest::newRow("line continuation") << "echo a\\\nb" << sd << "[echo|ab]";
    QTest::newRow("lone dollar") << "echo $ a$" << sd << "[echo|$|a$]";
    QTest::newRow("exit status variable") << "echo $?" << sd << "[echo|0]";
    QTest::newRow("empty line") << "   " << sd << "";

    QTest::newRow("command substitution")
        << "echo $(rm -rf /)" << sd << "error: command substitution";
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
    QTest::newRow("pipe") << "echo a | sh" << sd << "error: '|'";
    QTest::newRow("redirection") << "echo a > f" << sd << "error: '>'";
    QTest::newRow("background") << "rm -rf x &" << sd << "error: '&'";
    QTest::newRow("subshell") << "(echo a)" << sd << "error: '('";
}

void TestShellParse::parse()
{
    QFETCH(QString, line);
    QFETCH(QString, storage);
    QFETCH(QString, expected);

    const ParsedLine parsed = parseShellLine(line.toStdString());
    if (expected.startsWith(QLatin1String("error: "))) {
        QVERIFY2(!parsed.error.empty(), "a syntax error was expected");
        QVERIFY(parsed.commands.empty());
        QVERIFY2(QString::fromStdString(parsed.error).contains(expected.mid(7)),
                 parsed.error.c_str());
        return;
    }
    QVERIFY2(parsed.error.empty(), parsed.error.c_str());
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
        shown << prefix + '[' + fields.join('|') + ']';
    }
    QCOMPARE(shown.join(' '), expected);
}

QTEST_GUILESS_MAIN(TestShellParse)
#include "test_shellparse.moc"
