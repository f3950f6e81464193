#include "store/Store.h"
#include "PostgresCluster.h"
#include "store/Migrations.h"
#include "store/RoomStore.h"
#include "store/RoundStore.h"

#include <QSqlQuery>
#include <QTcpServer>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

int schemaVersion(Store &store)
{
    QSqlQuery query = store.prepare(u"SELECT MAX(version) FROM schema_version"_s);
    return store.run(query) && query.next() ? query.value(0).toInt() : -1;
}

} // namespace

// The store on the backend the test runs on (TOSSWICK_TEST_BACKEND): the schema's versions,
// values that must survive the round trip, and databases it must refuse.
class StoreTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        QString error;
        m_location = PostgresCluster::testDatabase(
            m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + u".sqlite"_s),
            error);
        QVERIFY2(!m_location.isEmpty(), qPrintable(error));
    }

    void valuesSurviveTheRoundTrip()
    {
        Store store;
        QVERIFY2(store.open(m_location), qPrintable(store.errorText()));
        const QByteArray hash("\x00\xff\x27\x5c hash", 10);
        const qint64 first = store.createPlayer(u"Zoë"_s, hash);
        const qint64 second = store.createPlayer(u"Bo"_s, "other");
        const auto found = store.playerByTokenHash(hash);
        QVERIFY(second > first && found && found->id == first && found->name == u"Zoë"_s);

        RoomStore rooms(store);
        const qint64 deleted = rooms.createRoom(first, u"Gone"_s, u"CODE1"_s);
        QCOMPARE(rooms.createRoom(second, u"Taken"_s, u"CODE1"_s), 0);
        rooms.deleteRoom(deleted);
        const qint64 room = rooms.createRoom(first, u"Room"_s, u"CODE2"_s);
        QVERIFY2(room > deleted, "a room id was used again");
        // Listed in the order they joined, not by id.
        rooms.addMember(room, second, 5);
        rooms.addMember(room, first, 5);
        QCOMPARE(rooms.members(room).first().id, second);

        RoundStore rounds(store);
        RoundRow round { u"r1"_s, room, first, second, u"q1"_s, RoundStore::active, u"n"_s,
            { 0.1 + 0.2, 1.0 / 3.0, -2.999999999999, 1e-300 }, 1'700'000'000'123, 4'102'444'800'000,
            3 };
        QVERIFY(rounds.insert(round));
        const std::optional<RoundRow> read = rounds.roundInPlay(room);
        QVERIFY(read);
        // Exactly: QCOMPARE would forgive a 4-byte real.
        const Entry &entry = read->entry;
        QVERIFY2(entry.x == round.entry.x && entry.y == round.entry.y && entry.vx == round.entry.vx
                && entry.vy == round.entry.vy && read->endsAt == round.endsAt
                && read->deadline == round.deadline,
            "a value changed on its way");
    }

    // A fresh database gets the latest schema, opened again nothing is applied twice; a newer
    // one is refused.
    void schemaVersions()
    {
        for (int open = 0; open < 2; ++open) {
            Store store;
            QVERIFY2(store.open(m_location), qPrintable(store.errorText()));
            QCOMPARE(schemaVersion(store), Migrations::latestVersion());
            QVERIFY(open == 0
                || store.execute(
                    u"INSERT INTO schema_version (version, applied_at) VALUES (?, 0)"_s,
                    { Migrations::latestVersion() + 1 }));
        }
        Store store;
        QVERIFY(!store.open(m_location));
        QCOMPARE(store.errorText(),
            u"database "_s + m_location
                + u" is at schema version %1; this server knows up to %2"_s
                      .arg(Migrations::latestVersion() + 1)
                      .arg(Migrations::latestVersion()));
    }

    void unusableServersAreOneLine_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("problem");
        const QString local = u"postgresql://tosswick:hunter2@127.0.0.1:%1/tosswick"_s;
        QTest::newRow("nobody listening")
            << local.arg(closedPort()) << u"cannot be opened (connection to server"_s;
        if (PostgresCluster::selected()) {
            QTest::newRow("wrong password") << local.arg(PostgresCluster::shared().port())
                                            << u"password authentication failed"_s;
        }
    }

    void unusableServersAreOneLine()
    {
        QFETCH(QString, location);
        QFETCH(QString, problem);
        Store store;
        QVERIFY(!store.open(location));
        const QString masked = DatabaseUrl::masked(location);
        QVERIFY2(store.errorText().startsWith(u"database "_s + masked + u' ')
                && store.errorText().contains(problem),
            qPrintable(store.errorText()));
        QVERIFY(!store.errorText().contains(u"hunter2"_s) && !store.errorText().contains(u'\n'));
    }

private:
    static int closedPort()
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost);
        return server.serverPort(); // closed when the server goes
    }

    QTemporaryDir m_dir;
    QString m_location;
};

QTEST_GUILESS_MAIN(StoreTest)
#include "StoreTest.moc"
