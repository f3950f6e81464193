#include "model/Preferences.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QString summary(const Preferences &preferences)
{
    return QStringList { preferences.server(), preferences.websocket(), preferences.appKey(),
        QString::fromUtf8(preferences.pomodoroState().value_or("-")),
        QString::fromUtf8(preferences.basketResults().value_or("-")),
        preferences.lastBasketResult() }
        .join(u" | "_s);
}

} // namespace

class PreferencesTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString file(const QByteArray &contents)
    {
        QFile file(m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + u".conf"_s));
        if (!contents.isEmpty() && file.open(QIODevice::WriteOnly))
            file.write(contents);
        return file.fileName();
    }

private Q_SLOTS:
    // Made where XDG_CONFIG_HOME says, folders and all.
    void valuesSurviveReopening()
    {
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(u"config"_s).toUtf8());
        const QString path = Preferences::defaultPath();
        QCOMPARE(path, m_dir.filePath(u"config/tosswick/tosswick.conf"_s));
        {
            Preferences preferences(path);
            preferences.setConnection(
                u"https://a.example/,x"_s, u"wss://a.example/"_s, u"key, with comma"_s);
            preferences.setPomodoroState(R"({"enabled":true,"phase":"rest","deadline":1.5})"_ba);
            preferences.setBasketResults(R"([{"id":"x, y"}])"_ba);
            preferences.setLastBasketResult(u"Попадание · +1 · 5 May"_s);
        }
        QCOMPARE(summary(Preferences(path)),
            uR"(https://a.example/,x | wss://a.example/ | key, with comma | {"enabled":true,"phase":"rest","deadline":1.5} | [{"id":"x, y"}] | Попадание · +1 · 5 May)"_s);
    }

    // Values of the wrong form read as absent; hand-written ones are read.
    void readsWhatIsInTheFile_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("expected");
        const auto defaults
            = u"http://127.0.0.1:8088 | ws://127.0.0.1:8088 | desk-hoops-sample | - | - | "_s;
        QTest::newRow("no file") << QByteArray() << defaults;
        QTest::newRow("unquoted lists; keys of another section")
            << "[General]\nserver=http://a,b\nappKey=x,y\n[Other]\nwebsocket=ws://x\n"_ba
            << defaults;
        QTest::newRow("hand-written")
            << "[General]\nserver=http://10.0.0.2:8088\npomodoroState=\"@ByteArray({\\\"phase\\\":1})\"\n"_ba
            << uR"(http://10.0.0.2:8088 | ws://127.0.0.1:8088 | desk-hoops-sample | {"phase":1} | - | )"_s;
    }
    void readsWhatIsInTheFile()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, expected);
        QCOMPARE(summary(Preferences(file(contents))), expected);
    }
};

QTEST_GUILESS_MAIN(PreferencesTest)
#include "PreferencesTest.moc"
