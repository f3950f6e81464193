#include "store/DatabaseUrl.h"

#include <QtTest>

using namespace Qt::StringLiterals;

class DatabaseUrlTest : public QObject {
    Q_OBJECT

private slots:
    void postgresUrls_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("parts"); // user, password, host, port, database
        QTest::newRow("plain") << u"postgresql://tosswick@localhost/game"_s
                               << QStringList { u"tosswick"_s, u""_s, u"localhost"_s, u"5432"_s,
                                      u"game"_s };
        QTest::newRow("short scheme, encoded password")
            << u"postgres://u:p%40ss@db.example:6543/tw"_s
            << QStringList { u"u"_s, u"p@ss"_s, u"db.example"_s, u"6543"_s, u"tw"_s };
        QTest::newRow("socket directory")
            << u"postgresql://tosswick@%2Ftmp%2Fpg:5433/tosswick"_s
            << QStringList { u"tosswick"_s, u""_s, u"/tmp/pg"_s, u"5433"_s, u"tosswick"_s };
        QTest::newRow("IPv6, unencoded / and @ in the password")
            << u"PostgreSQL://u:pa/s@s@[::1]:5434/tw"_s
            << QStringList { u"u"_s, u"pa/s@s"_s, u"::1"_s, u"5434"_s, u"tw"_s };
    }

    void postgresUrls()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, parts);
        const DatabaseUrl url = DatabaseUrl::parse(text);
        QCOMPARE(url.problem, QString());
        QCOMPARE(url.backend, DatabaseUrl::Backend::Postgres);
        QCOMPARE(QStringList(
                     { url.user, url.password, url.host, QString::number(url.port), url.database }),
            parts);
    }

    void filePaths()
    {
        for (const QString &path :
            { u"/var/lib/tosswick/tosswick.sqlite"_s, u"game.sqlite"_s, u"dir/postgresql:/x"_s }) {
            const DatabaseUrl url = DatabaseUrl::parse(path);
            QCOMPARE(url.backend, DatabaseUrl::Backend::Sqlite);
            QCOMPARE(url.path, path);
            QCOMPARE(url.problem, QString());
        }
    }

    void badLocations_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("problem");
        QTest::newRow("no user") << u"postgresql://localhost/game"_s << u"names no user"_s;
        QTest::newRow("empty user") << u"postgresql://:pw@localhost/game"_s << u"names no user"_s;
        QTest::newRow("no host") << u"postgresql://u@/game"_s << u"names no host"_s;
        QTest::newRow("no database") << u"postgresql://u@h"_s << u"names no database"_s;
        QTest::newRow("database with /") << u"postgresql://u@h/a/b"_s << u"names no database"_s;
        QTest::newRow("port too big") << u"postgresql://u@h:65536/d"_s << u"has a bad port"_s;
        QTest::newRow("port zero") << u"postgresql://u@h:0/d"_s << u"has a bad port"_s;
        QTest::newRow("port with letters") << u"postgresql://u@h:54x/d"_s << u"has a bad port"_s;
        QTest::newRow("parameters")
            << u"postgresql://u@h/d?sslmode=require"_s << u"has parameters"_s;
        QTest::newRow("bad escape") << u"postgresql://u:%zz@h/d"_s << u"has a bad percent"_s;
        QTest::newRow("open bracket") << u"postgresql://u@[::1/d"_s << u"has a bad IPv6"_s;
        QTest::newRow("other scheme") << u"mysql://u@h/d"_s << u"is not a file path"_s;
        QTest::newRow("empty") << QString() << u"is empty"_s;
    }

    void badLocations()
    {
        QFETCH(QString, text);
        QFETCH(QString, problem);
        const QString found = DatabaseUrl::parse(text).problem;
        QVERIFY2(found.startsWith(problem), qPrintable(found));
    }

    void masked_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("masked");
        QTest::newRow("password") << u"postgresql://u:secret@h/d"_s << u"postgresql://u:***@h/d"_s;
        QTest::newRow("/ and @ in it")
            << u"postgres://u:se/cr@et@h:1/d"_s << u"postgres://u:***@h:1/d"_s;
        QTest::newRow("in a bad URL")
            << u"postgresql://u:secret@h:0/d?x=1"_s << u"postgresql://u:***@h:0/d?x=1"_s;
        QTest::newRow("none") << u"postgresql://u@h:5432/d"_s << u"postgresql://u@h:5432/d"_s;
        QTest::newRow("file") << u"/data/a:b@c.sqlite"_s << u"/data/a:b@c.sqlite"_s;
    }

    void masked()
    {
        QFETCH(QString, text);
        QFETCH(QString, masked);
        QCOMPARE(DatabaseUrl::masked(text), masked);
    }
};

QTEST_GUILESS_MAIN(DatabaseUrlTest)
#include "DatabaseUrlTest.moc"
