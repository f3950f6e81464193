#include "ServerOptions.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

[[noreturn]] void fail(const QString &text)
{
    std::fprintf(stderr, "tosswick-server: %s\n", qPrintable(text));
    std::exit(2);
}

QString defaultDatabasePath()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + u"/.local/share"_s;
    return base + u"/tosswick-server/tosswick.sqlite"_s;
}

constexpr char secretVariable[] = "TOSSWICK_APP_SECRET";

QString readSecretFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(u"cannot read --app-secret-file %1: %2"_s.arg(path, file.errorString()));
    QByteArray secret = file.readAll();
    while (secret.endsWith('\n') || secret.endsWith('\r'))
        secret.chop(1);
    if (secret.isEmpty())
        fail(u"--app-secret-file %1 is empty"_s.arg(path));
    return QString::fromUtf8(secret);
}

} // namespace

ServerOptions ServerOptions::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Tosswick game server: HTTP API and realtime events.\n"
        "The app secret comes from --app-secret or --app-secret-file (not both), else from the "
        "environment variable TOSSWICK_APP_SECRET when not empty, else it is a random one "
        "kept in the database."_s);
    parser.addHelpOption();
    const QCommandLineOption listen(u"listen"_s,
        u"Address and port to listen on; port 0 picks a free one and prints it first on stdout."_s,
        u"host:port"_s, u"127.0.0.1:8088"_s);
    const QCommandLineOption db(u"db"_s,
        u"Where the state is kept: a SQLite file, created when missing and readable by its owner "
        "only, or a PostgreSQL database as postgresql://USER[:PASSWORD]@HOST[:PORT]/DBNAME "
        "(HOST may be a percent-encoded socket directory). Other local users can read the "
        "command line: give the password in PGPASSWORD or ~/.pgpass."_s,
        u"path|url"_s, defaultDatabasePath());
    const QCommandLineOption key(u"app-key"_s, u"Application key that realtime clients use."_s,
        u"key"_s, u"desk-hoops-sample"_s);
    const QCommandLineOption secret(u"app-secret"_s,
        u"Application secret that signs channel authorisations. Other local users can read it "
        "on the command line (e.g. in ps): prefer --app-secret-file or TOSSWICK_APP_SECRET."_s,
        u"secret"_s);
    const QCommandLineOption secretFile(u"app-secret-file"_s,
        u"File holding the application secret (trailing newlines are ignored)."_s, u"path"_s);
    const QCommandLineOption publicUrl(u"public-url"_s,
        u"Address players reach the server at (for invitation links); default: from --listen."_s,
        u"url"_s);
    const QCommandLineOption maxConnections(u"max-connections"_s,
        u"Open HTTP connections (and realtime sockets not yet subscribed) beyond which new ones are refused."_s,
        u"count"_s, QString::number(TransportLimits().maxConnections));
    const RateLimits defaultRates;
    const QCommandLineOption guests(u"guests-per-minute"_s,
        u"New guest sessions one client address may open per minute (0: no limit)."_s, u"count"_s,
        QString::number(defaultRates.guestsPerMinute));
    const QCommandLineOption failedJoins(u"failed-joins-per-minute"_s,
        u"Joins with an unknown Room ID one client address may try per minute (0: no limit)."_s,
        u"count"_s, QString::number(defaultRates.failedJoinsPerMinute));
    const QCommandLineOption playerRequests(u"requests-per-second"_s,
        u"Requests one player may make per second (0: no limit)."_s, u"count"_s,
        QString::number(defaultRates.requestsPerSecond));
    const QCommandLineOption trustedProxy(u"trusted-proxy"_s,
        u"Address of a proxy in front of this server whose X-Forwarded-For header names the client; may be repeated."_s,
        u"address"_s);
    // The test-only flags are listed too, so --help names every flag the server takes.
    const QCommandLineOption testTimeout(u"test-realtime-timeout-ms"_s,
        u"Test only: realtime ping and pong timeouts in milliseconds."_s, u"ms"_s, u"0"_s);
    const QCommandLineOption testRequestTimeout(u"test-request-timeout-ms"_s,
        u"Test only: how long a request may take to arrive, in milliseconds."_s, u"ms"_s,
        QString::number(TransportLimits().requestTimeout.count()));
    const QCommandLineOption testIdleTimeout(u"test-idle-timeout-ms"_s,
        u"Test only: how long a kept-alive connection may wait for its next request."_s, u"ms"_s,
        QString::number(TransportLimits().idleTimeout.count()));
    parser.addOptions({ listen, db, key, secret, secretFile, publicUrl, maxConnections, guests,
        failedJoins, playerRequests, trustedProxy, testTimeout, testRequestTimeout,
        testIdleTimeout });
    // Test only: the game's waits, shortened so timeouts happen within a test's time.
    const GameDurations defaults;
    struct DurationFlag {
        QString name;
        QString what;
        qint64 GameDurations::*member;
    };
    const DurationFlag durationFlags[] = {
        { u"test-ready-ms"_s, u"how long a round waits for its receiver"_s,
            &GameDurations::readyMs },
        { u"test-round-ms"_s, u"how long an active round lasts"_s, &GameDurations::roundMs },
        { u"test-grace-ms"_s, u"how late a result may arrive"_s, &GameDurations::graceMs },
        { u"test-presence-ms"_s, u"how long a heartbeat keeps a player online"_s,
            &GameDurations::presenceMs },
        { u"test-cooldown-ms"_s, u"the pause between rounds"_s, &GameDurations::cooldownMs },
    };
    QList<QCommandLineOption> durationOptions;
    for (const auto &[name, what, member] : durationFlags) {
        const QCommandLineOption option(name,
            u"Test only: %1, in milliseconds (default %2)."_s.arg(what).arg(defaults.*member),
            u"ms"_s, QString::number(defaults.*member));
        parser.addOption(option);
        durationOptions.append(option);
    }
    parser.process(arguments);

    ServerOptions options;
    const QString listenText = parser.value(listen);
    const qsizetype colon = listenText.lastIndexOf(u':');
    bool portOk = false;
    const uint port = colon > 0 ? listenText.mid(colon + 1).toUInt(&portOk) : 0;
    if (!portOk || port > 65535 || !options.address.setAddress(listenText.left(colon)))
        fail(u"--listen needs host:port with a numeric IP address, got \"%1\""_s.arg(listenText));
    options.port = quint16(port);
    options.databasePath = parser.value(db);
    options.appKey = parser.value(key);
    if (options.appKey.isEmpty())
        fail(u"--app-key must not be empty"_s);
    if (parser.isSet(secret) && parser.isSet(secretFile))
        fail(u"give --app-secret or --app-secret-file, not both"_s);
    if (parser.isSet(secret)) {
        options.appSecret = parser.value(secret);
        options.appSecretSource = u"--app-secret"_s;
        if (options.appSecret.isEmpty())
            fail(u"--app-secret must not be empty"_s);
    } else if (parser.isSet(secretFile)) {
        options.appSecret = readSecretFile(parser.value(secretFile));
        options.appSecretSource = u"--app-secret-file"_s;
    } else if (const QString fromEnvironment = qEnvironmentVariable(secretVariable);
               !fromEnvironment.isEmpty()) {
        options.appSecret = fromEnvironment;
        options.appSecretSource = QString::fromLatin1(secretVariable);
    }
    options.publicUrl = parser.value(publicUrl);
    const auto rate = [&parser](const QCommandLineOption &option) {
        bool ok = false;
        const double value = parser.value(option).toDouble(&ok);
        if (!ok || !(value >= 0))
            fail(u"--%1 needs a number, 0 for no limit"_s.arg(option.names().constFirst()));
        return value;
    };
    options.rates = { rate(guests), rate(failedJoins), rate(playerRequests) };
    for (const QString &text : parser.values(trustedProxy)) {
        const QHostAddress proxy(text);
        if (proxy.isNull())
            fail(u"--trusted-proxy needs a numeric IP address, got \"%1\""_s.arg(text));
        options.trustedProxies.append(proxy);
    }
    bool countOk = false;
    options.limits.maxConnections = parser.value(maxConnections).toInt(&countOk);
    if (!countOk || options.limits.maxConnections < 1)
        fail(u"--max-connections needs a positive number"_s);
    const auto milliseconds = [&parser](const QCommandLineOption &option) {
        bool ok = false;
        const qint64 ms = parser.value(option).toLongLong(&ok);
        if (!ok || ms <= 0)
            fail(
                u"--%1 needs a positive number of milliseconds"_s.arg(option.names().constFirst()));
        return std::chrono::milliseconds(ms);
    };
    options.limits.requestTimeout = milliseconds(testRequestTimeout);
    options.limits.idleTimeout = milliseconds(testIdleTimeout);
    bool timeoutOk = false;
    options.testRealtimeTimeoutMs = parser.value(testTimeout).toInt(&timeoutOk);
    if (!timeoutOk || options.testRealtimeTimeoutMs < 0)
        fail(u"--test-realtime-timeout-ms needs a number of milliseconds"_s);
    for (qsizetype i = 0; i < durationOptions.size(); ++i) {
        bool ok = false;
        const qint64 ms = parser.value(durationOptions.at(i)).toLongLong(&ok);
        if (!ok || ms <= 0)
            fail(u"--%1 needs a positive number of milliseconds"_s.arg(durationFlags[i].name));
        options.durations.*durationFlags[i].member = ms;
    }
    while (options.publicUrl.endsWith(u'/'))
        options.publicUrl.chop(1);
    return options;
}
